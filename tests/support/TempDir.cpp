// TempDir.cpp: per-test folders and small file helpers.
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include "support/PosixCompat.h"

namespace fs = std::filesystem;

namespace {

// Read-only folders or files left by a test must not stop the cleanup when not running as root.
void MakeWritable(const fs::path& root) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
    }
}

}  // namespace

TempDir::TempDir() {
    const char* pszBase = std::getenv("TMPDIR");
#if defined(_WIN32)
    // No mkdtemp: a random name in the user's temporary folder, taken when the folder is new.
    const std::string strBase = pszBase && *pszBase ? pszBase : fs::temp_directory_path().string();
    std::random_device random;
    for (int nTry = 0; nTry < 100 && m_strPath.empty(); ++nTry) {
        const std::string strPath = (fs::path(strBase) / ("fp-test-" + std::to_string(random()))).string();
        std::error_code ec;
        if (fs::create_directory(strPath, ec)) m_strPath = strPath;
    }
    if (m_strPath.empty()) throw std::runtime_error("no temporary folder");
#else
    std::string strTemplate = std::string(pszBase && *pszBase ? pszBase : "/tmp") + "/fp-test-XXXXXX";
    if (!::mkdtemp(&strTemplate[0])) throw std::runtime_error("mkdtemp failed");
    m_strPath = strTemplate;
#endif
}

TempDir::~TempDir() {
    std::error_code ec;
    MakeWritable(m_strPath);
    fs::remove_all(m_strPath, ec);
}

std::string NormalPath(const std::string& strPath) { return fs::path(strPath).lexically_normal().string(); }

std::string TempDir::operator/(const std::string& strRelative) const { return m_strPath + "/" + strRelative; }

void WriteTextFile(const std::string& strPath, const std::string& strData) {
    std::error_code ec;
    fs::create_directories(fs::path(strPath).parent_path(), ec);
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out.write(strData.data(), static_cast<std::streamsize>(strData.size()));
}

std::string ReadTextFile(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::string RandomBytes(size_t uSize, uint32_t uSeed) {
    std::mt19937 gen(uSeed);
    std::string str(uSize, '\0');
    for (char& c : str) c = static_cast<char>(gen() & 0xFF);
    return str;
}

std::string MixedBytes(size_t uSize, uint32_t uSeed) {
    std::string strData(uSize, '\0');
    uint32_t uState = uSeed * 2654435761u + 1;
    for (size_t i = 0; i < uSize; ++i) {
        uState = uState * 1103515245u + 12345u;
        // Runs of text-like bytes mixed with noise, so Deflate has work of both kinds.
        strData[i] = (uState >> 28) < 10 ? static_cast<char>('a' + (i % 26)) : static_cast<char>(uState >> 16);
    }
    return strData;
}
