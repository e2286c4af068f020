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
#  if defined(FOLDERPACK_SEAM)
// The test builds' objects reach every system call through the seam's counting wrappers.
#    include "platform/win32/seam/SeamHooks.h"
#  endif
// The longest path CBaseFile takes, terminator included: 515 characters on Windows.
constexpr unsigned PLATFORM_PATH_CHARS = 516;
// The host's narrow paths are the ANSI code page's bytes; the names below them, as the *BeneathA
// calls take and give them, are UTF-8.
constexpr bool PLATFORM_NAMES_ARE_UTF8 = false;
// The separator the system writes paths with, for what the host is told.
constexpr char PLATFORM_SEPARATOR = '\\';
#else
#  include "platform/posix/Win32Types.h"
#  include "platform/posix/Win32Api.h"
// The kernel's own limit (PATH_MAX), so deep trees are not cut short by one of ours.
constexpr unsigned PLATFORM_PATH_CHARS = 4096;
// File names are bytes that Linux desktops and tools read as UTF-8.
constexpr bool PLATFORM_NAMES_ARE_UTF8 = true;
constexpr char PLATFORM_SEPARATOR = '/';
#endif
#include "platform/Beyond32.h"
