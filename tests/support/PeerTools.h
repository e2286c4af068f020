// PeerTools.h: finding and running the peer ZIP tools (zip, unzip, 7z, bsdtar, python3) in tests;
// running them is for the POSIX-only ones.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#if !defined(_WIN32)
#  include <sys/wait.h>
#endif

// True when the shell finds pszTool.
inline bool HaveTool(const std::string& strTool) {
    return std::system(("command -v " + strTool + " >/dev/null 2>&1").c_str()) == 0;
}

#if !defined(_WIN32)
// Runs a shell command; its exit status (-1 when it did not exit), its output and errors in strOutput.
inline int RunTool(const std::string& strCommand, std::string& strOutput) {
    strOutput.clear();
    FILE* pPipe = popen((strCommand + " 2>&1").c_str(), "r");
    if (pPipe == nullptr) return -1;
    char aBuffer[4096];
    size_t uRead;
    while ((uRead = fread(aBuffer, 1, sizeof(aBuffer), pPipe)) > 0) strOutput.append(aBuffer, uRead);
    const int nStatus = pclose(pPipe);
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}
#endif
