// BeneathPath.h: the levels of a *BeneathA call's relative path, shared by posix/ and win32/ (not for callers).
#pragma once

#include <string>
#include <vector>

#include "platform/Win32.h"

namespace BeneathPath {

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Splits pszRelative at '\' and '/' into its levels: runs of separators count as one, a trailing
// one says nothing and "." levels drop out. Checks the names alone, so that a refused path costs
// no system call: ERROR_INVALID_NAME for an absolute path (a leading separator, also the "\\server"
// form), a ".." level or a level the system reserves; ERROR_PATH_NOT_FOUND when no level is left.
inline DWORD Split(LPCSTR pszRelative, std::vector<std::string>* pvecLevels) {
    pvecLevels->clear();
    if (!pszRelative) return ERROR_PATH_NOT_FOUND;
    if (IsSeparator(pszRelative[0])) return ERROR_INVALID_NAME;
    const char* p = pszRelative;
    while (*p) {
        const char* pStart = p;
        while (*p && !IsSeparator(*p)) ++p;
        const std::string strLevel(pStart, static_cast<size_t>(p - pStart));
        while (IsSeparator(*p)) ++p;
        if (strLevel == ".") continue;
        if (strLevel == ".." || IsReservedNameLevel(strLevel.c_str(), pvecLevels->empty())) return ERROR_INVALID_NAME;
        pvecLevels->push_back(strLevel);
    }
    return pvecLevels->empty() ? ERROR_PATH_NOT_FOUND : NO_ERROR;
}

}  // namespace BeneathPath
