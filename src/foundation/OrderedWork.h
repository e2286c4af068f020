// OrderedWork.h: jobs run on a few worker threads, their results handed back in the order the jobs
// were given, on the thread that gives them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/SpinWait.h"

// The caller gives jobs (Submit) and takes their results back oldest first (Next), so whatever it
// does with them (writing, reporting to an observer) happens on its own thread and in its own order.
// A job's exception travels with its result and is thrown again by Next. With no worker thread the
// jobs run inside Next, one after the other, as plain calls would. The caller bounds the memory
// held in results by never letting more than a fixed number be pending (Pending). Destruction
// drops the jobs not started, waits for those running and joins every thread.
template <class Result>
class COrderedWork {
public:
    explicit COrderedWork(unsigned uWorkers) {
        m_vecThreads.reserve(uWorkers);
        try {
            for (unsigned i = 0; i < uWorkers; ++i) m_vecThreads.emplace_back([this] { Work(); });
        } catch (...) {
            Stop();
            throw;
        }
    }
    ~COrderedWork() { Stop(); }
    COrderedWork(const COrderedWork&) = delete;
    COrderedWork& operator=(const COrderedWork&) = delete;

    void Submit(std::function<Result()> fnJob) {
        std::shared_ptr<Slot> pSlot = std::make_shared<Slot>();
        pSlot->fnJob = std::move(fnJob);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_dequeSlots.push_back(pSlot);
            m_dequeQueued.push_back(pSlot);
            m_uQueued.store(m_dequeQueued.size(), std::memory_order_relaxed);
        }
        m_cvWork.notify_one();
    }

    // Jobs given and not yet taken back by Next.
    size_t Pending() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_dequeSlots.size();
    }

    // The oldest job's result, waiting for it (or running it, when no worker has started it);
    // false when nothing is pending. Throws what the job threw.
    bool Next(Result& result) { return Next(result, [] {}); }
    // The same; while it waits, fnWaiting() runs every WAIT_STEP on this thread. What that throws
    // is thrown, and the job is left to end on its own.
    template <class Fn>
    bool Next(Result& result, Fn&& fnWaiting) {
        std::shared_ptr<Slot> pSlot;
        bool bRunHere = false;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_dequeSlots.empty()) return false;
            pSlot = m_dequeSlots.front();
            m_dequeSlots.pop_front();
            if (!pSlot->bStarted) {
                // Not started: it is taken off the queue and run here, which also serves a pool
                // without workers.
                pSlot->bStarted = true;
                for (auto it = m_dequeQueued.begin(); it != m_dequeQueued.end(); ++it)
                    if (*it == pSlot) {
                        m_dequeQueued.erase(it);
                        break;
                    }
                m_uQueued.store(m_dequeQueued.size(), std::memory_order_relaxed);
                bRunHere = true;
            } else if (!pSlot->bDone.load(std::memory_order_acquire)) {
                lock.unlock();
                SpinBriefly([&] { return pSlot->bDone.load(std::memory_order_acquire); });
                lock.lock();
                while (!m_cvDone.wait_for(lock, WAIT_STEP,
                                          [&] { return pSlot->bDone.load(std::memory_order_relaxed); })) {
                    lock.unlock();
                    fnWaiting();
                    lock.lock();
                }
            }
        }
        if (bRunHere) Run(*pSlot);
        if (pSlot->pError) std::rethrow_exception(pSlot->pError);
        result = std::move(pSlot->result);
        return true;
    }

    static constexpr std::chrono::milliseconds WAIT_STEP{10};

private:
    struct Slot {
        std::function<Result()> fnJob;
        Result result{};
        std::exception_ptr pError;
        bool bStarted = false;
        std::atomic<bool> bDone{false};   // set under the lock, looked at also without it
    };

    static void Run(Slot& slot) {
        try {
            slot.result = slot.fnJob();
        } catch (...) {
            slot.pError = std::current_exception();
        }
        slot.fnJob = nullptr;   // what the job held goes now, not when the result is taken
    }

    void Work() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (!m_bStopping && m_dequeQueued.empty()) {
                // Jobs often come a few microseconds apart: waiting awake spares the giver a
                // wake-up call for each.
                lock.unlock();
                SpinBriefly([this] {
                    return m_uQueued.load(std::memory_order_relaxed) != 0 ||
                           m_bStopping.load(std::memory_order_relaxed);
                });
                lock.lock();
            }
            m_cvWork.wait(lock, [this] { return m_bStopping || !m_dequeQueued.empty(); });
            if (m_bStopping) return;
            std::shared_ptr<Slot> pSlot = m_dequeQueued.front();
            m_dequeQueued.pop_front();
            m_uQueued.store(m_dequeQueued.size(), std::memory_order_relaxed);
            pSlot->bStarted = true;
            lock.unlock();
            Run(*pSlot);
            lock.lock();
            pSlot->bDone.store(true, std::memory_order_release);
            m_cvDone.notify_all();
        }
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bStopping = true;
            m_dequeQueued.clear();
            m_uQueued.store(0, std::memory_order_relaxed);
        }
        m_cvWork.notify_all();
        for (std::thread& thread : m_vecThreads)
            if (thread.joinable()) thread.join();
        m_vecThreads.clear();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_cvWork;   // a job was queued, or the workers must stop
    std::condition_variable m_cvDone;   // a job has finished
    std::deque<std::shared_ptr<Slot>> m_dequeSlots;    // every job not yet taken back, oldest first
    std::deque<std::shared_ptr<Slot>> m_dequeQueued;   // the jobs no worker has started
    std::vector<std::thread> m_vecThreads;
    std::atomic<bool> m_bStopping{false};   // set under the lock, looked at also without it
    // The queue's size, for the waits that spin without the lock.
    std::atomic<size_t> m_uQueued{0};
};
