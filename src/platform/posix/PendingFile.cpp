// PendingFile.cpp: pending files: written without a name (O_TMPFILE) or under a temporary one, named when committed.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/PendingName.h"
#include "platform/posix/PosixLayer.h"
#include "platform/posix/Seam.h"
#include "platform/posix/Win32Api.h"

using PosixLayer::CFileObject;
using PosixLayer::CPendingState;
using PosixLayer::FailWith;

namespace {

// What a new file asks for before the umask, as a named one does (Kernel32File.cpp).
constexpr mode_t NEW_FILE_PERMISSIONS = 0666;
// Room for "/proc/self/fd/" and any descriptor number.
constexpr size_t PROC_FD_PATH_CHARS = 32;
constexpr const char* PROC_FD_FOLDER = "/proc/self/fd";

// How a file without a name gets one: linkat with AT_EMPTY_PATH, which older kernels allow only
// with CAP_DAC_READ_SEARCH, or through its /proc/self/fd entry, which costs a look-up of that path
// on every link. Decided by the first pending file and kept for the process.
enum LinkWay : int { LINK_UNKNOWN, LINK_THROUGH_PROC, LINK_BY_EMPTY_PATH, LINK_NONE };
int g_nLinkWay = LINK_UNKNOWN;

// A throwaway file tells whether this process may link by AT_EMPTY_PATH; else /proc serves, when
// there is one. LINK_UNKNOWN when the folder takes no O_TMPFILE file to try with.
int DecideLinkWay(int nDirFd) {
    const int nProbe = ::openat(nDirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (nProbe < 0) return LINK_UNKNOWN;
    char szName[PendingName::NAME_CHARS];
    PendingName::Next(szName);
    const bool bLinked = ::linkat(nProbe, "", nDirFd, szName, AT_EMPTY_PATH) == 0;
    if (bLinked) ::unlinkat(nDirFd, szName, 0);
    ::close(nProbe);
    if (bLinked) return LINK_BY_EMPTY_PATH;
    return ::faccessat(AT_FDCWD, PROC_FD_FOLDER, F_OK, 0) == 0 ? LINK_THROUGH_PROC : LINK_NONE;
}

// True when files without a name can be given one in this process.
bool UnnamedFilesServe(int nDirFd) {
    int nWay = __atomic_load_n(&g_nLinkWay, __ATOMIC_RELAXED);
    if (nWay == LINK_UNKNOWN) {
        nWay = DecideLinkWay(nDirFd);
        if (nWay != LINK_UNKNOWN) __atomic_store_n(&g_nLinkWay, nWay, __ATOMIC_RELAXED);
    }
    return nWay != LINK_NONE;
}

// Gives the file without a name open on nFd the name pszName in nDirFd. -1 with errno set.
int LinkUnnamed(int nFd, int nDirFd, const char* pszName) {
    if (__atomic_load_n(&g_nLinkWay, __ATOMIC_RELAXED) != LINK_BY_EMPTY_PATH) {
        char szPath[PROC_FD_PATH_CHARS];
        std::snprintf(szPath, sizeof szPath, "%s/%d", PROC_FD_FOLDER, nFd);
        if (::linkat(AT_FDCWD, szPath, nDirFd, pszName, AT_SYMLINK_FOLLOW) == 0) return 0;
        // A /proc unmounted since the first file leaves AT_EMPTY_PATH; any other ENOENT is the
        // folder's, which has been removed.
        if (errno != ENOENT || ::faccessat(AT_FDCWD, PROC_FD_FOLDER, F_OK, 0) == 0) return -1;
    }
    return ::linkat(nFd, "", nDirFd, pszName, AT_EMPTY_PATH);
}

// The error of a failed link or O_TMPFILE open whose errno is set: the name is new and the file is
// ours, so a missing entry can only be the folder, removed since it was resolved. Also made the last
// error, with errno's words ("Read-only file system" says more than access denied).
DWORD FolderError() {
    const int nErrno = errno;
    const DWORD dwError = nErrno == ENOENT ? ERROR_PATH_NOT_FOUND : PosixLayer::ErrorFromErrno(nErrno);
    PosixLayer::SetLastErrorAs(dwError, nErrno);
    return dwError;
}

// A file without a name in nDirFd, or null with the last error set; *pbUnsupported tells that the
// file system or kernel has no such files (EOPNOTSUPP, or EISDIR and EINVAL from kernels that do
// not know O_TMPFILE), so that a named one must serve.
std::shared_ptr<CFileObject> OpenUnnamed(int nDirFd, bool* pbUnsupported) {
    *pbUnsupported = false;
    // Made before the descriptor, so that memory running out leaves none open.
    auto pFile = std::make_shared<CFileObject>();
    pFile->nFd = ::openat(nDirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, NEW_FILE_PERMISSIONS);
    if (pFile->nFd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) *pbUnsupported = true;
        else FolderError();
        return nullptr;
    }
    // Nobody else can open it, so it takes no share-mode locks.
    pFile->dwAccess = GENERIC_WRITE;
    pFile->bRegular = true;
    return pFile;
}

// A new "~fp...tmp" file beside the target, opened as CreateFileA opens a new file that is shared
// with no one; its name goes into state. Null with the last error set.
std::shared_ptr<CFileObject> OpenNamed(CPendingState& state) {
    for (int nTry = 0; nTry < PendingName::NAME_TRIES; ++nTry) {
        char szName[PendingName::NAME_CHARS];
        PendingName::Next(szName);
        auto pFile = PosixLayer::OpenFileObjectAt(state.folder.Fd(), szName, GENERIC_WRITE, 0, false, CREATE_NEW,
                                                  FILE_ATTRIBUTE_NORMAL, false);
        if (pFile) {
            std::memcpy(state.szTemporary, szName, sizeof szName);
            return pFile;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) return nullptr;
    }
    return nullptr;
}

// The pending file behind a handle, taken out of the table; null, with ERROR_INVALID_HANDLE set,
// when the handle names none. Of two calls racing on one handle only the one that removes it goes on.
std::shared_ptr<CFileObject> TakePending(HANDLE hFile) {
    auto pFile = PosixLayer::LookupFileObject(hFile);
    if (!pFile || !pFile->pPending || !PosixLayer::RemoveFileObject(hFile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return pFile;
}

// Closes the descriptor at once unless another thread is still inside a call on the handle, so
// that the share-mode locks of a named file are gone before the file takes the target's name.
void CloseEarly(const std::shared_ptr<CFileObject>& pFile) {
    if (pFile.use_count() != 1 || pFile->nFd < 0) return;
    ::close(pFile->nFd);
    pFile->nFd = -1;
}

// The rename of a named file: no other handle can have it open, so only the target is looked at,
// and only when it exists.
DWORD CommitNamed(const std::shared_ptr<CFileObject>& pFile) {
    CPendingState& state = *pFile->pPending;
    CloseEarly(pFile);
    const int nDirFd = state.folder.Fd();
    if (!PosixLayer::RenameOwnFileAt(nDirFd, state.szTemporary, nDirFd, state.strTarget, false)) return GetLastError();
    state.szTemporary[0] = '\0';
    return NO_ERROR;
}

// The first name of a file without one: the target's when it is free, else a temporary one beside
// it that then replaces the target in one step.
DWORD CommitUnnamed(const std::shared_ptr<CFileObject>& pFile) {
    CPendingState& state = *pFile->pPending;
    const int nDirFd = state.folder.Fd();
    if (LinkUnnamed(pFile->nFd, nDirFd, state.strTarget.c_str()) == 0) return NO_ERROR;
    if (errno != EEXIST) return FolderError();
    // Checked before the file has any name, so that a refused replace leaves nothing to remove.
    const DWORD dwRefusal = PosixLayer::ReplaceRefusalAt(nDirFd, state.strTarget);
    if (dwRefusal != NO_ERROR) return dwRefusal;
    // Linux has no call that links and replaces in one step, so a kill between the link and the
    // rename leaves the whole file under its temporary name; the first such step in a folder
    // removes what gone processes left there. The calls between the two are kept to none.
    PosixLayer::SweepStalePendingNames(nDirFd);
    for (int nTry = 0;; ++nTry) {
        if (nTry == PendingName::NAME_TRIES) return ERROR_FILE_EXISTS;
        char szName[PendingName::NAME_CHARS];
        PendingName::Next(szName);
        if (LinkUnnamed(pFile->nFd, nDirFd, szName) == 0) {
            // From here on the state removes the name on every way out but the rename.
            std::memcpy(state.szTemporary, szName, sizeof szName);
            break;
        }
        if (errno != EEXIST) return FolderError();
    }
    // The descriptor holds no share-mode locks and closes after the rename, outside the window.
    if (!PosixLayer::RenameOwnFileAt(nDirFd, state.szTemporary, nDirFd, state.strTarget, true)) return GetLastError();
    state.szTemporary[0] = '\0';
    return NO_ERROR;
}

}  // namespace

PosixLayer::CPendingState::~CPendingState() {
    if (szTemporary[0]) ::unlinkat(folder.Fd(), szTemporary, 0);
}

HANDLE CreatePendingFileBeneathA(HANDLE hRoot, LPCSTR pszTarget) {
    if (SeamEnter(SeamCall::CreatePendingFileBeneathA)) return INVALID_HANDLE_VALUE;
    try {
        auto pState = std::make_unique<CPendingState>();
        if (!PosixLayer::ResolveBeneath(hRoot, pszTarget, &pState->folder, &pState->strTarget))
            return INVALID_HANDLE_VALUE;
        const int nDirFd = pState->folder.Fd();
        std::shared_ptr<CFileObject> pFile;
        if (!SeamNamedPendingFilesForced() && UnnamedFilesServe(nDirFd)) {
            bool bUnsupported = false;
            pFile = OpenUnnamed(nDirFd, &bUnsupported);
            if (!pFile && !bUnsupported) return INVALID_HANDLE_VALUE;
        }
        if (!pFile) {
            // A named file lies under its temporary name all the while it is written.
            PosixLayer::SweepStalePendingNames(nDirFd);
            pFile = OpenNamed(*pState);
        }
        if (!pFile) return INVALID_HANDLE_VALUE;
        // Nothing between the open and this can fail, so the state removes any name it took.
        pFile->pPending = std::move(pState);
        SetLastError(NO_ERROR);
        return PosixLayer::AddFileObject(std::move(pFile));
    } catch (const std::bad_alloc&) {
        return PosixLayer::InvalidHandleWith(ERROR_NOT_ENOUGH_MEMORY);
    }
}

BOOL CommitPendingFileA(HANDLE hFile) {
    const bool bArmed = SeamEnter(SeamCall::CommitPendingFileA);
    const DWORD dwArmedError = GetLastError();
    auto pFile = TakePending(hFile);
    if (!pFile) return FALSE;
    // Every way out that keeps no name drops the last reference, which removes the file.
    if (bArmed) return FailWith(dwArmedError);
    // Cleared, so that a step's failure is known by the last error it set, with its words.
    SetLastError(NO_ERROR);
    DWORD dwError;
    try {
        dwError = pFile->pPending->szTemporary[0] ? CommitNamed(pFile) : CommitUnnamed(pFile);
    } catch (const std::bad_alloc&) {
        dwError = ERROR_NOT_ENOUGH_MEMORY;
    }
    if (dwError == NO_ERROR) return TRUE;
    // A step that set this error itself may have given it words that say more.
    if (GetLastError() != dwError) SetLastError(dwError);
    return FALSE;
}

BOOL DiscardPendingFileA(HANDLE hFile) {
    const bool bArmed = SeamEnter(SeamCall::DiscardPendingFileA);
    const DWORD dwArmedError = GetLastError();
    auto pFile = TakePending(hFile);
    if (!pFile) return FALSE;
    // A file without a name goes with its descriptor; a named one is removed here, so that a
    // failure can be told.
    CPendingState& state = *pFile->pPending;
    DWORD dwError = NO_ERROR;
    if (state.szTemporary[0]) {
        if (::unlinkat(state.folder.Fd(), state.szTemporary, 0) != 0 && errno != ENOENT)
            dwError = PosixLayer::ErrorFromErrno(errno);
        state.szTemporary[0] = '\0';
    }
    if (bArmed) dwError = dwArmedError;
    return dwError == NO_ERROR ? TRUE : FailWith(dwError);
}
