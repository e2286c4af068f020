// CheckedPath.h: the whole path of a name below a root, as the *BeneathA calls of win32/ resolve it.
#pragma once

#include <string>

#include "platform/Win32.h"

// The whole wide path of the UTF-8 pszRelative below the folder hRoot is open on, each folder level
// checked just now (Beyond32.h tells the rules). False with the last error set. May throw
// std::bad_alloc.
bool CheckedPath(HANDLE hRoot, LPCSTR pszRelative, std::wstring* pstrPath);
