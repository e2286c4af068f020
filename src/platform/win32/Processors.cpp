// Processors.cpp: how many processors the process may use, for a thread count left to the library.
#include "platform/Win32.h"

DWORD GetUsableProcessorCount() {
    DWORD_PTR uProcess = 0;
    DWORD_PTR uSystem = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &uProcess, &uSystem)) return 1;
    DWORD dwCount = 0;
    for (; uProcess != 0; uProcess &= uProcess - 1) ++dwCount;
    return dwCount > 0 ? dwCount : 1;
}
