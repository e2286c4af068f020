// Beyond32.h: the few calls the library needs that Win32 has no narrow form of, in Win32's style
// (results and the last error as Win32 reports them). posix/ and win32/ each implement them.
#pragma once

// Creates a folder that only its owner may list or enter. On Windows the temporary folder it
// lives in is per-user already, so the inherited access is the private one; on POSIX the mode
// is 0700 whatever the umask.
BOOL CreatePrivateDirectoryA(LPCSTR pszPath);

#if defined(_WIN32) && !defined(ERROR_STOPPED_ON_SYMLINK)
// Windows' own value; mingw-w64's headers lack it.
#  define ERROR_STOPPED_ON_SYMLINK 681L
#endif

// The *BeneathA calls work on pszRelative ('\' or '/' separated, never absolute) below the folder
// that hRoot is open on (CreateFileA with FILE_FLAG_BACKUP_SEMANTICS). Its folder levels are
// resolved at the moment of the call and may not leave the root: a level that is a link leading
// out fails with ERROR_STOPPED_ON_SYMLINK, a ".." level, an absolute or "\\server" path or a
// level the system reserves (IsReservedNameLevel; on Windows also any level with ':') with
// ERROR_INVALID_NAME, before anything is looked at. A missing or non-folder level gives
// ERROR_PATH_NOT_FOUND. The last level is never followed when it is a link: it is created,
// replaced, removed or described as the link itself. On Linux the kernel holds the line (openat2
// with RESOLVE_BENEATH), which also refuses a link with an absolute target that points inside;
// without openat2 every link level is refused. On Windows each level is checked just before the
// call, and a link that leads back inside passes whatever its form.

// CreateFileA's rules. Opening a link at the last level fails with ERROR_STOPPED_ON_SYMLINK on
// POSIX; Windows opens the link itself.
HANDLE CreateFileBeneathA(HANDLE hRoot, LPCSTR pszRelative, DWORD dwAccess, DWORD dwShareMode, DWORD dwDisposition,
                          DWORD dwFlagsAndAttributes);
BOOL CreateDirectoryBeneathA(HANDLE hRoot, LPCSTR pszRelative);
// MoveFileExA's rules, both names below the root.
BOOL MoveFileBeneathA(HANDLE hRoot, LPCSTR pszExisting, LPCSTR pszNew, DWORD dwFlags);
BOOL DeleteFileBeneathA(HANDLE hRoot, LPCSTR pszRelative);
// A link is reported as GetFileAttributesA reports one found by a search.
DWORD GetFileAttributesBeneathA(HANDLE hRoot, LPCSTR pszRelative);
// A link at the last level gets no attributes on POSIX (ERROR_STOPPED_ON_SYMLINK).
BOOL SetFileAttributesBeneathA(HANDLE hRoot, LPCSTR pszRelative, DWORD dwAttributes);

// True when the system gives the name of one folder level a meaning of its own, so that a file
// of that name cannot be made or would land elsewhere: on Windows the device names (CON, AUX,
// COM1.log, ...), a drive form ("c:") as the first level, and levels of dots and spaces other
// than "." ; on POSIX none. ".." is refused everywhere by the callers themselves.
bool IsReservedNameLevel(const char* pszLevel, bool bFirstLevel);
