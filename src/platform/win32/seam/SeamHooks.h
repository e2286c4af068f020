// SeamHooks.h: in the Windows test builds, every system call the library makes goes to a counting
// wrapper of the seam (platform/Seam.h) by the same name; reached from platform/Win32.h after the
// system's headers. Only SeamCalls.cpp, which defines the wrappers, calls the real functions.
#pragma once

// Each wrapper counts as the call's SeamCall id (both forms alike) and, when armed, fails as the
// call fails: its failure value and the armed error as the last error (see SeamFailAfter).
HANDLE WINAPI SeamCreateFileA(LPCSTR pszPath, DWORD dwAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES pSecurity,
                              DWORD dwDisposition, DWORD dwFlagsAndAttributes, HANDLE hTemplate);
// The signature matches the system's, calling convention included, since the macros below put this
// name wherever the real one is written, also where its address is taken.
HANDLE WINAPI SeamCreateFileW(LPCWSTR pszPath, DWORD dwAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES pSecurity,
                              DWORD dwDisposition, DWORD dwFlagsAndAttributes, HANDLE hTemplate);
// Success does not promise dwToRead bytes: the wrapper may ask for fewer, so loops must go on from
// *pdwRead and take only a read of 0 bytes as the end of the file.
BOOL WINAPI SeamReadFile(HANDLE hFile, LPVOID pBuffer, DWORD dwToRead, LPDWORD pdwRead, LPOVERLAPPED pOverlapped);
BOOL WINAPI SeamWriteFile(HANDLE hFile, LPCVOID pBuffer, DWORD dwToWrite, LPDWORD pdwWritten, LPOVERLAPPED pOverlapped);
DWORD WINAPI SeamSetFilePointer(HANDLE hFile, LONG nDistanceLow, PLONG pnDistanceHigh, DWORD dwMethod);
// Counts as SetFilePointer, not under an id of its own.
BOOL WINAPI SeamSetFilePointerEx(HANDLE hFile, LARGE_INTEGER nDistance, PLARGE_INTEGER pnNew, DWORD dwMethod);
BOOL WINAPI SeamSetEndOfFile(HANDLE hFile);
DWORD WINAPI SeamGetFileSize(HANDLE hFile, LPDWORD pdwSizeHigh);
// Counts as GetFileSize, so a size query fails alike in either form.
BOOL WINAPI SeamGetFileSizeEx(HANDLE hFile, PLARGE_INTEGER pnSize);
// After an armed failure the handle is still valid and still owned by the caller.
BOOL WINAPI SeamCloseHandle(HANDLE hObject);
BOOL WINAPI SeamGetFileTime(HANDLE hFile, LPFILETIME pCreation, LPFILETIME pLastAccess, LPFILETIME pLastWrite);
BOOL WINAPI SeamSetFileTime(HANDLE hFile, const FILETIME* pCreation, const FILETIME* pLastAccess,
                            const FILETIME* pLastWrite);
DWORD WINAPI SeamGetFileType(HANDLE hFile);
BOOL WINAPI SeamGetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION pInfo);
// Counts as GetFileInformationByHandle. Armed, the buffer at pInfo is not written.
BOOL WINAPI SeamGetFileInformationByHandleEx(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID pInfo,
                                             DWORD dwSize);
BOOL WINAPI SeamSetFileInformationByHandle(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID pInfo,
                                           DWORD dwSize);
// A caller that first asks for the length and then for the path makes two counted calls.
DWORD WINAPI SeamGetFinalPathNameByHandleA(HANDLE hFile, LPSTR pszPath, DWORD dwSize, DWORD dwFlags);
DWORD WINAPI SeamGetFinalPathNameByHandleW(HANDLE hFile, LPWSTR pszPath, DWORD dwSize, DWORD dwFlags);
BOOL WINAPI SeamDeviceIoControl(HANDLE hDevice, DWORD dwCode, LPVOID pIn, DWORD dwIn, LPVOID pOut, DWORD dwOut,
                                LPDWORD pdwReturned, LPOVERLAPPED pOverlapped);

HANDLE WINAPI SeamFindFirstFileA(LPCSTR pszPattern, LPWIN32_FIND_DATAA pData);
HANDLE WINAPI SeamFindFirstFileW(LPCWSTR pszPattern, LPWIN32_FIND_DATAW pData);
// Both Ex forms count as FindFirstFileA, together with the plain forms above.
HANDLE WINAPI SeamFindFirstFileExA(LPCSTR pszPattern, FINDEX_INFO_LEVELS level, LPVOID pData, FINDEX_SEARCH_OPS op,
                                   LPVOID pFilter, DWORD dwFlags);
HANDLE WINAPI SeamFindFirstFileExW(LPCWSTR pszPattern, FINDEX_INFO_LEVELS level, LPVOID pData, FINDEX_SEARCH_OPS op,
                                   LPVOID pFilter, DWORD dwFlags);
