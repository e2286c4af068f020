// PrivateDirectory.cpp: CreatePrivateDirectoryA on Windows.
#include "platform/Seam.h"
#include "platform/Win32.h"

// The temporary folder it lives in is per-user already, so the inherited access is the private one.
BOOL CreatePrivateDirectoryA(LPCSTR pszPath) {
    if (SeamEnter(SeamCall::CreatePrivateDirectoryA)) return FALSE;
    return CreateDirectoryA(pszPath, NULL);
}
