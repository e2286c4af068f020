// SpinWait.h: a short busy wait before a thread sleeps on a condition.
#pragma once

#include <thread>

// True once fnReady() is, checked for a few tens of microseconds without sleeping; false when it
// is still not. A thread that sleeps costs the one that wakes it a system call and comes back
// late, and between threads that hand each other many small jobs that is most of the time lost.
template <class Fn>
bool SpinBriefly(Fn&& fnReady) {
    constexpr unsigned SPIN_ROUNDS = 1000;   // about 40 us of pause instructions
    for (unsigned i = 0; i < SPIN_ROUNDS; ++i) {
        if (fnReady()) return true;
#if defined(__i386__) || defined(__x86_64__)
        __builtin_ia32_pause();
#else
        std::this_thread::yield();
#endif
    }
    return fnReady();
}
