// PosixLayer.h: helpers shared by the POSIX implementation of the Win32 subset (not for callers).
#pragma once

#include <dirent.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <utility>
#include <vector>

#include "platform/PendingName.h"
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
// Sets the last error to dwError, the code Windows gives, with nErrno's words for it, which say
// more (EISDIR for a folder refused as access).
void SetLastErrorAs(DWORD dwError, int nErrno);
// Sets the last error to dwError with the words of the code dwWordsOf, which name the cause.
void SetLastErrorInWordsOf(DWORD dwError, DWORD dwWordsOf);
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
struct CPendingState;
struct CFileObject {
    int nFd = -1;
    DWORD dwAccess = 0;  // GENERIC_READ / GENERIC_WRITE as granted at the open
    bool bDirectory = false;
    bool bRegular = false;
    std::unique_ptr<CPendingState> pPending;  // set on a pending file alone; removes it unless committed
    CFileObject() = default;
    CFileObject(const CFileObject&) = delete;
    CFileObject& operator=(const CFileObject&) = delete;
    ~CFileObject();
};

struct CFindObject {
    struct CCloseFolder {
        void operator()(DIR* pDir) const { ::closedir(pDir); }
    };
    std::string strFolder;               // native folder the names live in, when pFolder is null
    std::unique_ptr<DIR, CCloseFolder> pFolder;   // the folder held open, the names described through it
    std::vector<std::string> vecNames;   // matching names in delivery order
    size_t uNext = 0;                    // index of the next name to deliver
};

// The slot for a later removal is set aside here, so that removing never allocates.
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
// on the file. When one refuses, the last error is set as a replace reports it, ERROR_ACCESS_DENIED
// in the words of a sharing violation (the file is in use), for the callers that keep it; the
// others set their own.
bool DeleteIsShared(int nFd);

// Opening (Kernel32File.cpp).
// CreateFileA without the seam, for the layer's own use (CopyFileA), so share modes apply to it too.
// The object form is not in the table yet; null with the last error set.
std::shared_ptr<CFileObject> OpenFileObjectAt(int nDirFd, const std::string& strName, DWORD dwAccess, DWORD dwShareMode,
                                              bool bInherit, DWORD dwDisposition, DWORD dwFlagsAndAttributes,
                                              bool bFollowLast);
HANDLE OpenFileHandle(LPCSTR pszPath, DWORD dwAccess, DWORD dwShareMode, bool bInherit,
                      DWORD dwDisposition, DWORD dwFlagsAndAttributes);
// The same open of strName in the folder nDirFd. Without bFollowLast a link at the last level is
// never followed: opening it fails with ERROR_STOPPED_ON_SYMLINK.
HANDLE OpenFileHandleAt(int nDirFd, const std::string& strName, DWORD dwAccess, DWORD dwShareMode, bool bInherit,
                        DWORD dwDisposition, DWORD dwFlagsAndAttributes, bool bFollowLast);

// Searches (Kernel32Dir.cpp). FindFirstFileA's search of the folder open on nFolderFd, which the
// call takes over (closed with the search, or at once on failure): every name matching
// strPattern, each described through that folder. INVALID_HANDLE_VALUE with the last error set.
HANDLE FindInFolderFd(int nFolderFd, const std::string& strPattern, WIN32_FIND_DATAA* pData);

// Folders, deleting and moving (Kernel32Dir.cpp), without the seam, on strName in nDirFd. The last
// level is never followed: a link is removed or moved as the link. A new folder has uMode before
// the umask.
constexpr mode_t NEW_FOLDER_PERMISSIONS = 0777;
BOOL CreateDirectoryAt(int nDirFd, const std::string& strName, mode_t uMode);
BOOL DeleteFileAt(int nDirFd, const std::string& strName);
BOOL RemoveDirectoryAt(int nDirFd, const std::string& strName);
BOOL MoveFileAt(int nFromDirFd, const std::string& strFrom, int nToDirFd, const std::string& strTo, DWORD dwFlags);
// Why MoveFileExA with MOVEFILE_REPLACE_EXISTING would refuse to replace strName in nDirFd with a
// file: ERROR_ACCESS_DENIED for a folder (or a link to one), a read-only file or a file open without
// delete sharing, with the last error set to it in words that say which; NO_ERROR when it may go
// or is not there.
DWORD ReplaceRefusalAt(int nDirFd, const std::string& strName);
// MoveFileAt with MOVEFILE_REPLACE_EXISTING for a file of the layer's own that no other handle has
// open, so its delete sharing is not asked. With bTargetChecked, ReplaceRefusalAt has passed the
// target just before and the rename goes ahead at once.
BOOL RenameOwnFileAt(int nFromDirFd, const std::string& strFrom, int nToDirFd, const std::string& strTo,
                     bool bTargetChecked);

// Beneath a root (Beneath.cpp). The folder that holds a relative path's last level: the root's own
// descriptor, or one opened below it and closed with the object. The root object is held, so that
// its descriptor stays open even when another thread closes the root's handle.
class CBeneathFolder {
public:
    CBeneathFolder() = default;
    CBeneathFolder(const CBeneathFolder&) = delete;
    CBeneathFolder& operator=(const CBeneathFolder&) = delete;
    ~CBeneathFolder();
    int Fd() const { return m_nOwnedFd >= 0 ? m_nOwnedFd : m_pRoot ? m_pRoot->nFd : -1; }
    void HoldRoot(std::shared_ptr<CFileObject> pRoot) { m_pRoot = std::move(pRoot); }
    void Own(int nFd) { m_nOwnedFd = nFd; }

private:
    std::shared_ptr<CFileObject> m_pRoot;
    int m_nOwnedFd = -1;
};
// Resolves pszRelative below the folder hRoot is open on, by the rules of the *BeneathA calls:
// opens the folder of its last level into pFolder and gives that level's name. False with the
// last error set.
bool ResolveBeneath(HANDLE hRoot, LPCSTR pszRelative, CBeneathFolder* pFolder, std::string* pstrLast);

// Pending files (PendingFile.cpp). What a pending file object knows beyond its descriptor: the
// folder its target is in, kept open from the creation to the commit, and the names.
struct CPendingState {
    CBeneathFolder folder;
    std::string strTarget;        // the last level it becomes
    char szTemporary[PendingName::NAME_CHARS] = {};  // its name until then; empty while it has none (O_TMPFILE)
    CPendingState() = default;
    CPendingState(const CPendingState&) = delete;
    CPendingState& operator=(const CPendingState&) = delete;
    // Removes the temporary name if there still is one; a file without a name goes with its descriptor.
    ~CPendingState();
};

// Leftover pending names (PendingSweep.cpp). Removes from the folder nDirFd the regular files
// named exactly as pending files are whose makers have gone (a process killed while its file had
// a temporary name); a live maker's, and anything else, stays. Only the first call for a folder in
// a process looks; a failure is passed over, and no last error is set. errno may change.
void SweepStalePendingNames(int nDirFd);
// Lets the next call in any folder look again (SeamReset, for tests).
void ForgetSweptFolders();

}  // namespace PosixLayer
