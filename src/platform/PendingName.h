// PendingName.h: the names of named pending files, shared by posix/ and win32/ (not for callers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace PendingName {

// "~fp", 16 hex digits, ".tmp" and the terminator.
constexpr size_t NAME_CHARS = 24;
// Another process writing into the same folder may have taken a name; a few more are tried.
constexpr int NAME_TRIES = 16;

// A number that keeps this process's names apart from another's in one folder; each side draws
// it from the system's randomness once.
uint32_t ProcessSeed();

// The next name: the process's seed, then a counter. The counter is a plain word reached through
// the compiler's atomic built-ins, so that loading the library runs no constructor.
inline void Next(char (&szName)[NAME_CHARS]) {
    static const uint32_t s_uSeed = ProcessSeed();
    static uint32_t s_uCounter = 0;
    const uint32_t uCount = __atomic_add_fetch(&s_uCounter, 1u, __ATOMIC_RELAXED);
    std::snprintf(szName, NAME_CHARS, "~fp%08X%08X.tmp", static_cast<unsigned>(s_uSeed), static_cast<unsigned>(uCount));
}

}  // namespace PendingName
