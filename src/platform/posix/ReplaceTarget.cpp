// ReplaceTarget.cpp: the file a replacing write reaches: a link's chain followed to its end, and
// what may not be replaced by a regular file.
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/PosixLayer.h"
#include "platform/posix/Win32Api.h"

namespace {

// The kernel's own limit on the links of one path (MAXSYMLINKS), past which it gives ELOOP.
constexpr int MAX_LINKS_FOLLOWED = 40;

// The text of the link at strNative; false with errno set.
bool ReadLinkText(const std::string& strNative, off_t nSize, std::string* pstrText) {
    // A link's size is its text's length, except on file systems that report 0 (procfs).
    std::string strText(nSize > 0 ? static_cast<size_t>(nSize) + 1 : 256, '\0');
    for (;;) {
        const ssize_t nLength = ::readlink(strNative.c_str(), &strText[0], strText.size());
        if (nLength < 0) return false;
        if (static_cast<size_t>(nLength) < strText.size()) {
            strText.resize(static_cast<size_t>(nLength));
            *pstrText = strText;
            return true;
        }
        strText.resize(strText.size() * 2);
    }
}

// A relative target names a file beside its link. The folder part is kept as written, ".." and
// links in it included, so that the kernel resolves it as it resolves the link itself.
std::string TargetOf(const std::string& strLink, const std::string& strText) {
    if (!strText.empty() && strText[0] == '/') return strText;
    const std::string strFolder = PosixLayer::ParentOf(strLink);
    return strFolder.back() == '/' ? strFolder + strText : strFolder + "/" + strText;
}

}  // namespace

DWORD GetReplaceTargetPathA(LPCSTR pszPath, LPSTR pszTarget, DWORD cchTarget) {
    std::string strPath = PosixLayer::ToNativePath(pszPath);
    if (strPath.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    for (int nLinks = 0;; ++nLinks) {
        struct stat st;
        if (::lstat(strPath.c_str(), &st) != 0) {
            // Missing: a new file takes this name, or fails to where a folder level is missing.
            if (errno == ENOENT) break;
            PosixLayer::SetLastErrorFromErrno(strPath);
            return 0;
        }
        if (S_ISREG(st.st_mode)) break;
        if (S_ISDIR(st.st_mode)) {
            PosixLayer::SetLastErrorAs(ERROR_ACCESS_DENIED, EISDIR);
            return 0;
        }
        if (!S_ISLNK(st.st_mode)) {
            // A rename would put the new file in the place of the device, pipe or socket itself.
            SetLastError(ERROR_BAD_FILE_TYPE);
            return 0;
        }
        if (nLinks == MAX_LINKS_FOLLOWED) {
            PosixLayer::SetLastErrorAs(ERROR_CANT_RESOLVE_FILENAME, ELOOP);
            return 0;
        }
        std::string strText;
        if (!ReadLinkText(strPath, st.st_size, &strText)) {
            PosixLayer::SetLastErrorFromErrno(strPath);
            return 0;
        }
        if (strText.empty()) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return 0;
        }
        strPath = TargetOf(strPath, strText);
    }
    if (!pszTarget || strPath.size() + 1 > cchTarget) return static_cast<DWORD>(strPath.size() + 1);
    std::memcpy(pszTarget, strPath.c_str(), strPath.size() + 1);
    return static_cast<DWORD>(strPath.size());
}
