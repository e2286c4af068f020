// PosixCompat.h: the few POSIX calls the tests use, given to the Windows build in Windows terms.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include "platform/Win32.h"

#if defined(_WIN32)
#  include <cstdlib>
#  include <ctime>
#  include <direct.h>
#  include <io.h>
#  include <string>

// What the CRT is given for TZ. Microsoft's C runtime reads TZ only as "NAME[+-]h[DST]" and takes
// no daylight-saving rules from it, so the one zone with daylight saving that the tests use
// (Berlin, by name or by rule) comes from the system instead: TZ is cleared and the Windows test
// run starts with the system zone set to Europe/Berlin.
inline const char* CrtZone(const char* pszValue) {
    const std::string strValue = pszValue;
    return strValue == "Europe/Berlin" || strValue.rfind("CET-1CEST", 0) == 0 ? "" : pszValue;
}
// The POSIX layer takes its temporary folder from TMPDIR, Windows from TMP: setting or clearing
// TMPDIR does the same to TMP, so a test that redirects one redirects the other.
inline int setenv(const char* pszName, const char* pszValue, int /*bOverwrite*/) {
    const std::string strName = pszName;
    if (strName == "TMPDIR") _putenv_s("TMP", pszValue);
    if (strName == "TZ") pszValue = CrtZone(pszValue);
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
// Through SetFileTime, which takes times before 1970 as Windows does; seconds are all the tests use.
inline int utimensat(int /*nDir*/, const char* pszPath, const struct timespec aTimes[2], int /*nFlags*/) {
    FILETIME aFileTimes[2];
    for (int i = 0; i < 2; ++i) {
        const unsigned long long uTicks =
            static_cast<unsigned long long>((static_cast<long long>(aTimes[i].tv_sec) + 11644473600LL) * 10000000LL);
        aFileTimes[i].dwLowDateTime = static_cast<DWORD>(uTicks);
        aFileTimes[i].dwHighDateTime = static_cast<DWORD>(uTicks >> 32);
    }
    HANDLE hFile = CreateFileA(pszPath, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (hFile == INVALID_HANDLE_VALUE) return -1;
    const BOOL bSet = SetFileTime(hFile, NULL, &aFileTimes[0], &aFileTimes[1]);
    CloseHandle(hFile);
    return bSet ? 0 : -1;
}
// Wine keeps no archive bit of its own: it reports every file as archived, plus the read-only,
// hidden and system bits that were set (never FILE_ATTRIBUTE_NORMAL). Windows reports what was set.
inline bool RunningUnderWine() {
    HMODULE hNtdll = GetModuleHandleA("ntdll.dll");
    return hNtdll != NULL && GetProcAddress(hNtdll, "wine_get_version") != NULL;
}
inline DWORD AsReported(DWORD dwSet) {
    return RunningUnderWine() ? (dwSet & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL)) | FILE_ATTRIBUTE_ARCHIVE : dwSet;
}
// Windows refuses to open a read-only file for writing; Wine run as root does not, because root
// may write any Unix file. Probed once on a file of its own in the temporary folder.
inline bool ReadOnlyRefusesWriting() {
    static const bool bRefuses = [] {
        char szFolder[MAX_PATH], szPath[MAX_PATH];
        if (!GetTempPathA(MAX_PATH, szFolder) || !GetTempFileNameA(szFolder, "ro", 0, szPath)) return true;
        SetFileAttributesA(szPath, FILE_ATTRIBUTE_READONLY);
        HANDLE hFile = CreateFileA(szPath, GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
        const bool bRefused = hFile == INVALID_HANDLE_VALUE;
        if (!bRefused) CloseHandle(hFile);
        SetFileAttributesA(szPath, FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(szPath);
        return bRefused;
    }();
    return bRefuses;
}
#  define SKIP_UNLESS_READ_ONLY_REFUSES_WRITING() \
      if (!ReadOnlyRefusesWriting()) GTEST_SKIP() << "read-only files take writes here (Wine run as root)"
#else
inline bool RunningUnderWine() { return false; }
inline bool ReadOnlyRefusesWriting() { return true; }
// The POSIX layer reports what was set and refuses writes to read-only files even to root.
inline DWORD AsReported(DWORD dwSet) { return dwSet; }
#  define SKIP_UNLESS_READ_ONLY_REFUSES_WRITING() static_cast<void>(0)
#  define SKIP_WITHOUT_SYMLINKS() static_cast<void>(0)
#  include <fcntl.h>
#  include <unistd.h>
#endif
