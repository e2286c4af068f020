// ExecutePermissions.cpp: a file's Unix mode through its handle: read whole, its execute bits set.
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/Win32.h"
#include "platform/posix/PosixLayer.h"
#include "platform/posix/Seam.h"

namespace {

constexpr mode_t EXECUTE_BITS = 0111;
// Read and write for owner, group and others: what the call keeps. The set-id and sticky bits are
// dropped with the old execute bits, so that no mode given here runs with another user's rights.
constexpr mode_t KEPT_BITS = 0666;

}  // namespace

// Like fchmod, it needs the file's owner, not data access: a handle opened without any serves.
BOOL SetExecutePermissionsByHandle(HANDLE hFile, DWORD dwUnixMode) {
    if (SeamEnter(SeamCall::SetExecutePermissionsByHandle)) return FALSE;
    const auto pFile = PosixLayer::LookupFileObject(hFile);
    if (!pFile) return PosixLayer::FailWith(ERROR_INVALID_HANDLE);
    struct stat st;
    if (::fstat(pFile->nFd, &st) != 0) {
        PosixLayer::SetLastErrorFromErrno();
        return FALSE;
    }
    const mode_t uMode = (st.st_mode & KEPT_BITS) | (static_cast<mode_t>(dwUnixMode) & EXECUTE_BITS);
    if (uMode == (st.st_mode & 07777)) return TRUE;
    if (::fchmod(pFile->nFd, uMode) != 0) {
        PosixLayer::SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

DWORD GetUnixModeByHandle(HANDLE hFile) {
    if (SeamEnter(SeamCall::GetUnixModeByHandle)) return 0;
    const auto pFile = PosixLayer::LookupFileObject(hFile);
    if (!pFile) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    struct stat st;
    if (::fstat(pFile->nFd, &st) != 0) {
        PosixLayer::SetLastErrorFromErrno();
        return 0;
    }
    return static_cast<DWORD>(st.st_mode);
}
