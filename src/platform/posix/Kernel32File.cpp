// Kernel32File.cpp: file handles: opening, reading, writing, positions, times, identity.
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix/PosixLayer.h"
#include "platform/posix/Seam.h"
#include "platform/posix/Win32Api.h"

using PosixLayer::CFileObject;
using PosixLayer::FailWith;

namespace {

constexpr DWORD GENERIC_ALL_ACCESS = 0x10000000u;
// What a new file asks for before the umask; read-only is given afterwards, by attribute.
constexpr mode_t NEW_FILE_PERMISSIONS = 0666;
// A file that appears or vanishes between the two opens is tried again, this often at most.
constexpr int OPEN_RACE_TRIES = 8;

// Opens the descriptor for an existing or new regular file, strName in the folder nDirFd. Reading
// is asked for whenever possible because shared locks need a readable descriptor; what the handle
// may do is checked separately.
int OpenDescriptor(int nDirFd, const std::string& strName, int nBaseFlags, bool bRead, bool bWrite) {
    const char* pszName = strName.c_str();
    int nFd;
    if (bWrite) {
        nFd = ::openat(nDirFd, pszName, nBaseFlags | O_RDWR, NEW_FILE_PERMISSIONS);
        if (nFd < 0 && errno == EACCES) nFd = ::openat(nDirFd, pszName, nBaseFlags | O_WRONLY, NEW_FILE_PERMISSIONS);
        return nFd;
    }
    nFd = ::openat(nDirFd, pszName, nBaseFlags | O_RDONLY, NEW_FILE_PERMISSIONS);
    // A handle without data access still serves attribute and time queries on an unreadable file.
    if (nFd < 0 && errno == EACCES && !bRead && !(nBaseFlags & O_CREAT))
        nFd = ::openat(nDirFd, pszName, (nBaseFlags & (O_CLOEXEC | O_NOFOLLOW)) | O_PATH);
    return nFd;
}

// No object, with the last error set to dwError or from errno.
std::shared_ptr<CFileObject> NoObjectWith(DWORD dwError) {
    SetLastError(dwError);
    return nullptr;
}

std::shared_ptr<CFileObject> NoObjectFromErrnoAt(int nDirFd, const std::string& strName) {
    PosixLayer::SetLastErrorFromErrnoAt(nDirFd, strName);
    return nullptr;
}

// The failure of an open whose errno is set; a link met at a last level that is not followed is
// told apart, as Windows stops there too.
std::shared_ptr<CFileObject> OpenFailure(int nDirFd, const std::string& strName, bool bFollowLast) {
    if (!bFollowLast && errno == ELOOP) return NoObjectWith(ERROR_STOPPED_ON_SYMLINK);
    return NoObjectFromErrnoAt(nDirFd, strName);
}

}  // namespace

