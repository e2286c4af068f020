// pack_threads.cpp: a stand-in for the tool's zip with a thread count, for timing packing by threads.
//     pack_threads THREADS zip FOLDER ARCHIVE
// Build: g++ -O2 -Iinclude bench/pack_threads.cpp -Lbuild -lFolderPack -Wl,-rpath,$PWD/build
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FolderPack.h"

int main(int argc, char** argv) {
    if (argc != 5 || std::strcmp(argv[2], "zip") != 0) {
        std::fprintf(stderr, "usage: pack_threads THREADS zip FOLDER ARCHIVE\n");
        return 2;
    }
    ZipInterface::CFolderPack* pPack = ZipInterface::CFolderPack::CreateInstance();
    if (pPack == nullptr) return 1;
    pPack->SetThreads(static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)));
    bool bDone = false;
    try {
        bDone = pPack->Zip(argv[3], argv[4]);
    } catch (ZipInterface::CZipException* pEx) {
        delete pEx;
    }
    ZipInterface::CFolderPack::ReleaseInstance();
    return bDone ? 0 : 1;
}
