// EngineRoundTripTest.cpp: what each engine deflates comes back whole from each, fed in any pieces.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "engine/EngineDrive.h"
#include "engine/Engines.h"

namespace {

// The writer's output buffer and the reader's input buffer.
constexpr size_t WRITER_OUT_BYTES = 16384;
// Round trips use it as the input piece size, so the 100000-byte and larger inputs reach the
// inflater in several refills whenever their packed form exceeds 65536 bytes.
constexpr size_t READER_IN_BYTES = 65536;

// The fixed seed gives the same bytes on each run, so a failure can be repeated.
std::string Incompressible(size_t uBytes) {
    std::mt19937 rng(7);
    std::string str(uBytes, '\0');
    for (char& c : str) c = static_cast<char>(rng() & 0xFF);
    return str;
}

// Whole lines are appended until the size is reached, then the surplus is cut off, so the data may
// end inside a line: 10 MiB holds 187245 lines of 56 bytes and the first 40 bytes of another.
std::string Compressible(size_t uBytes) {
    const std::string strLine = "entry 0042: the quick brown fox jumps over the lazy dog\n";
    std::string str;
    str.reserve(uBytes);
    while (str.size() < uBytes) str += strLine;
    str.resize(uBytes);
    return str;
}

// Text with some variety: words from a small pool, so that matches and literals mix.
std::string Mixed(size_t uBytes) {
    const char* apszWords[] = {"zip", "entry", "crc", "size ", "name", "\n", "  ", "(42)", "data;", "end"};
    std::mt19937 rng(3);
    std::string str;
    while (str.size() < uBytes) str += apszWords[rng() % 10];
    // The last word may overshoot, so the cut makes the length exact.
    str.resize(uBytes);
    return str;
}

struct SInput {
    const char* pszWhat;
    std::string strData;
    // Selects the stricter size check, which only data made of one repeated line is expected to
    // meet.
    bool bRepetitive;
};

// Built on the first call and kept for the whole run, so the typed tests share one copy of the
// large inputs instead of building them per engine.
const std::vector<SInput>& Inputs() {
    static const std::vector<SInput> vecInputs = {
        {"empty", "", false},
        {"one byte", "x", false},
        {"65536 mixed bytes", Mixed(65536), false},
        {"1 MiB incompressible", Incompressible(1u << 20), false},
        {"10 MiB highly compressible", Compressible(10u << 20), true},
    };
    return vecInputs;
}

// Pieces of the input and sizes of the output buffers: the writer's and reader's own, and odd ones.
struct SPieces {
    // None of these may be 0 here: the drivers read a zero input piece as all at once, and a zero
    // output buffer leaves no room for progress.
    size_t uDeflateIn;
    size_t uDeflateOut;
    size_t uInflateIn;
    size_t uInflateOut;
};

// The odd sizes don't divide the inputs, so cuts fall at shifting places: 65536 bytes in pieces of
// 4093 make 16 full pieces and one of 48. The last row feeds that input whole, but drains it
// through 1021-byte buffers and inflates it 7 bytes at a time.
constexpr SPieces PIECES[] = {
    {65536, WRITER_OUT_BYTES, READER_IN_BYTES, WRITER_OUT_BYTES},
    {4093, WRITER_OUT_BYTES, 977, WRITER_OUT_BYTES},
    {100003, 1021, 7, 65536},
};

template <class T>
class EngineRoundTripTest : public ::testing::Test {};
TYPED_TEST_SUITE(EngineRoundTripTest, AllEngines, SEngineNames);

// Only the deflater follows the type parameter; the inflaters are fixed, so each engine's output
// is also read by the other one where both are built.
TYPED_TEST(EngineRoundTripTest, EveryInputComesBackFromEveryEngine) {
    typename TypeParam::CDeflater deflater;
    ASSERT_EQ(ZS_OK, deflater.Init(1, nullptr));
    SZlibEngine::CInflater zlib;
    ASSERT_EQ(ZS_OK, zlib.Init(nullptr));
#if FOLDERPACK_TEST_ISAL
    SIsalEngine::CInflater isal;
    ASSERT_EQ(ZS_OK, isal.Init(nullptr));
#endif
    for (const SInput& input : Inputs()) {
        for (const SPieces& pieces : PIECES) {
            SCOPED_TRACE(std::string(input.pszWhat) + ", pieces " + std::to_string(pieces.uDeflateIn) + "/" +
                         std::to_string(pieces.uDeflateOut) + "/" + std::to_string(pieces.uInflateIn) + "/" +
                         std::to_string(pieces.uInflateOut));
            // One deflater serves all 15 streams, and DeflateWith expects a state ready for a new
            // stream, so the reset must come before each.
            ASSERT_EQ(ZS_OK, deflater.Reset());
            const SStreamResult packed = DeflateWith(deflater, input.strData, pieces.uDeflateIn, pieces.uDeflateOut);
            ASSERT_EQ(ZS_STREAM_END, packed.nStatus);
            // Raw Deflate at level 1 never grows data by more than its stored blocks' headers, and
            // shrinks repeated text to a small part.
            EXPECT_LE(packed.strOut.size(), input.strData.size() + input.strData.size() / 1000 + 64);
            if (input.bRepetitive) {
                // For the 10 MiB input the limit is 524288 bytes.
                EXPECT_LT(packed.strOut.size(), input.strData.size() / 20);
            }

            ASSERT_EQ(ZS_OK, zlib.Reset());
            SStreamResult unpacked = InflateWith(zlib, packed.strOut, pieces.uInflateIn, pieces.uInflateOut);
            EXPECT_EQ(ZS_STREAM_END, unpacked.nStatus) << "zlib";
            // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of data; the
            // size is reported instead.
            EXPECT_TRUE(unpacked.strOut == input.strData) << "zlib gave " << unpacked.strOut.size() << " bytes";
#if FOLDERPACK_TEST_ISAL
            ASSERT_EQ(ZS_OK, isal.Reset());
            unpacked = InflateWith(isal, packed.strOut, pieces.uInflateIn, pieces.uInflateOut);
            EXPECT_EQ(ZS_STREAM_END, unpacked.nStatus) << "ISA-L";
            EXPECT_TRUE(unpacked.strOut == input.strData) << "ISA-L gave " << unpacked.strOut.size() << " bytes";
#endif
        }
    }
}

// One-byte buffers make the engines stop and resume inside symbols, matches and block headers. The
// input is short because each byte costs at least one call.
TYPED_TEST(EngineRoundTripTest, TinyBuffersBothWaysStillRoundTrip) {
    const std::string strData = Mixed(3000);
    typename TypeParam::CDeflater deflater;
    ASSERT_EQ(ZS_OK, deflater.Init(1, nullptr));
    const SStreamResult packed = DeflateWith(deflater, strData, 1, 1);
    ASSERT_EQ(ZS_STREAM_END, packed.nStatus);
    typename TypeParam::CInflater inflater;
    ASSERT_EQ(ZS_OK, inflater.Init(nullptr));
    const SStreamResult unpacked = InflateWith(inflater, packed.strOut, 1, 1);
    EXPECT_EQ(ZS_STREAM_END, unpacked.nStatus);
    EXPECT_TRUE(unpacked.strOut == strData);
}

TYPED_TEST(EngineRoundTripTest, EveryLevelTheWriterAcceptsRoundTrips) {
    const std::string strData = Mixed(100000);
    typename TypeParam::CInflater inflater;
    ASSERT_EQ(ZS_OK, inflater.Init(nullptr));
    for (int nLevel : {-1, 1, 2, 3, 5, 6, 8, 9}) {
        SCOPED_TRACE(nLevel);
        // The level is given only to Init, so each level needs a new deflater, while one inflater
        // can read them all after a reset.
        typename TypeParam::CDeflater deflater;
        ASSERT_EQ(ZS_OK, deflater.Init(nLevel, nullptr));
        // Level() must return the value as passed, so -1 stays -1 and isn't turned into the level
        // it selects.
        EXPECT_EQ(nLevel, deflater.Level());
        const SStreamResult packed = DeflateWith(deflater, strData, 4096, WRITER_OUT_BYTES);
        ASSERT_EQ(ZS_STREAM_END, packed.nStatus);
        // Under 50000 bytes proves real compression, since stored blocks would take more than the
        // 100000 bytes of input.
        EXPECT_LT(packed.strOut.size(), strData.size() / 2);
        ASSERT_EQ(ZS_OK, inflater.Reset());
        const SStreamResult unpacked = InflateWith(inflater, packed.strOut, READER_IN_BYTES, WRITER_OUT_BYTES);
        EXPECT_EQ(ZS_STREAM_END, unpacked.nStatus);
        EXPECT_TRUE(unpacked.strOut == strData);
    }
}

}  // namespace
