// InstanceState.h: what the instance keeps beside its working directory: the files that Zip copies
// into that directory, the host's observer and its settings.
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
    int nLevel = 1;                             // SetLevel's, 0..9
    ReplacePolicy replacePolicy = ReplacePolicy::Always;
    unsigned uThreads = 1;                      // SetThreads': 1 starts none; 0 is resolved per call
};

}  // namespace ZipInterface
