// InstanceState.h: what the instance keeps beside its working directory: the files that Zip copies
// into that directory, and the host's observer.
#pragma once

#include <string>
#include <vector>

#include "FolderPack.h"

namespace ZipInterface {

struct StagedFile {
    std::string strSourcePath;   // as the host passed it; never empty
    std::string strSubFolder;    // "\docs\2014", or empty for the top level
};

struct InstanceState {
    std::vector<StagedFile> vecFiles;
    CFolderPackObserver* pObserver = nullptr;   // the host's, not owned; null for none
};

}  // namespace ZipInterface
