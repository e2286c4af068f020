// Beneath.cpp: the *BeneathA calls on Windows: each folder level checked just before the plain call.
#include <string>
#include <vector>

#include "platform/BeneathPath.h"
#include "platform/Seam.h"
#include "platform/Win32.h"
#include "platform/win32/CheckedPath.h"

namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool StartsWith(const std::string& strText, const char* pszPrefix) { return strText.rfind(pszPrefix, 0) == 0; }

// The final path of an open file or folder in its plain form: "\\?\C:\x" as "C:\x" and
// "\\?\UNC\server\share" as "\\server\share". Empty, with the last error set, when there is none.
std::string FinalPathOf(HANDLE hFile) {
    std::vector<char> vecPath(MAX_PATH);
    std::string strPath;
    for (;;) {
        const DWORD dwLength = GetFinalPathNameByHandleA(hFile, vecPath.data(), static_cast<DWORD>(vecPath.size()),
                                                         FILE_NAME_NORMALIZED);
        if (dwLength == 0) return strPath;
        if (dwLength < vecPath.size()) {
            strPath.assign(vecPath.data(), dwLength);
            break;
        }
        vecPath.resize(dwLength + 1);  // too small: dwLength is the size needed
    }
    if (StartsWith(strPath, "\\\\?\\UNC\\")) return "\\" + strPath.substr(7);
    if (StartsWith(strPath, "\\\\?\\")) return strPath.substr(4);
    return strPath;
}

