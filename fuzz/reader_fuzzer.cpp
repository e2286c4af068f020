// reader_fuzzer.cpp: libFuzzer harness that reads every entry of an arbitrary archive to its end.
#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "FolderPack.h"
#include "FuzzSupport.h"
#include "foundation/EntryInfo.h"
#include "reader/UnzipFile.h"

namespace {

std::string g_strArchive;

void ReadAll(const std::string& strPath) {
    std::vector<uint8_t> vecBuffer(65536);
    char szName[260];
    CUnzipFile reader(strPath.c_str());
    reader.GoToFirstEntry();
    do {
        EntryInfo info;
        uint32_t uLocalHeaderOffset = 0;
        reader.ReadEntryHeader(info, uLocalHeaderOffset, szName, 256);
        reader.OpenCurrentEntry();
        int32_t nRead = 0;
        uint64_t uTotal = 0;
        uLong uCrc = crc32(0, nullptr, 0);
        do {
            nRead = reader.ReadCurrentEntry(vecBuffer.data(), static_cast<uint32_t>(vecBuffer.size()));
            if (nRead < 0 || nRead > static_cast<int32_t>(vecBuffer.size()))
                FuzzFail("ReadCurrentEntry returned " + std::to_string(nRead));
            uTotal += static_cast<uint64_t>(nRead);
            uCrc = crc32(uCrc, vecBuffer.data(), static_cast<uInt>(nRead));
        } while (nRead > 0);
        reader.CloseCurrentEntry();
        // Closed without complaint: what arrived is the whole entry the directory describes.
        if (uTotal != info.uUncompressedSize || uCrc != info.uCrc)
            FuzzFail("an entry passed with " + std::to_string(uTotal) + " bytes of the " +
                     std::to_string(info.uUncompressedSize) + " declared, or with another CRC-32");
    } while (reader.GoToNextEntry());
    reader.CloseArchive();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_strArchive = FuzzWorkFolder() + "/in.zip";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize) {
    WriteWholeFile(g_strArchive, pData, uSize);
    // Any other exception escapes and counts as a crash: the reader raises nothing else.
    try {
        ReadAll(g_strArchive);
    } catch (CZipException* pEx) {
        delete pEx;
    }
    return 0;
}
