// SeamCalls.cpp: the counting wrappers of SeamHooks.h, each calling the real function unless armed.
#define FOLDERPACK_SEAM_REAL_CALLS
#include "platform/Seam.h"

// Armed, the call gives its failure value, the armed error being the last error.
#define SEAM_FAIL(id, value) \
    if (SeamEnter(SeamCall::id)) return value

HANDLE WINAPI SeamCreateFileA(LPCSTR pszPath, DWORD dwAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES pSecurity,
                              DWORD dwDisposition, DWORD dwFlagsAndAttributes, HANDLE hTemplate) {
    // Armed, the real call is not reached, so no file is created, opened or truncated, whatever
    // dwDisposition asks for. The failure is INVALID_HANDLE_VALUE and not null, since that is the
    // value CreateFile has its callers compare with.
    SEAM_FAIL(CreateFileA, INVALID_HANDLE_VALUE);
    return CreateFileA(pszPath, dwAccess, dwShareMode, pSecurity, dwDisposition, dwFlagsAndAttributes, hTemplate);
}
HANDLE WINAPI SeamCreateFileW(LPCWSTR pszPath, DWORD dwAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES pSecurity,
                              DWORD dwDisposition, DWORD dwFlagsAndAttributes, HANDLE hTemplate) {
    // The wide form enters under the CreateFileA id, so arming that one id covers an open
    // whichever form is called. The other A and W pairs here share the A form's id in the same
    // way.
    SEAM_FAIL(CreateFileA, INVALID_HANDLE_VALUE);
    return CreateFileW(pszPath, dwAccess, dwShareMode, pSecurity, dwDisposition, dwFlagsAndAttributes, hTemplate);
}
BOOL WINAPI SeamReadFile(HANDLE hFile, LPVOID pBuffer, DWORD dwToRead, LPDWORD pdwRead, LPOVERLAPPED pOverlapped) {
    SEAM_FAIL(ReadFile, FALSE);
    // The system is asked for the size SeamCappedRead gives back, not for dwToRead, so a read may
    // succeed with fewer bytes than the caller wanted although the file has more. The caller has
    // to go by *pdwRead.
    return ReadFile(hFile, pBuffer, SeamCappedRead(dwToRead), pdwRead, pOverlapped);
}
BOOL WINAPI SeamWriteFile(HANDLE hFile, LPCVOID pBuffer, DWORD dwToWrite, LPDWORD pdwWritten, LPOVERLAPPED pOverlapped) {
    // Armed, nothing is written and *pdwWritten keeps its old value, because the real WriteFile,
    // which would zero it first, is not reached.
    SEAM_FAIL(WriteFile, FALSE);
    return WriteFile(hFile, pBuffer, dwToWrite, pdwWritten, pOverlapped);
}
DWORD WINAPI SeamSetFilePointer(HANDLE hFile, LONG nDistanceLow, PLONG pnDistanceHigh, DWORD dwMethod) {
    // INVALID_SET_FILE_POINTER is 0xFFFFFFFF, which is also the low half of a good position such
    // as 4,294,967,295. A caller that passes pnDistanceHigh therefore needs the last error to tell
    // the two apart.
    SEAM_FAIL(SetFilePointer, INVALID_SET_FILE_POINTER);
    return SetFilePointer(hFile, nDistanceLow, pnDistanceHigh, dwMethod);
}
BOOL WINAPI SeamSetFilePointerEx(HANDLE hFile, LARGE_INTEGER nDistance, PLARGE_INTEGER pnNew, DWORD dwMethod) {
    // This form shares the older call's id but returns a BOOL, so its failure must be FALSE:
    // INVALID_SET_FILE_POINTER is not zero and would read as success.
    SEAM_FAIL(SetFilePointer, FALSE);
    return SetFilePointerEx(hFile, nDistance, pnNew, dwMethod);
}
BOOL WINAPI SeamSetEndOfFile(HANDLE hFile) {
    SEAM_FAIL(SetEndOfFile, FALSE);
    return SetEndOfFile(hFile);
}
DWORD WINAPI SeamGetFileSize(HANDLE hFile, LPDWORD pdwSizeHigh) {
    // INVALID_FILE_SIZE can also be the low half of a real size, as in 0x1FFFFFFFF bytes, so here
    // too the last error decides. *pdwSizeHigh is not written when armed.
    SEAM_FAIL(GetFileSize, INVALID_FILE_SIZE);
    return GetFileSize(hFile, pdwSizeHigh);
}
BOOL WINAPI SeamGetFileSizeEx(HANDLE hFile, PLARGE_INTEGER pnSize) {
    // A BOOL again, hence FALSE under the shared id. *pnSize stays as the caller left it.
    SEAM_FAIL(GetFileSize, FALSE);
    return GetFileSizeEx(hFile, pnSize);
}
// Armed, the handle stays open, as a close that fails leaves it on POSIX.
BOOL WINAPI SeamCloseHandle(HANDLE hObject) {
    SEAM_FAIL(CloseHandle, FALSE);
    return CloseHandle(hObject);
}
BOOL WINAPI SeamGetFileTime(HANDLE hFile, LPFILETIME pCreation, LPFILETIME pLastAccess, LPFILETIME pLastWrite) {
    SEAM_FAIL(GetFileTime, FALSE);
    return GetFileTime(hFile, pCreation, pLastAccess, pLastWrite);
}
BOOL WINAPI SeamSetFileTime(HANDLE hFile, const FILETIME* pCreation, const FILETIME* pLastAccess,
                            const FILETIME* pLastWrite) {
    SEAM_FAIL(SetFileTime, FALSE);
    return SetFileTime(hFile, pCreation, pLastAccess, pLastWrite);
}
DWORD WINAPI SeamGetFileType(HANDLE hFile) {
    // FILE_TYPE_UNKNOWN is also an honest answer of the real call, which then leaves NO_ERROR as
    // the last error. An armed error other than NO_ERROR is what marks this one as a failure.
    SEAM_FAIL(GetFileType, FILE_TYPE_UNKNOWN);
    return GetFileType(hFile);
}
BOOL WINAPI SeamGetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION pInfo) {
    SEAM_FAIL(GetFileInformationByHandle, FALSE);
    return GetFileInformationByHandle(hFile, pInfo);
}
BOOL WINAPI SeamGetFileInformationByHandleEx(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID pInfo,
                                             DWORD dwSize) {
    // The query by class counts together with the plain one, whatever infoClass asks for, so a
    // test that fails the call after a count has to reckon with both.
    SEAM_FAIL(GetFileInformationByHandle, FALSE);
    return GetFileInformationByHandleEx(hFile, infoClass, pInfo, dwSize);
}
BOOL WINAPI SeamSetFileInformationByHandle(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID pInfo,
                                           DWORD dwSize) {
    // Changes have an id apart from the queries, so a handle can still be examined while the
    // change to it fails. The one id covers whatever infoClass sets, be it a rename or a deletion.
    SEAM_FAIL(SetFileInformationByHandle, FALSE);
    return SetFileInformationByHandle(hFile, infoClass, pInfo, dwSize);
}
DWORD WINAPI SeamGetFinalPathNameByHandleA(HANDLE hFile, LPSTR pszPath, DWORD dwSize, DWORD dwFlags) {
    // 0 is the failure. Other results pass through as they are, also one larger than dwSize, by
    // which the real call tells the size it needs when the buffer is too small.
    SEAM_FAIL(GetFinalPathNameByHandleA, 0);
    return GetFinalPathNameByHandleA(hFile, pszPath, dwSize, dwFlags);
}
DWORD WINAPI SeamGetFinalPathNameByHandleW(HANDLE hFile, LPWSTR pszPath, DWORD dwSize, DWORD dwFlags) {
    SEAM_FAIL(GetFinalPathNameByHandleA, 0);
    return GetFinalPathNameByHandleW(hFile, pszPath, dwSize, dwFlags);
}
BOOL WINAPI SeamDeviceIoControl(HANDLE hDevice, DWORD dwCode, LPVOID pIn, DWORD dwIn, LPVOID pOut, DWORD dwOut,
                                LPDWORD pdwReturned, LPOVERLAPPED pOverlapped) {
    // dwCode plays no part in the count: requests to read and to set something on the device or
    // file fall under the same id.
    SEAM_FAIL(DeviceIoControl, FALSE);
    return DeviceIoControl(hDevice, dwCode, pIn, dwIn, pOut, dwOut, pdwReturned, pOverlapped);
}

