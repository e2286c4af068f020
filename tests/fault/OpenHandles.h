// OpenHandles.h: how many handles this process has open (on POSIX, its descriptors), for the sweeps'
// check that a failed run leaves none behind, which a leak check would not see while the platform
// layer still lists the handle.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

#include "platform/Win32.h"

#if defined(_WIN32)
#  include <vector>
#  include <winternl.h>

// The process's entries in the system's handle list. Wine's GetProcessHandleCount always says 0,
// so the list is asked there; Windows counts them itself.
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
    using PQuery = NTSTATUS(WINAPI*)(SYSTEM_INFORMATION_CLASS, PVOID, ULONG, PULONG);
    const auto pfnQuery =
        reinterpret_cast<PQuery>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    constexpr NTSTATUS STATUS_LENGTH_MISMATCH = static_cast<NTSTATUS>(0xC0000004L);
    std::vector<BYTE> vecList(64 * 1024);
    NTSTATUS nStatus = STATUS_LENGTH_MISMATCH;
    while (pfnQuery && (nStatus = pfnQuery(SystemHandleInformation, vecList.data(), static_cast<ULONG>(vecList.size()),
                                           nullptr)) == STATUS_LENGTH_MISMATCH)
        vecList.resize(vecList.size() * 2);
    EXPECT_EQ(0, nStatus) << "the system's handle list";
    if (nStatus != 0) return 0;
    const auto* pList = reinterpret_cast<const SYSTEM_HANDLE_INFORMATION*>(vecList.data());
    const ULONG uProcess = GetCurrentProcessId();
    size_t uCount = 0;
    for (ULONG i = 0; i < pList->Count; ++i)
        if (pList->Handle[i].OwnerPid == uProcess) ++uCount;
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
