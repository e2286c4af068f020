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
// that hRoot is open on (CreateFileA with FILE_FLAG_BACKUP_SEMANTICS). Names below the root, given
// and given back, are UTF-8 on Windows (reached through the wide calls, so that no name is lost to
// the ANSI code page the host's own paths are in; a name that is no UTF-8 fails with
// ERROR_INVALID_NAME) and the bytes they are on POSIX. Its folder levels are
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
// RemoveDirectoryA's rules: the folder must be empty, and a link to a folder there goes as a link.
BOOL RemoveDirectoryBeneathA(HANDLE hRoot, LPCSTR pszRelative);
// A link is reported as GetFileAttributesA reports one found by a search.
DWORD GetFileAttributesBeneathA(HANDLE hRoot, LPCSTR pszRelative);
// A link at the last level gets no attributes on POSIX (ERROR_STOPPED_ON_SYMLINK).
BOOL SetFileAttributesBeneathA(HANDLE hRoot, LPCSTR pszRelative, DWORD dwAttributes);

// Pending files: a file written in full before it takes its name, so that its target is never
// seen half there. CreatePendingFileBeneathA opens a new, empty file for writing alone (GENERIC_WRITE,
// shared with no one) that will become pszTarget, resolved below hRoot as the calls above resolve
// their path (the target's folder must exist). Where the system allows it, the file has no name
// until then: on Linux an O_TMPFILE file in the target's folder, which nobody else can open and a
// killed process never leaves behind (but for a commit over an existing file, which links it to a
// temporary name just before the rename). Elsewhere (Windows, and file systems or kernels without
// O_TMPFILE) it is a temporary file beside the target (PendingName.h), which a killed process
// can leave; on Linux the first such name in a folder in a process removes gone processes' ones. Reads, writes, positions, sizes, times and attributes work on the handle as on any.
// The hRoot handle must stay open until the file is committed or discarded: Windows resolves the
// names again then (POSIX keeps the target's folder open from the creation on). None of the three
// calls throws; memory that runs out gives ERROR_NOT_ENOUGH_MEMORY.
HANDLE CreatePendingFileBeneathA(HANDLE hRoot, LPCSTR pszTarget);
// Closes the handle, whatever the result, and gives the file its target's name, replacing an
// existing file by MoveFileExA's rules with MOVEFILE_REPLACE_EXISTING: a folder, a read-only file or
// a file open without delete sharing there fails with ERROR_ACCESS_DENIED, and a link at the last
// level is replaced as the link. On failure the file is removed, the target is as it was and the
// last error tells why. A handle that is no pending file gives ERROR_INVALID_HANDLE and stays open.
BOOL CommitPendingFileA(HANDLE hFile);
// Closes the handle and removes the file. On POSIX CloseHandle does the same to a pending handle
// that was neither committed nor discarded; on Windows it would leave the named file behind, so
// callers end every pending handle with one of these two calls.
BOOL DiscardPendingFileA(HANDLE hFile);

// True when the system gives the name of one folder level a meaning of its own, so that a file
// of that name cannot be made or would land elsewhere: on Windows the device names (CON, AUX,
// COM1.log, ...), a drive form ("c:") as the first level, levels of dots and spaces other than
// ".", a level ending in a dot or a space (Windows would drop them) and one holding a character
// Windows refuses in a name (< > : " | ? * and the controls 1 to 31); on POSIX none. ".." is
// refused everywhere by the callers themselves.
bool IsReservedNameLevel(const char* pszLevel, bool bFirstLevel);

// Gives the file open as hFile the execute permissions of dwUnixMode: the owner's, group's and
// others' execute bits and nothing else (never setuid, setgid or sticky); its other permission
// bits stay. Windows keeps no such bits: there the call does nothing and succeeds.
BOOL SetExecutePermissionsByHandle(HANDLE hFile, DWORD dwUnixMode);

// The system's words for the error code dwError ("Access is denied", "No space left on device"),
// without a closing line end, into pszText (cchText bytes with the terminator); the length
// written. Where the code is the thread's last error and was translated from a POSIX errno, that
// errno's own words ("Is a directory"), which the code alone would not tell.
DWORD GetSystemErrorTextA(DWORD dwError, char* pszText, DWORD cchText);

#if defined(_WIN32) && !defined(ERROR_BAD_FILE_TYPE)
#  define ERROR_BAD_FILE_TYPE 222L
#endif

