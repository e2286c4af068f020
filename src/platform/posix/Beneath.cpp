// Beneath.cpp: the *BeneathA calls: the folder levels resolved by the kernel below an open folder.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/BeneathPath.h"
#include "platform/posix/PosixLayer.h"
#include "platform/posix/Seam.h"
#include "platform/posix/Win32Api.h"

using PosixLayer::CBeneathFolder;
using PosixLayer::CFileObject;
using PosixLayer::FailWith;

namespace {

// Whether openat2 serves here; decided by the first call and kept for the process.
enum Openat2State : int { OPENAT2_UNKNOWN, OPENAT2_PRESENT, OPENAT2_ABSENT };
int g_nOpenat2State = OPENAT2_UNKNOWN;
// RESOLVE_BENEATH answers EAGAIN when a rename elsewhere raced with the lookup; it is asked again
// this often at most.
constexpr int OPENAT2_RACE_TRIES = 8;

// The open folder behind a root handle; null, with the last error set, when there is none.
std::shared_ptr<CFileObject> RootObject(HANDLE hRoot) {
    auto pRoot = PosixLayer::LookupFileObject(hRoot);
    if (!pRoot) SetLastError(ERROR_INVALID_HANDLE);
    else if (!pRoot->bDirectory) SetLastError(ERROR_DIRECTORY);
    else return pRoot;
    return nullptr;
}

std::string JoinLevels(const std::vector<std::string>& vecLevels, size_t uCount) {
    std::string strJoined;
    for (size_t i = 0; i < uCount; ++i) {
        if (i) strJoined.push_back('/');
        strJoined += vecLevels[i];
    }
    return strJoined;
}

// The kernel's resolution: nothing it passes may lead above the root, whatever links, mounts or
// renames do meanwhile. -1 with errno set; ENOSYS when openat2 is not to be had.
int OpenBeneathByKernel(int nRootFd, const std::string& strFolder) {
    struct open_how how;
    std::memset(&how, 0, sizeof how);
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int nTry = 0; nTry < OPENAT2_RACE_TRIES; ++nTry) {
        const long nFd = ::syscall(SYS_openat2, nRootFd, strFolder.c_str(), &how, sizeof how);
        if (nFd >= 0) return static_cast<int>(nFd);
        if (errno != EAGAIN) break;
    }
    return -1;
}

