// SeamStub.cpp: the seam's functions for the Windows build, where calls go to the real Win32 and
// nothing counts them; tests that rely on the seam skip there (SKIP_WITHOUT_SEAM).
#include "support/TestSeam.h"

#if defined(_WIN32)
unsigned SeamCallCount(SeamCall) { return 0; }
void SeamFailAfter(SeamCall, unsigned, DWORD) {}
void SeamReset() {}
bool SeamEnter(SeamCall) { return false; }
// Windows has only the level check and named pending files.
void SeamForceLevelWalk(bool) {}
void SeamForceNamedPendingFiles(bool) {}
#endif
