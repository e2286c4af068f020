// Kernel32File.cpp: file handles: opening with share modes, reading, writing, positions, times, identity.
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix/PosixLayer.h"
#include "platform/posix/Seam.h"
#include "platform/posix/Win32Api.h"

using PosixLayer::CFileObject;
using PosixLayer::CFindObject;

namespace {

constexpr DWORD GENERIC_ALL_ACCESS = 0x10000000u;
constexpr DWORD ATTRIBUTES_KEPT_IN_XATTR = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// ---- The handle table. Handle values are (slot + 1) * 4, so never null or INVALID_HANDLE_VALUE,
// and a stale or made-up value is refused instead of being dereferenced.

struct CHandleSlot {
    std::shared_ptr<CFileObject> pFile;
    std::shared_ptr<CFindObject> pFind;
};

struct CHandleTable {
    std::mutex mutex;
    std::vector<CHandleSlot> vecSlots;
    std::vector<size_t> vecFree;
};

CHandleTable& Table() {
    // Made on first use and never destroyed, so no work runs at load or exit.
    static CHandleTable* pTable = new CHandleTable;
    return *pTable;
}

HANDLE AddSlot(CHandleSlot slot) {
    CHandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    size_t uIndex;
    if (!table.vecFree.empty()) {
        uIndex = table.vecFree.back();
        table.vecFree.pop_back();
        table.vecSlots[uIndex] = std::move(slot);
    } else {
        uIndex = table.vecSlots.size();
        table.vecSlots.push_back(std::move(slot));
    }
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>((uIndex + 1) * 4));
}

bool SlotIndex(HANDLE hHandle, size_t uSlots, size_t* puIndex) {
    const uintptr_t uValue = reinterpret_cast<uintptr_t>(hHandle);
    if (uValue == 0 || uValue % 4 != 0 || uValue / 4 > uSlots) return false;
    *puIndex = uValue / 4 - 1;
    return true;
}

// ---- Share modes. Each handle that reads or writes holds shared locks on bytes far beyond any
// real data: one byte per access it has and per sharing it refuses. An opener tests the bytes
// that would conflict with it. Open-file-description locks belong to the open file, so they hold
// between handles of one process as between processes, and vanish when the last handle closes.
// An opener takes its own bytes before it looks for conflicting ones, so of two racing openers
// the later always sees the earlier and both can never pass; should each see the other, both
// step back and try again.

constexpr off_t SHARE_LOCK_BASE = 0x7FFFFFFF00000000;
enum ShareByte : int { SB_HAS_READ, SB_HAS_WRITE, SB_DENIES_READ, SB_DENIES_WRITE, SB_DENIES_DELETE, SB_COUNT };
constexpr int SHARE_CLAIM_TRIES = 4;

// One lock request per run of neighbouring bytes keeps an open to a few system calls.
struct flock ShareLock(short nType, int nFirst, int nCount) {
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = nType;
    lock.l_whence = SEEK_SET;
    lock.l_start = SHARE_LOCK_BASE + nFirst;
    lock.l_len = nCount;
    return lock;
}

template <typename Action>
bool ForEachRun(unsigned uBytes, Action action) {
    for (int nFirst = 0; nFirst < SB_COUNT; ++nFirst) {
        if (!(uBytes & (1u << nFirst))) continue;
        int nCount = 1;
        while (nFirst + nCount < SB_COUNT && (uBytes & (1u << (nFirst + nCount)))) ++nCount;
        if (!action(nFirst, nCount)) return false;
        nFirst += nCount;
    }
    return true;
}

// True when another open file holds any of the bytes.
bool AnyShareByteHeld(int nFd, unsigned uBytes) {
    return !ForEachRun(uBytes, [nFd](int nFirst, int nCount) {
        struct flock lock = ShareLock(F_WRLCK, nFirst, nCount);
        if (::fcntl(nFd, F_OFD_GETLK, &lock) != 0) return true;  // no locks here: nothing to honour
        // Only a lock inside the share bytes is a handle's; another program's lock over the whole
        // file (lockf, say) must not pass for a refusal to share.
        const bool bOurs = lock.l_type != F_UNLCK && lock.l_start >= SHARE_LOCK_BASE && lock.l_len > 0 &&
                           lock.l_start + lock.l_len <= SHARE_LOCK_BASE + SB_COUNT;
        return !bOurs;
    });
}

void HoldShareBytes(int nFd, unsigned uBytes) {
    ForEachRun(uBytes, [nFd](int nFirst, int nCount) {
        struct flock lock = ShareLock(F_RDLCK, nFirst, nCount);
        ::fcntl(nFd, F_OFD_SETLK, &lock);
        return true;
    });
}

