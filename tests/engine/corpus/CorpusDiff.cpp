// CorpusDiff.cpp: inflates every deflated entry of the archives in the given folders with both engines.
//
//   engine_corpus_diff FOLDER...
//
// Each file is read as a ZIP archive (its central directory names the entries; method 8 entries
// are inflated from their local headers' data) and, whole, as a raw Deflate stream. Exit status 0
// when both engines agree on every one (EngineCompare.h says how), 1 with a line per difference.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/EngineCompare.h"

namespace {

// The reader's pieces, and odd ones.
constexpr size_t PIECES[][2] = {{65536, 16384}, {1, 1}, {7, 4099}};
// Seed archives are small; a lying size must not make this program read past its file.
constexpr uint32_t END_RECORD_BYTES = 22;
constexpr uint32_t CENTRAL_HEADER_BYTES = 46;
constexpr uint32_t LOCAL_HEADER_BYTES = 30;

uint32_t Get16(const std::string& str, size_t uAt) {
    return static_cast<uint8_t>(str[uAt]) | static_cast<uint32_t>(static_cast<uint8_t>(str[uAt + 1])) << 8;
}
uint32_t Get32(const std::string& str, size_t uAt) { return Get16(str, uAt) | Get16(str, uAt + 2) << 16; }

// The compressed bytes of every deflated entry the archive's directory names, as far as the
// file holds them.
std::vector<std::string> DeflatedEntries(const std::string& strFile) {
    std::vector<std::string> vec;
    if (strFile.size() < END_RECORD_BYTES) return vec;
    size_t uEnd = strFile.size() - END_RECORD_BYTES + 1;
    while (uEnd-- > 0 && Get32(strFile, uEnd) != 0x06054B50u) {}
    if (uEnd == static_cast<size_t>(-1)) return vec;
    const uint32_t uCount = Get16(strFile, uEnd + 10);
    size_t uAt = Get32(strFile, uEnd + 16);
    for (uint32_t i = 0; i < uCount; ++i) {
        if (uAt + CENTRAL_HEADER_BYTES > strFile.size() || Get32(strFile, uAt) != 0x02014B50u) break;
        const uint32_t uMethod = Get16(strFile, uAt + 10);
        const uint32_t uCompressed = Get32(strFile, uAt + 20);
        const size_t uLocal = Get32(strFile, uAt + 42);
        uAt += CENTRAL_HEADER_BYTES + Get16(strFile, uAt + 28) + Get16(strFile, uAt + 30) + Get16(strFile, uAt + 32);
        if (uMethod != 8 || uLocal + LOCAL_HEADER_BYTES > strFile.size() || Get32(strFile, uLocal) != 0x04034B50u)
            continue;
        const size_t uData = uLocal + LOCAL_HEADER_BYTES + Get16(strFile, uLocal + 26) + Get16(strFile, uLocal + 28);
        if (uData > strFile.size()) continue;
        vec.push_back(strFile.substr(uData, uCompressed));
    }
    return vec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: engine_corpus_diff FOLDER...\n", stderr);
        return 2;
    }
    EngineZlib::CInflater zlib;
    EngineIsal::CInflater isal;
    if (zlib.Init(nullptr) != ZS_OK || isal.Init(nullptr) != ZS_OK) {
        std::fputs("engine_corpus_diff: an inflater could not be made\n", stderr);
        return 1;
    }
    unsigned uFiles = 0, uEntries = 0, uDifferences = 0;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        for (const auto& item : std::filesystem::recursive_directory_iterator(argv[i], ec)) {
            if (!item.is_regular_file()) continue;
            std::ifstream in(item.path(), std::ios::binary);
            const std::string strFile((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ++uFiles;
            std::vector<std::pair<std::string, std::string>> vecStreams = {{"the whole file", strFile}};
            unsigned uEntry = 0;
            for (const std::string& strEntry : DeflatedEntries(strFile))
                vecStreams.emplace_back("entry " + std::to_string(uEntry++), strEntry);
            uEntries += uEntry;
            for (const auto& stream : vecStreams) {
                for (const auto& pieces : PIECES) {
                    const std::string strDiff = CompareInflations(zlib, isal, stream.second, pieces[0], pieces[1]);
                    if (strDiff.empty()) continue;
                    ++uDifferences;
                    std::printf("%s, %s, pieces %zu/%zu: %s\n", item.path().c_str(), stream.first.c_str(), pieces[0],
                                pieces[1], strDiff.c_str());
                }
            }
        }
        if (ec) {
            std::fprintf(stderr, "engine_corpus_diff: %s: %s\n", argv[i], ec.message().c_str());
            return 1;
        }
    }
    std::printf("%u files, %u deflated entries: %u differences between zlib and ISA-L\n", uFiles, uEntries, uDifferences);
    // An empty corpus proves nothing.
    return uDifferences == 0 && uEntries > 0 ? 0 : 1;
}