// Without openat2 each level is opened without following it. A link level then fails with
// ERROR_STOPPED_ON_SYMLINK even when it would stay inside: stricter than the kernel's check, never
// looser. -1 with the last error set.
int OpenBeneathByWalk(int nRootFd, const std::vector<std::string>& vecLevels, size_t uCount) {
    // The kernel refuses a folder part of PATH_MAX bytes or more before it looks at any level;
    // the walk, which passes one level at a time, refuses it alike.
    size_t uPathBytes = 0;   // the levels joined by '/', with the terminator
    for (size_t i = 0; i < uCount; ++i) uPathBytes += vecLevels[i].size() + 1;
    if (uPathBytes > PATH_MAX) {
        SetLastError(PosixLayer::ErrorFromErrno(ENAMETOOLONG));
        return -1;
    }
    int nFd = nRootFd;
    for (size_t i = 0; i < uCount; ++i) {
        const int nNext = ::openat(nFd, vecLevels[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DWORD dwError = NO_ERROR;
        if (nNext < 0) {
            const int nErrno = errno;
            struct stat st;
            // A link opened this way is no folder; only then is the level looked at.
            if (nErrno == ENOTDIR && ::fstatat(nFd, vecLevels[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode))
                dwError = ERROR_STOPPED_ON_SYMLINK;
            else if (nErrno == ENOENT || nErrno == ENOTDIR) dwError = ERROR_PATH_NOT_FOUND;
            else dwError = PosixLayer::ErrorFromErrno(nErrno);
            // A file in a folder's place keeps ENOTDIR's words; a link's are the code's own.
            if (dwError == ERROR_STOPPED_ON_SYMLINK) SetLastError(dwError);
            else PosixLayer::SetLastErrorAs(dwError, nErrno);
        }
        if (nFd != nRootFd) ::close(nFd);
        if (nNext < 0) return -1;
        nFd = nNext;
    }
    return nFd;
}

// Opens the first uCount levels below nRootFd into pFolder; no level at all is the root itself.
// False with the last error set.
bool OpenFolderPart(int nRootFd, const std::vector<std::string>& vecLevels, size_t uCount, CBeneathFolder* pFolder) {
    if (uCount == 0) return true;
    int nState = __atomic_load_n(&g_nOpenat2State, __ATOMIC_RELAXED);
    if (nState != OPENAT2_ABSENT && !SeamLevelWalkForced()) {
        const int nFd = OpenBeneathByKernel(nRootFd, JoinLevels(vecLevels, uCount));
        if (nFd >= 0 || (errno != ENOSYS && errno != EPERM && errno != E2BIG)) {
            if (nState == OPENAT2_UNKNOWN) __atomic_store_n(&g_nOpenat2State, OPENAT2_PRESENT, __ATOMIC_RELAXED);
            if (nFd >= 0) {
                pFolder->Own(nFd);
                return true;
            }
            // EXDEV: a link on the way leads out of the root, or is absolute, which the kernel
            // never resolves beneath a root even when it would land inside.
            if (errno == EXDEV) SetLastError(ERROR_STOPPED_ON_SYMLINK);
            else if (errno == ENOENT || errno == ENOTDIR) PosixLayer::SetLastErrorAs(ERROR_PATH_NOT_FOUND, errno);
            else PosixLayer::SetLastErrorFromErrno();
            return false;
        }
        // Missing, or refused by a seccomp filter before the kernel even looked: only the first
        // answer decides, so a refusal of a later call is not taken for its absence.
        if (nState == OPENAT2_PRESENT) {
            PosixLayer::SetLastErrorFromErrno();
            return false;
        }
        __atomic_store_n(&g_nOpenat2State, OPENAT2_ABSENT, __ATOMIC_RELAXED);
    }
    const int nFd = OpenBeneathByWalk(nRootFd, vecLevels, uCount);
    if (nFd < 0) return false;
    pFolder->Own(nFd);
    return true;
}

// Opens the folder that holds the last of vecLevels below the root into pFolder; false with the
// last error set.
bool OpenFolderOf(HANDLE hRoot, const std::vector<std::string>& vecLevels, CBeneathFolder* pFolder) {
    auto pRoot = RootObject(hRoot);
    if (!pRoot) return false;
    const int nRootFd = pRoot->nFd;
    pFolder->HoldRoot(std::move(pRoot));
    return OpenFolderPart(nRootFd, vecLevels, vecLevels.size() - 1, pFolder);
}

// One relative path made ready for its operation: the folder that holds its last level, open.
class CBeneathName {
public:
    // Checks the path alone, before any system call.
    DWORD Split(LPCSTR pszRelative) { return BeneathPath::Split(pszRelative, &m_vecLevels); }
    // Opens the folder part below the root; false with the last error set.
    bool OpenFolder(HANDLE hRoot) { return OpenFolderOf(hRoot, m_vecLevels, &m_folder); }
    // Split and OpenFolder.
    bool Resolve(HANDLE hRoot, LPCSTR pszRelative) {
        const DWORD dwError = Split(pszRelative);
        if (dwError == NO_ERROR) return OpenFolder(hRoot);
        SetLastError(dwError);
        return false;
    }
    // True when both paths have the same folder part, which then needs opening once.
    bool SameFolderAs(const CBeneathName& other) const {
        return m_vecLevels.size() == other.m_vecLevels.size() &&
               std::equal(m_vecLevels.begin(), m_vecLevels.end() - 1, other.m_vecLevels.begin());
    }
    int Folder() const { return m_folder.Fd(); }
    const std::string& Last() const { return m_vecLevels.back(); }

private:
    std::vector<std::string> m_vecLevels;
    CBeneathFolder m_folder;
};

}  // namespace

namespace PosixLayer {

CBeneathFolder::~CBeneathFolder() {
    if (m_nOwnedFd >= 0) ::close(m_nOwnedFd);
}

bool ResolveBeneath(HANDLE hRoot, LPCSTR pszRelative, CBeneathFolder* pFolder, std::string* pstrLast) {
    std::vector<std::string> vecLevels;
    const DWORD dwError = BeneathPath::Split(pszRelative, &vecLevels);
    if (dwError != NO_ERROR) {
        SetLastError(dwError);
        return false;
    }
    if (!OpenFolderOf(hRoot, vecLevels, pFolder)) return false;
    *pstrLast = std::move(vecLevels.back());
    return true;
}

}  // namespace PosixLayer

HANDLE CreateFileBeneathA(HANDLE hRoot, LPCSTR pszRelative, DWORD dwAccess, DWORD dwShareMode, DWORD dwDisposition,
                          DWORD dwFlagsAndAttributes) {
    if (SeamEnter(SeamCall::CreateFileBeneathA)) return INVALID_HANDLE_VALUE;
    CBeneathName name;
    if (!name.Resolve(hRoot, pszRelative)) return INVALID_HANDLE_VALUE;
    return PosixLayer::OpenFileHandleAt(name.Folder(), name.Last(), dwAccess, dwShareMode, false, dwDisposition,
                                        dwFlagsAndAttributes, false);
}

BOOL CreateDirectoryBeneathA(HANDLE hRoot, LPCSTR pszRelative) {
    if (SeamEnter(SeamCall::CreateDirectoryBeneathA)) return FALSE;
    CBeneathName name;
    if (!name.Resolve(hRoot, pszRelative)) return FALSE;
    return PosixLayer::CreateDirectoryAt(name.Folder(), name.Last(), PosixLayer::NEW_FOLDER_PERMISSIONS);
}

BOOL MoveFileBeneathA(HANDLE hRoot, LPCSTR pszExisting, LPCSTR pszNew, DWORD dwFlags) {
    if (SeamEnter(SeamCall::MoveFileBeneathA)) return FALSE;
    CBeneathName from;
    CBeneathName to;
    // Both names are checked before anything is opened.
    DWORD dwError = from.Split(pszExisting);
    if (dwError == NO_ERROR) dwError = to.Split(pszNew);
    if (dwError != NO_ERROR) return FailWith(dwError);
    if (!from.OpenFolder(hRoot)) return FALSE;
    // A file renamed within its folder, the common case, opens that folder once.
    const bool bShared = to.SameFolderAs(from);
    if (!bShared && !to.OpenFolder(hRoot)) return FALSE;
    return PosixLayer::MoveFileAt(from.Folder(), from.Last(), bShared ? from.Folder() : to.Folder(), to.Last(), dwFlags);
}

BOOL DeleteFileBeneathA(HANDLE hRoot, LPCSTR pszRelative) {
    if (SeamEnter(SeamCall::DeleteFileBeneathA)) return FALSE;
    CBeneathName name;
    if (!name.Resolve(hRoot, pszRelative)) return FALSE;
    return PosixLayer::DeleteFileAt(name.Folder(), name.Last());
}

BOOL RemoveDirectoryBeneathA(HANDLE hRoot, LPCSTR pszRelative) {
    if (SeamEnter(SeamCall::RemoveDirectoryBeneathA)) return FALSE;
    CBeneathName name;
    if (!name.Resolve(hRoot, pszRelative)) return FALSE;
    return PosixLayer::RemoveDirectoryAt(name.Folder(), name.Last());
}

DWORD GetFileAttributesBeneathA(HANDLE hRoot, LPCSTR pszRelative) {
    if (SeamEnter(SeamCall::GetFileAttributesBeneathA)) return INVALID_FILE_ATTRIBUTES;
    CBeneathName name;
    if (!name.Resolve(hRoot, pszRelative)) return INVALID_FILE_ATTRIBUTES;
    return PosixLayer::GetAttributesAt(name.Folder(), name.Last());
}

BOOL SetFileAttributesBeneathA(HANDLE hRoot, LPCSTR pszRelative, DWORD dwAttributes) {
    if (SeamEnter(SeamCall::SetFileAttributesBeneathA)) return FALSE;
    CBeneathName name;
    if (!name.Resolve(hRoot, pszRelative)) return FALSE;
    return PosixLayer::SetAttributesAt(name.Folder(), name.Last(), dwAttributes, false);
}

HANDLE CreateFileBeneathFollowingA(HANDLE hRoot, LPCSTR pszRelative, DWORD dwAccess, DWORD dwShareMode,
                                   DWORD dwDisposition, DWORD dwFlagsAndAttributes) {
    if (SeamEnter(SeamCall::CreateFileBeneathFollowingA)) return INVALID_HANDLE_VALUE;
    CBeneathName name;
    if (!name.Resolve(hRoot, pszRelative)) return INVALID_HANDLE_VALUE;
    return PosixLayer::OpenFileHandleAt(name.Folder(), name.Last(), dwAccess, dwShareMode, false, dwDisposition,
                                        dwFlagsAndAttributes, true);
}

namespace {

// A POSIX name fits FindFirstFileA's MAX_PATH, so the plain search serves and its fields are copied.
void CopyFindData(const WIN32_FIND_DATAA& found, FIND_BENEATH_DATA* pData) {
    pData->dwFileAttributes = found.dwFileAttributes;
    pData->ftCreationTime = found.ftCreationTime;
    pData->ftLastAccessTime = found.ftLastAccessTime;
    pData->ftLastWriteTime = found.ftLastWriteTime;
    pData->nFileSizeHigh = found.nFileSizeHigh;
    pData->nFileSizeLow = found.nFileSizeLow;
    static_assert(sizeof(found.cFileName) <= sizeof(pData->cFileName), "a found name fits");
    std::memcpy(pData->cFileName, found.cFileName, sizeof(found.cFileName));
}

}  // namespace

BOOL FindNextFileBeneathA(HANDLE hFind, FIND_BENEATH_DATA* pData) {
    if (!pData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WIN32_FIND_DATAA found;
    if (!FindNextFileA(hFind, &found)) return FALSE;
    CopyFindData(found, pData);
    return TRUE;
}

HANDLE FindFirstFileBeneathA(HANDLE hRoot, LPCSTR pszRelative, FIND_BENEATH_DATA* pData) {
    if (SeamEnter(SeamCall::FindFirstFileBeneathA)) return INVALID_HANDLE_VALUE;
    if (!pData) return PosixLayer::InvalidHandleWith(ERROR_INVALID_PARAMETER);
    std::vector<std::string> vecLevels;
    const DWORD dwError = BeneathPath::Split(pszRelative, &vecLevels);
    // No level left ("", ".") is the root itself.
    if (dwError != NO_ERROR && !(dwError == ERROR_PATH_NOT_FOUND && pszRelative))
        return PosixLayer::InvalidHandleWith(dwError);
    CBeneathFolder folder;
    if (vecLevels.empty()) {
        auto pRoot = RootObject(hRoot);
        if (!pRoot) return INVALID_HANDLE_VALUE;
        folder.HoldRoot(std::move(pRoot));
        vecLevels.push_back(".");
    } else if (!OpenFolderOf(hRoot, vecLevels, &folder)) {
        return INVALID_HANDLE_VALUE;
    }
    // Opened for reading, as a listing needs, and not followed.
    const int nFd = ::openat(folder.Fd(), vecLevels.back().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (nFd < 0) {
        const int nErrno = errno;
        struct stat st;
        // A link refused this way reads as no folder; only then is the level looked at.
        if (nErrno == ENOTDIR && ::fstatat(folder.Fd(), vecLevels.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
            return PosixLayer::InvalidHandleWith(ERROR_STOPPED_ON_SYMLINK);
        PosixLayer::SetLastErrorAs(nErrno == ENOENT || nErrno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                                         : PosixLayer::ErrorFromErrno(nErrno),
                                   nErrno);
        return INVALID_HANDLE_VALUE;
    }
    WIN32_FIND_DATAA found;
    const HANDLE hFind = PosixLayer::FindInFolderFd(nFd, "*", &found);
    if (hFind != INVALID_HANDLE_VALUE) CopyFindData(found, pData);
    return hFind;
}
