// Jobs on worker threads come back in the order they were given, with their exceptions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "foundation/OrderedWork.h"

namespace {

TEST(OrderedWork, ResultsComeBackInOrderWhateverTheWorkers) {
    for (unsigned uWorkers : {0u, 1u, 4u}) {
        SCOPED_TRACE(uWorkers);
        COrderedWork<int> work(uWorkers);
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<int> nOnCaller{0};
        for (int i = 0; i < 20; ++i)
            work.Submit([i, caller, &nOnCaller] {
                // Later jobs finish first: the order must come from the queue, not from timing.
                std::this_thread::sleep_for(std::chrono::microseconds((20 - i) * 50));
                if (std::this_thread::get_id() == caller) ++nOnCaller;
                return i * i;
            });
        EXPECT_EQ(work.Pending(), 20u);
        for (int i = 0; i < 20; ++i) {
            int nResult = -1;
            ASSERT_TRUE(work.Next(nResult));
            EXPECT_EQ(nResult, i * i);
        }
        int nNone = 0;
        EXPECT_FALSE(work.Next(nNone));
        // Without workers every job runs on the caller's thread, inside Next.
        if (uWorkers == 0) {
            EXPECT_EQ(nOnCaller.load(), 20);
        }
    }
}

TEST(OrderedWork, AJobsExceptionIsThrownByNextInItsPlace) {
    COrderedWork<int> work(3);
    work.Submit([] { return 1; });
    work.Submit([]() -> int { throw std::runtime_error("second"); });
    work.Submit([] { return 3; });
    int nResult = 0;
    ASSERT_TRUE(work.Next(nResult));
    EXPECT_EQ(nResult, 1);
    EXPECT_THROW(work.Next(nResult), std::runtime_error);
    ASSERT_TRUE(work.Next(nResult));
    EXPECT_EQ(nResult, 3);
}

TEST(OrderedWork, DestructionWithJobsPendingJoinsEveryWorker) {
    std::atomic<int> nRan{0};
    std::atomic<bool> bRelease{false};
    {
        COrderedWork<int> work(2);
        // The workers hold their jobs until the release, while the rest wait in the queue.
        for (int i = 0; i < 100; ++i)
            work.Submit([&nRan, &bRelease] {
                while (!bRelease.load()) std::this_thread::yield();
                return ++nRan;
            });
        bRelease = true;
    }
    // Jobs not started were dropped; none runs after the pool is gone.
    const int nAfter = nRan.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(nRan.load(), nAfter);
}

}  // namespace
