// EngineCraftedStreamTest.cpp: hand-built streams, sound and damaged, and the status each engine gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/CraftedStreams.h"
#include "engine/DeflateBits.h"
#include "engine/EngineDrive.h"
#include "engine/Engines.h"

namespace {

constexpr size_t READER_IN_BYTES = 65536;
constexpr size_t WRITER_OUT_BYTES = 16384;

template <class T>
class EngineCraftedStreamTest : public ::testing::Test {
protected:
    static int Expected(const SCrafted& c) { return std::is_same<T, SIsalEngine>::value ? c.nIsalStatus : c.nZlibStatus; }
};
TYPED_TEST_SUITE(EngineCraftedStreamTest, AllEngines, SEngineNames);

TYPED_TEST(EngineCraftedStreamTest, EachStreamGivesItsStatusInAnyPieces) {
    typename TypeParam::CInflater inflater;
    ASSERT_EQ(ZS_OK, inflater.Init(nullptr));
    const size_t aPieces[][2] = {{READER_IN_BYTES, WRITER_OUT_BYTES}, {1, 1}, {3, 7}, {1, WRITER_OUT_BYTES}};
    for (const SCrafted& c : CraftedStreams()) {
        const std::string strStream = c.fnBuild();
        for (const auto& pieces : aPieces) {
            SCOPED_TRACE(std::string(c.pszWhat) + ", pieces " + std::to_string(pieces[0]) + "/" + std::to_string(pieces[1]));
            ASSERT_EQ(ZS_OK, inflater.Reset());
            const SStreamResult result = InflateWith(inflater, strStream, pieces[0], pieces[1]);
            EXPECT_EQ(TestFixture::Expected(c), result.nStatus);
            if (result.nStatus == ZS_STREAM_END) {
                EXPECT_TRUE(result.strOut == c.strOut) << result.strOut.size() << " bytes";
            }
        }
    }
}

TYPED_TEST(EngineCraftedStreamTest, AFailedStreamStaysFailed) {
    typename TypeParam::CInflater inflater;
    ASSERT_EQ(ZS_OK, inflater.Init(nullptr));
    const std::string strStream = CDeflateBits().Block(true, 3).Bits(0, 16).Bytes();
    EXPECT_EQ(ZS_DATA_ERROR, InflateWith(inflater, strStream, 0, WRITER_OUT_BYTES).nStatus);
    const std::string strSound = CDeflateBits().Block(true, 1).FixedSymbol('a').FixedSymbol(256).Bytes();
    inflater.m_pNextIn = reinterpret_cast<const uint8_t*>(strSound.data());
    inflater.m_uAvailIn = static_cast<uint32_t>(strSound.size());
    uint8_t aOut[16];
    inflater.m_pNextOut = aOut;
    inflater.m_uAvailOut = sizeof(aOut);
    EXPECT_EQ(ZS_DATA_ERROR, inflater.Inflate());
    EXPECT_EQ(ZS_DATA_ERROR, inflater.Inflate());
}

// Every cut of a sound stream short of its end: with no input left, zlib reports ZS_BUF_ERROR
// (no progress possible), and so must every engine; the bytes before agree with the data.
TYPED_TEST(EngineCraftedStreamTest, EveryCutStreamEndsInBufError) {
    std::string strData;
    for (int i = 0; strData.size() < 40000; ++i) strData += "line " + std::to_string(i * 37 % 1000) + " of the file\n";
    typename TypeParam::CDeflater deflater;
    ASSERT_EQ(ZS_OK, deflater.Init(1, nullptr));
    const SStreamResult packed = DeflateWith(deflater, strData, 0, WRITER_OUT_BYTES);
    ASSERT_EQ(ZS_STREAM_END, packed.nStatus);
    SZlibEngine::CInflater zlib;
    ASSERT_EQ(ZS_OK, zlib.Init(nullptr));
    typename TypeParam::CInflater inflater;
    ASSERT_EQ(ZS_OK, inflater.Init(nullptr));
    const size_t uStep = packed.strOut.size() / 400 + 1;
    for (size_t uCut = 0; uCut < packed.strOut.size(); uCut += (uCut + 8 >= packed.strOut.size() ? 1 : uStep)) {
        SCOPED_TRACE("cut at " + std::to_string(uCut) + " of " + std::to_string(packed.strOut.size()));
        const std::string strCut = packed.strOut.substr(0, uCut);
        ASSERT_EQ(ZS_OK, zlib.Reset());
        ASSERT_EQ(ZS_BUF_ERROR, InflateWith(zlib, strCut, 4096, WRITER_OUT_BYTES).nStatus);
        ASSERT_EQ(ZS_OK, inflater.Reset());
        const SStreamResult result = InflateWith(inflater, strCut, 4096, WRITER_OUT_BYTES);
        EXPECT_EQ(ZS_BUF_ERROR, result.nStatus);
        EXPECT_EQ(0, strData.compare(0, result.strOut.size(), result.strOut));
    }
}

}  // namespace
