// LastError.cpp: the per-thread last error, the errno translation, the layer's failure returns and Sleep.
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <time.h>

#include "platform/posix/PosixLayer.h"
#include "platform/posix/Seam.h"
#include "platform/posix/Win32Api.h"

namespace {

// A plain integer: thread_local needs no constructor for it, so loading the library runs nothing.
thread_local DWORD t_dwLastError = NO_ERROR;

}  // namespace

namespace PosixLayer {

DWORD ErrorFromErrno(int nErrno) {
    switch (nErrno) {
    case 0: return NO_ERROR;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EXDEV: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EFBIG: return ERROR_HANDLE_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EIO: return ERROR_IO_DEVICE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN: return ERROR_SHARING_VIOLATION;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    default: return ERROR_GEN_FAILURE;
    }
}

void SetLastErrorFromErrno(const std::string& strNative) {
    const int nErrno = errno;
    if (nErrno == ENOENT || nErrno == ENOTDIR) {
        SetLastError(nErrno == ENOENT ? MissingPathError(strNative) : ERROR_PATH_NOT_FOUND);
        return;
    }
    SetLastError(ErrorFromErrno(nErrno));
}

void SetLastErrorFromErrno() { SetLastError(ErrorFromErrno(errno)); }

void SetLastErrorFromErrnoAt(int nDirFd, const std::string& strName) {
    if (nDirFd == AT_FDCWD) {
        SetLastErrorFromErrno(strName);
        return;
    }
    // The folder of a single level is open, so only the entry itself can be missing.
    SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno));
}

BOOL FailWith(DWORD dwError) {
    SetLastError(dwError);
    return FALSE;
}

BOOL FailFromErrno(const std::string& strNative) {
    SetLastErrorFromErrno(strNative);
    return FALSE;
}

BOOL FailFromErrnoAt(int nDirFd, const std::string& strName) {
    SetLastErrorFromErrnoAt(nDirFd, strName);
    return FALSE;
}

HANDLE InvalidHandleFromErrnoAt(int nDirFd, const std::string& strName) {
    FailFromErrnoAt(nDirFd, strName);
    return INVALID_HANDLE_VALUE;
}

HANDLE InvalidHandleWith(DWORD dwError) {
    FailWith(dwError);
    return INVALID_HANDLE_VALUE;
}

HANDLE InvalidHandleFromErrno(const std::string& strNative) {
    FailFromErrno(strNative);
    return INVALID_HANDLE_VALUE;
}

}  // namespace PosixLayer

DWORD GetLastError() { return t_dwLastError; }

void SetLastError(DWORD dwError) { t_dwLastError = dwError; }

void Sleep(DWORD dwMilliseconds) {
    // An armed seam skips the wait, so tests of retry paths need not sleep.
    if (SeamEnter(SeamCall::Sleep)) return;
    struct timespec tsLeft;
    tsLeft.tv_sec = static_cast<time_t>(dwMilliseconds / 1000u);
    tsLeft.tv_nsec = static_cast<long>(dwMilliseconds % 1000u) * 1000000L;
    while (::nanosleep(&tsLeft, &tsLeft) != 0 && errno == EINTR) {
    }
}
