// ZUBaseFile.h: the common base of the archive writer and reader: the error channel and the
// tracked memory of their zlib streams.
#pragma once

#include <vector>

#include "FolderPack.h"
#include "foundation/BaseFile.h"

// Status codes of the archive code itself, beside zlib's return codes.
enum : int {
    ZE_BAD_CALL = -102,
    ZE_BAD_ARCHIVE = -103,
    ZE_BAD_CRC = -105
};

// The exception cause for a status code; 1 for every status without one of its own.
int CauseFromStatus(int nStatus);

class CZUBaseFile {
public:
    CZUBaseFile(const CZUBaseFile&) = delete;
    CZUBaseFile& operator=(const CZUBaseFile&) = delete;
    // Releases every block a stream left behind, without calling zlib.
    virtual ~CZUBaseFile();

    // Throws a new CZipException* naming the archive file when it is open.
    [[noreturn]] void ThrowZipError(int nStatus);

protected:
    CZUBaseFile();
    // The opaque pointer for a zlib stream of this object: its list of tracked blocks.
    void* StreamOpaque() { return &m_vecTrackedBlocks; }

    std::vector<void*> m_vecTrackedBlocks;
    CBaseFile* m_pArchiveFile;
    bool m_bWriter;
};