namespace PosixLayer {

HANDLE OpenFileHandle(LPCSTR pszPath, DWORD dwAccess, DWORD dwShareMode, bool bInherit, DWORD dwDisposition,
                      DWORD dwFlagsAndAttributes) {
    const std::string strNative = ToNativePath(pszPath);
    if (strNative.empty()) return InvalidHandleWith(ERROR_PATH_NOT_FOUND);
    return OpenFileHandleAt(AT_FDCWD, strNative, dwAccess, dwShareMode, bInherit, dwDisposition, dwFlagsAndAttributes,
                            true);
}

std::shared_ptr<CFileObject> OpenFileObjectAt(int nDirFd, const std::string& strName, DWORD dwAccess, DWORD dwShareMode,
                                              bool bInherit, DWORD dwDisposition, DWORD dwFlagsAndAttributes,
                                              bool bFollowLast) {
    const bool bRead = (dwAccess & (GENERIC_READ | GENERIC_ALL_ACCESS)) != 0;
    const bool bWrite = (dwAccess & (GENERIC_WRITE | GENERIC_ALL_ACCESS)) != 0;
    if (dwDisposition < CREATE_NEW || dwDisposition > TRUNCATE_EXISTING)
        return NoObjectWith(ERROR_INVALID_PARAMETER);
    if (dwDisposition == TRUNCATE_EXISTING && !bWrite) return NoObjectWith(ERROR_INVALID_PARAMETER);
    const bool bTruncates = dwDisposition == CREATE_ALWAYS || dwDisposition == TRUNCATE_EXISTING;
    const bool bCreates = dwDisposition == CREATE_NEW || dwDisposition == CREATE_ALWAYS || dwDisposition == OPEN_ALWAYS;

    // Non-blocking, so that a named pipe met in a folder is refused instead of hanging the open.
    int nBaseFlags = O_NOCTTY | O_NONBLOCK | (bInherit ? 0 : O_CLOEXEC) | (bFollowLast ? 0 : O_NOFOLLOW);
    if (dwFlagsAndAttributes & FILE_FLAG_WRITE_THROUGH) nBaseFlags |= O_DSYNC;

    for (int nAttempt = 0; nAttempt < OPEN_RACE_TRIES; ++nAttempt) {
        auto pFile = std::make_shared<CFileObject>();
        pFile->dwAccess = (bRead ? GENERIC_READ : 0u) | (bWrite ? GENERIC_WRITE : 0u);
        bool bCreated = false;
        if (bCreates) {
            // O_EXCL never follows a link, so a dangling one cannot make us create its target.
            pFile->nFd = OpenDescriptor(nDirFd, strName, nBaseFlags | O_CREAT | O_EXCL, bRead, bWrite);
            if (pFile->nFd >= 0) bCreated = true;
            else if (errno != EEXIST) return OpenFailure(nDirFd, strName, bFollowLast);
            else if (dwDisposition == CREATE_NEW) return NoObjectWith(ERROR_FILE_EXISTS);
        }
        if (!bCreated) {
            // Replacing the content needs a writable descriptor even when the handle only reads,
            // as Windows truncates at the open whatever access was asked for.
            pFile->nFd = OpenDescriptor(nDirFd, strName, nBaseFlags, bRead, bWrite || bTruncates);
            if (pFile->nFd < 0 && errno == EISDIR)
                pFile->nFd = ::openat(nDirFd, strName.c_str(), nBaseFlags | O_RDONLY | O_DIRECTORY);
            if (pFile->nFd < 0) {
                if (errno != ENOENT || !bCreates) return OpenFailure(nDirFd, strName, bFollowLast);
                struct stat stLink;
                if (::fstatat(nDirFd, strName.c_str(), &stLink, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(stLink.st_mode))
                    return NoObjectWith(ERROR_ACCESS_DENIED);
                continue;
            }
        }
        // What O_EXCL has just created is a new regular file; anything else is looked at first.
        struct stat st;
        std::memset(&st, 0, sizeof st);
        st.st_mode = S_IFREG | NEW_FILE_PERMISSIONS;  // only the type is looked at
        if (!bCreated && ::fstat(pFile->nFd, &st) != 0) return NoObjectFromErrnoAt(nDirFd, strName);

        if (S_ISDIR(st.st_mode)) {
            // Windows opens a folder only for backup semantics, and never to replace it.
            if (!(dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) || bTruncates) {
                PosixLayer::SetLastErrorAs(ERROR_ACCESS_DENIED, EISDIR);
                return nullptr;
            }
            pFile->bDirectory = true;
            SetLastError(dwDisposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : NO_ERROR);
            return pFile;
        }
        // Only the descriptor without data access reaches a link itself (O_PATH with O_NOFOLLOW).
        if (S_ISLNK(st.st_mode)) return NoObjectWith(ERROR_STOPPED_ON_SYMLINK);
        // Pipes and sockets would block or take data meant for others, devices never end (/dev/zero)
        // or wait (/dev/kmsg): none is a file to pack or copy. The type is checked before any read.
        if (!S_ISREG(st.st_mode)) return NoObjectWith(ERROR_ACCESS_DENIED);
        pFile->bRegular = true;

        // Root ignores permission bits, so read-only is enforced here for everyone.
        if (!bCreated && IsReadOnlyMode(st.st_mode) && (bWrite || bTruncates))
            return NoObjectWith(ERROR_ACCESS_DENIED);

        if (!ClaimShareModes(pFile->nFd, bRead, bWrite, dwShareMode)) return NoObjectWith(ERROR_SHARING_VIOLATION);
        // Only now that sharing allows the open may the old content go.
        if (!bCreated && bTruncates && ::ftruncate(pFile->nFd, 0) != 0) return NoObjectFromErrnoAt(nDirFd, strName);
        if (bCreated) ApplyCreationAttributes(pFile->nFd, dwFlagsAndAttributes);
#ifdef POSIX_FADV_SEQUENTIAL
        if (dwFlagsAndAttributes & FILE_FLAG_SEQUENTIAL_SCAN) ::posix_fadvise(pFile->nFd, 0, 0, POSIX_FADV_SEQUENTIAL);
        if (dwFlagsAndAttributes & FILE_FLAG_RANDOM_ACCESS) ::posix_fadvise(pFile->nFd, 0, 0, POSIX_FADV_RANDOM);
#endif
        const bool bOpenedExisting = !bCreated && (dwDisposition == CREATE_ALWAYS || dwDisposition == OPEN_ALWAYS);
        SetLastError(bOpenedExisting ? ERROR_ALREADY_EXISTS : NO_ERROR);
        return pFile;
    }
    return NoObjectWith(ERROR_SHARING_VIOLATION);
}

HANDLE OpenFileHandleAt(int nDirFd, const std::string& strName, DWORD dwAccess, DWORD dwShareMode, bool bInherit,
                        DWORD dwDisposition, DWORD dwFlagsAndAttributes, bool bFollowLast) {
    auto pFile = OpenFileObjectAt(nDirFd, strName, dwAccess, dwShareMode, bInherit, dwDisposition, dwFlagsAndAttributes,
                                  bFollowLast);
    return pFile ? AddFileObject(std::move(pFile)) : INVALID_HANDLE_VALUE;
}

}  // namespace PosixLayer

HANDLE CreateFileA(LPCSTR pszPath, DWORD dwAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES pSecurity,
                   DWORD dwDisposition, DWORD dwFlagsAndAttributes, HANDLE /*hTemplate*/) {
    if (SeamEnter(SeamCall::CreateFileA)) return INVALID_HANDLE_VALUE;
    const bool bInherit = pSecurity && pSecurity->bInheritHandle;
    return PosixLayer::OpenFileHandle(pszPath, dwAccess, dwShareMode, bInherit, dwDisposition, dwFlagsAndAttributes);
}

namespace {

// The file behind a handle; null, with ERROR_INVALID_HANDLE set, when the handle names none.
std::shared_ptr<CFileObject> FileObject(HANDLE hFile) {
    auto pFile = PosixLayer::LookupFileObject(hFile);
    if (!pFile) SetLastError(ERROR_INVALID_HANDLE);
    return pFile;
}

// The open file's status; false, with the last error set, when it cannot be had.
bool StatObject(const CFileObject& file, struct stat& st) {
    if (::fstat(file.nFd, &st) == 0) return true;
    PosixLayer::SetLastErrorFromErrno();
    return false;
}

// The file behind a handle for a synchronous transfer that needs dwAccess; null, with the last
// error set, when the call cannot go ahead.
std::shared_ptr<CFileObject> TransferObject(HANDLE hFile, LPCVOID pBuffer, DWORD dwCount, LPVOID pOverlapped,
                                            DWORD dwAccess) {
    if (pOverlapped || (!pBuffer && dwCount)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto pFile = FileObject(hFile);
    if (!pFile) return nullptr;
    if (!(pFile->dwAccess & dwAccess)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return pFile;
}

}  // namespace

BOOL ReadFile(HANDLE hFile, LPVOID pBuffer, DWORD dwToRead, LPDWORD pdwRead, LPVOID pOverlapped) {
    if (pdwRead) *pdwRead = 0;
    if (SeamEnter(SeamCall::ReadFile)) return FALSE;
    dwToRead = SeamCappedRead(dwToRead);
    const auto pFile = TransferObject(hFile, pBuffer, dwToRead, pOverlapped, GENERIC_READ);
    if (!pFile) return FALSE;
    // A regular file delivers everything asked for up to its end in one read, so a short count
    // means the end and asking again would only cost a call; other files are read until full.
    char* pDest = static_cast<char*>(pBuffer);
    DWORD dwDone = 0;
    while (dwDone < dwToRead) {
        const ssize_t nGot = ::read(pFile->nFd, pDest + dwDone, dwToRead - dwDone);
        if (nGot < 0) {
            if (errno == EINTR) continue;
            PosixLayer::SetLastErrorFromErrno();
            if (pdwRead) *pdwRead = dwDone;
            return FALSE;
        }
        if (nGot == 0) break;
        dwDone += static_cast<DWORD>(nGot);
        if (pFile->bRegular) break;
    }
    if (pdwRead) *pdwRead = dwDone;
    return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID pBuffer, DWORD dwToWrite, LPDWORD pdwWritten, LPVOID pOverlapped) {
    if (pdwWritten) *pdwWritten = 0;
    if (SeamEnter(SeamCall::WriteFile)) return FALSE;
    const auto pFile = TransferObject(hFile, pBuffer, dwToWrite, pOverlapped, GENERIC_WRITE);
    if (!pFile) return FALSE;
    const char* pSource = static_cast<const char*>(pBuffer);
    DWORD dwDone = 0;
    while (dwDone < dwToWrite) {
        const ssize_t nPut = ::write(pFile->nFd, pSource + dwDone, dwToWrite - dwDone);
        if (nPut < 0 && errno == EINTR) continue;
        if (nPut <= 0) {
            if (nPut == 0) SetLastError(ERROR_DISK_FULL);
            else PosixLayer::SetLastErrorFromErrno();
            if (pdwWritten) *pdwWritten = dwDone;
            return FALSE;
        }
        dwDone += static_cast<DWORD>(nPut);
    }
    if (pdwWritten) *pdwWritten = dwDone;
    return TRUE;
}

BOOL SetEndOfFile(HANDLE hFile) {
    if (SeamEnter(SeamCall::SetEndOfFile)) return FALSE;
    const auto pFile = FileObject(hFile);
    if (!pFile) return FALSE;
    if (!(pFile->dwAccess & GENERIC_WRITE)) return FailWith(ERROR_ACCESS_DENIED);
    const off_t nNow = ::lseek(pFile->nFd, 0, SEEK_CUR);
    if (nNow < 0 || ::ftruncate(pFile->nFd, nNow) != 0) {
        PosixLayer::SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

DWORD SetFilePointer(HANDLE hFile, LONG nDistanceLow, PLONG pnDistanceHigh, DWORD dwMethod) {
    if (SeamEnter(SeamCall::SetFilePointer)) return INVALID_SET_FILE_POINTER;
    const auto pFile = FileObject(hFile);
    if (!pFile) return INVALID_SET_FILE_POINTER;
    // With a high half the two halves form one signed 64-bit distance; without, the low half is signed.
    const int64_t nDistance =
        pnDistanceHigh ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*pnDistanceHigh)) << 32) |
                                              static_cast<uint32_t>(nDistanceLow))
                       : static_cast<int64_t>(nDistanceLow);
    int64_t nBase = 0;
    if (dwMethod == FILE_CURRENT) {
        const off_t nNow = ::lseek(pFile->nFd, 0, SEEK_CUR);
        if (nNow < 0) {
            PosixLayer::SetLastErrorFromErrno();
            return INVALID_SET_FILE_POINTER;
        }
        nBase = nNow;
    } else if (dwMethod == FILE_END) {
        struct stat st;
        if (::fstat(pFile->nFd, &st) != 0) {
            PosixLayer::SetLastErrorFromErrno();
            return INVALID_SET_FILE_POINTER;
        }
        nBase = st.st_size;
    } else if (dwMethod != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (nDistance > 0 && nBase > INT64_MAX - nDistance) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    const int64_t nTarget = nBase + nDistance;
    // The pointer stays where it was when the move is refused.
    if (nTarget < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    if (!pnDistanceHigh && nTarget > static_cast<int64_t>(UINT32_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (::lseek(pFile->nFd, static_cast<off_t>(nTarget), SEEK_SET) < 0) {
        PosixLayer::SetLastErrorFromErrno();
        return INVALID_SET_FILE_POINTER;
    }
    if (pnDistanceHigh) *pnDistanceHigh = static_cast<LONG>(static_cast<uint64_t>(nTarget) >> 32);
    // A low half of 0xFFFFFFFF is a valid position; callers tell it from failure by NO_ERROR.
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(static_cast<uint64_t>(nTarget));
}

DWORD GetFileSize(HANDLE hFile, LPDWORD pdwSizeHigh) {
    if (SeamEnter(SeamCall::GetFileSize)) return INVALID_FILE_SIZE;
    const auto pFile = FileObject(hFile);
    if (!pFile) return INVALID_FILE_SIZE;
    struct stat st;
    if (!StatObject(*pFile, st)) return INVALID_FILE_SIZE;
    const uint64_t uSize = pFile->bDirectory ? 0 : static_cast<uint64_t>(st.st_size);
    if (pdwSizeHigh) *pdwSizeHigh = static_cast<DWORD>(uSize >> 32);
    const DWORD dwLow = static_cast<DWORD>(uSize);
    if (dwLow == INVALID_FILE_SIZE) SetLastError(NO_ERROR);
    return dwLow;
}

BOOL CloseHandle(HANDLE hObject) {
    if (SeamEnter(SeamCall::CloseHandle)) return FALSE;
    if (!PosixLayer::RemoveFileObject(hObject)) return FailWith(ERROR_INVALID_HANDLE);
    return TRUE;
}

BOOL GetFileTime(HANDLE hFile, LPFILETIME pCreation, LPFILETIME pLastAccess, LPFILETIME pLastWrite) {
    if (SeamEnter(SeamCall::GetFileTime)) return FALSE;
    const auto pFile = FileObject(hFile);
    if (!pFile) return FALSE;
    struct stat st;
    if (!StatObject(*pFile, st)) return FALSE;
    if (pCreation) *pCreation = PosixLayer::FileTimeFromTimespec(st.st_ctim);
    if (pLastAccess) *pLastAccess = PosixLayer::FileTimeFromTimespec(st.st_atim);
    if (pLastWrite) *pLastWrite = PosixLayer::FileTimeFromTimespec(st.st_mtim);
    return TRUE;
}

namespace {

// A time to set, as futimens takes it; a zero time and the all-ones time both leave that time as
// it is, as on Windows. False for a time beyond what a FILETIME may hold.
bool TimeToSet(const FILETIME* pTime, struct timespec* pTs) {
    pTs->tv_sec = 0;
    pTs->tv_nsec = UTIME_OMIT;
    if (!pTime) return true;
    if (pTime->dwLowDateTime == 0 && pTime->dwHighDateTime == 0) return true;
    if (pTime->dwLowDateTime == 0xFFFFFFFFu && pTime->dwHighDateTime == 0xFFFFFFFFu) return true;
    return PosixLayer::TimespecFromFileTime(*pTime, pTs);
}

FILETIME FileTimeFromQuad(const LARGE_INTEGER& value) {
    const uint64_t uTicks = static_cast<uint64_t>(value.QuadPart);
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(uTicks);
    ft.dwHighDateTime = static_cast<DWORD>(uTicks >> 32);
    return ft;
}

// The file behind a handle that changes times or attributes, which needs write access.
std::shared_ptr<CFileObject> WritableObject(HANDLE hFile) {
    auto pFile = FileObject(hFile);
    if (pFile && !(pFile->dwAccess & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return pFile;
}

// Sets the times; both were checked by TimeToSet.
BOOL ApplyTimes(const CFileObject& file, const struct timespec aTimes[2]) {
    if (aTimes[0].tv_nsec == UTIME_OMIT && aTimes[1].tv_nsec == UTIME_OMIT) return TRUE;
    if (::futimens(file.nFd, aTimes) != 0) {
        PosixLayer::SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

}  // namespace

BOOL SetFileTime(HANDLE hFile, const FILETIME* pCreation, const FILETIME* pLastAccess, const FILETIME* pLastWrite) {
    (void)pCreation;  // POSIX keeps no creation time that could be set
    if (SeamEnter(SeamCall::SetFileTime)) return FALSE;
    const auto pFile = WritableObject(hFile);
    if (!pFile) return FALSE;
    struct timespec aTimes[2];
    if (!TimeToSet(pLastAccess, &aTimes[0]) || !TimeToSet(pLastWrite, &aTimes[1])) return FailWith(ERROR_INVALID_PARAMETER);
    return ApplyTimes(*pFile, aTimes);
}

BOOL SetFileInformationByHandle(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID pInfo, DWORD dwSize) {
    if (SeamEnter(SeamCall::SetFileInformationByHandle)) return FALSE;
    const auto pFile = FileObject(hFile);
    if (!pFile) return FALSE;
    if (infoClass != FileBasicInfo || !pInfo || dwSize != sizeof(FILE_BASIC_INFO)) return FailWith(ERROR_INVALID_PARAMETER);
    if (!(pFile->dwAccess & GENERIC_WRITE)) return FailWith(ERROR_ACCESS_DENIED);
    const FILE_BASIC_INFO& info = *static_cast<const FILE_BASIC_INFO*>(pInfo);
    // Everything is checked before anything changes.
    const FILETIME ftAccess = FileTimeFromQuad(info.LastAccessTime);
    const FILETIME ftWrite = FileTimeFromQuad(info.LastWriteTime);
    struct timespec aTimes[2];
    if (!TimeToSet(&ftAccess, &aTimes[0]) || !TimeToSet(&ftWrite, &aTimes[1])) return FailWith(ERROR_INVALID_PARAMETER);
    // Windows checks access at the open: a handle that makes its file read-only still writes.
    if (info.FileAttributes != 0 && !PosixLayer::SetAttributesOnFd(pFile->nFd, info.FileAttributes)) return FALSE;
    return ApplyTimes(*pFile, aTimes);
}

BOOL GetFileInformationByHandle(HANDLE hFile, BY_HANDLE_FILE_INFORMATION* pInfo) {
    if (SeamEnter(SeamCall::GetFileInformationByHandle)) return FALSE;
    const auto pFile = FileObject(hFile);
    if (!pFile) return FALSE;
    if (!pInfo) return FailWith(ERROR_INVALID_PARAMETER);
    struct stat st;
    if (!StatObject(*pFile, st)) return FALSE;
    pInfo->dwFileAttributes = PosixLayer::AttributesFromStat(st, PosixLayer::ReadDosBitsFd(pFile->nFd));
    pInfo->ftCreationTime = PosixLayer::FileTimeFromTimespec(st.st_ctim);
    pInfo->ftLastAccessTime = PosixLayer::FileTimeFromTimespec(st.st_atim);
    pInfo->ftLastWriteTime = PosixLayer::FileTimeFromTimespec(st.st_mtim);
    pInfo->dwVolumeSerialNumber = static_cast<DWORD>(st.st_dev);
    const uint64_t uSize = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    pInfo->nFileSizeHigh = static_cast<DWORD>(uSize >> 32);
    pInfo->nFileSizeLow = static_cast<DWORD>(uSize);
    pInfo->nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
    const uint64_t uInode = static_cast<uint64_t>(st.st_ino);
    pInfo->nFileIndexHigh = static_cast<DWORD>(uInode >> 32);
    pInfo->nFileIndexLow = static_cast<DWORD>(uInode);
    return TRUE;
}

DWORD GetFinalPathNameByHandleA(HANDLE hFile, LPSTR pszPath, DWORD dwSize, DWORD /*dwFlags*/) {
    if (SeamEnter(SeamCall::GetFinalPathNameByHandleA)) return 0;
    const auto pFile = FileObject(hFile);
    if (!pFile) return 0;
    // The kernel keeps the resolved path of every open descriptor.
    const std::string strLink = "/proc/self/fd/" + std::to_string(pFile->nFd);
    std::string strPath(PATH_MAX, '\0');
    const ssize_t nLength = ::readlink(strLink.c_str(), &strPath[0], strPath.size());
    if (nLength < 0 || static_cast<size_t>(nLength) >= strPath.size()) {
        if (nLength < 0) PosixLayer::SetLastErrorFromErrno();
        else SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    strPath.resize(static_cast<size_t>(nLength));
    if (!pszPath || strPath.size() + 1 > dwSize) return static_cast<DWORD>(strPath.size() + 1);
    std::memcpy(pszPath, strPath.c_str(), strPath.size() + 1);
    return static_cast<DWORD>(strPath.size());
}
