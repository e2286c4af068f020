// folderpack.cpp: the command-line host program, packing a folder into a ZIP archive and back.
#include <FolderPack.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

using ZipInterface::CFolderPack;

namespace {

const char USAGE[] =
    "usage: folderpack zip SOURCE_FOLDER ARCHIVE\n"
    "       folderpack unzip ARCHIVE DEST_FOLDER\n"
    "       folderpack --help\n"
    "       folderpack --version\n";

const char HELP[] =
    "\n"
    "  zip SOURCE_FOLDER ARCHIVE    packs every file below SOURCE_FOLDER into a new ZIP archive\n"
    "                               (Deflate, level 1), replacing ARCHIVE if it exists\n"
    "  unzip ARCHIVE DEST_FOLDER    unpacks ARCHIVE into DEST_FOLDER, creating that folder and\n"
    "                               its parents if needed; a same-named file is replaced only by\n"
    "                               a complete, verified entry, and a read-only one is kept\n"
    "\n"
    "  --version                    prints the library's version and its Deflate engine\n"
    "\n"
    "exit status: 0 on success; 1 when packing or unpacking failed (a one-line message goes\n"
    "to standard error); 2 for bad usage\n";

const char* CauseName(int nCause) {
    switch (nCause) {
        case CZipException::CauseGeneric: return "CauseGeneric";
        case CZipException::CauseStreamEnd: return "CauseStreamEnd";
        case CZipException::CauseNeedDictionary: return "CauseNeedDictionary";
        case CZipException::CauseErrno: return "CauseErrno";
        case CZipException::CauseStreamError: return "CauseStreamError";
        case CZipException::CauseDataError: return "CauseDataError";
        case CZipException::CauseMemoryError: return "CauseMemoryError";
        case CZipException::CauseBufferError: return "CauseBufferError";
        case CZipException::CauseVersionError: return "CauseVersionError";
        case CZipException::CauseBadCall: return "CauseBadCall";
        case CZipException::CauseBadArchive: return "CauseBadArchive";
        case CZipException::CauseBadCrc: return "CauseBadCrc";
        default: return "unknown cause";
    }
}

bool IsFolder(const char* pszPath) {
    std::error_code ec;
    return std::filesystem::is_directory(pszPath, ec);
}

int RunZip(CFolderPack& pack, const char* pszSource, const char* pszArchive) {
    // Zip refuses such a source with a bare false; the message here says why.
    if (!IsFolder(pszSource)) {
        std::fprintf(stderr, "folderpack: zip failed: %s is not a folder\n", pszSource);
        return 1;
    }
    try {
        if (pack.Zip(pszSource, pszArchive)) return 0;
        std::fprintf(stderr, "folderpack: zip failed: %s is not a folder\n", pszSource);
    } catch (CZipException* pEx) {
        // The archive path is empty when the writer never had its file open; name ours then.
        const std::string strPath = pEx->m_strFilePath.empty() ? pszArchive : pEx->m_strFilePath;
        std::fprintf(stderr, "folderpack: zip failed: %s (%d) on %s\n", CauseName(pEx->m_nCause),
                     pEx->m_nCause, strPath.c_str());
        delete pEx;
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "folderpack: zip failed: %s on %s\n", ex.what(), pszArchive);
    } catch (...) {
        std::fprintf(stderr, "folderpack: zip failed: unexpected error on %s\n", pszArchive);
    }
    return 1;
}

int RunUnzip(CFolderPack& pack, const char* pszArchive, const char* pszDest) {
    // The library makes only the last level of the destination; the levels above it are ours.
    std::error_code ec;
    std::filesystem::create_directories(pszDest, ec);
    if (!IsFolder(pszDest)) {
        std::fprintf(stderr, "folderpack: unzip failed: %s is not a folder and cannot be made one\n",
                     pszDest);
        return 1;
    }
    try {
        if (pack.UnZip(pszArchive, pszDest)) return 0;
        std::fprintf(stderr, "folderpack: unzip failed: %s could not be read to its end into %s\n",
                     pszArchive, pszDest);
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "folderpack: unzip failed: %s on %s\n", ex.what(), pszArchive);
    } catch (...) {
        std::fprintf(stderr, "folderpack: unzip failed: unexpected error on %s\n", pszArchive);
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(USAGE, stdout);
        std::fputs(HELP, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("folderpack %s (Deflate: %s)\n", FOLDERPACK_VERSION_TEXT, FOLDERPACK_ENGINE_TEXT);
        return 0;
    }
    const bool bZip = argc == 4 && std::strcmp(argv[1], "zip") == 0;
    const bool bUnzip = argc == 4 && std::strcmp(argv[1], "unzip") == 0;
    // Empty paths would make the library pick a folder of its own (a fresh working directory,
    // removed again on release), so they count as bad usage.
    if ((!bZip && !bUnzip) || argv[2][0] == '\0' || argv[3][0] == '\0') {
        std::fputs(USAGE, stderr);
        return 2;
    }

    CFolderPack* pPack = CFolderPack::CreateInstance();
    if (pPack == nullptr) {
        std::fputs("folderpack: the packing object could not be made\n", stderr);
        return 1;
    }
    const int nStatus = bZip ? RunZip(*pPack, argv[2], argv[3]) : RunUnzip(*pPack, argv[2], argv[3]);
    CFolderPack::ReleaseInstance();
    return nStatus;
}
