// StagedFile.h: the staging list that Zip copies into the working directory.
#pragma once

#include <string>
#include <vector>

#include "FolderPack.h"

namespace ZipInterface {

struct StagedFile {
    std::string strSourcePath;   // as the host passed it; never empty
    std::string strSubFolder;    // "\docs\2014", or empty for the top level
};

struct StagedFileList {
    std::vector<StagedFile> vecFiles;
};

}  // namespace ZipInterface
