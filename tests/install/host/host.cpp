// host.cpp: a host built against an installed FolderPack; packs a folder, unpacks it, compares.
#include <FolderPack.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct SampleFile {
    const char* pszPath;
    std::string strData;
};

std::string EveryByte() {
    std::string strData;
    for (int nRound = 0; nRound < 300; ++nRound)
        for (int nByte = 0; nByte < 256; ++nByte) strData += static_cast<char>(nByte);
    return strData;
}

bool WriteFile(const fs::path& path, const std::string& strData) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << strData;
    return static_cast<bool>(out);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Fail(const char* pszWhat) {
    std::fprintf(stderr, "host: %s\n", pszWhat);
    return 1;
}

// Packs a small tree, unpacks it elsewhere and compares; then makes Zip fail, since catching the
// library's exception needs its type information exported across the library boundary.
int Run(ZipInterface::CFolderPack* pPack, const fs::path& work) {
    const std::vector<SampleFile> vecFiles = {
        {"a.txt", "hello from the host\n"},
        {"sub/every-byte.bin", EveryByte()},
        {"sub/deeper/empty.txt", ""},
    };
    const fs::path source = work / "source", archive = work / "host.zip", dest = work / "unpacked";
    for (const SampleFile& file : vecFiles)
        if (!WriteFile(source / file.pszPath, file.strData))
            return Fail("cannot write the sample tree");

    try {
        if (!pPack->Zip(source.string().c_str(), archive.string().c_str()))
            return Fail("Zip returned false");
    } catch (CZipException* pEx) {
        std::fprintf(stderr, "host: Zip raised cause %d\n", pEx->m_nCause);
        delete pEx;
        return 1;
    }
    if (!pPack->UnZip(archive.string().c_str(), dest.string().c_str())) return Fail("UnZip returned false");
    for (const SampleFile& file : vecFiles) {
        const fs::path unpacked = dest / file.pszPath;
        if (!fs::is_regular_file(unpacked) || ReadFile(unpacked) != file.strData) {
            std::fprintf(stderr, "host: %s did not come back as it was packed\n", file.pszPath);
            return 1;
        }
    }

    int nCause = 0;
    try {
        pPack->Zip(source.string().c_str(), (work / "no-such-folder" / "x.zip").string().c_str());
    } catch (CZipException* pEx) {
        nCause = pEx->m_nCause;
        delete pEx;
    }
    if (nCause != CZipException::CauseErrno)
        return Fail("an archive that cannot be created did not raise CauseErrno");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: host EMPTY_WORK_FOLDER\n");
        return 2;
    }
    ZipInterface::CFolderPack* pPack = ZipInterface::CFolderPack::CreateInstance();
    if (pPack == nullptr) return Fail("CreateInstance gave no instance");
    const int nResult = Run(pPack, argv[1]);
    ZipInterface::CFolderPack::ReleaseInstance();
    if (nResult == 0) std::printf("host: packed and unpacked\n");
    return nResult;
}
