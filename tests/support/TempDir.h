// TempDir.h: a fresh folder per test, removed with everything in it when the test ends.
#pragma once

#include <cstdint>
#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder's path, without a trailing separator.
    const std::string& Path() const { return m_strPath; }
    // Path() + "/" + strRelative.
    std::string operator/(const std::string& strRelative) const;

private:
    std::string m_strPath;
};

// strPath with '.' and '..' resolved and the platform's own separator: paths built by the tests with
// '/' compare equal to those the library builds with '\' on Windows.
std::string NormalPath(const std::string& strPath);
// Writes strData to strPath, creating missing parent folders.
void WriteTextFile(const std::string& strPath, const std::string& strData);
// The whole content of a file; empty when it cannot be read.
std::string ReadTextFile(const std::string& strPath);
// strSize bytes that compress somewhat, different for each seed.
std::string MixedBytes(size_t uSize, uint32_t uSeed);
// Bytes that Deflate cannot shrink: their entries fall back to stored.
std::string RandomBytes(size_t uSize, uint32_t uSeed);
