// EngineCallTest.cpp: calls out of order, levels out of range and spent streams give zlib's statuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/DeflateBits.h"
#include "engine/EngineDrive.h"
#include "engine/Engines.h"

namespace {

template <class T>
class EngineCallTest : public ::testing::Test {};
TYPED_TEST_SUITE(EngineCallTest, AllEngines, SEngineNames);

TYPED_TEST(EngineCallTest, StreamsWithoutStateRefuseEveryCall) {
    typename TypeParam::CDeflater deflater;
    EXPECT_FALSE(deflater.IsReady());
    EXPECT_EQ(0, deflater.Level());
    EXPECT_EQ(ZS_STREAM_ERROR, deflater.Reset());
    EXPECT_EQ(ZS_STREAM_ERROR, deflater.Deflate(false));
    EXPECT_EQ(ZS_STREAM_ERROR, deflater.Deflate(true));
    deflater.End();
    typename TypeParam::CInflater inflater;
    EXPECT_FALSE(inflater.IsReady());
    EXPECT_EQ(ZS_STREAM_ERROR, inflater.Reset());
    EXPECT_EQ(ZS_STREAM_ERROR, inflater.Inflate());
    inflater.End();
}

TYPED_TEST(EngineCallTest, LevelsOutOfRangeAreRefused) {
    for (int nLevel : {0, -2, 10, 100}) {
        SCOPED_TRACE(nLevel);
        typename TypeParam::CDeflater deflater;
        EXPECT_EQ(ZS_STREAM_ERROR, deflater.Init(nLevel, nullptr));
        EXPECT_FALSE(deflater.IsReady());
    }
}

TYPED_TEST(EngineCallTest, DeflateWithoutRoomOrWorkMakesNoProgress) {
    typename TypeParam::CDeflater deflater;
    ASSERT_EQ(ZS_OK, deflater.Init(1, nullptr));
    const char szData[] = "some data";
    uint8_t aOut[64];
    deflater.m_pNextIn = reinterpret_cast<const uint8_t*>(szData);
    deflater.m_uAvailIn = sizeof(szData);
    deflater.m_pNextOut = aOut;
    deflater.m_uAvailOut = 0;
    EXPECT_EQ(ZS_BUF_ERROR, deflater.Deflate(false));
    EXPECT_EQ(ZS_BUF_ERROR, deflater.Deflate(true));
    EXPECT_EQ(sizeof(szData), deflater.m_uAvailIn);
    // Nothing to take and nothing asked for moves nothing. zlib lets the first such call of a
    // stream pass as ZS_OK; after data, a call without any is ZS_BUF_ERROR on every engine.
    deflater.m_uAvailIn = 0;
    deflater.m_uAvailOut = sizeof(aOut);
    const int nFirst = deflater.Deflate(false);
    EXPECT_TRUE(nFirst == ZS_OK || nFirst == ZS_BUF_ERROR) << nFirst;
    EXPECT_EQ(sizeof(aOut), deflater.m_uAvailOut);
    deflater.m_uAvailIn = sizeof(szData);
    EXPECT_EQ(ZS_OK, deflater.Deflate(false));
    EXPECT_EQ(0u, deflater.m_uAvailIn);
    const uint32_t uRoom = deflater.m_uAvailOut;
    EXPECT_EQ(ZS_BUF_ERROR, deflater.Deflate(false));
    EXPECT_EQ(uRoom, deflater.m_uAvailOut);
}

TYPED_TEST(EngineCallTest, AFinishedDeflateStreamStaysFinished) {
    typename TypeParam::CDeflater deflater;
    ASSERT_EQ(ZS_OK, deflater.Init(1, nullptr));
    const SStreamResult packed = DeflateWith(deflater, "abcabcabc", 0, 64);
    ASSERT_EQ(ZS_STREAM_END, packed.nStatus);
    uint8_t aOut[64];
    deflater.m_uAvailIn = 0;
    deflater.m_pNextOut = aOut;
    deflater.m_uAvailOut = sizeof(aOut);
    EXPECT_EQ(ZS_STREAM_END, deflater.Deflate(true));
    EXPECT_EQ(sizeof(aOut), deflater.m_uAvailOut);
    EXPECT_EQ(ZS_STREAM_ERROR, deflater.Deflate(false));
    ASSERT_EQ(ZS_OK, deflater.Reset());
    EXPECT_EQ(ZS_STREAM_END, DeflateWith(deflater, "again", 0, 64).nStatus);
}

// The end asked for with too little room: more calls for the end give the rest.
TYPED_TEST(EngineCallTest, FinishingInSmallBuffersNeedsMoreCalls) {
    std::string strData;
    for (int i = 0; i < 2000; ++i) strData += std::to_string(i * i);
    typename TypeParam::CDeflater deflater;
    ASSERT_EQ(ZS_OK, deflater.Init(1, nullptr));
    deflater.m_pNextIn = reinterpret_cast<const uint8_t*>(strData.data());
    deflater.m_uAvailIn = static_cast<uint32_t>(strData.size());
    uint8_t aOut[100];
    deflater.m_pNextOut = aOut;
    deflater.m_uAvailOut = sizeof(aOut);
    EXPECT_EQ(ZS_OK, deflater.Deflate(true));
    EXPECT_EQ(0u, deflater.m_uAvailOut);
    EXPECT_EQ(ZS_STREAM_ERROR, deflater.Deflate(false));
}

TYPED_TEST(EngineCallTest, InflateWithoutInputOrRoomMakesNoProgress) {
    typename TypeParam::CInflater inflater;
    ASSERT_EQ(ZS_OK, inflater.Init(nullptr));
    uint8_t aOut[64];
    inflater.m_pNextIn = nullptr;
    inflater.m_uAvailIn = 0;
    inflater.m_pNextOut = aOut;
    inflater.m_uAvailOut = sizeof(aOut);
    EXPECT_EQ(ZS_BUF_ERROR, inflater.Inflate());
    EXPECT_EQ(ZS_BUF_ERROR, inflater.Inflate());
}

TYPED_TEST(EngineCallTest, AFinishedInflateStreamStaysFinished) {
    typename TypeParam::CInflater inflater;
    ASSERT_EQ(ZS_OK, inflater.Init(nullptr));
    const std::string strStream = CDeflateBits().Block(true, 0).Stored("done").Bytes() + "more";
    const SStreamResult result = InflateWith(inflater, strStream, 0, 64);
    ASSERT_EQ(ZS_STREAM_END, result.nStatus);
    EXPECT_EQ("done", result.strOut);
    uint8_t aOut[64];
    inflater.m_pNextOut = aOut;
    inflater.m_uAvailOut = sizeof(aOut);
    EXPECT_EQ(ZS_STREAM_END, inflater.Inflate());
    EXPECT_EQ(sizeof(aOut), inflater.m_uAvailOut);
}

// The engine the library was built with is the one the build named, e.g. to the host program.
TEST(EngineChoiceTest, TheLibrarysEngineIsTheOneTheBuildNamed) {
    EXPECT_STREQ(FOLDERPACK_ENGINE_TEXT, Engine::EngineName());
#if FOLDERPACK_DEFLATE_ISAL
    EXPECT_EQ(0, std::strncmp(Engine::EngineName(), "ISA-L", 5));
#else
    EXPECT_EQ(0, std::strncmp(Engine::EngineName(), "zlib ", 5));
#endif
}

}  // namespace
