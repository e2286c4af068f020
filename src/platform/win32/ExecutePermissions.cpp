// ExecutePermissions.cpp: Windows keeps no Unix mode; whether a file runs is its name's matter.
#include "platform/Win32.h"

BOOL SetExecutePermissionsByHandle(HANDLE /*hFile*/, DWORD /*dwUnixMode*/) { return TRUE; }

DWORD GetUnixModeByHandle(HANDLE hFile) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(hFile, &info)) return 0;
    const bool bFolder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const DWORD dwMode = bFolder ? 040755u : 0100644u;
    return (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? dwMode & ~0222u : dwMode;
}
