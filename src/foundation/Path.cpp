// Path.cpp: joining paths and the existence test of a file.
#include "foundation/Path.h"

std::string JoinPath(const std::string& strFolder, const std::string& strName) {
    std::string strPath;
    strPath.reserve(strFolder.size() + 1 + strName.size());
    strPath += strFolder;
    strPath += '\\';
    strPath += strName;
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
