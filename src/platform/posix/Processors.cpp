// Processors.cpp: how many processors the process may use, for a thread count left to the library.
#include <sched.h>

#include "platform/Win32.h"

DWORD GetUsableProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    const int nCount = CPU_COUNT(&set);
    return nCount > 0 ? static_cast<DWORD>(nCount) : 1;
}
