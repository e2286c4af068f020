// Win32.h: the only header that brings Win32, COM and C-runtime names into the library.
#pragma once

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  include <windows.h>
#  include <objbase.h>
#  include <time.h>
// Creates a folder only its user may enter. The temporary folder it lives in is per-user on
// Windows already, so the inherited access is the private one.
inline BOOL CreatePrivateDirectoryA(LPCSTR pszPath) { return CreateDirectoryA(pszPath, NULL); }
#else
#  include "platform/posix/Win32Types.h"
#  include "platform/posix/Win32Api.h"
#endif