// Only the steps after the first entry count here, as the first comes with the search itself: a
// folder listing of three entries makes one FindFirstFileA entry and three of this, the last
// finding no more.
BOOL WINAPI SeamFindNextFileA(HANDLE hFind, LPWIN32_FIND_DATAA pData);
BOOL WINAPI SeamFindNextFileW(HANDLE hFind, LPWIN32_FIND_DATAW pData);
BOOL WINAPI SeamFindClose(HANDLE hFind);
BOOL WINAPI SeamCreateDirectoryA(LPCSTR pszPath, LPSECURITY_ATTRIBUTES pSecurity);
BOOL WINAPI SeamCreateDirectoryW(LPCWSTR pszPath, LPSECURITY_ATTRIBUTES pSecurity);
BOOL WINAPI SeamRemoveDirectoryA(LPCSTR pszPath);
BOOL WINAPI SeamRemoveDirectoryW(LPCWSTR pszPath);
// Counts once for a copy of whatever size; it adds nothing to the ReadFile and WriteFile counts.
BOOL WINAPI SeamCopyFileA(LPCSTR pszExisting, LPCSTR pszNew, BOOL bFailIfExists);
BOOL WINAPI SeamCopyFileW(LPCWSTR pszExisting, LPCWSTR pszNew, BOOL bFailIfExists);
BOOL WINAPI SeamDeleteFileA(LPCSTR pszPath);
BOOL WINAPI SeamDeleteFileW(LPCWSTR pszPath);
BOOL WINAPI SeamMoveFileExA(LPCSTR pszExisting, LPCSTR pszNew, DWORD dwFlags);
BOOL WINAPI SeamMoveFileExW(LPCWSTR pszExisting, LPCWSTR pszNew, DWORD dwFlags);
DWORD WINAPI SeamGetFileAttributesA(LPCSTR pszPath);
DWORD WINAPI SeamGetFileAttributesW(LPCWSTR pszPath);
// Counts as GetFileAttributesA but fails with FALSE, where the plain query fails with
// INVALID_FILE_ATTRIBUTES.
BOOL WINAPI SeamGetFileAttributesExA(LPCSTR pszPath, GET_FILEEX_INFO_LEVELS level, LPVOID pInfo);
BOOL WINAPI SeamGetFileAttributesExW(LPCWSTR pszPath, GET_FILEEX_INFO_LEVELS level, LPVOID pInfo);
BOOL WINAPI SeamSetFileAttributesA(LPCSTR pszPath, DWORD dwAttributes);
BOOL WINAPI SeamSetFileAttributesW(LPCWSTR pszPath, DWORD dwAttributes);

DWORD WINAPI SeamGetTempPathA(DWORD dwSize, LPSTR pszBuffer);
DWORD WINAPI SeamGetTempPathW(DWORD dwSize, LPWSTR pszBuffer);
DWORD WINAPI SeamGetModuleFileNameA(HMODULE hModule, LPSTR pszBuffer, DWORD dwSize);
DWORD WINAPI SeamGetModuleFileNameW(HMODULE hModule, LPWSTR pszBuffer, DWORD dwSize);
// The file the real call may create is not counted as a CreateFileA entry.
UINT WINAPI SeamGetTempFileNameA(LPCSTR pszPath, LPCSTR pszPrefix, UINT uUnique, LPSTR pszTempFile);
UINT WINAPI SeamGetTempFileNameW(LPCWSTR pszPath, LPCWSTR pszPrefix, UINT uUnique, LPWSTR pszTempFile);
// Utf8ToAnsiName in WideText.cpp answers a failure here with ERROR_NO_UNICODE_TRANSLATION, so its
// caller sees that and not the armed error.
int WINAPI SeamMultiByteToWideChar(UINT uCodePage, DWORD dwFlags, LPCCH pszText, int nText, LPWSTR pszWide, int nWide);
int WINAPI SeamWideCharToMultiByte(UINT uCodePage, DWORD dwFlags, LPCWCH pszWide, int nWide, LPSTR pszText, int nText,
                                   LPCCH pszDefault, LPBOOL pbUsedDefault);

// The four time conversions have an id each, so one direction can fail while its inverse still
// works.
BOOL WINAPI SeamFileTimeToLocalFileTime(const FILETIME* pFileTime, LPFILETIME pLocal);
BOOL WINAPI SeamLocalFileTimeToFileTime(const FILETIME* pLocal, LPFILETIME pFileTime);
BOOL WINAPI SeamFileTimeToSystemTime(const FILETIME* pFileTime, LPSYSTEMTIME pSystemTime);
BOOL WINAPI SeamSystemTimeToFileTime(const SYSTEMTIME* pSystemTime, LPFILETIME pFileTime);
// Returns nothing, so the caller cannot tell a skipped wait from a real one.
void WINAPI SeamSleep(DWORD dwMilliseconds);
// Fails with E_FAIL as its result, as SeamCoCreateGuid does.
HRESULT WINAPI SeamCoInitialize(LPVOID pReserved);
void WINAPI SeamCoUninitialize();
HRESULT WINAPI SeamCoCreateGuid(GUID* pGuid);
// These two stand in for C runtime functions and not for Windows calls, so they carry no WINAPI:
// the calling convention has to be the runtime's own.
__time64_t SeamMktime64(struct tm* pTime);
struct tm* SeamLocaltime64(const __time64_t* pTime);

