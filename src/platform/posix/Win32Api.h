// Win32Api.h: the Win32, COM and C-runtime functions the library calls, implemented on POSIX.
// Paths may use '\' or '/' as separators; both reach the file system as '/'.
#pragma once

#include "platform/posix/Win32Types.h"

// Files. Share modes hold between handles of this and other processes (open-file-description
// locks), except on a file another program has locked whole (lockf), which hides them; read-only
// files refuse write access even to root, as Windows does. Unlike Windows, CREATE_ALWAYS replaces
// an existing hidden or system file without asking for those attributes. Only regular files and
// folders open: named pipes, sockets and devices are refused (ERROR_ACCESS_DENIED), so that nothing
// blocks, never ends or takes data meant for others; a dangling link is never followed to create
// its target.
HANDLE CreateFileA(LPCSTR pszPath, DWORD dwAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES pSecurity,
                   DWORD dwDisposition, DWORD dwFlagsAndAttributes, HANDLE hTemplate);
// pOverlapped must be null: there is no asynchronous I/O here.
BOOL ReadFile(HANDLE hFile, LPVOID pBuffer, DWORD dwToRead, LPDWORD pdwRead, LPVOID pOverlapped);
// Writes all bytes or fails, as a synchronous WriteFile on a disk file does.
BOOL WriteFile(HANDLE hFile, LPCVOID pBuffer, DWORD dwToWrite, LPDWORD pdwWritten, LPVOID pOverlapped);
DWORD SetFilePointer(HANDLE hFile, LONG nDistanceLow, PLONG pnDistanceHigh, DWORD dwMethod);
DWORD GetFileSize(HANDLE hFile, LPDWORD pdwSizeHigh);
// Ends the file at the handle's position, which needs write access.
BOOL SetEndOfFile(HANDLE hFile);
BOOL CloseHandle(HANDLE hObject);
// The creation time is the file's status-change time: POSIX keeps no birth time that can be set.
BOOL GetFileTime(HANDLE hFile, LPFILETIME pCreation, LPFILETIME pLastAccess, LPFILETIME pLastWrite);
// A creation time given here is ignored, for the same reason.
BOOL SetFileTime(HANDLE hFile, const FILETIME* pCreation, const FILETIME* pLastAccess,
                 const FILETIME* pLastWrite);
// Only FileBasicInfo, which needs a handle with write access; the creation and change times
// are ignored, as POSIX keeps none that can be set. Attributes are set as SetFileAttributesA sets
// them; the handle keeps its access when it makes its file read-only, as on Windows.
BOOL SetFileInformationByHandle(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID pInfo, DWORD dwSize);
// Volume serial is the device number, the file index the inode number.
BOOL GetFileInformationByHandle(HANDLE hFile, BY_HANDLE_FILE_INFORMATION* pInfo);
// The path with every link resolved, in '/' form.
DWORD GetFinalPathNameByHandleA(HANDLE hFile, LPSTR pszPath, DWORD dwSize, DWORD dwFlags);

// Directories and attributes. Entries come sorted by name, "." and ".." first; a link to a
// folder is reported as FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT. Patterns match
// long names only (there are no 8.3 names), ASCII letters in either case.
HANDLE FindFirstFileA(LPCSTR pszPattern, WIN32_FIND_DATAA* pData);
BOOL FindNextFileA(HANDLE hFind, WIN32_FIND_DATAA* pData);
BOOL FindClose(HANDLE hFind);
BOOL CreateDirectoryA(LPCSTR pszPath, LPSECURITY_ATTRIBUTES pSecurity);
// On a link to a folder this removes the link, never what it points to.
BOOL RemoveDirectoryA(LPCSTR pszPath);
// The copy also takes the source's permission bits (so the executable bit survives).
BOOL CopyFileA(LPCSTR pszExisting, LPCSTR pszNew, BOOL bFailIfExists);
BOOL DeleteFileA(LPCSTR pszPath);
// Windows' refusals: an existing target needs MOVEFILE_REPLACE_EXISTING (ERROR_ALREADY_EXISTS) and
// may not be a folder or a link to one, read-only, or open without delete sharing
// (ERROR_ACCESS_DENIED); a source open so gives ERROR_SHARING_VIOLATION. Unlike Windows, a target
// open with delete sharing is replaced, its handles keeping the old data. Links are moved and
// replaced as links. Nothing is copied: another file system gives ERROR_NOT_SAME_DEVICE. Other
// flags than MOVEFILE_REPLACE_EXISTING are refused (ERROR_INVALID_PARAMETER).
BOOL MoveFileExA(LPCSTR pszExisting, LPCSTR pszNew, DWORD dwFlags);
// Read-only is the absence of write permission; hidden, system and archive live in the extended
// attribute user.DOSATTRIB and are dropped where the file system has no extended attributes.
DWORD GetFileAttributesA(LPCSTR pszPath);
BOOL SetFileAttributesA(LPCSTR pszPath, DWORD dwAttributes);

// Errors, per thread.
DWORD GetLastError();
void SetLastError(DWORD dwError);
void Sleep(DWORD dwMilliseconds);

// Times.
BOOL FileTimeToLocalFileTime(const FILETIME* pFileTime, LPFILETIME pLocal);
BOOL LocalFileTimeToFileTime(const FILETIME* pLocal, LPFILETIME pFileTime);
BOOL FileTimeToSystemTime(const FILETIME* pFileTime, SYSTEMTIME* pSystemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* pSystemTime, LPFILETIME pFileTime);

// Paths. The temporary path is TMPDIR when it names a folder (made absolute), else /tmp, ending in '/'.
DWORD GetTempPathA(DWORD dwSize, LPSTR pszBuffer);
// Only the executable's own path (hModule null) is known.
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR pszBuffer, DWORD dwSize);
UINT GetTempFileNameA(LPCSTR pszPath, LPCSTR pszPrefix, UINT uUnique, LPSTR pszTempFile);

// COM: a per-thread initialisation count; GUIDs are random version-4 ones from the kernel.
HRESULT CoInitialize(LPVOID pReserved);
void CoUninitialize();
HRESULT CoCreateGuid(GUID* pGuid);

// C runtime, on timegm and localtime_r with the process's time zone, read on first use and again
// after tzset; like the Microsoft runtime they refuse times before 1970 and after
// 3000-12-31 23:59:59 UTC.
__time64_t _mktime64(struct tm* pTime);
struct tm* _localtime64(const __time64_t* pTime);
