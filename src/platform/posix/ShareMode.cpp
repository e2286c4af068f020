// ShareMode.cpp: share modes as open-file-description locks on bytes far beyond any real data.
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/types.h>

#include "platform/posix/PosixLayer.h"
#include "platform/posix/Win32Api.h"

namespace {

// Each handle that reads or writes holds shared locks on bytes far beyond any real data: one byte
// per access it has and per sharing it refuses. An opener tests the bytes that would conflict with
// it. Open-file-description locks belong to the open file, so they hold between handles of one
// process as between processes, and vanish when the last handle closes. An opener takes its own
// bytes before it looks for conflicting ones, so of two racing openers the later always sees the
// earlier and both can never pass; should each see the other, both step back and try again.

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
// that access, or when it refuses to share an access an existing handle has.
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

}  // namespace

namespace PosixLayer {

bool ClaimShareModes(int nFd, bool bRead, bool bWrite, DWORD dwShareMode) {
    // An open without data access neither checks nor counts.
    if (!bRead && !bWrite) return true;
    return ClaimShareBytes(nFd, OwnBytes(bRead, bWrite, dwShareMode), ConflictingBytes(bRead, bWrite, dwShareMode));
}

bool DeleteIsShared(int nFd) {
    if (!AnyShareByteHeld(nFd, Bit(SB_DENIES_DELETE))) return true;
    // The refusal is known only here: the replace that reports it gives access denied, which
    // alone would read as a matter of permissions.
    SetLastErrorInWordsOf(ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION);
    return false;
}

}  // namespace PosixLayer