// Where a new file that is to replace what pszPath names must take its name: pszPath itself, or,
// when its last level is a symbolic link, the end of that link's chain, each relative target taken
// from its own link's folder. The end may be missing (a dangling link): a new file then takes the
// missing name, as the shell's '>' creates the target of a dangling link. Folder levels are left
// to the system. Into pszTarget (cchTarget bytes with the terminator): the length written, or, when
// it does not fit, the size needed with the terminator (GetFullPathNameA's rule); 0 with the last
// error when no regular file may take that place: ERROR_BAD_FILE_TYPE for a device, a pipe or a
// socket, ERROR_ACCESS_DENIED for a folder (on POSIX with the words "Is a directory"),
// ERROR_CANT_RESOLVE_FILENAME for links that loop or chain beyond the system's limit, or why a
// level could not be looked at. Nothing is opened that could block or take data: Windows' device
// names and the "\\.\" namespace count as devices without being opened. A missing folder level is
// no failure here: the path is given back, and creating the file there fails as it would.
DWORD GetReplaceTargetPathA(LPCSTR pszPath, LPSTR pszTarget, DWORD cchTarget);

// CreateFileBeneathA, except that a link at the last level is followed, wherever it leads, as
// CreateFileA follows one: only the folder levels are held below the root. For a name a listing
// showed to be a link to a file, which the caller means to reach through it.
HANDLE CreateFileBeneathFollowingA(HANDLE hRoot, LPCSTR pszRelative, DWORD dwAccess, DWORD dwShareMode,
                                   DWORD dwDisposition, DWORD dwFlagsAndAttributes);

// The longest name a beneath search gives, terminator included: 255 UTF-16 units of a Windows
// name take at most 765 bytes in UTF-8 (a pair of surrogates 4 for 2), more than
// WIN32_FIND_DATAA's MAX_PATH; a POSIX name has at most 255 bytes.
constexpr unsigned FIND_BENEATH_NAME_CHARS = 766;

// What a beneath search tells of one name: WIN32_FIND_DATAA's fields, the name in the *BeneathA
// calls' spelling (UTF-8 on Windows).
struct FIND_BENEATH_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    CHAR cFileName[FIND_BENEATH_NAME_CHARS];
};

// FindFirstFileA of every name in the folder pszRelative below hRoot ("" or "." for the root
// itself), "." and ".." included where the system gives them, each described as FindFirstFileA
// describes it (a link as a link). The folder levels are resolved as the other *BeneathA calls
// resolve theirs, and the listed folder is one of them that is not followed either: a link there
// fails with ERROR_STOPPED_ON_SYMLINK, a file or nothing with ERROR_PATH_NOT_FOUND. The search
// goes on with FindNextFileBeneathA (FindNextFileA's results) and ends with FindClose; on POSIX it
// describes each name through the folder it opened, so a later swap of a level above cannot move
// it. On Windows a name holding a lone surrogate, which UTF-8 cannot spell, is given with U+FFFD
// in its place, so that opening it fails instead of the search.
HANDLE FindFirstFileBeneathA(HANDLE hRoot, LPCSTR pszRelative, FIND_BENEATH_DATA* pData);
BOOL FindNextFileBeneathA(HANDLE hFind, FIND_BENEATH_DATA* pData);

// The conversions between the host's paths, in the ANSI code page on Windows, and the names below
// them, in UTF-8 there: the cbText bytes at pszText (no terminator needed) into pszOut (cbOut
// bytes, no terminator written). The length of the result; when it does not fit, that length
// with nothing written. On POSIX both are the bytes as they are. On Windows AnsiToUtf8Name never
// fails; Utf8ToAnsiName writes a character the code page lacks as its best fit or '_', and gives 0
// with ERROR_NO_UNICODE_TRANSLATION for bytes that are no UTF-8.
DWORD AnsiToUtf8Name(LPCSTR pszText, DWORD cbText, LPSTR pszOut, DWORD cbOut);
DWORD Utf8ToAnsiName(LPCSTR pszText, DWORD cbText, LPSTR pszOut, DWORD cbOut);

// The Unix mode of the file or folder open as hFile (its type and permission bits, as st_mode
// gives them: 0100644 for a plain file, 040755 for a folder); 0, with the last error set, when it
// cannot be had. A handle opened without data access serves. Windows keeps no mode: there it is
// 040755 for a folder and 0100644 for a file, without the write bits when it is read-only.
DWORD GetUnixModeByHandle(HANDLE hFile);

// The number of processors the calling process may run on (its affinity), at least 1.
DWORD GetUsableProcessorCount();
