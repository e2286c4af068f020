// PieceReader.h: a file read in pieces, each one known to be the file's last or not before it is handed on.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/BaseFile.h"
#include "writer/PieceDeflate.h"

class CPieceQueue;

// Reads an open file a piece at a time, into pieces of PACK_PIECE_BYTES, each after the first
// primed with the 32 KiB before it. A full piece is handed on only once the next read tells whether
// more follows, so bLast is always right; a file that ends sooner than its size said has shrunk
// while being read, and what was read is its data. One thread at a time.
class CPieceReader {
public:
    // source must stay open while the reader reads; pieces come from and go back to queue.
    // uListedSize, the listing's size, lets a small file's piece take no more room than it needs.
    CPieceReader(CBaseFile& source, CPieceQueue& queue, uint64_t uListedSize)
        : m_source(source), m_queue(queue), m_uListedSize(uListedSize), m_bFailed(false), m_dwError(0),
          m_uFailedBytes(0) {}

    // The next piece, its uWindow, uSize and bLast set; null after the last, and when a read
    // failed: Failed() tells which, Error() and FailedBytes() (what that piece had got) what.
    // The pieces before a failed read all come first.
    std::shared_ptr<SFilePiece> Next();
    bool Failed() const { return m_bFailed; }
    uint32_t Error() const { return m_dwError; }
    uint32_t FailedBytes() const { return m_uFailedBytes; }

private:
    // A piece read after pBefore (null for the first); null when the read failed.
    std::shared_ptr<SFilePiece> Read(const SFilePiece* pBefore);

    CBaseFile& m_source;
    CPieceQueue& m_queue;
    uint64_t m_uListedSize;
    uint64_t m_uReadBytes = 0;             // of the file, so far
    std::shared_ptr<SFilePiece> m_pHeld;   // read, not yet handed on
    bool m_bDone = false;                  // the last piece is handed on
    bool m_bFailed;
    uint32_t m_dwError;
    uint32_t m_uFailedBytes;
};