#if !defined(FOLDERPACK_SEAM_REAL_CALLS)
// The macros must stay out of SeamCalls.cpp: there CreateFileA inside SeamCreateFileA would turn
// into SeamCreateFileA and call itself without end. They must also come after the system's
// headers, whose own declarations would otherwise be renamed. The names without a suffix are
// covered too: CreateFile becomes CreateFileA or CreateFileW in the system's headers, and that in
// turn the wrapper.
#  define CreateFileA SeamCreateFileA
#  define CreateFileW SeamCreateFileW
// These macros take no arguments, so they replace the bare word wherever it stands, also as a
// member or an enumerator: Obj.ReadFile would become Obj.SeamReadFile.
#  define ReadFile SeamReadFile
#  define WriteFile SeamWriteFile
#  define SetFilePointer SeamSetFilePointer
#  define SetFilePointerEx SeamSetFilePointerEx
#  define SetEndOfFile SeamSetEndOfFile
#  define GetFileSize SeamGetFileSize
#  define GetFileSizeEx SeamGetFileSizeEx
#  define CloseHandle SeamCloseHandle
#  define GetFileTime SeamGetFileTime
#  define SetFileTime SeamSetFileTime
#  define GetFileType SeamGetFileType
#  define GetFileInformationByHandle SeamGetFileInformationByHandle
#  define GetFileInformationByHandleEx SeamGetFileInformationByHandleEx
#  define SetFileInformationByHandle SeamSetFileInformationByHandle
#  define GetFinalPathNameByHandleA SeamGetFinalPathNameByHandleA
#  define GetFinalPathNameByHandleW SeamGetFinalPathNameByHandleW
#  define DeviceIoControl SeamDeviceIoControl
#  define FindFirstFileA SeamFindFirstFileA
#  define FindFirstFileW SeamFindFirstFileW
// Each form needs its own line, although the four share an id: a form without one would go
// straight to the system, uncounted.
#  define FindFirstFileExA SeamFindFirstFileExA
#  define FindFirstFileExW SeamFindFirstFileExW
#  define FindNextFileA SeamFindNextFileA
#  define FindNextFileW SeamFindNextFileW
#  define FindClose SeamFindClose
#  define CreateDirectoryA SeamCreateDirectoryA
#  define CreateDirectoryW SeamCreateDirectoryW
#  define RemoveDirectoryA SeamRemoveDirectoryA
#  define RemoveDirectoryW SeamRemoveDirectoryW
#  define CopyFileA SeamCopyFileA
#  define CopyFileW SeamCopyFileW
#  define DeleteFileA SeamDeleteFileA
#  define DeleteFileW SeamDeleteFileW
#  define MoveFileExA SeamMoveFileExA
#  define MoveFileExW SeamMoveFileExW
#  define GetFileAttributesA SeamGetFileAttributesA
#  define GetFileAttributesW SeamGetFileAttributesW
#  define GetFileAttributesExA SeamGetFileAttributesExA
#  define GetFileAttributesExW SeamGetFileAttributesExW
#  define SetFileAttributesA SeamSetFileAttributesA
#  define SetFileAttributesW SeamSetFileAttributesW
#  define GetTempPathA SeamGetTempPathA
#  define GetTempPathW SeamGetTempPathW
#  define GetModuleFileNameA SeamGetModuleFileNameA
#  define GetModuleFileNameW SeamGetModuleFileNameW
#  define GetTempFileNameA SeamGetTempFileNameA
#  define GetTempFileNameW SeamGetTempFileNameW
// With these two lines the conversions in WideText.cpp go through the seam without a change to
// their code.
#  define MultiByteToWideChar SeamMultiByteToWideChar
#  define WideCharToMultiByte SeamWideCharToMultiByte
#  define FileTimeToLocalFileTime SeamFileTimeToLocalFileTime
#  define LocalFileTimeToFileTime SeamLocalFileTimeToFileTime
#  define FileTimeToSystemTime SeamFileTimeToSystemTime
#  define SystemTimeToFileTime SeamSystemTimeToFileTime
// Such a short, common word is easily met elsewhere: a method named Sleep is renamed as well,
// which works only if its declaration and its uses all see this macro.
#  define Sleep SeamSleep
#  define CoInitialize SeamCoInitialize
#  define CoUninitialize SeamCoUninitialize
#  define CoCreateGuid SeamCoCreateGuid
// Only these exact names are replaced. Code that writes mktime or localtime is not turned to the
// wrappers by these lines, so calls meant to be counted have to use the 64-bit names.
#  define _mktime64 SeamMktime64
#  define _localtime64 SeamLocaltime64
#endif