char Folded(char c) {
    if (c == '/') return '\\';
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when strPath is the root or lies below it; letters compare in either case (ASCII) and both
// separators alike, as the file system names them.
bool IsWithin(const std::string& strPath, std::string strRoot) {
    while (!strRoot.empty() && BeneathPath::IsSeparator(strRoot.back())) strRoot.pop_back();
    if (strPath.size() < strRoot.size()) return false;
    for (size_t i = 0; i < strRoot.size(); ++i)
        if (Folded(strPath[i]) != Folded(strRoot[i])) return false;
    return strPath.size() == strRoot.size() || BeneathPath::IsSeparator(strPath[strRoot.size()]);
}

// Checks the folder level that strPath names: it must be a folder, and when it is a link or
// junction, what it leads to must lie within the root. False with the last error set.
bool CheckFolderLevel(const std::string& strPath, const std::string& strRoot) {
    const DWORD dwAttributes = GetFileAttributesA(strPath.c_str());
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
    HANDLE hLevel = CreateFileA(strPath.c_str(), 0, SHARE_ALL, NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (hLevel == INVALID_HANDLE_VALUE) {
        const DWORD dwError = GetLastError();
        SetLastError(dwError == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : dwError);  // a dangling link
        return false;
    }
    const std::string strTarget = FinalPathOf(hLevel);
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

}  // namespace

bool CheckedPath(HANDLE hRoot, LPCSTR pszRelative, std::string* pstrPath) {
    std::vector<std::string> vecLevels;
    DWORD dwError = BeneathPath::Split(pszRelative, &vecLevels);
    // A ':' names a drive or another stream of a file: neither is a level below the root.
    for (const std::string& strLevel : vecLevels)
        if (strLevel.find(':') != std::string::npos) dwError = ERROR_INVALID_NAME;
    if (dwError != NO_ERROR) {
        SetLastError(dwError);
        return false;
    }
    const std::string strRoot = FinalPathOf(hRoot);
    if (strRoot.empty()) return false;
    std::string strPath = strRoot;
    while (!strPath.empty() && BeneathPath::IsSeparator(strPath.back())) strPath.pop_back();
    for (size_t i = 0; i < vecLevels.size(); ++i) {
        strPath += '\\';
        strPath += vecLevels[i];
        if (i + 1 < vecLevels.size() && !CheckFolderLevel(strPath, strRoot)) return false;
    }
    *pstrPath = strPath;
    return true;
}

HANDLE CreateFileBeneathA(HANDLE hRoot, LPCSTR pszRelative, DWORD dwAccess, DWORD dwShareMode, DWORD dwDisposition,
                          DWORD dwFlagsAndAttributes) {
    if (SeamEnter(SeamCall::CreateFileBeneathA)) return INVALID_HANDLE_VALUE;
    std::string strPath;
    if (!CheckedPath(hRoot, pszRelative, &strPath)) return INVALID_HANDLE_VALUE;
    // The last level is opened as what it is, a link included, never as what it leads to.
    return CreateFileA(strPath.c_str(), dwAccess, dwShareMode, NULL, dwDisposition,
                       dwFlagsAndAttributes | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
}

BOOL CreateDirectoryBeneathA(HANDLE hRoot, LPCSTR pszRelative) {
    if (SeamEnter(SeamCall::CreateDirectoryBeneathA)) return FALSE;
    std::string strPath;
    return CheckedPath(hRoot, pszRelative, &strPath) && CreateDirectoryA(strPath.c_str(), NULL);
}

BOOL MoveFileBeneathA(HANDLE hRoot, LPCSTR pszExisting, LPCSTR pszNew, DWORD dwFlags) {
    if (SeamEnter(SeamCall::MoveFileBeneathA)) return FALSE;
    std::string strFrom;
    std::string strTo;
    return CheckedPath(hRoot, pszExisting, &strFrom) && CheckedPath(hRoot, pszNew, &strTo) &&
           MoveFileExA(strFrom.c_str(), strTo.c_str(), dwFlags);
}

BOOL DeleteFileBeneathA(HANDLE hRoot, LPCSTR pszRelative) {
    if (SeamEnter(SeamCall::DeleteFileBeneathA)) return FALSE;
    std::string strPath;
    return CheckedPath(hRoot, pszRelative, &strPath) && DeleteFileA(strPath.c_str());
}

DWORD GetFileAttributesBeneathA(HANDLE hRoot, LPCSTR pszRelative) {
    if (SeamEnter(SeamCall::GetFileAttributesBeneathA)) return INVALID_FILE_ATTRIBUTES;
    std::string strPath;
    if (!CheckedPath(hRoot, pszRelative, &strPath)) return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesA(strPath.c_str());
}

BOOL SetFileAttributesBeneathA(HANDLE hRoot, LPCSTR pszRelative, DWORD dwAttributes) {
    if (SeamEnter(SeamCall::SetFileAttributesBeneathA)) return FALSE;
    std::string strPath;
    return CheckedPath(hRoot, pszRelative, &strPath) && SetFileAttributesA(strPath.c_str(), dwAttributes);
}

HANDLE CreateFileBeneathFollowingA(HANDLE hRoot, LPCSTR pszRelative, DWORD dwAccess, DWORD dwShareMode,
                                   DWORD dwDisposition, DWORD dwFlagsAndAttributes) {
    if (SeamEnter(SeamCall::CreateFileBeneathFollowingA)) return INVALID_HANDLE_VALUE;
    std::string strPath;
    if (!CheckedPath(hRoot, pszRelative, &strPath)) return INVALID_HANDLE_VALUE;
    return CreateFileA(strPath.c_str(), dwAccess, dwShareMode, NULL, dwDisposition, dwFlagsAndAttributes, NULL);
}

HANDLE FindFirstFileBeneathA(HANDLE hRoot, LPCSTR pszRelative, WIN32_FIND_DATAA* pData) {
    if (SeamEnter(SeamCall::FindFirstFileBeneathA)) return INVALID_HANDLE_VALUE;
    std::vector<std::string> vecLevels;
    const DWORD dwError = BeneathPath::Split(pszRelative, &vecLevels);
    std::string strFolder;
    if (dwError == ERROR_PATH_NOT_FOUND && pszRelative) {
        // No level left ("", "."): the root itself.
        strFolder = FinalPathOf(hRoot);
        if (strFolder.empty()) return INVALID_HANDLE_VALUE;
        while (!strFolder.empty() && BeneathPath::IsSeparator(strFolder.back())) strFolder.pop_back();
    } else {
        if (!CheckedPath(hRoot, pszRelative, &strFolder)) return INVALID_HANDLE_VALUE;
        // The listed folder is a level that is not followed either.
        const DWORD dwAttributes = GetFileAttributesA(strFolder.c_str());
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
    return FindFirstFileA((strFolder + "\\*").c_str(), pData);
}