HANDLE WINAPI SeamFindFirstFileA(LPCSTR pszPattern, LPWIN32_FIND_DATAA pData) {
    // Armed, no search is opened, so there is no handle for FindClose. A caller tells an empty
    // match from a failure by the last error, which makes the choice of armed error matter.
    SEAM_FAIL(FindFirstFileA, INVALID_HANDLE_VALUE);
    return FindFirstFileA(pszPattern, pData);
}
HANDLE WINAPI SeamFindFirstFileW(LPCWSTR pszPattern, LPWIN32_FIND_DATAW pData) {
    SEAM_FAIL(FindFirstFileA, INVALID_HANDLE_VALUE);
    return FindFirstFileW(pszPattern, pData);
}
HANDLE WINAPI SeamFindFirstFileExA(LPCSTR pszPattern, FINDEX_INFO_LEVELS level, LPVOID pData, FINDEX_SEARCH_OPS op,
                                   LPVOID pFilter, DWORD dwFlags) {
    // The Ex forms enter under the id of the plain ones: all four ways to start a search are one
    // count.
    SEAM_FAIL(FindFirstFileA, INVALID_HANDLE_VALUE);
    return FindFirstFileExA(pszPattern, level, pData, op, pFilter, dwFlags);
}
HANDLE WINAPI SeamFindFirstFileExW(LPCWSTR pszPattern, FINDEX_INFO_LEVELS level, LPVOID pData, FINDEX_SEARCH_OPS op,
                                   LPVOID pFilter, DWORD dwFlags) {
    SEAM_FAIL(FindFirstFileA, INVALID_HANDLE_VALUE);
    return FindFirstFileExW(pszPattern, level, pData, op, pFilter, dwFlags);
}
BOOL WINAPI SeamFindNextFileA(HANDLE hFind, LPWIN32_FIND_DATAA pData) {
    // FALSE also ends an ordinary listing, with ERROR_NO_MORE_FILES as the last error. Armed with
    // that error, this looks like the end of the folder; with another, like a listing that broke
    // off.
    SEAM_FAIL(FindNextFileA, FALSE);
    return FindNextFileA(hFind, pData);
}
BOOL WINAPI SeamFindNextFileW(HANDLE hFind, LPWIN32_FIND_DATAW pData) {
    SEAM_FAIL(FindNextFileA, FALSE);
    return FindNextFileW(hFind, pData);
}
// Armed, the search stays open, as CloseHandle's does.
BOOL WINAPI SeamFindClose(HANDLE hFind) {
    SEAM_FAIL(FindClose, FALSE);
    return FindClose(hFind);
}
BOOL WINAPI SeamCreateDirectoryA(LPCSTR pszPath, LPSECURITY_ATTRIBUTES pSecurity) {
    SEAM_FAIL(CreateDirectoryA, FALSE);
    return CreateDirectoryA(pszPath, pSecurity);
}
BOOL WINAPI SeamCreateDirectoryW(LPCWSTR pszPath, LPSECURITY_ATTRIBUTES pSecurity) {
    SEAM_FAIL(CreateDirectoryA, FALSE);
    return CreateDirectoryW(pszPath, pSecurity);
}
BOOL WINAPI SeamRemoveDirectoryA(LPCSTR pszPath) {
    SEAM_FAIL(RemoveDirectoryA, FALSE);
    return RemoveDirectoryA(pszPath);
}
BOOL WINAPI SeamRemoveDirectoryW(LPCWSTR pszPath) {
    SEAM_FAIL(RemoveDirectoryA, FALSE);
    return RemoveDirectoryW(pszPath);
}
BOOL WINAPI SeamCopyFileA(LPCSTR pszExisting, LPCSTR pszNew, BOOL bFailIfExists) {
    // A whole copy is one entry. The reads and writes the system does inside it do not pass
    // SeamReadFile or SeamWriteFile, so arming those leaves a copy alone.
    SEAM_FAIL(CopyFileA, FALSE);
    return CopyFileA(pszExisting, pszNew, bFailIfExists);
}
BOOL WINAPI SeamCopyFileW(LPCWSTR pszExisting, LPCWSTR pszNew, BOOL bFailIfExists) {
    SEAM_FAIL(CopyFileA, FALSE);
    return CopyFileW(pszExisting, pszNew, bFailIfExists);
}
BOOL WINAPI SeamDeleteFileA(LPCSTR pszPath) {
    SEAM_FAIL(DeleteFileA, FALSE);
    return DeleteFileA(pszPath);
}
BOOL WINAPI SeamDeleteFileW(LPCWSTR pszPath) {
    SEAM_FAIL(DeleteFileA, FALSE);
    return DeleteFileW(pszPath);
}
BOOL WINAPI SeamMoveFileExA(LPCSTR pszExisting, LPCSTR pszNew, DWORD dwFlags) {
    // Armed, both names stay as they were, and a target that MOVEFILE_REPLACE_EXISTING would have
    // replaced is still there.
    SEAM_FAIL(MoveFileExA, FALSE);
    return MoveFileExA(pszExisting, pszNew, dwFlags);
}
BOOL WINAPI SeamMoveFileExW(LPCWSTR pszExisting, LPCWSTR pszNew, DWORD dwFlags) {
    SEAM_FAIL(MoveFileExA, FALSE);
    return MoveFileExW(pszExisting, pszNew, dwFlags);
}
DWORD WINAPI SeamGetFileAttributesA(LPCSTR pszPath) {
    // The real call gives this same value for a path that does not exist, so only the last error
    // separates a missing file from one that could not be asked about.
    SEAM_FAIL(GetFileAttributesA, INVALID_FILE_ATTRIBUTES);
    return GetFileAttributesA(pszPath);
}
DWORD WINAPI SeamGetFileAttributesW(LPCWSTR pszPath) {
    SEAM_FAIL(GetFileAttributesA, INVALID_FILE_ATTRIBUTES);
    return GetFileAttributesW(pszPath);
}
BOOL WINAPI SeamGetFileAttributesExA(LPCSTR pszPath, GET_FILEEX_INFO_LEVELS level, LPVOID pInfo) {
    // Same id as the plain query, but FALSE and not INVALID_FILE_ATTRIBUTES, which as a BOOL would
    // count as success.
    SEAM_FAIL(GetFileAttributesA, FALSE);
    return GetFileAttributesExA(pszPath, level, pInfo);
}
BOOL WINAPI SeamGetFileAttributesExW(LPCWSTR pszPath, GET_FILEEX_INFO_LEVELS level, LPVOID pInfo) {
    SEAM_FAIL(GetFileAttributesA, FALSE);
    return GetFileAttributesExW(pszPath, level, pInfo);
}
BOOL WINAPI SeamSetFileAttributesA(LPCSTR pszPath, DWORD dwAttributes) {
    SEAM_FAIL(SetFileAttributesA, FALSE);
    return SetFileAttributesA(pszPath, dwAttributes);
}
BOOL WINAPI SeamSetFileAttributesW(LPCWSTR pszPath, DWORD dwAttributes) {
    SEAM_FAIL(SetFileAttributesA, FALSE);
    return SetFileAttributesW(pszPath, dwAttributes);
}

