// ExecutePermissions.cpp: Windows keeps no execute bits; whether a file runs is its name's matter.
#include "platform/Win32.h"

BOOL SetExecutePermissionsByHandle(HANDLE /*hFile*/, DWORD /*dwUnixMode*/) { return TRUE; }