void ReleaseShareBytes(int nFd, unsigned uBytes) {
    ForEachRun(uBytes, [nFd](int nFirst, int nCount) {
        struct flock lock = ShareLock(F_UNLCK, nFirst, nCount);
        ::fcntl(nFd, F_OFD_SETLK, &lock);
        return true;
    });
}

// False when another handle's bytes conflict; the open then holds none of its own.
bool ClaimShareBytes(int nFd, unsigned uOwn, unsigned uConflicting) {
    for (int nTry = 0; nTry < SHARE_CLAIM_TRIES; ++nTry) {
        HoldShareBytes(nFd, uOwn);
        if (!AnyShareByteHeld(nFd, uConflicting)) return true;
        ReleaseShareBytes(nFd, uOwn);
        ::sched_yield();
    }
    return false;
}

constexpr unsigned Bit(ShareByte byte) { return 1u << byte; }

// Windows' rule: an open that asks for data access fails when an existing handle refuses to share
// that access, or when it refuses to share an access an existing handle has. An open without data
// access neither checks nor counts.
unsigned ConflictingBytes(bool bRead, bool bWrite, DWORD dwShareMode) {
    unsigned uBytes = 0;
    if (bRead) uBytes |= Bit(SB_DENIES_READ);
    if (bWrite) uBytes |= Bit(SB_DENIES_WRITE);
    if (!(dwShareMode & FILE_SHARE_READ)) uBytes |= Bit(SB_HAS_READ);
    if (!(dwShareMode & FILE_SHARE_WRITE)) uBytes |= Bit(SB_HAS_WRITE);
    return uBytes;
}

unsigned OwnBytes(bool bRead, bool bWrite, DWORD dwShareMode) {
    unsigned uBytes = 0;
    if (bRead) uBytes |= Bit(SB_HAS_READ);
    if (bWrite) uBytes |= Bit(SB_HAS_WRITE);
    if (!(dwShareMode & FILE_SHARE_READ)) uBytes |= Bit(SB_DENIES_READ);
    if (!(dwShareMode & FILE_SHARE_WRITE)) uBytes |= Bit(SB_DENIES_WRITE);
    if (!(dwShareMode & FILE_SHARE_DELETE)) uBytes |= Bit(SB_DENIES_DELETE);
    return uBytes;
}

HANDLE Fail(DWORD dwError) {
    SetLastError(dwError);
    return INVALID_HANDLE_VALUE;
}

HANDLE FailFromErrno(const std::string& strNative) {
    PosixLayer::SetLastErrorFromErrno(strNative);
    return INVALID_HANDLE_VALUE;
}

// Gives a new file the attributes asked for at its creation.
void ApplyCreationAttributes(int nFd, DWORD dwFlagsAndAttributes) {
    const DWORD dwDosBits = dwFlagsAndAttributes & ATTRIBUTES_KEPT_IN_XATTR;
    if (dwDosBits) {
        char szValue[16];
        const int nLength = std::snprintf(szValue, sizeof szValue, "0x%x", static_cast<unsigned>(dwDosBits));
        ::fsetxattr(nFd, "user.DOSATTRIB", szValue, static_cast<size_t>(nLength), 0);
    }
    if (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) {
        struct stat st;
        if (::fstat(nFd, &st) == 0) ::fchmod(nFd, st.st_mode & 07777 & ~static_cast<mode_t>(0222));
    }
}

// Opens the descriptor for an existing or new regular file. Reading is asked for whenever possible
// because shared locks need a readable descriptor; what the handle may do is checked separately.
int OpenDescriptor(const std::string& strNative, int nBaseFlags, bool bRead, bool bWrite) {
    int nFd;
    if (bWrite) {
        nFd = ::open(strNative.c_str(), nBaseFlags | O_RDWR, 0666);
        if (nFd < 0 && errno == EACCES) nFd = ::open(strNative.c_str(), nBaseFlags | O_WRONLY, 0666);
        return nFd;
    }
    nFd = ::open(strNative.c_str(), nBaseFlags | O_RDONLY, 0666);
    // A handle without data access still serves attribute and time queries on an unreadable file.
    if (nFd < 0 && errno == EACCES && !bRead && !(nBaseFlags & O_CREAT))
        nFd = ::open(strNative.c_str(), (nBaseFlags & O_CLOEXEC) | O_PATH);
    return nFd;
}

}  // namespace

