// OpenHandles.h: how many handles this process has open (on POSIX, its descriptors), for the sweeps'
// check that a failed run leaves none behind, which a leak check would not see while the platform
// layer still lists the handle.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "platform/Win32.h"

#if defined(_WIN32)

// The process's open handles. Wine's GetProcessHandleCount always says 0, so there the handle
// values are probed: Wine gives out the lowest free slot first, so the open ones lie together at
// the bottom, and a long run of unused values ends them. (Asking for the system's whole handle list
// instead made test processes hang at exit when many ran side by side.)
inline size_t OpenHandles() {
    // Handles that the process takes on first use and keeps are taken before the first count, so
    // that no count sees them come: the runtime unwinder's two semaphores at the first C++
    // exception, and the thread watcher of GoogleTest's per-thread trace at the first trace.
    static const bool s_bSettled = [] {
        try {
            throw 0;
        } catch (int) {
        }
        const ::testing::ScopedTrace trace(__FILE__, __LINE__, "");
        return true;
    }();
    static_cast<void>(s_bSettled);
    DWORD dwCount = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &dwCount) && dwCount > 0) return dwCount;
    constexpr uintptr_t HANDLE_STEP = 4;
    constexpr unsigned UNUSED_RUN_END = 1024;
    size_t uCount = 0;
    unsigned uUnusedRun = 0;
    for (uintptr_t uValue = HANDLE_STEP; uUnusedRun < UNUSED_RUN_END; uValue += HANDLE_STEP) {
        DWORD dwFlags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(uValue), &dwFlags)) {
            ++uCount;
            uUnusedRun = 0;
        } else {
            ++uUnusedRun;
        }
    }
    return uCount;
}
#else
#  include <filesystem>

inline size_t OpenHandles() {
    size_t uCount = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd"); it != std::filesystem::directory_iterator(); ++it)
        ++uCount;
    return uCount;
}
#endif
