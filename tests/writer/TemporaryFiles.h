// TemporaryFiles.h: the library's own temporary files ("~fp", 16 hex digits, ".tmp") in a folder.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

// Names of the temporary files directly in strFolder, sorted; empty when there is none or the
// folder cannot be read.
inline std::vector<std::string> TemporaryFilesIn(const std::string& strFolder) {
    std::vector<std::string> vecNames;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(strFolder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const std::string strName = it->path().filename().string();
        if (strName.size() != 23 || strName.compare(0, 3, "~fp") != 0 || strName.compare(19, 4, ".tmp") != 0) continue;
        if (std::all_of(strName.begin() + 3, strName.begin() + 19,
                        [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
            vecNames.push_back(strName);
    }
    std::sort(vecNames.begin(), vecNames.end());
    return vecNames;
}