DWORD WINAPI SeamGetTempPathA(DWORD dwSize, LPSTR pszBuffer) {
    SEAM_FAIL(GetTempPathA, 0);
    return GetTempPathA(dwSize, pszBuffer);
}
DWORD WINAPI SeamGetTempPathW(DWORD dwSize, LPWSTR pszBuffer) {
    SEAM_FAIL(GetTempPathA, 0);
    return GetTempPathW(dwSize, pszBuffer);
}
DWORD WINAPI SeamGetModuleFileNameA(HMODULE hModule, LPSTR pszBuffer, DWORD dwSize) {
    // The real call returns dwSize when the path had to be cut to fit the buffer. That result is
    // passed on as it is and is not the 0 of a failure.
    SEAM_FAIL(GetModuleFileNameA, 0);
    return GetModuleFileNameA(hModule, pszBuffer, dwSize);
}
DWORD WINAPI SeamGetModuleFileNameW(HMODULE hModule, LPWSTR pszBuffer, DWORD dwSize) {
    SEAM_FAIL(GetModuleFileNameA, 0);
    return GetModuleFileNameW(hModule, pszBuffer, dwSize);
}
UINT WINAPI SeamGetTempFileNameA(LPCSTR pszPath, LPCSTR pszPrefix, UINT uUnique, LPSTR pszTempFile) {
    // With uUnique 0 the real call creates the file it names. Armed, no such file is left behind,
    // and pszTempFile is not filled.
    SEAM_FAIL(GetTempFileNameA, 0);
    return GetTempFileNameA(pszPath, pszPrefix, uUnique, pszTempFile);
}
UINT WINAPI SeamGetTempFileNameW(LPCWSTR pszPath, LPCWSTR pszPrefix, UINT uUnique, LPWSTR pszTempFile) {
    SEAM_FAIL(GetTempFileNameA, 0);
    return GetTempFileNameW(pszPath, pszPrefix, uUnique, pszTempFile);
}
int WINAPI SeamMultiByteToWideChar(UINT uCodePage, DWORD dwFlags, LPCCH pszText, int nText, LPWSTR pszWide, int nWide) {
    // 0 fails both steps of a conversion. WideOf in WideText.cpp enters here twice, once for the
    // length and once for the text: failing the first leaves nChars at 0, failing the second makes
    // the result differ from nChars, and both return false.
    SEAM_FAIL(MultiByteToWideChar, 0);
    return MultiByteToWideChar(uCodePage, dwFlags, pszText, nText, pszWide, nWide);
}
int WINAPI SeamWideCharToMultiByte(UINT uCodePage, DWORD dwFlags, LPCWCH pszWide, int nWide, LPSTR pszText, int nText,
                                   LPCCH pszDefault, LPBOOL pbUsedDefault) {
    // BytesOf enters here twice as well. A 0 from the first call returns an empty string at once;
    // a 0 from the second shrinks the sized buffer back to empty.
    SEAM_FAIL(WideCharToMultiByte, 0);
    return WideCharToMultiByte(uCodePage, dwFlags, pszWide, nWide, pszText, nText, pszDefault, pbUsedDefault);
}

