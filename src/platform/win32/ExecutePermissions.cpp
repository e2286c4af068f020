// ExecutePermissions.cpp: Windows keeps no Unix mode; whether a file runs is its name's matter.
#include "platform/Seam.h"
#include "platform/Win32.h"

BOOL SetExecutePermissionsByHandle(HANDLE /*hFile*/, DWORD /*dwUnixMode*/) {
    return SeamEnter(SeamCall::SetExecutePermissionsByHandle) ? FALSE : TRUE;
}

DWORD GetUnixModeByHandle(HANDLE hFile) {
    if (SeamEnter(SeamCall::GetUnixModeByHandle)) return 0;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(hFile, &info)) return 0;
    const bool bFolder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const DWORD dwMode = bFolder ? 040755u : 0100644u;
    return (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? dwMode & ~0222u : dwMode;
}
