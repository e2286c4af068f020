// PosixCompat.h: the few POSIX calls the tests use, given to the Windows build in Windows terms.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#  include <cstdlib>
#  include <ctime>
#  include <direct.h>
#  include <io.h>
#  include <string>
#  include <sys/utime.h>

#  include "platform/Win32.h"

// The POSIX layer takes its temporary folder from TMPDIR, Windows from TMP: setting or clearing
// TMPDIR does the same to TMP, so a test that redirects one redirects the other.
inline int setenv(const char* pszName, const char* pszValue, int /*bOverwrite*/) {
    if (std::string(pszName) == "TMPDIR") _putenv_s("TMP", pszValue);
    return _putenv_s(pszName, pszValue);
}
inline int unsetenv(const char* pszName) {
    if (std::string(pszName) == "TMPDIR") _putenv_s("TMP", "");
    return _putenv_s(pszName, "");
}
inline void tzset() { _tzset(); }
// No links are made by the tests that run here, so lstat and stat agree.
inline int lstat(const char* pszPath, struct stat* pStat) { return ::stat(pszPath, pStat); }
inline int mkdir(const char* pszPath, int /*nMode*/) { return _mkdir(pszPath); }
inline int link(const char* pszExisting, const char* pszNew) {
    return CreateHardLinkA(pszNew, pszExisting, NULL) ? 0 : -1;
}
// Links need a privilege on Windows, and how the layer treats them is a POSIX matter: the tests
// that make links skip here, so this is never reached.
inline int symlink(const char*, const char*) { return -1; }
#  define SKIP_WITHOUT_SYMLINKS() GTEST_SKIP() << "makes symbolic links"
#  define AT_FDCWD (-100)
// Second precision is all the tests ask for.
inline int utimensat(int /*nDir*/, const char* pszPath, const struct timespec aTimes[2], int /*nFlags*/) {
    __utimbuf64 times;
    times.actime = aTimes[0].tv_sec;
    times.modtime = aTimes[1].tv_sec;
    return _utime64(pszPath, &times);
}
#else
#  define SKIP_WITHOUT_SYMLINKS() static_cast<void>(0)
#  include <fcntl.h>
#  include <unistd.h>
#endif