BOOL WINAPI SeamFileTimeToLocalFileTime(const FILETIME* pFileTime, LPFILETIME pLocal) {
    SEAM_FAIL(FileTimeToLocalFileTime, FALSE);
    return FileTimeToLocalFileTime(pFileTime, pLocal);
}
BOOL WINAPI SeamLocalFileTimeToFileTime(const FILETIME* pLocal, LPFILETIME pFileTime) {
    SEAM_FAIL(LocalFileTimeToFileTime, FALSE);
    return LocalFileTimeToFileTime(pLocal, pFileTime);
}
BOOL WINAPI SeamFileTimeToSystemTime(const FILETIME* pFileTime, LPSYSTEMTIME pSystemTime) {
    SEAM_FAIL(FileTimeToSystemTime, FALSE);
    return FileTimeToSystemTime(pFileTime, pSystemTime);
}
BOOL WINAPI SeamSystemTimeToFileTime(const SYSTEMTIME* pSystemTime, LPFILETIME pFileTime) {
    SEAM_FAIL(SystemTimeToFileTime, FALSE);
    return SystemTimeToFileTime(pSystemTime, pFileTime);
}
// Armed, returns at once: a test that fails calls needs no waits.
void WINAPI SeamSleep(DWORD dwMilliseconds) {
    // SEAM_FAIL returns a value, which a void function cannot, so the check is written out. The
    // entry is counted even when the wait is skipped.
    if (SeamEnter(SeamCall::Sleep)) return;
    Sleep(dwMilliseconds);
}
HRESULT WINAPI SeamCoInitialize(LPVOID pReserved) {
    // The result itself carries the failure here, so callers that test it with FAILED see it
    // without the last error. The real call did not run, so this attempt owes no CoUninitialize.
    SEAM_FAIL(CoInitialize, E_FAIL);
    return CoInitialize(pReserved);
}
// Armed, does nothing: the thread stays initialised.
void WINAPI SeamCoUninitialize() {
    if (SeamEnter(SeamCall::CoUninitialize)) return;
    CoUninitialize();
}
HRESULT WINAPI SeamCoCreateGuid(GUID* pGuid) {
    // Armed, *pGuid is not filled, so its bytes must not be used as an identifier.
    SEAM_FAIL(CoCreateGuid, E_FAIL);
    return CoCreateGuid(pGuid);
}
__time64_t SeamMktime64(struct tm* pTime) {
    // -1 is what _mktime64 gives for a time it cannot represent. Armed, *pTime is also not
    // normalised, which the real call does in place: 32 January stays so and does not become 1
    // February.
    SEAM_FAIL(Mktime64, -1);
    return _mktime64(pTime);
}
struct tm* SeamLocaltime64(const __time64_t* pTime) {
    // The real call returns a buffer the runtime keeps for the thread, and the wrapper hands on
    // that same pointer: the caller must not free it, and a later time call on the thread may
    // overwrite it.
    SEAM_FAIL(Localtime64, nullptr);
    return _localtime64(pTime);
}
