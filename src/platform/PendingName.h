// PendingName.h: the names of named pending files and who made them, shared by posix/ and win32/ (not for callers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace PendingName {

// "~fp", the owner's process id, its start and a counter, each as 8 upper-case hex digits, then
// ".tmp" and the terminator: "~fp00001A2B0012D6870000002A.tmp".
constexpr size_t NAME_CHARS = 32;
// Another process writing into the same folder may have taken a name; a few more are tried.
constexpr int NAME_TRIES = 16;

// Who made a name. uStart is the low 32 bits of the process's start as its system counts it
// (Linux: clock ticks since boot, field 22 of /proc/<pid>/stat; Windows: the creation time from
// GetProcessTimes in milliseconds), so that a later process that reuses the id is told apart.
// Cut to 32 bits, two starts can only look alike, never differ where the full ones agree: a name
// is never taken for a gone owner's while its owner lives.
struct COwner {
    uint32_t uProcess;
    uint32_t uStart;
};

// This process, as its names carry it; each side finds it once (again in a child after a fork).
COwner ThisProcess();

inline void Format(char (&szName)[NAME_CHARS], const COwner& owner, uint32_t uCount) {
    std::snprintf(szName, NAME_CHARS, "~fp%08X%08X%08X.tmp", static_cast<unsigned>(owner.uProcess),
                  static_cast<unsigned>(owner.uStart), static_cast<unsigned>(uCount));
}

// True when pszName is exactly of that form, with nothing before or after; *pOwner is then its
// maker. Only such a name is ever removed as another process's leftover.
inline bool Parse(const char* pszName, COwner* pOwner) {
    constexpr size_t PREFIX_CHARS = 3;
    constexpr size_t FIELD_DIGITS = 8;
    if (pszName[0] != '~' || pszName[1] != 'f' || pszName[2] != 'p') return false;
    uint32_t auFields[3] = {};
    const char* p = pszName + PREFIX_CHARS;
    for (uint32_t& uField : auFields) {
        for (size_t i = 0; i < FIELD_DIGITS; ++i, ++p) {
            const char c = *p;
            uint32_t uDigit;
            if (c >= '0' && c <= '9') uDigit = static_cast<uint32_t>(c - '0');
            else if (c >= 'A' && c <= 'F') uDigit = static_cast<uint32_t>(c - 'A' + 10);
            else return false;
            uField = (uField << 4) | uDigit;
        }
    }
    if (p[0] != '.' || p[1] != 't' || p[2] != 'm' || p[3] != 'p' || p[4] != '\0') return false;
    pOwner->uProcess = auFields[0];
    pOwner->uStart = auFields[1];
    return true;
}

// The next name of this process. The counter is a plain word reached through the compiler's
// atomic built-ins, so that loading the library runs no constructor.
inline void Next(char (&szName)[NAME_CHARS]) {
    static uint32_t s_uCounter = 0;
    const uint32_t uCount = __atomic_add_fetch(&s_uCounter, 1u, __ATOMIC_RELAXED);
    Format(szName, ThisProcess(), uCount);
}

}  // namespace PendingName
