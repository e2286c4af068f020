// DllMain.cpp: the DLL's entry point; the library keeps no per-process or per-thread state to set up.
#include "platform/Win32.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pReserved) {
    (void)hInstance;
    (void)dwReason;
    (void)pReserved;
    return TRUE;
}
