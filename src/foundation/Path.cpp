// Path.cpp: joining paths and the existence test of a file.
#include "foundation/Path.h"

#include <cctype>
#include <vector>

std::string JoinPath(const std::string& strFolder, const std::string& strName) {
    std::string strPath;
    strPath.reserve(strFolder.size() + 1 + strName.size());
    strPath += strFolder;
    strPath += '\\';
    strPath += strName;
    return strPath;
}

std::string NativePath(std::string strPath) {
    for (char& c : strPath)
        if (IsPathSeparator(c)) c = PLATFORM_SEPARATOR;
    return strPath;
}

bool IsExistingFile(const std::string& strPath) {
    if (strPath.empty()) return false;
    WIN32_FIND_DATAA data;
    HANDLE hFind = FindFirstFileA(strPath.c_str(), &data);
    if (hFind == INVALID_HANDLE_VALUE) return false;
    const bool bFile = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    FindClose(hFind);
    return bFile;
}

void SplitFolderAndName(const std::string& strPath, std::string& strFolder, std::string& strName) {
    strName = FileNameOf(strPath);
    const size_t uLast = strPath.size() - strName.size();
    if (uLast == 0) {
        strFolder = ".";
        return;
    }
    size_t uFolderEnd = uLast - 1;
    while (uFolderEnd > 0 && IsPathSeparator(strPath[uFolderEnd - 1])) --uFolderEnd;
    // A root keeps its separator ("/", "c:\"), or it would name the current folder of a drive.
    if (uFolderEnd == 0 || (uFolderEnd == 2 && strPath[1] == ':')) ++uFolderEnd;
    strFolder = strPath.substr(0, uFolderEnd);
}

std::string FileNameOf(const std::string& strPath) {
    size_t uLast = strPath.size();
    while (uLast > 0 && !IsPathSeparator(strPath[uLast - 1])) --uLast;
    return strPath.substr(uLast);
}

bool LeavesItsFolder(const std::string& strRelative) {
    if (strRelative.size() >= 2 && IsPathSeparator(strRelative[0]) && IsPathSeparator(strRelative[1])) return true;
    size_t uStart = 0;
    bool bFirst = true;
    for (size_t uPos = 0; uPos <= strRelative.size(); ++uPos) {
        if (uPos < strRelative.size() && !IsPathSeparator(strRelative[uPos])) continue;
        const std::string strLevel = strRelative.substr(uStart, uPos - uStart);
        uStart = uPos + 1;
        if (strLevel.empty()) continue;
        if (strLevel == "..") return true;
        if (bFirst && strLevel.size() >= 2 && strLevel[1] == ':' && std::isalpha(static_cast<unsigned char>(strLevel[0])))
            return true;
        bFirst = false;
    }
    return false;
}

std::string FinalPath(const std::string& strPath) {
    HANDLE hFile = CreateFileA(strPath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return std::string();
    std::vector<char> vecPath(PLATFORM_PATH_CHARS);
    DWORD dwLength = GetFinalPathNameByHandleA(hFile, vecPath.data(), static_cast<DWORD>(vecPath.size()),
                                               FILE_NAME_NORMALIZED);
    CloseHandle(hFile);
    if (dwLength == 0 || dwLength >= vecPath.size()) return std::string();
    std::string strFinal(vecPath.data(), dwLength);
    for (char& c : strFinal)
        if (c == '\\') c = '/';
    while (strFinal.size() > 1 && strFinal.back() == '/' && strFinal[strFinal.size() - 2] != ':') strFinal.pop_back();
    return strFinal;
}