namespace PosixLayer {

CFileObject::~CFileObject() {
    if (nFd >= 0) ::close(nFd);
}

HANDLE AddFileObject(std::shared_ptr<CFileObject> pFile) {
    CHandleSlot slot;
    slot.pFile = std::move(pFile);
    return AddSlot(std::move(slot));
}

HANDLE AddFindObject(std::shared_ptr<CFindObject> pFind) {
    CHandleSlot slot;
    slot.pFind = std::move(pFind);
    return AddSlot(std::move(slot));
}

std::shared_ptr<CFileObject> LookupFileObject(HANDLE hHandle) {
    CHandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    size_t uIndex;
    if (!SlotIndex(hHandle, table.vecSlots.size(), &uIndex)) return nullptr;
    return table.vecSlots[uIndex].pFile;
}

std::shared_ptr<CFindObject> LookupFindObject(HANDLE hHandle) {
    CHandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    size_t uIndex;
    if (!SlotIndex(hHandle, table.vecSlots.size(), &uIndex)) return nullptr;
    return table.vecSlots[uIndex].pFind;
}

bool RemoveFileObject(HANDLE hHandle) {
    std::shared_ptr<CFileObject> pClosing;  // released after the table's lock
    CHandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    size_t uIndex;
    if (!SlotIndex(hHandle, table.vecSlots.size(), &uIndex) || !table.vecSlots[uIndex].pFile) return false;
    pClosing = std::move(table.vecSlots[uIndex].pFile);
    table.vecFree.push_back(uIndex);
    return true;
}

bool RemoveFindObject(HANDLE hHandle) {
    std::shared_ptr<CFindObject> pClosing;
    CHandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    size_t uIndex;
    if (!SlotIndex(hHandle, table.vecSlots.size(), &uIndex) || !table.vecSlots[uIndex].pFind) return false;
    pClosing = std::move(table.vecSlots[uIndex].pFind);
    table.vecFree.push_back(uIndex);
    return true;
}


bool DeleteIsShared(int nFd) { return !AnyShareByteHeld(nFd, Bit(SB_DENIES_DELETE)); }

HANDLE OpenFileHandle(LPCSTR pszPath, DWORD dwAccess, DWORD dwShareMode, bool bInherit, DWORD dwDisposition,
                      DWORD dwFlagsAndAttributes) {
    const std::string strNative = ToNativePath(pszPath);
    if (strNative.empty()) return Fail(ERROR_PATH_NOT_FOUND);
    const bool bRead = (dwAccess & (GENERIC_READ | GENERIC_ALL_ACCESS)) != 0;
    const bool bWrite = (dwAccess & (GENERIC_WRITE | GENERIC_ALL_ACCESS)) != 0;
    if (dwDisposition < CREATE_NEW || dwDisposition > TRUNCATE_EXISTING) return Fail(ERROR_INVALID_PARAMETER);
    if (dwDisposition == TRUNCATE_EXISTING && !bWrite) return Fail(ERROR_INVALID_PARAMETER);
    const bool bTruncates = dwDisposition == CREATE_ALWAYS || dwDisposition == TRUNCATE_EXISTING;
    const bool bCreates = dwDisposition == CREATE_NEW || dwDisposition == CREATE_ALWAYS || dwDisposition == OPEN_ALWAYS;

    // Non-blocking, so that a named pipe met in a folder is refused instead of hanging the open.
    int nBaseFlags = O_NOCTTY | O_NONBLOCK | (bInherit ? 0 : O_CLOEXEC);
    if (dwFlagsAndAttributes & FILE_FLAG_WRITE_THROUGH) nBaseFlags |= O_DSYNC;

    // A file that appears or vanishes between the two opens is tried again.
    for (int nAttempt = 0; nAttempt < 8; ++nAttempt) {
        auto pFile = std::make_shared<CFileObject>();
        pFile->dwAccess = (bRead ? GENERIC_READ : 0u) | (bWrite ? GENERIC_WRITE : 0u);
        bool bCreated = false;
        if (bCreates) {
            // O_EXCL never follows a link, so a dangling one cannot make us create its target.
            pFile->nFd = OpenDescriptor(strNative, nBaseFlags | O_CREAT | O_EXCL, bRead, bWrite);
            if (pFile->nFd >= 0) bCreated = true;
            else if (errno != EEXIST) return FailFromErrno(strNative);
            else if (dwDisposition == CREATE_NEW) return Fail(ERROR_FILE_EXISTS);
        }
        if (!bCreated) {
            // Replacing the content needs a writable descriptor even when the handle only reads,
            // as Windows truncates at the open whatever access was asked for.
            pFile->nFd = OpenDescriptor(strNative, nBaseFlags, bRead, bWrite || bTruncates);
            if (pFile->nFd < 0 && errno == EISDIR) pFile->nFd = ::open(strNative.c_str(), nBaseFlags | O_RDONLY | O_DIRECTORY);
            if (pFile->nFd < 0) {
                if (errno != ENOENT || !bCreates) return FailFromErrno(strNative);
                struct stat stLink;
                if (::lstat(strNative.c_str(), &stLink) == 0 && S_ISLNK(stLink.st_mode)) return Fail(ERROR_ACCESS_DENIED);
                continue;
            }
        }
        // What O_EXCL has just created is a new regular file; anything else is looked at first.
        struct stat st;
        std::memset(&st, 0, sizeof st);
        st.st_mode = S_IFREG | 0644;
        if (!bCreated && ::fstat(pFile->nFd, &st) != 0) return FailFromErrno(strNative);

        if (S_ISDIR(st.st_mode)) {
            // Windows opens a folder only for backup semantics, and never to replace it.
            if (!(dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) || bTruncates) return Fail(ERROR_ACCESS_DENIED);
            pFile->bDirectory = true;
            SetLastError(dwDisposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : NO_ERROR);
            return AddFileObject(std::move(pFile));
        }
        if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
        pFile->bRegular = S_ISREG(st.st_mode);
        if (!pFile->bRegular) ::fcntl(pFile->nFd, F_SETFL, ::fcntl(pFile->nFd, F_GETFL) & ~O_NONBLOCK);

        // Root ignores permission bits, so read-only is enforced here for everyone.
        if (!bCreated && IsReadOnlyMode(st.st_mode) && (bWrite || bTruncates)) return Fail(ERROR_ACCESS_DENIED);

        if ((bRead || bWrite) &&
            !ClaimShareBytes(pFile->nFd, OwnBytes(bRead, bWrite, dwShareMode),
                             ConflictingBytes(bRead, bWrite, dwShareMode)))
            return Fail(ERROR_SHARING_VIOLATION);
        // Only now that sharing allows the open may the old content go.
        if (!bCreated && bTruncates && S_ISREG(st.st_mode) && ::ftruncate(pFile->nFd, 0) != 0)
            return FailFromErrno(strNative);
        if (bCreated) ApplyCreationAttributes(pFile->nFd, dwFlagsAndAttributes);
#ifdef POSIX_FADV_SEQUENTIAL
        if (dwFlagsAndAttributes & FILE_FLAG_SEQUENTIAL_SCAN) ::posix_fadvise(pFile->nFd, 0, 0, POSIX_FADV_SEQUENTIAL);
        if (dwFlagsAndAttributes & FILE_FLAG_RANDOM_ACCESS) ::posix_fadvise(pFile->nFd, 0, 0, POSIX_FADV_RANDOM);
#endif
        const bool bOpenedExisting = !bCreated && (dwDisposition == CREATE_ALWAYS || dwDisposition == OPEN_ALWAYS);
        SetLastError(bOpenedExisting ? ERROR_ALREADY_EXISTS : NO_ERROR);
        return AddFileObject(std::move(pFile));
    }
    return Fail(ERROR_SHARING_VIOLATION);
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
    if (!PosixLayer::RemoveFileObject(hObject)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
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

BOOL SetFileTime(HANDLE hFile, const FILETIME* pCreation, const FILETIME* pLastAccess, const FILETIME* pLastWrite) {
    (void)pCreation;  // POSIX keeps no creation time that could be set
    if (SeamEnter(SeamCall::SetFileTime)) return FALSE;
    const auto pFile = FileObject(hFile);
    if (!pFile) return FALSE;
    if (!(pFile->dwAccess & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A zero time and the all-ones time both leave that time as it is, as on Windows.
    auto Convert = [](const FILETIME* pTime, struct timespec* pTs) {
        pTs->tv_sec = 0;
        pTs->tv_nsec = UTIME_OMIT;
        if (!pTime) return true;
        if (pTime->dwLowDateTime == 0 && pTime->dwHighDateTime == 0) return true;
        if (pTime->dwLowDateTime == 0xFFFFFFFFu && pTime->dwHighDateTime == 0xFFFFFFFFu) return true;
        return PosixLayer::TimespecFromFileTime(*pTime, pTs);
    };
    struct timespec aTimes[2];
    if (!Convert(pLastAccess, &aTimes[0]) || !Convert(pLastWrite, &aTimes[1])) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (::futimens(pFile->nFd, aTimes) != 0) {
        PosixLayer::SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE hFile, BY_HANDLE_FILE_INFORMATION* pInfo) {
    if (SeamEnter(SeamCall::GetFileInformationByHandle)) return FALSE;
    const auto pFile = FileObject(hFile);
    if (!pFile) return FALSE;
    if (!pInfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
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
