// Beneath.cpp: the *BeneathA calls on Windows: UTF-8 names made wide, each folder level checked just
// before the wide call.
#include <cstring>
#include <string>
#include <vector>

#include "platform/BeneathPath.h"
#include "platform/Seam.h"
#include "platform/Win32.h"
#include "platform/win32/CheckedPath.h"
#include "platform/win32/WideText.h"

namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The first guess at a final path's length; a longer one is asked for again.
constexpr size_t FIRST_PATH_CHARS = MAX_PATH;

bool StartsWith(const std::wstring& strText, const wchar_t* pszPrefix) { return strText.rfind(pszPrefix, 0) == 0; }
bool IsWideSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The final path of an open file or folder in its plain form: "\\?\C:\x" as "C:\x" and
// "\\?\UNC\server\share" as "\\server\share". Empty, with the last error set, when there is none.
std::wstring FinalPathOf(HANDLE hFile) {
    std::vector<wchar_t> vecPath(FIRST_PATH_CHARS);
    std::wstring strPath;
    for (;;) {
        const DWORD dwLength = GetFinalPathNameByHandleW(hFile, vecPath.data(), static_cast<DWORD>(vecPath.size()),
                                                         FILE_NAME_NORMALIZED);
        if (dwLength == 0) return strPath;
        if (dwLength < vecPath.size()) {
            strPath.assign(vecPath.data(), dwLength);
            break;
        }
        vecPath.resize(dwLength + 1);  // too small: dwLength is the size needed
    }
    if (StartsWith(strPath, L"\\\\?\\UNC\\")) return L"\\" + strPath.substr(7);
    if (StartsWith(strPath, L"\\\\?\\")) return strPath.substr(4);
    return strPath;
}

