// CheckedPath.h: the whole path of a name below a root, as the *BeneathA calls of win32/ resolve it.
#pragma once

#include <string>

#include "platform/Win32.h"

// The whole path of pszRelative below the folder hRoot is open on, each folder level checked just
// now (Beyond32.h tells the rules). False with the last error set. May throw std::bad_alloc.
bool CheckedPath(HANDLE hRoot, LPCSTR pszRelative, std::string* pstrPath);
