// PendingSweep.cpp: who this process is in pending names, and the removal of names left by processes that have gone.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/PendingName.h"
#include "platform/posix/PosixLayer.h"

namespace {

// Room for "/proc/", any process id and "/stat".
constexpr size_t PROC_STAT_PATH_CHARS = 32;
// A stat line: a command name of at most 16 bytes and some fifty numbers; field 22 comes well
// within this.
constexpr size_t PROC_STAT_LINE_CHARS = 1024;
constexpr int START_TIME_FIELD = 22;
// The folders swept already, by device and inode. A ring keeps the memory bounded: a folder that
// falls out of it is at worst swept once more.
constexpr size_t SWEPT_FOLDERS = 256;

// The start of process nPid in clock ticks since boot; false when /proc cannot tell (no /proc,
// a process gone or hidden).
bool ReadStartTicks(pid_t nPid, uint64_t* puTicks) {
    char szPath[PROC_STAT_PATH_CHARS];
    std::snprintf(szPath, sizeof szPath, "/proc/%d/stat", static_cast<int>(nPid));
    const int nFd = ::open(szPath, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (nFd < 0) return false;
    char szLine[PROC_STAT_LINE_CHARS];
    const ssize_t nRead = ::read(nFd, szLine, sizeof szLine - 1);
    ::close(nFd);
    if (nRead <= 0) return false;
    szLine[nRead] = '\0';
    // The command name (field 2) may hold spaces and parentheses; the fields after it follow its
    // last ')', each after one space.
    const char* p = std::strrchr(szLine, ')');
    if (!p) return false;
    ++p;
    for (int nField = 3; nField < START_TIME_FIELD; ++nField) {
        p = std::strchr(p + 1, ' ');
        if (!p) return false;
    }
    char* pEnd = nullptr;
    const unsigned long long uTicks = std::strtoull(p + 1, &pEnd, 10);
    if (pEnd == p + 1) return false;
    *puTicks = uTicks;
    return true;
}

// This process as its names carry it, the id in the high half; 0 until found. A child after a
// fork finds itself again: the parent's value would make its live files look like a gone owner's
// once the parent ends.
uint64_t g_uThisProcess = 0;
pthread_once_t g_forkHandlerOnce = PTHREAD_ONCE_INIT;

struct CFolderId {
    dev_t uDevice;
    ino_t uInode;
};
pthread_mutex_t g_sweptMutex = PTHREAD_MUTEX_INITIALIZER;
CFolderId g_aSwept[SWEPT_FOLDERS];
size_t g_uSweptCount = 0;   // folders noted so far; the next goes to g_uSweptCount % SWEPT_FOLDERS

void AfterForkInChild() {
    __atomic_store_n(&g_uThisProcess, 0, __ATOMIC_RELAXED);
    // Another thread of the parent may have held it at the fork; the child has only this one.
    g_sweptMutex = PTHREAD_MUTEX_INITIALIZER;
}

void RegisterForkHandler() { ::pthread_atfork(nullptr, nullptr, AfterForkInChild); }

// True the first time the folder is met (then it is noted), false after.
bool FirstVisit(const struct stat& stFolder) {
    ::pthread_once(&g_forkHandlerOnce, RegisterForkHandler);
    ::pthread_mutex_lock(&g_sweptMutex);
    const size_t uKnown = g_uSweptCount < SWEPT_FOLDERS ? g_uSweptCount : SWEPT_FOLDERS;
    bool bFirst = true;
    for (size_t i = 0; i < uKnown && bFirst; ++i)
        bFirst = g_aSwept[i].uDevice != stFolder.st_dev || g_aSwept[i].uInode != stFolder.st_ino;
    if (bFirst) g_aSwept[g_uSweptCount++ % SWEPT_FOLDERS] = CFolderId{stFolder.st_dev, stFolder.st_ino};
    ::pthread_mutex_unlock(&g_sweptMutex);
    return bFirst;
}

// True only when the maker of a name has surely gone: no process has its id, or the one that has
// it started at another time. Without /proc, or where /proc hides other users' processes, a live
// id counts as a live owner. An id no Linux process can have is never taken for a gone one.
bool OwnerGone(const PendingName::COwner& owner) {
    if (owner.uProcess == 0 || owner.uProcess > static_cast<uint32_t>(INT_MAX)) return false;
    const pid_t nPid = static_cast<pid_t>(owner.uProcess);
    if (::kill(nPid, 0) != 0 && errno == ESRCH) return true;
    uint64_t uTicks = 0;
    if (!ReadStartTicks(nPid, &uTicks)) return false;
    return static_cast<uint32_t>(uTicks) != owner.uStart;
}

}  // namespace

PendingName::COwner PendingName::ThisProcess() {
    uint64_t uPacked = __atomic_load_n(&g_uThisProcess, __ATOMIC_RELAXED);
    if (uPacked == 0) {
        ::pthread_once(&g_forkHandlerOnce, RegisterForkHandler);
        const pid_t nPid = ::getpid();
        uint64_t uTicks = 0;
        // Unknown, the start is 0: others then go by the id alone.
        if (!ReadStartTicks(nPid, &uTicks)) uTicks = 0;
        uPacked = (static_cast<uint64_t>(static_cast<uint32_t>(nPid)) << 32) | static_cast<uint32_t>(uTicks);
        __atomic_store_n(&g_uThisProcess, uPacked, __ATOMIC_RELAXED);
    }
    return COwner{static_cast<uint32_t>(uPacked >> 32), static_cast<uint32_t>(uPacked)};
}

void PosixLayer::SweepStalePendingNames(int nDirFd) {
    struct stat stFolder;
    if (::fstat(nDirFd, &stFolder) != 0 || !FirstVisit(stFolder)) return;
    const int nListFd = ::openat(nDirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* pDir = nListFd >= 0 ? ::fdopendir(nListFd) : nullptr;
    if (!pDir) {
        if (nListFd >= 0) ::close(nListFd);
        return;
    }
    while (const struct dirent* pEntry = ::readdir(pDir)) {
        PendingName::COwner owner;
        if (!PendingName::Parse(pEntry->d_name, &owner)) continue;
        if (pEntry->d_type != DT_REG && pEntry->d_type != DT_UNKNOWN) continue;
        if (!OwnerGone(owner)) continue;
        // Looked at last, just before the removal: a folder or link of that name is left alone.
        struct stat stEntry;
        if (::fstatat(nListFd, pEntry->d_name, &stEntry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(stEntry.st_mode))
            ::unlinkat(nListFd, pEntry->d_name, 0);
    }
    ::closedir(pDir);
}

void PosixLayer::ForgetSweptFolders() {
    ::pthread_mutex_lock(&g_sweptMutex);
    g_uSweptCount = 0;
    ::pthread_mutex_unlock(&g_sweptMutex);
}
