// ReplaceTarget.cpp: the file a replacing write reaches on Windows: a link's chain followed to its
// end, and what may not be replaced by a regular file.
#include <cstring>
#include <string>
#include <vector>

#include "platform/Win32.h"
#include "platform/win32/WideText.h"

#include <winioctl.h>

namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Windows' own limit on the reparse points met in one path.
constexpr int MAX_LINKS_FOLLOWED = 63;
// The largest reparse data a file system hands out.
constexpr DWORD REPARSE_DATA_BYTES = 16 * 1024;
constexpr DWORD REPARSE_TAG_SYMBOLIC_LINK = 0xA000000Cu;
constexpr DWORD SYMBOLIC_LINK_RELATIVE = 0x1u;

// The head of a symbolic link's reparse data as FSCTL_GET_REPARSE_POINT documents it; the names
// follow in UTF-16, at offsets counted from the end of this head.
struct SymbolicLinkHead {
    DWORD dwTag;
    WORD wDataLength;
    WORD wReserved;
    WORD wSubstituteOffset;
    WORD wSubstituteLength;
    WORD wPrintOffset;
    WORD wPrintLength;
    DWORD dwFlags;
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool StartsWith(const std::string& strText, const char* pszPrefix) { return strText.rfind(pszPrefix, 0) == 0; }

std::string LastLevelOf(const std::string& strPath) {
    size_t uEnd = strPath.size();
    while (uEnd > 0 && IsSeparator(strPath[uEnd - 1])) --uEnd;
    size_t uStart = uEnd;
    while (uStart > 0 && !IsSeparator(strPath[uStart - 1]) && strPath[uStart - 1] != ':') --uStart;
    return strPath.substr(uStart, uEnd - uStart);
}

std::string FolderOf(const std::string& strPath) {
    size_t uEnd = strPath.size();
    while (uEnd > 0 && IsSeparator(strPath[uEnd - 1])) --uEnd;
    while (uEnd > 0 && !IsSeparator(strPath[uEnd - 1])) --uEnd;
    return uEnd == 0 ? std::string(".\\") : strPath.substr(0, uEnd);
}

// "\\.\" paths reach devices and pipes, and a device name (NUL, COM1.txt) opens its device in any
// folder: neither is looked at by opening it, which for a pipe would take one of its instances.
bool IsDevicePath(const std::string& strPath) {
    if (strPath.size() >= 4 && IsSeparator(strPath[0]) && IsSeparator(strPath[1]) && strPath[2] == '.' &&
        IsSeparator(strPath[3]))
        return true;
    return IsDeviceNameLevel(LastLevelOf(strPath).c_str());
}

// The final path of an open file in its plain form: "\\?\C:\x" as "C:\x", "\\?\UNC\s\x" as "\\s\x".
bool FinalPathOf(HANDLE hFile, std::string* pstrPath) {
    std::vector<char> vecPath(MAX_PATH);
    for (;;) {
        const DWORD dwLength =
            GetFinalPathNameByHandleA(hFile, vecPath.data(), static_cast<DWORD>(vecPath.size()), FILE_NAME_NORMALIZED);
        if (dwLength == 0) return false;
        if (dwLength < vecPath.size()) {
            pstrPath->assign(vecPath.data(), dwLength);
            break;
        }
        vecPath.resize(dwLength + 1);
    }
    if (StartsWith(*pstrPath, "\\\\?\\UNC\\")) *pstrPath = "\\" + pstrPath->substr(7);
    else if (StartsWith(*pstrPath, "\\\\?\\")) *pstrPath = pstrPath->substr(4);
    return true;
}

// Where the symbolic link at strLink points, as a path; false with the last error set. dwOpenError
// is what following it gave, kept for a reparse point of another kind, which is not followed here.
bool ReadLinkTarget(const std::string& strLink, DWORD dwOpenError, std::string* pstrTarget) {
    HANDLE hLink = CreateFileA(strLink.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (hLink == INVALID_HANDLE_VALUE) return false;
    std::vector<BYTE> vecData(REPARSE_DATA_BYTES);
    DWORD dwGot = 0;
    const BOOL bRead = DeviceIoControl(hLink, FSCTL_GET_REPARSE_POINT, nullptr, 0, vecData.data(),
                                       static_cast<DWORD>(vecData.size()), &dwGot, nullptr);
    const DWORD dwError = GetLastError();
    CloseHandle(hLink);
    if (!bRead) {
        SetLastError(dwError);
        return false;
    }
    SymbolicLinkHead head;
    if (dwGot < sizeof head) {
        SetLastError(dwOpenError);
        return false;
    }
    std::memcpy(&head, vecData.data(), sizeof head);
    const DWORD dwNames = dwGot - static_cast<DWORD>(sizeof head);
    // The print name is the target as written; the substitute name, "\??\C:\x", stands in for it.
    const bool bPrint = head.wPrintLength > 0;
    const DWORD dwOffset = bPrint ? head.wPrintOffset : head.wSubstituteOffset;
    const DWORD dwLength = bPrint ? head.wPrintLength : head.wSubstituteLength;
    if (head.dwTag != REPARSE_TAG_SYMBOLIC_LINK || dwLength == 0 || dwOffset + dwLength > dwNames) {
        SetLastError(dwOpenError);
        return false;
    }
    std::vector<wchar_t> vecName(dwLength / sizeof(wchar_t));
    std::memcpy(vecName.data(), vecData.data() + sizeof head + dwOffset, vecName.size() * sizeof(wchar_t));
    // A name the ANSI code page cannot spell would lead the narrow calls elsewhere.
    BOOL bLossy = FALSE;
    const int nChars = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, vecName.data(), static_cast<int>(vecName.size()),
                                           nullptr, 0, nullptr, &bLossy);
    if (nChars <= 0 || bLossy) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    std::string strText(static_cast<size_t>(nChars), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, vecName.data(), static_cast<int>(vecName.size()), &strText[0],
                        nChars, nullptr, nullptr);
    if (!bPrint && StartsWith(strText, "\\??\\")) strText = strText.substr(4);
    *pstrTarget = (head.dwFlags & SYMBOLIC_LINK_RELATIVE) ? FolderOf(strLink) + strText : strText;
    return true;
}

}  // namespace

