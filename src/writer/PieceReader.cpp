// PieceReader.cpp: a file read in pieces, each one known to be the file's last or not before it is handed on.
#include "writer/PieceReader.h"

#include <cstring>
#include <utility>

#include "platform/Win32.h"
#include "writer/PieceQueue.h"

namespace {

// The reads of a file: a piece at a time. The host still hears of progress in the old steps, and
// Deflate is fed in them, so the archive does not depend on it.
const uint32_t READ_STEP_BYTES = PACK_PIECE_BYTES;
// Asked beyond a small file's listed size, so that one read finds its end.
const uint32_t SMALL_READ_SLACK_BYTES = 1;

}  // namespace

std::shared_ptr<SFilePiece> CPieceReader::Read(const SFilePiece* pBefore) {
    // A file listed smaller than a piece gets a piece of its own size, one read longer, not from
    // the queue's full ones: thousands of small files then cost no more memory than their bytes.
    const bool bSmall = pBefore == nullptr && m_uListedSize < PACK_PIECE_BYTES;
    std::shared_ptr<SFilePiece> pPiece = bSmall ? std::make_shared<SFilePiece>() : m_queue.NewPiece();
    SFilePiece& piece = *pPiece;
    piece.uWindow = pBefore != nullptr ? PACK_WINDOW_BYTES : 0;
    piece.uSize = 0;
    piece.bLast = false;
    if (pBefore != nullptr) {
        if (piece.vecData.size() < PACK_WINDOW_BYTES) piece.vecData.resize(PACK_WINDOW_BYTES);
        std::memcpy(piece.vecData.data(), pBefore->Bytes() + pBefore->uSize - PACK_WINDOW_BYTES, PACK_WINDOW_BYTES);
    }
    // The first read of a small file asks for a little more than its size, so that it ends it.
    uint32_t uAsk = bSmall ? static_cast<uint32_t>(m_uListedSize) + SMALL_READ_SLACK_BYTES : READ_STEP_BYTES;
    // A failing read would end the entry short with a CRC that matches what was read.
    while (piece.uSize < PACK_PIECE_BYTES) {
        if (uAsk > READ_STEP_BYTES) uAsk = READ_STEP_BYTES;
        if (uAsk > PACK_PIECE_BYTES - piece.uSize) uAsk = PACK_PIECE_BYTES - piece.uSize;
        const size_t uNeeded = static_cast<size_t>(piece.uWindow) + piece.uSize + uAsk;
        if (piece.vecData.size() < uNeeded) piece.vecData.resize(uNeeded);
        uint32_t uRead = 0;
        if (!m_source.ReadSome(piece.vecData.data() + piece.uWindow + piece.uSize, uAsk, uRead)) {
            m_bFailed = true;
            m_dwError = GetLastError();
            m_uFailedBytes = piece.uSize;
            m_queue.Recycle(std::move(pPiece));
            return nullptr;
        }
        piece.uSize += uRead;
        m_uReadBytes += uRead;
        // Less than asked is the end where the listing said the file ends, or when nothing came:
        // some file systems (FUSE without the page cache) give less mid-file, and then more.
        if (uRead < uAsk && (uRead == 0 || m_uReadBytes >= m_uListedSize)) {
            piece.bLast = true;
            break;
        }
        uAsk = READ_STEP_BYTES;
    }
    return pPiece;
}

std::shared_ptr<SFilePiece> CPieceReader::Next() {
    if (m_bFailed || m_bDone) return nullptr;
    if (!m_pHeld) {
        m_pHeld = Read(nullptr);
        if (!m_pHeld) return nullptr;
    }
    std::shared_ptr<SFilePiece> pOut = std::move(m_pHeld);
    if (pOut->bLast) {
        m_bDone = true;
        return pOut;
    }
    // Full: the read after it tells whether it is the last. A failure there comes on the next call.
    std::shared_ptr<SFilePiece> pAfter = Read(pOut.get());
    if (pAfter && pAfter->bLast && pAfter->uSize == 0) {
        pOut->bLast = true;
        m_bDone = true;
        m_queue.Recycle(std::move(pAfter));
    } else {
        m_pHeld = std::move(pAfter);
    }
    return pOut;
}
