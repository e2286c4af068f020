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
    ZE_BAD_CRC = -105,
    ZE_NOT_ARCHIVE = -106,   // no end record: the file is not a ZIP archive
    ZE_CANCELLED = -107,     // the host's observer asked for the work to stop
    ZE_UNSUPPORTED = -108    // sound, but not readable here: a method not built, encryption, a split archive
};

// The exception cause for a status code; 1 for every status without one of its own.
int CauseFromStatus(int nStatus);

// What the last raise on this thread knew beyond its exception, for the interface to report: the
// exception names the archive, but a failure to write a file names that file here.
struct RaisedFailure {
    std::string strPath;           // the file or folder it happened on; empty for the exception's own path
    uint32_t uSystemError;         // with ZE_ERRNO, the last error at the raise; else 0
    std::string strSystemReason;   // the system's words for it, or the archive code's own for a
                                   // damaged archive ("sizes do not match"); else empty
    std::string strEntryName;      // the entry being worked on, as the observer hears it; else empty
};
const RaisedFailure& LastRaisedFailure();
// Makes failure this thread's record of the last raise: for a raise made on a worker thread that
// the calling thread passes on.
void AdoptRaisedFailure(const RaisedFailure& failure);

// The one raising path of the archive code: throws a new CZipException* with the cause of
// nStatus, naming pszPath (null or empty for no path), and records the raise (pszFailedPath, null
// for none, and with ZE_ERRNO the last error; else pszWhat, null for none, as its words; the
// entry strEntry). For code that holds no archive object.
[[noreturn]] void RaiseZipError(bool bWriter, int nStatus, const char* pszPath, const char* pszFailedPath = nullptr,
                                const char* pszWhat = nullptr, const std::string& strEntry = std::string());

class CZUBaseFile {
public:
    CZUBaseFile(const CZUBaseFile&) = delete;
    CZUBaseFile& operator=(const CZUBaseFile&) = delete;
    // Releases every block a stream left behind, without calling zlib.
    virtual ~CZUBaseFile();

    // Throws a new CZipException* naming the archive: m_strArchiveName when set, else the archive
    // file's path while it is open.
    // pszWhat, null for none, says what is wrong in words of the archive code's own, for a status
    // that is not the system's ("sizes do not match").
    [[noreturn]] void ThrowZipError(int nStatus, const char* pszWhat = nullptr);
    // ZE_ERRNO for a failure on another file than the archive (a source read, a file or folder
    // unpacked), which the record of the raise names.
    [[noreturn]] void ThrowFileError(const std::string& strFailedPath);
    // The entry the raises from now on concern, as the observer hears it named; empty for none.
    void SetEntryForErrors(const std::string& strEntry) { m_strEntryForErrors = strEntry; }

protected:
    CZUBaseFile();
    // m_strArchiveName when set, else the archive file's path while it is open, else empty.
    std::string ArchivePathForErrors() const;
    // The opaque pointer for a zlib stream of this object: its list of tracked blocks.
    void* StreamOpaque() { return &m_vecTrackedBlocks; }

    std::vector<void*> m_vecTrackedBlocks;
    CBaseFile* m_pArchiveFile;
    bool m_bWriter;
    // The name errors carry, for an archive whose file has another name until it is complete.
    std::string m_strArchiveName;
    std::string m_strEntryForErrors;
};
