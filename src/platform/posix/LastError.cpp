// LastError.cpp: the per-thread last error, the errno translation, the layer's failure returns and Sleep.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <time.h>

#include "platform/posix/PosixLayer.h"
#include "platform/posix/Seam.h"
#include "platform/posix/Win32Api.h"

namespace {

// A plain integer: thread_local needs no constructor for it, so loading the library runs nothing.
thread_local DWORD t_dwLastError = NO_ERROR;
// The errno the last error was translated from, 0 when it was set otherwise: the table folds
// several errnos into one code ("Is a directory" and "Permission denied" are both access denied),
// and a message should give the system's own words.
thread_local int t_nLastErrno = 0;
// The code whose words stand for the last error, 0 when its own do: Windows gives some refusals a
// code that names a cause shared with others (a replace refused because the file is in use is
// access denied), and the words should name this one.
thread_local DWORD t_dwWordsOf = 0;

void SetLastErrorAndErrno(DWORD dwError, int nErrno) {
    SetLastError(dwError);
    t_nLastErrno = nErrno;
}

// Words for the codes that no errno says well (Windows' own, without the closing period); null for
// the others. EBUSY's "Device or resource busy" would name a device for a file another handle holds.
const char* OwnWords(DWORD dwError) {
    switch (dwError) {
    case ERROR_SHARING_VIOLATION: return "The process cannot access the file because it is being used by another process";
    case ERROR_LOCK_VIOLATION:
        return "The process cannot access the file because another process has locked a portion of the file";
    case ERROR_STOPPED_ON_SYMLINK: return "The path passes through a link";
    case ERROR_BAD_FILE_TYPE: return "Not a regular file";
    default: return nullptr;
    }
}

// The errno whose words stand for a code that no errno of this thread is known for.
int RepresentativeErrno(DWORD dwError) {
    switch (dwError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return EEXIST;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
    case ERROR_DISK_FULL: return ENOSPC;
    case ERROR_HANDLE_DISK_FULL: return EFBIG;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME: return EINVAL;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_IO_DEVICE:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT: return EIO;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    case ERROR_NOT_SUPPORTED: return ENOTSUP;
    case ERROR_DIRECTORY: return ENOTDIR;
    default: return 0;
    }
}

// strerror_r comes in two forms: GNU's returns the words, the XSI form fills the buffer.
[[maybe_unused]] const char* WordsOf(const char* pszWords, const char*) { return pszWords; }
[[maybe_unused]] const char* WordsOf(int nResult, const char* pszBuffer) { return nResult == 0 ? pszBuffer : "Unknown error"; }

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

void SetLastErrorAs(DWORD dwError, int nErrno) { SetLastErrorAndErrno(dwError, nErrno); }

void SetLastErrorInWordsOf(DWORD dwError, DWORD dwWordsOf) {
    SetLastError(dwError);
    t_dwWordsOf = dwWordsOf;
}

void SetLastErrorFromErrno(const std::string& strNative) {
    const int nErrno = errno;
    if (nErrno == ENOENT || nErrno == ENOTDIR) {
        SetLastErrorAndErrno(nErrno == ENOENT ? MissingPathError(strNative) : ERROR_PATH_NOT_FOUND, nErrno);
        return;
    }
    SetLastErrorAndErrno(ErrorFromErrno(nErrno), nErrno);
}

void SetLastErrorFromErrno() {
    const int nErrno = errno;
    SetLastErrorAndErrno(ErrorFromErrno(nErrno), nErrno);
}

void SetLastErrorFromErrnoAt(int nDirFd, const std::string& strName) {
    if (nDirFd == AT_FDCWD) {
        SetLastErrorFromErrno(strName);
        return;
    }
    // The folder of a single level is open, so only the entry itself can be missing.
    const int nErrno = errno;
    SetLastErrorAndErrno(nErrno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(nErrno), nErrno);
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

void SetLastError(DWORD dwError) {
    t_dwLastError = dwError;
    t_nLastErrno = 0;
    t_dwWordsOf = 0;
}

DWORD GetSystemErrorTextA(DWORD dwError, char* pszText, DWORD cchText) {
    if (pszText == nullptr || cchText == 0) return 0;
    // The words the thread's last error was given, when this is it; else the code's own.
    const bool bLast = dwError == t_dwLastError;
    const DWORD dwWordsOf = bLast && t_dwWordsOf != 0 ? t_dwWordsOf : dwError;
    const int nErrno = bLast && t_nLastErrno != 0 ? t_nLastErrno : OwnWords(dwWordsOf) ? 0 : RepresentativeErrno(dwWordsOf);
    int nLength = 0;
    if (nErrno != 0) {
        char szWords[256] = "";
        nLength = std::snprintf(pszText, cchText, "%s", WordsOf(::strerror_r(nErrno, szWords, sizeof szWords), szWords));
    } else if (const char* pszOwn = OwnWords(dwWordsOf)) {
        nLength = std::snprintf(pszText, cchText, "%s", pszOwn);
    } else {
        nLength = std::snprintf(pszText, cchText, "Error %lu", static_cast<unsigned long>(dwError));
    }
    if (nLength < 0) return 0;
    return static_cast<DWORD>(nLength) < cchText ? static_cast<DWORD>(nLength) : cchText - 1;
}

void Sleep(DWORD dwMilliseconds) {
    // An armed seam skips the wait, so tests of retry paths need not sleep.
    if (SeamEnter(SeamCall::Sleep)) return;
    struct timespec tsLeft;
    tsLeft.tv_sec = static_cast<time_t>(dwMilliseconds / 1000u);
    tsLeft.tv_nsec = static_cast<long>(dwMilliseconds % 1000u) * 1000000L;
    while (::nanosleep(&tsLeft, &tsLeft) != 0 && errno == EINTR) {
    }
}
