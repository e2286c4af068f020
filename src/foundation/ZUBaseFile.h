// ZUBaseFile.h: the common base of the archive writer and reader: the error channel and the
// tracked memory of their zlib streams.
#pragma once

#include <string>
#include <vector>

#include "FolderPack.h"
#include "foundation/BaseFile.h"

// Status codes of the archive code itself, beside zlib's return codes.
enum : int {
    ZE_ERRNO = -1,   // a file could not be made, read, written or renamed: zlib's Z_ERRNO
    ZE_BAD_CALL = -102,
    ZE_BAD_ARCHIVE = -103,
    ZE_BAD_CRC = -105
};

// The exception cause for a status code; 1 for every status without one of its own.
int CauseFromStatus(int nStatus);

// The one raising path of the archive code: throws a new CZipException* with the cause of
// nStatus, naming pszPath (null or empty for no path). For code that holds no archive object.
[[noreturn]] void RaiseZipError(bool bWriter, int nStatus, const char* pszPath);

class CZUBaseFile {
public:
    CZUBaseFile(const CZUBaseFile&) = delete;
    CZUBaseFile& operator=(const CZUBaseFile&) = delete;
    // Releases every block a stream left behind, without calling zlib.
    virtual ~CZUBaseFile();

    // Throws a new CZipException* naming the archive: m_strArchiveName when set, else the archive
    // file's path while it is open.
    [[noreturn]] void ThrowZipError(int nStatus);

protected:
    CZUBaseFile();
    // The opaque pointer for a zlib stream of this object: its list of tracked blocks.
    void* StreamOpaque() { return &m_vecTrackedBlocks; }

    std::vector<void*> m_vecTrackedBlocks;
    CBaseFile* m_pArchiveFile;
    bool m_bWriter;
    // The name errors carry, for an archive whose file has another name until it is complete.
    std::string m_strArchiveName;
};