wchar_t Folded(wchar_t c) {
    if (c == L'/') return L'\\';
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// True when strPath is the root or lies below it; letters compare in either case (ASCII) and both
// separators alike, as the file system names them.
bool IsWithin(const std::wstring& strPath, std::wstring strRoot) {
    while (!strRoot.empty() && IsWideSeparator(strRoot.back())) strRoot.pop_back();
    if (strPath.size() < strRoot.size()) return false;
    for (size_t i = 0; i < strRoot.size(); ++i)
        if (Folded(strPath[i]) != Folded(strRoot[i])) return false;
    return strPath.size() == strRoot.size() || IsWideSeparator(strPath[strRoot.size()]);
}

// Checks the folder level that strPath names: it must be a folder, and when it is a link or
// junction, what it leads to must lie within the root. False with the last error set.
bool CheckFolderLevel(const std::wstring& strPath, const std::wstring& strRoot) {
    const DWORD dwAttributes = GetFileAttributesW(strPath.c_str());
    if (dwAttributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD dwError = GetLastError();
        SetLastError(dwError == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : dwError);
        return false;
    }
    if (!(dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (!(dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    HANDLE hLevel = CreateFileW(strPath.c_str(), 0, SHARE_ALL, NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (hLevel == INVALID_HANDLE_VALUE) {
        const DWORD dwError = GetLastError();
        SetLastError(dwError == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : dwError);  // a dangling link
        return false;
    }
    const std::wstring strTarget = FinalPathOf(hLevel);
    const DWORD dwError = GetLastError();
    CloseHandle(hLevel);
    if (strTarget.empty()) {
        SetLastError(dwError);
        return false;
    }
    if (!IsWithin(strTarget, strRoot)) {
        SetLastError(ERROR_STOPPED_ON_SYMLINK);
        return false;
    }
    return true;
}

// The root's own path, without a separator at its end; empty with the last error set.
std::wstring RootPathOf(HANDLE hRoot) {
    std::wstring strRoot = FinalPathOf(hRoot);
    while (!strRoot.empty() && IsWideSeparator(strRoot.back())) strRoot.pop_back();
    return strRoot;
}

}  // namespace

bool CheckedPath(HANDLE hRoot, LPCSTR pszRelative, std::wstring* pstrPath) {
    std::vector<std::string> vecLevels;
    DWORD dwError = BeneathPath::Split(pszRelative, &vecLevels);
    // A ':' names a drive or another stream of a file: neither is a level below the root.
    std::vector<std::wstring> vecWide(vecLevels.size());
    for (size_t i = 0; i < vecLevels.size() && dwError == NO_ERROR; ++i)
        if (vecLevels[i].find(':') != std::string::npos || !WideText::FromUtf8(vecLevels[i], &vecWide[i]))
            dwError = ERROR_INVALID_NAME;
    if (dwError != NO_ERROR) {
        SetLastError(dwError);
        return false;
    }
    const std::wstring strRoot = RootPathOf(hRoot);
    if (strRoot.empty()) return false;
    std::wstring strPath = strRoot;
    for (size_t i = 0; i < vecWide.size(); ++i) {
        strPath += L'\\';
        strPath += vecWide[i];
        if (i + 1 < vecWide.size() && !CheckFolderLevel(strPath, strRoot)) return false;
    }
    *pstrPath = strPath;
    return true;
}

namespace {

// The fields of a wide search's result, its name in UTF-8. False, with the last error set, when the
// name cannot be had in UTF-8: an entry without its name would name the folder listed.
bool FillFindData(const WIN32_FIND_DATAW& found, FIND_BENEATH_DATA* pData) {
    pData->dwFileAttributes = found.dwFileAttributes;
    pData->ftCreationTime = found.ftCreationTime;
    pData->ftLastAccessTime = found.ftLastAccessTime;
    pData->ftLastWriteTime = found.ftLastWriteTime;
    pData->nFileSizeHigh = found.nFileSizeHigh;
    pData->nFileSizeLow = found.nFileSizeLow;
    size_t uChars = 0;
    while (uChars < MAX_PATH && found.cFileName[uChars] != L'\0') ++uChars;
    const std::string strName = WideText::ToUtf8(found.cFileName, uChars);
    if (strName.empty()) return false;
    // A name has at most 255 UTF-16 units, 765 bytes in UTF-8, and fits; the cut guards the array alone.
    const size_t uBytes = strName.size() < FIND_BENEATH_NAME_CHARS ? strName.size() : FIND_BENEATH_NAME_CHARS - 1;
    std::memcpy(pData->cFileName, strName.data(), uBytes);
    pData->cFileName[uBytes] = '\0';
    return true;
}

}  // namespace

HANDLE CreateFileBeneathA(HANDLE hRoot, LPCSTR pszRelative, DWORD dwAccess, DWORD dwShareMode, DWORD dwDisposition,
                          DWORD dwFlagsAndAttributes) {
    if (SeamEnter(SeamCall::CreateFileBeneathA)) return INVALID_HANDLE_VALUE;
    std::wstring strPath;
    if (!CheckedPath(hRoot, pszRelative, &strPath)) return INVALID_HANDLE_VALUE;
    // The last level is opened as what it is, a link included, never as what it leads to.
    return CreateFileW(strPath.c_str(), dwAccess, dwShareMode, NULL, dwDisposition,
                       dwFlagsAndAttributes | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
}

BOOL CreateDirectoryBeneathA(HANDLE hRoot, LPCSTR pszRelative) {
    if (SeamEnter(SeamCall::CreateDirectoryBeneathA)) return FALSE;
    std::wstring strPath;
    return CheckedPath(hRoot, pszRelative, &strPath) && CreateDirectoryW(strPath.c_str(), NULL);
}

BOOL MoveFileBeneathA(HANDLE hRoot, LPCSTR pszExisting, LPCSTR pszNew, DWORD dwFlags) {
    if (SeamEnter(SeamCall::MoveFileBeneathA)) return FALSE;
    std::wstring strFrom;
    std::wstring strTo;
    return CheckedPath(hRoot, pszExisting, &strFrom) && CheckedPath(hRoot, pszNew, &strTo) &&
           MoveFileExW(strFrom.c_str(), strTo.c_str(), dwFlags);
}

BOOL DeleteFileBeneathA(HANDLE hRoot, LPCSTR pszRelative) {
    if (SeamEnter(SeamCall::DeleteFileBeneathA)) return FALSE;
    std::wstring strPath;
    return CheckedPath(hRoot, pszRelative, &strPath) && DeleteFileW(strPath.c_str());
}

BOOL RemoveDirectoryBeneathA(HANDLE hRoot, LPCSTR pszRelative) {
    if (SeamEnter(SeamCall::RemoveDirectoryBeneathA)) return FALSE;
    std::wstring strPath;
    return CheckedPath(hRoot, pszRelative, &strPath) && RemoveDirectoryW(strPath.c_str());
}

DWORD GetFileAttributesBeneathA(HANDLE hRoot, LPCSTR pszRelative) {
    if (SeamEnter(SeamCall::GetFileAttributesBeneathA)) return INVALID_FILE_ATTRIBUTES;
    std::wstring strPath;
    if (!CheckedPath(hRoot, pszRelative, &strPath)) return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesW(strPath.c_str());
}

BOOL SetFileAttributesBeneathA(HANDLE hRoot, LPCSTR pszRelative, DWORD dwAttributes) {
    if (SeamEnter(SeamCall::SetFileAttributesBeneathA)) return FALSE;
    std::wstring strPath;
    return CheckedPath(hRoot, pszRelative, &strPath) && SetFileAttributesW(strPath.c_str(), dwAttributes);
}

HANDLE CreateFileBeneathFollowingA(HANDLE hRoot, LPCSTR pszRelative, DWORD dwAccess, DWORD dwShareMode,
                                   DWORD dwDisposition, DWORD dwFlagsAndAttributes) {
    if (SeamEnter(SeamCall::CreateFileBeneathFollowingA)) return INVALID_HANDLE_VALUE;
    std::wstring strPath;
    if (!CheckedPath(hRoot, pszRelative, &strPath)) return INVALID_HANDLE_VALUE;
    return CreateFileW(strPath.c_str(), dwAccess, dwShareMode, NULL, dwDisposition, dwFlagsAndAttributes, NULL);
}

HANDLE FindFirstFileBeneathA(HANDLE hRoot, LPCSTR pszRelative, FIND_BENEATH_DATA* pData) {
    if (SeamEnter(SeamCall::FindFirstFileBeneathA)) return INVALID_HANDLE_VALUE;
    if (!pData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::vector<std::string> vecLevels;
    const DWORD dwError = BeneathPath::Split(pszRelative, &vecLevels);
    std::wstring strFolder;
    if (dwError == ERROR_PATH_NOT_FOUND && pszRelative) {
        // No level left ("", "."): the root itself.
        strFolder = RootPathOf(hRoot);
        if (strFolder.empty()) return INVALID_HANDLE_VALUE;
    } else {
        if (!CheckedPath(hRoot, pszRelative, &strFolder)) return INVALID_HANDLE_VALUE;
        // The listed folder is a level that is not followed either.
        const DWORD dwAttributes = GetFileAttributesW(strFolder.c_str());
        DWORD dwRefusal = NO_ERROR;
        if (dwAttributes == INVALID_FILE_ATTRIBUTES) {
            dwRefusal = GetLastError() == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : GetLastError();
        } else if (!(dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            dwRefusal = ERROR_PATH_NOT_FOUND;
        } else if (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            dwRefusal = ERROR_STOPPED_ON_SYMLINK;
        }
        if (dwRefusal != NO_ERROR) {
            SetLastError(dwRefusal);
            return INVALID_HANDLE_VALUE;
        }
    }
    WIN32_FIND_DATAW found;
    const HANDLE hFind = FindFirstFileW((strFolder + L"\\*").c_str(), &found);
    if (hFind == INVALID_HANDLE_VALUE || FillFindData(found, pData)) return hFind;
    const DWORD dwNameError = GetLastError();
    FindClose(hFind);
    SetLastError(dwNameError);
    return INVALID_HANDLE_VALUE;
}

BOOL FindNextFileBeneathA(HANDLE hFind, FIND_BENEATH_DATA* pData) {
    if (!pData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WIN32_FIND_DATAW found;
    if (!FindNextFileW(hFind, &found)) return FALSE;
    return FillFindData(found, pData) ? TRUE : FALSE;
}
