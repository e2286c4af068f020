// Path.h: the path helpers that the interface, the writer and the reader share.
#pragma once

#include <string>

#include "platform/Win32.h"

// '\' and '/' both separate folders, as Windows takes them.
inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// strFolder, a '\' and strName, concatenated as they stand: nothing is normalised, so a name
// that brings its own leading separator yields a doubled one, which the system reads as one.
std::string JoinPath(const std::string& strFolder, const std::string& strName);

// strPath as the system writes it, for what the host is told: every separator becomes
// PLATFORM_SEPARATOR, so that the '\\' that JoinPath puts between levels reads as a POSIX path.
// For paths whose levels hold no '\\' of their own.
std::string NativePath(std::string strPath);

// The folder part of strPath (without its last separator, "." when there is none, the root
// with its separator) and the last level. strName is empty for a path ending in a separator.
void SplitFolderAndName(const std::string& strPath, std::string& strFolder, std::string& strName);

// The part after the last separator; the whole path when there is none.
std::string FileNameOf(const std::string& strPath);

// True when a path meant to stay below some folder could leave it: a ".." level, a drive form
// ("c:") as its first level, or a leading double separator ("\\server", "//x").
bool LeavesItsFolder(const std::string& strRelative);

// Where an existing path leads with every link resolved, '/'-separated and without a trailing
// separator (except for a root); empty when it cannot be resolved, for example a dangling link.
std::string FinalPath(const std::string& strPath);

// True when strPath names an existing entry that is not a folder. Looked up by a directory
// search: a path holding '*' or '?' is a pattern, and the answer is about its first match.
bool IsExistingFile(const std::string& strPath);

// Closes a directory search however the walk ends; an invalid handle is left alone.
class CFindGuard {
public:
    explicit CFindGuard(HANDLE hFind) : m_hFind(hFind) {}
    ~CFindGuard() {
        if (m_hFind != INVALID_HANDLE_VALUE) FindClose(m_hFind);
    }
    CFindGuard(const CFindGuard&) = delete;
    CFindGuard& operator=(const CFindGuard&) = delete;

private:
    HANDLE m_hFind;
};
