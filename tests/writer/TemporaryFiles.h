// TemporaryFiles.h: the library's own temporary files (named as PendingName makes them) in a folder.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/PendingName.h"

// Names of the temporary files directly in strFolder, sorted; empty when there is none or the
// folder cannot be read.
inline std::vector<std::string> TemporaryFilesIn(const std::string& strFolder) {
    std::vector<std::string> vecNames;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(strFolder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const std::string strName = it->path().filename().string();
        PendingName::COwner owner;
        if (PendingName::Parse(strName.c_str(), &owner)) vecNames.push_back(strName);
    }
    std::sort(vecNames.begin(), vecNames.end());
    return vecNames;
}
