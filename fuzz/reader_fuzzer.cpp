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

uint64_t Get(const uint8_t* p, int nBytes) {
    uint64_t uValue = 0;
    for (int i = nBytes; i-- > 0;) uValue = (uValue << 8) | p[i];
    return uValue;
}

// A deflated entry that passed must be a stream that zlib, told nothing of the sizes, sees end
// after exactly its compressed size with exactly its size: the reader's engine may not forgive
// what the other would not. The entry's bytes are found as the reader finds them: the last end
// record (and the ZIP64 end record before its locator), the prepended bytes it implies, then the
// local header.
void CheckStreamEnds(const uint8_t* pData, size_t uSize, const EntryInfo& info, uint64_t uLocalHeaderOffset) {
    const size_t uSearch = uSize < 65557 ? uSize : 65557;
    size_t uEnd = uSize;
    for (size_t i = uSize - 4 + 1; i-- > uSize - uSearch;) {
        if (Get(pData + i, 4) == 0x06054B50) {
            uEnd = i;
            break;
        }
    }
    if (uEnd + 22 > uSize) FuzzFail("an entry passed without an end record in reach");
    uint64_t uDirEnd = uEnd;
    uint64_t uDirSize = Get(pData + uEnd + 12, 4);
    uint64_t uDirOffset = Get(pData + uEnd + 16, 4);
    if (uEnd >= 20 && Get(pData + uEnd - 20, 4) == 0x07064B50) {
        // A ZIP64 end record elsewhere than before its locator is not followed here.
        if (uEnd < 76 || Get(pData + uEnd - 76, 4) != 0x06064B50) return;
        uDirEnd = uEnd - 76;
        uDirSize = Get(pData + uDirEnd + 40, 8);
        uDirOffset = Get(pData + uDirEnd + 48, 8);
    }
    const uint64_t uBefore = uDirEnd - uDirSize - uDirOffset;
    const uint64_t uLocal = uBefore + uLocalHeaderOffset;
    if (uLocal + 30 > uSize) FuzzFail("an entry passed whose local header lies past the end");
    const uint64_t uStart = uLocal + 30 + Get(pData + uLocal + 26, 2) + Get(pData + uLocal + 28, 2);
    if (uStart + info.uCompressedSize > uSize) FuzzFail("an entry passed whose data lies past the end");
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) FuzzFail("zlib's inflater could not be made");
    std::vector<uint8_t> vecOut(size_t(info.uUncompressedSize) + 1);
    stream.next_in = const_cast<Bytef*>(pData + uStart);
    stream.avail_in = static_cast<uInt>(info.uCompressedSize);
    stream.next_out = vecOut.data();
    stream.avail_out = static_cast<uInt>(vecOut.size());
    const int nStatus = inflate(&stream, Z_FINISH);
    const bool bEnds = nStatus == Z_STREAM_END && stream.avail_in == 0 && stream.total_out == info.uUncompressedSize;
    const std::string strRefusal = nStatus == Z_DATA_ERROR && stream.msg != nullptr ? stream.msg : "";
    inflateEnd(&stream);
    // The engines' one known parting: ISA-L decodes a block whose Huffman code set is incomplete,
    // which zlib refuses before the block's data; the entry's CRC-32 still checks ISA-L's output.
    if (strRefusal == "invalid code lengths set" || strRefusal == "invalid literal/lengths set" ||
        strRefusal == "invalid distances set")
        return;
    if (!bEnds) FuzzFail("a deflated entry passed whose stream does not end where its sizes say");
}

void ReadAll(const std::string& strPath, const uint8_t* pData, size_t uSize) {
    std::vector<uint8_t> vecBuffer(65536);
    char szName[260];
    CUnzipFile reader(strPath.c_str());
    for (bool bMore = reader.GoToFirstEntry(); bMore; bMore = reader.GoToNextEntry()) {
        EntryInfo info;
        uint64_t uLocalHeaderOffset = 0;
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
        if (info.uMethod == 8) CheckStreamEnds(pData, uSize, info, uLocalHeaderOffset);
    }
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
        ReadAll(g_strArchive, pData, uSize);
    } catch (CZipException* pEx) {
        delete pEx;
    }
    return 0;
}
