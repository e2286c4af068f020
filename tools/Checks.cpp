// Checks.cpp: the C runtime's words for what is wrong with a path, on both systems alike.
#include "Checks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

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

bool MakeDestParents(const std::string& strDest, std::vector<std::string>& vecMade) {
    vecMade.clear();
    std::error_code ec;
    if (fs::exists(strDest, ec) && !IsFolder(strDest)) {
        PrintError(strDest + " is not a folder");
        return false;
    }
    fs::path dest(strDest);
    // "new/dir/" names the folder "new/dir".
    if (!dest.has_filename()) dest = dest.parent_path();
    // The levels above the destination that are missing, from the top down.
    std::vector<fs::path> vecMissing;
    for (fs::path parent = dest.parent_path(); !parent.empty() && !fs::exists(parent, ec) && !ec;
         parent = parent.parent_path()) {
        vecMissing.insert(vecMissing.begin(), parent);
        if (parent == parent.parent_path()) break;
    }
    for (const fs::path& level : vecMissing) {
        if (!fs::create_directory(level, ec) && !IsFolder(level.string())) {
            PrintError("cannot create folder " + level.string() + (ec ? ": " + ec.message() : std::string()));
            RemoveMadeParents(vecMade);
            return false;
        }
        vecMade.push_back(level.string());
    }
    return true;
}

void RemoveMadeParents(const std::vector<std::string>& vecMade) {
    // The deepest first; fs::remove takes a folder only while it is empty.
    for (auto it = vecMade.rbegin(); it != vecMade.rend(); ++it) {
        std::error_code ec;
        fs::remove(*it, ec);
    }
}
