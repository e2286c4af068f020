// PosixLayer.h: helpers shared by the POSIX implementation of the Win32 subset (not for callers).
#pragma once

#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <vector>

#include "platform/posix/Win32Types.h"

namespace PosixLayer {

// Paths (Kernel32Path.cpp).
// '\' and '/' both separate; a run of separators counts as one. Null gives the empty string.
std::string ToNativePath(LPCSTR pszPath);
// The folder part of a native path ("." when there is none, "/" for the root).
std::string ParentOf(const std::string& strNative);
// ERROR_FILE_NOT_FOUND when the folder that would hold the path exists, else ERROR_PATH_NOT_FOUND.
DWORD MissingPathError(const std::string& strNative);

// Errors (LastError.cpp): the one errno -> ERROR_* table.
DWORD ErrorFromErrno(int nErrno);
// Sets the last error from errno; for ENOENT and ENOTDIR it tells a missing file from a missing folder.
void SetLastErrorFromErrno(const std::string& strNative);
void SetLastErrorFromErrno();
// Failure returns (LastError.cpp): set the last error, to dwError or from errno as above, and
// return FALSE or INVALID_HANDLE_VALUE.
BOOL FailWith(DWORD dwError);
BOOL FailFromErrno(const std::string& strNative);
HANDLE InvalidHandleWith(DWORD dwError);
HANDLE InvalidHandleFromErrno(const std::string& strNative);
// The same for strName in the open folder nDirFd. With AT_FDCWD strName is a path, as above; in an
// open folder it is one level, so a missing entry is a missing file.
void SetLastErrorFromErrnoAt(int nDirFd, const std::string& strName);
BOOL FailFromErrnoAt(int nDirFd, const std::string& strName);
HANDLE InvalidHandleFromErrnoAt(int nDirFd, const std::string& strName);

// Times (Kernel32Time.cpp). FILETIME counts 100 ns since 1601-01-01 UTC.
FILETIME FileTimeFromTimespec(const struct timespec& ts);
// False when the file time lies beyond what a FILETIME may hold (high bit set).
bool TimespecFromFileTime(const FILETIME& ft, struct timespec* pTs);

// Attributes (Attributes.cpp). The calls that take (nDirFd, strName) serve both the path calls
// (AT_FDCWD and the whole path) and the beneath calls (an open folder and one level's name).
// No write bit for anyone is what read-only means here.
bool IsReadOnlyMode(mode_t uMode);
// The hidden, system and archive bits kept in user.DOSATTRIB; 0 when absent or unsupported.
DWORD ReadDosBitsFd(int nFd);
// The attribute word of an entry whose (followed) status is st, with its stored DOS bits.
DWORD AttributesFromStat(const struct stat& st, DWORD dwDosBits);
// The attribute word and status of an entry as Windows reports a link: a link to a folder is a
// folder that is also a reparse point; a link to a file has the target's attributes plus the
// reparse bit, and the target's status. False, with errno set, when it cannot be looked at.
bool DescribeEntry(const std::string& strNative, DWORD* pdwAttributes, struct stat* pStat, bool* pbLink);
bool DescribeEntryAt(int nDirFd, const std::string& strName, DWORD* pdwAttributes, struct stat* pStat, bool* pbLink);
// GetFileAttributesA and SetFileAttributesA without the seam. A last level that is not followed
// and is a link gets no attributes set: ERROR_STOPPED_ON_SYMLINK.
DWORD GetAttributesAt(int nDirFd, const std::string& strName);
BOOL SetAttributesAt(int nDirFd, const std::string& strName, DWORD dwAttributes, bool bFollowLast);
// SetFileAttributesA's change on the file open on nFd; FALSE with the last error set.
BOOL SetAttributesOnFd(int nFd, DWORD dwAttributes);
// Gives a file just created on nFd the hidden, system, archive and read-only bits asked for.
void ApplyCreationAttributes(int nFd, DWORD dwFlagsAndAttributes);
// Gives the destination of a copy the source's stored DOS value, or none when the source has none.
void CopyDosBits(int nFromFd, int nToFd);

// Handles (HandleTable.cpp). One table maps handle values to file and search objects.
struct CFileObject {
    int nFd = -1;
    DWORD dwAccess = 0;  // GENERIC_READ / GENERIC_WRITE as granted at the open
    bool bDirectory = false;
    bool bRegular = false;
    CFileObject() = default;
    CFileObject(const CFileObject&) = delete;
    CFileObject& operator=(const CFileObject&) = delete;
    ~CFileObject();
};

struct CFindObject {
    std::string strFolder;               // native folder the names live in
    std::vector<std::string> vecNames;   // matching names in delivery order
    size_t uNext = 0;                    // index of the next name to deliver
};

HANDLE AddFileObject(std::shared_ptr<CFileObject> pFile);
HANDLE AddFindObject(std::shared_ptr<CFindObject> pFind);
std::shared_ptr<CFileObject> LookupFileObject(HANDLE hHandle);
std::shared_ptr<CFindObject> LookupFindObject(HANDLE hHandle);
// Removes the handle from the table; false when it named no object of that kind.
bool RemoveFileObject(HANDLE hHandle);
bool RemoveFindObject(HANDLE hHandle);

// Share modes (ShareMode.cpp). They hold between handles of this and other processes.
// Takes the share-mode locks of an open on nFd with that access and sharing; false when an open
// handle's access or sharing conflicts, and the open then holds none. An open without data access
// always passes and holds none.
bool ClaimShareModes(int nFd, bool bRead, bool bWrite, DWORD dwShareMode);
// DeleteFileA's check: true when no open handle of any process refuses delete sharing. nFd is open
// on the file.
bool DeleteIsShared(int nFd);

// Opening (Kernel32File.cpp).
// CreateFileA without the seam, for the layer's own use (CopyFileA), so share modes apply to it too.
HANDLE OpenFileHandle(LPCSTR pszPath, DWORD dwAccess, DWORD dwShareMode, bool bInherit,
                      DWORD dwDisposition, DWORD dwFlagsAndAttributes);
// The same open of strName in the folder nDirFd. Without bFollowLast a link at the last level is
// never followed: opening it fails with ERROR_STOPPED_ON_SYMLINK.
HANDLE OpenFileHandleAt(int nDirFd, const std::string& strName, DWORD dwAccess, DWORD dwShareMode, bool bInherit,
                        DWORD dwDisposition, DWORD dwFlagsAndAttributes, bool bFollowLast);

// Folders, deleting and moving (Kernel32Dir.cpp), without the seam, on strName in nDirFd. The last
// level is never followed: a link is removed or moved as the link. A new folder has uMode before
// the umask.
constexpr mode_t NEW_FOLDER_PERMISSIONS = 0777;
BOOL CreateDirectoryAt(int nDirFd, const std::string& strName, mode_t uMode);
BOOL DeleteFileAt(int nDirFd, const std::string& strName);
BOOL MoveFileAt(int nFromDirFd, const std::string& strFrom, int nToDirFd, const std::string& strTo, DWORD dwFlags);

}  // namespace PosixLayer
