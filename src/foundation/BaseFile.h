// BaseFile.h: the one wrapper through which archive code touches a file on disk.
#pragma once

#include <cstdint>

#include "platform/Win32.h"

struct FileInfo;

// Open flags: each field is decoded by itself; unlisted bits are ignored.
enum : uint32_t {
    BF_ACCESS_READ = 0x0,
    BF_ACCESS_WRITE = 0x1,
    BF_ACCESS_READ_WRITE = 0x2,
    BF_SHARE_NONE = 0x00,
    BF_SHARE_READ = 0x20,
    BF_SHARE_WRITE = 0x30,
    BF_SHARE_READ_WRITE = 0x40,
    BF_NO_INHERIT = 0x80,
    BF_CREATE = 0x1000,
    BF_KEEP_EXISTING = 0x2000,
    BF_CREATE_NEW = 0x4000,   // a new file only: an existing name fails the open
    BF_NO_BUFFERING = 0x10000,
    BF_WRITE_THROUGH = 0x20000,
    BF_RANDOM_ACCESS = 0x40000,
    BF_SEQUENTIAL_SCAN = 0x80000
};

// Identity of an open file, independent of the name it was opened by.
struct FileIdentity {
    uint32_t uVolume;
    uint32_t uIndexHigh;
    uint32_t uIndexLow;
    bool operator==(const FileIdentity& other) const {
        return uVolume == other.uVolume && uIndexHigh == other.uIndexHigh && uIndexLow == other.uIndexLow;
    }
};

// Holds one file handle with the path it was opened by. Never throws; reports by its results.
class CBaseFile {
public:
    static const uint32_t PATH_CHARS = PLATFORM_PATH_CHARS;   // the terminator included

    CBaseFile();
    CBaseFile(const CBaseFile&) = delete;
    CBaseFile& operator=(const CBaseFile&) = delete;

    // 1 on success, 0 on failure. The path is kept even when the open fails, so an error raised
    // next can name the file; a path of PATH_CHARS characters or more fails without being stored.
    // An open object is closed first.
    BOOL Open(const char* pszPath, uint32_t uFlags);
    // The same for pszRelative below the folder hRoot is open on, never leaving it (see
    // CreateFileBeneathA); pszRelative is the path kept. With bFollowLink a link at the last
    // level is followed wherever it leads (CreateFileBeneathFollowingA); the folder levels never are.
    BOOL OpenBeneath(HANDLE hRoot, const char* pszRelative, uint32_t uFlags, bool bFollowLink = false);
    // Opens a pending file that becomes pszTarget below hRoot only when committed (see
    // CreatePendingFileBeneathA): written through this object alone, shared with no one, with
    // pszTarget as the path kept. hRoot must stay open until the commit or the close.
    BOOL OpenPendingBeneath(HANDLE hRoot, const char* pszTarget);
    // Closes a pending file and gives it its target's name. False, with the system's last error,
    // when that is refused or no pending file is open; the file is gone then, the target as it was.
    // The object is closed either way.
    bool CommitPending();
    // Closes the handle if open and empties the path; harmless on a closed object. A pending file
    // that was not committed is removed.
    void Close();
    // One ReadFile; the number of bytes read, 0 at the end and on failure.
    uint32_t Read(void* pBuffer, uint32_t uCount);
    // The same, telling the end (true, uRead 0) from a failure (false).
    bool ReadSome(void* pBuffer, uint32_t uCount, uint32_t& uRead);
    // One WriteFile; true when all uCount bytes were written (a count of 0 makes no call).
    bool Write(const void* pBuffer, uint32_t uCount);
    // The file's size, 0 when it cannot be had.
    uint64_t GetLength();
    // uOrigin is FILE_BEGIN, FILE_CURRENT or FILE_END; the new position, 0 on failure.
    uint64_t Seek(int64_t nOffset, uint32_t uOrigin);
    // Ends the file at the current position (SetEndOfFile); false with the system's last error.
    bool Truncate();
    // Points at the stored path itself: valid until the next Open, Close or destruction.
    const char* GetFilePath();
    ~CBaseFile();

    // The current position, 0 on failure.
    uint64_t GetPosition();
    // Fills info from the open file (all zero on a closed one, with result true). Defined with
    // the time conversions. The archive paths do not call it (packing needs only the last-write
    // time, GetModifiedTime); with ApplyFileInfo it is the whole capture and restore of a file's
    // times and attributes, for tests and for code that copies files with their metadata.
    bool GetFileInfo(FileInfo& info);
    // The open file's last-write time (0 when it cannot be converted); false when the object is
    // closed or the system cannot tell. Defined with the time conversions.
    bool GetModifiedTime(int64_t& tModified);
    // Sets the open file's last-write time (seconds since 1970 UTC); false when the object is
    // closed or the time cannot be converted. Defined with the time conversions.
    bool SetModifiedTime(int64_t tModified);
    // Sets the last-write time (0: left as it is) and the attributes (0: left as they are) in one
    // call through the handle, which keeps its access even when the file becomes read-only. A
    // time the file system cannot hold is left out. False when the object is closed or the
    // system refuses. Defined with the time conversions.
    bool SetTimeAndAttributes(int64_t tModified, uint32_t uAttributes);
    // Gives the open file the execute bits of uUnixMode (0111) through the handle, which a
    // pending file without a name needs (see SetExecutePermissionsByHandle). False when the
    // object is closed or the system refuses.
    bool SetExecutePermissions(uint32_t uUnixMode);
    // The open file's Unix mode (see GetUnixModeByHandle); 0 when the object is closed or the
    // system cannot tell.
    uint32_t GetUnixMode();
    // False when the object is closed or the system cannot tell.
    bool GetIdentity(FileIdentity& identity);
    bool IsOpen() const { return m_hHandle != INVALID_HANDLE_VALUE; }

private:
    // Copies the path into m_szPath (emptied first); false for a null or too long one.
    bool KeepPath(const char* pszPath);

    // Closes the handle the way its kind needs: a pending one is discarded.
    void CloseHandleOnly();

    HANDLE m_hHandle;
    bool m_bPending;   // m_hHandle is a pending file's, ended by a commit or a discard
    char m_szPath[PATH_CHARS];
};
