// ArchiveView.cpp: decoding of writer output (stored, or zlib's raw Inflate), independent of the library.
#include "support/ArchiveView.h"

#include <algorithm>

#include <zlib.h>

uint32_t Le16(const std::string& strBytes, size_t uOffset) {
    if (uOffset + 2 > strBytes.size()) return 0xDEAD;
    return static_cast<uint8_t>(strBytes[uOffset]) | static_cast<uint32_t>(static_cast<uint8_t>(strBytes[uOffset + 1])) << 8;
}

uint32_t Le32(const std::string& strBytes, size_t uOffset) {
    if (uOffset + 4 > strBytes.size()) return 0xDEADBEEF;
    return Le16(strBytes, uOffset) | Le16(strBytes, uOffset + 2) << 16;
}

namespace {

bool Inflate(const std::string& strIn, std::string& strOut) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(strIn.data()));
    stream.avail_in = static_cast<uInt>(strIn.size());
    char aBuffer[65536];
    int nStatus;
    do {
        stream.next_out = reinterpret_cast<Bytef*>(aBuffer);
        stream.avail_out = sizeof(aBuffer);
        nStatus = inflate(&stream, Z_NO_FLUSH);
        strOut.append(aBuffer, sizeof(aBuffer) - stream.avail_out);
    } while (nStatus == Z_OK);
    const bool bAllUsed = stream.avail_in == 0;
    inflateEnd(&stream);
    return nStatus == Z_STREAM_END && bAllUsed;
}

}  // namespace

ArchiveView::ArchiveView(const std::string& s) {
    if (s.size() < 22) {
        vecProblems.push_back("shorter than an end record");
        return;
    }
    const size_t uEnd = s.size() - 22;
    if (Le32(s, uEnd) != 0x06054b50) vecProblems.push_back("no end record in the last 22 bytes");
    const uint32_t uCount = Le16(s, uEnd + 8);
    if (Le16(s, uEnd + 10) != uCount) vecProblems.push_back("entry counts differ");
    const uint32_t uCentralSize = Le32(s, uEnd + 12);
    const uint32_t uCentralOffset = Le32(s, uEnd + 16);
    if (static_cast<size_t>(uCentralOffset) + uCentralSize != uEnd) vecProblems.push_back("central directory does not end at the end record");

    size_t uPos = uCentralOffset;
    size_t uExpectedLocal = 0;
    for (uint32_t i = 0; i < uCount && vecProblems.empty(); ++i) {
        if (Le32(s, uPos) != 0x02014b50) {
            vecProblems.push_back("central header signature");
            break;
        }
        ViewEntry e;
        e.uFlags = Le16(s, uPos + 8);
        e.uMethod = Le16(s, uPos + 10);
        e.uDosDateTime = Le32(s, uPos + 12);
        e.uCrc = Le32(s, uPos + 16);
        e.uCompressedSize = Le32(s, uPos + 20);
        e.uUncompressedSize = Le32(s, uPos + 24);
        const uint32_t uName = Le16(s, uPos + 28), uExtra = Le16(s, uPos + 30), uComment = Le16(s, uPos + 32);
        e.uExternalAttr = Le32(s, uPos + 38);
        e.uLocalOffset = Le32(s, uPos + 42);
        e.strName = s.substr(uPos + 46, uName);
        e.strCentralExtra = s.substr(std::min(s.size(), uPos + 46 + uName), uExtra);
        uPos += 46 + uName + uExtra + uComment;

        const size_t l = e.uLocalOffset;
        if (l != uExpectedLocal) vecProblems.push_back("gap or overlap before " + e.strName);
        if (Le32(s, l) != 0x04034b50) vecProblems.push_back("local header signature of " + e.strName);
        // Local bytes 4..29 must equal central bytes 6..31, but for the local extra length.
        const size_t c = uPos - (46 + uName + uExtra + uComment);
        if (s.compare(l + 4, 22, s, c + 6, 22) != 0 || Le16(s, l + 26) != uName)
            vecProblems.push_back("local header differs from central header for " + e.strName);
        if (s.compare(l + 30, uName, e.strName) != 0) vecProblems.push_back("local name of " + e.strName);
        e.strLocalExtra = s.substr(std::min(s.size(), l + 30 + uName), Le16(s, l + 28));
        const size_t uData = l + 30 + uName + Le16(s, l + 28);
        uExpectedLocal = uData + e.uCompressedSize;
        if (e.uMethod == 0) {
            if (e.uCompressedSize != e.uUncompressedSize) vecProblems.push_back("stored sizes of " + e.strName);
            e.strData = s.substr(uData, e.uCompressedSize);
        } else if (e.uMethod != 8) {
            vecProblems.push_back("method of " + e.strName);
        } else if (!Inflate(s.substr(uData, e.uCompressedSize), e.strData)) {
            vecProblems.push_back("inflate of " + e.strName);
        }
        if (e.strData.size() != e.uUncompressedSize) vecProblems.push_back("uncompressed size of " + e.strName);
        const uint32_t uCrc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(e.strData.data()), static_cast<uInt>(e.strData.size())));
        if (uCrc != e.uCrc) vecProblems.push_back("crc of " + e.strName);
        vecEntries.push_back(e);
    }
    if (vecProblems.empty() && uExpectedLocal != uCentralOffset) vecProblems.push_back("data does not end at the central directory");
}

std::vector<std::string> ArchiveView::Names() const {
    std::vector<std::string> vec;
    for (const ViewEntry& e : vecEntries) vec.push_back(e.strName);
    return vec;
}
