// CommitChain.h: commits made in the order entries were handed in, on whichever worker thread
// brings the one that is next.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

// Each entry has a place in the line (0, 1, 2... as handed in) and arrives there once its file is
// written: with a commit to make, with none, or failed. The thread whose arrival completes the
// line so far makes the commits that are due, one after the other; the others go on with their
// own work. So files take their names in the archive's order, as one thread names them, and a
// failure stops the line: nothing after a failed entry is committed. The calling thread waits
// only for the entry it is about to report.
class CCommitChain {
public:
    // Gives the file its name; false when the entry failed, which stops the line there.
    using Commit = std::function<bool()>;

    CCommitChain() = default;
    CCommitChain(const CCommitChain&) = delete;
    CCommitChain& operator=(const CCommitChain&) = delete;

    // The entry at uPlace arrives: fnCommit, null for nothing to commit; bFailed when the entry
    // failed before its commit. Makes the commits due, unless another thread is making them.
    void Arrive(uint64_t uPlace, Commit fnCommit, bool bFailed);
    // Waits until the entry at uPlace has been committed (or had nothing to commit), or until the
    // line stopped before it or at it.
    void WaitFor(uint64_t uPlace);
    // No commit starts after this; those waiting are dropped (their files removed with them).
    void Stop();

private:
    struct Arrival {
        Commit fnCommit;
        bool bFailed = false;
    };

    std::mutex m_mutex;
    std::condition_variable m_cvPassed;          // the line moved on, or stopped
    std::map<uint64_t, Arrival> m_mapWaiting;    // arrived ahead of the line, by place
    uint64_t m_uNext = 0;                        // the first place not yet passed
    std::atomic<uint64_t> m_uPassed{0};          // m_uNext, for a wait that spins without the lock
    bool m_bCommitting = false;                  // a thread is making the commits due
    bool m_bStopped = false;
};
