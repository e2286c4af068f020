// CommitChain.cpp: the line of commits.
#include "reader/CommitChain.h"

#include <utility>

#include "foundation/SpinWait.h"

void CCommitChain::Arrive(uint64_t uPlace, Commit fnCommit, bool bFailed) {
    // What a stop drops goes after the lock, since dropping a file removes it.
    std::map<uint64_t, Arrival> mapDropped;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_bStopped) return;   // fnCommit, and the file it holds, goes with this call
    m_mapWaiting.emplace(uPlace, Arrival{std::move(fnCommit), bFailed});
    if (m_bCommitting) return;
    m_bCommitting = true;
    while (!m_bStopped) {
        const auto it = m_mapWaiting.find(m_uNext);
        if (it == m_mapWaiting.end()) break;
        Arrival arrival = std::move(it->second);
        m_mapWaiting.erase(it);
        if (arrival.bFailed) {
            m_bStopped = true;
            break;
        }
        if (arrival.fnCommit) {
            lock.unlock();
            const bool bCommitted = arrival.fnCommit();
            arrival.fnCommit = nullptr;   // its file's handle goes outside the lock too
            lock.lock();
            if (!bCommitted) m_bStopped = true;
        }
        ++m_uNext;
        m_uPassed.store(m_uNext, std::memory_order_release);
    }
    m_bCommitting = false;
    if (m_bStopped) mapDropped.swap(m_mapWaiting);
    lock.unlock();
    m_cvPassed.notify_all();
}

void CCommitChain::WaitFor(uint64_t uPlace) {
    if (SpinBriefly([&] { return m_uPassed.load(std::memory_order_acquire) > uPlace; })) return;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cvPassed.wait(lock, [&] { return m_uNext > uPlace || (m_bStopped && !m_bCommitting); });
}

void CCommitChain::Stop() {
    std::map<uint64_t, Arrival> mapDropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopped = true;
        if (!m_bCommitting) mapDropped.swap(m_mapWaiting);
    }
    m_cvPassed.notify_all();
}
