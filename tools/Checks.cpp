// Checks.cpp: the C runtime's words for what is wrong with a path, on both systems alike.
#include "Checks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Messages.h"

namespace fs = std::filesystem;

namespace {

bool IsFolder(const std::string& strPath) {
    std::error_code ec;
    return fs::is_directory(strPath, ec);
}

}  // namespace

bool CheckArchiveToRead(const std::string& strArchive) {
    std::error_code ec;
    const fs::file_type type = fs::status(strArchive, ec).type();
    if (type == fs::file_type::directory) {
        PrintError("cannot open " + strArchive + ": " + std::strerror(EISDIR));
        return false;
    }
    // Opening a FIFO would wait for a writer; no archive can be read from one anyway.
    if (type != fs::file_type::regular && type != fs::file_type::not_found && type != fs::file_type::none) {
        PrintError(strArchive + " is not a regular file");
        return false;
    }
    std::FILE* pFile = std::fopen(strArchive.c_str(), "rb");
    if (pFile == nullptr) {
        const int nError = errno;
        PrintError("cannot open " + strArchive + ": " + std::strerror(nError));
        return false;
    }
    std::fclose(pFile);
    return true;
}

bool MakeDestFolder(const std::string& strDest) {
    std::error_code ec;
    if (fs::exists(strDest, ec) && !IsFolder(strDest)) {
        PrintError(strDest + " is not a folder");
        return false;
    }
    fs::create_directories(strDest, ec);
    // Some versions report an error for a trailing separator even when the folder was made.
    if (IsFolder(strDest)) return true;
    PrintError("cannot create folder " + strDest + (ec ? ": " + ec.message() : std::string()));
    return false;
}