DWORD GetReplaceTargetPathA(LPCSTR pszPath, LPSTR pszTarget, DWORD cchTarget) {
    if (!pszPath || !*pszPath) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    std::string strPath = pszPath;
    for (int nLinks = 0;; ++nLinks) {
        if (IsDevicePath(strPath)) {
            SetLastError(ERROR_BAD_FILE_TYPE);
            return 0;
        }
        // A link's own attributes: the reparse bit, and the directory bit for a folder link.
        const DWORD dwAttributes = GetFileAttributesA(strPath.c_str());
        if (dwAttributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD dwError = GetLastError();
            if (dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND) break;
            return 0;
        }
        if (!(dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            if (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                SetLastError(ERROR_ACCESS_DENIED);
                return 0;
            }
            break;
        }
        if (nLinks == MAX_LINKS_FOLLOWED) {
            SetLastError(ERROR_CANT_RESOLVE_FILENAME);
            return 0;
        }
        // Where the chain's end exists, the system follows it whole and names the end.
        HANDLE hEnd = CreateFileA(strPath.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                  nullptr);
        if (hEnd != INVALID_HANDLE_VALUE) {
            BY_HANDLE_FILE_INFORMATION info;
            const bool bFolder =
                GetFileInformationByHandle(hEnd, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            const bool bDisk = GetFileType(hEnd) == FILE_TYPE_DISK;
            const bool bNamed = FinalPathOf(hEnd, &strPath);
            const DWORD dwError = GetLastError();
            CloseHandle(hEnd);
            if (bFolder || !bDisk || !bNamed) {
                SetLastError(bFolder ? ERROR_ACCESS_DENIED : !bDisk ? ERROR_BAD_FILE_TYPE : dwError);
                return 0;
            }
            break;
        }
        // A loop gives ERROR_CANT_RESOLVE_FILENAME, in the system's own words.
        const DWORD dwOpenError = GetLastError();
        if (dwOpenError != ERROR_FILE_NOT_FOUND && dwOpenError != ERROR_PATH_NOT_FOUND) return 0;
        // The end is missing: the chain is followed link by link to the name a new file takes.
        if (!ReadLinkTarget(strPath, dwOpenError, &strPath)) return 0;
    }
    if (!pszTarget || strPath.size() + 1 > cchTarget) return static_cast<DWORD>(strPath.size() + 1);
    std::memcpy(pszTarget, strPath.c_str(), strPath.size() + 1);
    return static_cast<DWORD>(strPath.size());
}
