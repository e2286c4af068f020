// FuzzSupport.cpp: the per-process scratch folder and file helpers shared by the fuzz harnesses.
#include "FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string g_strWorkFolder;

void RemoveWorkFolder() {
    if (!g_strWorkFolder.empty()) RemoveTree(g_strWorkFolder);
}

}  // namespace

void FuzzFail(const std::string& strWhat) {
    std::fprintf(stderr, "FUZZ FAILURE: %s\n", strWhat.c_str());
    std::abort();
}

const std::string& FuzzWorkFolder() {
    if (g_strWorkFolder.empty()) {
        const char* pszTmp = std::getenv("TMPDIR");
        std::string strTemplate = std::string(pszTmp && *pszTmp ? pszTmp : "/tmp") + "/folderpack-fuzz-XXXXXX";
        std::vector<char> vecTemplate(strTemplate.begin(), strTemplate.end());
        vecTemplate.push_back('\0');
        if (!::mkdtemp(vecTemplate.data())) FuzzFail("cannot make a folder from " + strTemplate);
        g_strWorkFolder = vecTemplate.data();
        std::atexit(RemoveWorkFolder);
    }
    return g_strWorkFolder;
}

void WriteWholeFile(const std::string& strPath, const uint8_t* pData, size_t uSize) {
    const int fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) FuzzFail("cannot write " + strPath);
    size_t uDone = 0;
    while (uDone < uSize) {
        const ssize_t nWritten = ::write(fd, pData + uDone, uSize - uDone);
        if (nWritten <= 0) FuzzFail("cannot write " + strPath);
        uDone += static_cast<size_t>(nWritten);
    }
    ::close(fd);
}

void RemoveTree(const std::string& strPath) {
    std::error_code ec;
    fs::remove_all(strPath, ec);
    if (!ec && !fs::exists(fs::symlink_status(strPath, ec))) return;
    // Folders the archive marked read-only: open them up (never following links), then retry.
    for (auto it = fs::recursive_directory_iterator(strPath, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(strPath, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
    ec.clear();
    fs::remove_all(strPath, ec);
    if (ec || fs::exists(fs::symlink_status(strPath, ec))) FuzzFail("cannot remove " + strPath);
}
