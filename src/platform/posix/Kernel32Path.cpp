// Kernel32Path.cpp: path conversion, reserved names, the temporary path, the module path and temporary file names.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix/PosixLayer.h"
#include "platform/posix/Seam.h"
#include "platform/posix/Win32Api.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsFolder(const std::string& strNative) {
    struct stat st;
    return ::stat(strNative.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Copies strValue with its terminator when it fits; Windows' rule for the path getters is that
// a buffer too small gets nothing and the size it needs (terminator included) is returned.
DWORD CopyOut(const std::string& strValue, LPSTR pszBuffer, DWORD dwSize) {
    if (strValue.size() + 1 > dwSize || !pszBuffer) return static_cast<DWORD>(strValue.size() + 1);
    std::memcpy(pszBuffer, strValue.c_str(), strValue.size() + 1);
    return static_cast<DWORD>(strValue.size());
}

}  // namespace

namespace PosixLayer {

std::string ToNativePath(LPCSTR pszPath) {
    std::string strNative;
    if (!pszPath) return strNative;
    for (const char* p = pszPath; *p; ++p) {
        if (IsSeparator(*p)) {
            if (strNative.empty() || strNative.back() != '/') strNative.push_back('/');
        } else {
            strNative.push_back(*p);
        }
    }
    return strNative;
}

std::string ParentOf(const std::string& strNative) {
    std::string strPath = strNative;
    while (strPath.size() > 1 && strPath.back() == '/') strPath.pop_back();
    const size_t uSlash = strPath.rfind('/');
    if (uSlash == std::string::npos) return ".";
    if (uSlash == 0) return "/";
    return strPath.substr(0, uSlash);
}

DWORD MissingPathError(const std::string& strNative) {
    return IsFolder(ParentOf(strNative)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

}  // namespace PosixLayer

// Every byte but '/' and the terminator may name a file here, and no name means a device.
bool IsReservedNameLevel(const char* /*pszLevel*/, bool /*bFirstLevel*/) { return false; }

namespace {

// Names on POSIX are their bytes, in the host's paths and below them alike.
DWORD CopyName(LPCSTR pszText, DWORD cbText, LPSTR pszOut, DWORD cbOut) {
    if (cbText <= cbOut && cbText > 0) std::memcpy(pszOut, pszText, cbText);
    return cbText;
}

}  // namespace

DWORD AnsiToUtf8Name(LPCSTR pszText, DWORD cbText, LPSTR pszOut, DWORD cbOut) {
    return CopyName(pszText, cbText, pszOut, cbOut);
}

DWORD Utf8ToAnsiName(LPCSTR pszText, DWORD cbText, LPSTR pszOut, DWORD cbOut) {
    return CopyName(pszText, cbText, pszOut, cbOut);
}

DWORD GetTempPathA(DWORD dwSize, LPSTR pszBuffer) {
    if (SeamEnter(SeamCall::GetTempPathA)) return 0;
    const char* pszTmpDir = std::getenv("TMPDIR");
    std::string strPath;
    if (pszTmpDir && *pszTmpDir && IsFolder(pszTmpDir)) {
        strPath = PosixLayer::ToNativePath(pszTmpDir);
        // Windows' temporary path is always absolute; a relative one would move with the working folder.
        if (strPath[0] != '/') {
            char szCwd[PATH_MAX];
            if (!::getcwd(szCwd, sizeof szCwd)) return 0;
            strPath = PosixLayer::ToNativePath((std::string(szCwd) + "/" + strPath).c_str());
        }
    } else {
        strPath = "/tmp";
    }
    if (strPath.back() != '/') strPath.push_back('/');
    return CopyOut(strPath, pszBuffer, dwSize);
}

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR pszBuffer, DWORD dwSize) {
    if (SeamEnter(SeamCall::GetModuleFileNameA)) return 0;
    if (hModule) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::string strPath(4096, '\0');
    for (;;) {
        const ssize_t nLength = ::readlink("/proc/self/exe", &strPath[0], strPath.size());
        if (nLength < 0) {
            PosixLayer::SetLastErrorFromErrno();
            return 0;
        }
        if (static_cast<size_t>(nLength) < strPath.size()) {
            strPath.resize(static_cast<size_t>(nLength));
            break;
        }
        strPath.resize(strPath.size() * 2);
    }
    if (dwSize == 0 || !pszBuffer) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Windows truncates to the buffer, terminates, returns the buffer's size and says so.
    if (strPath.size() + 1 > dwSize) {
        std::memcpy(pszBuffer, strPath.data(), dwSize - 1);
        pszBuffer[dwSize - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return dwSize;
    }
    std::memcpy(pszBuffer, strPath.c_str(), strPath.size() + 1);
    return static_cast<DWORD>(strPath.size());
}

UINT GetTempFileNameA(LPCSTR pszPath, LPCSTR pszPrefix, UINT uUnique, LPSTR pszTempFile) {
    if (SeamEnter(SeamCall::GetTempFileNameA)) return 0;
    if (!pszPath || !pszTempFile) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string strBase = pszPath;
    if (!strBase.empty() && !IsSeparator(strBase.back())) strBase.push_back('\\');
    if (pszPrefix) strBase.append(pszPrefix, strnlen(pszPrefix, 3));
    const std::string strFolder = PosixLayer::ToNativePath(pszPath);
    if (!IsFolder(strFolder.empty() ? std::string(".") : strFolder)) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    auto Format = [&](unsigned uNumber) {
        char szNumber[16];
        std::snprintf(szNumber, sizeof szNumber, "%X.tmp", uNumber);
        return strBase + szNumber;
    };
    if (uUnique != 0) {
        // A given number only names the file; nothing is created, as on Windows.
        const std::string strName = Format(uUnique & 0xFFFFu);
        if (strName.size() + 1 > MAX_PATH) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        std::memcpy(pszTempFile, strName.c_str(), strName.size() + 1);
        return uUnique & 0xFFFFu;
    }
    struct timespec tsNow;
    ::clock_gettime(CLOCK_REALTIME, &tsNow);
    unsigned uNumber = static_cast<unsigned>(tsNow.tv_nsec ^ ::getpid()) & 0xFFFFu;
    for (unsigned uTry = 0; uTry < 0xFFFFu; ++uTry, uNumber = (uNumber + 1) & 0xFFFFu) {
        if (uNumber == 0) uNumber = 1;
        const std::string strName = Format(uNumber);
        if (strName.size() + 1 > MAX_PATH) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        const std::string strNative = PosixLayer::ToNativePath(strName.c_str());
        const int nFd = ::open(strNative.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (nFd >= 0) {
            ::close(nFd);
            std::memcpy(pszTempFile, strName.c_str(), strName.size() + 1);
            return uNumber;
        }
        if (errno != EEXIST) {
            PosixLayer::SetLastErrorFromErrno(strNative);
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}
