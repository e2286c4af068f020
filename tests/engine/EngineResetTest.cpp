// EngineResetTest.cpp: a stream after Reset is the stream a fresh state gives, with nothing of the last one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/DeflateBits.h"
#include "engine/EngineDrive.h"
#include "engine/Engines.h"

namespace {

constexpr size_t WRITER_OUT_BYTES = 16384;

std::string Text(size_t uBytes, unsigned uSeed) {
    std::string str;
    unsigned uValue = uSeed;
    while (str.size() < uBytes) {
        uValue = uValue * 1103515245u + 12345u;
        str += "word" + std::to_string((uValue >> 16) % 97) + ((uValue >> 8) % 5 == 0 ? "\n" : " ");
    }
    str.resize(uBytes);
    return str;
}

template <class T>
class EngineResetTest : public ::testing::Test {};
TYPED_TEST_SUITE(EngineResetTest, AllEngines, SEngineNames);

TYPED_TEST(EngineResetTest, ResetDeflaterWritesWhatAFreshOneWrites) {
    const std::string astrStreams[] = {Text(100000, 1), "", Text(1, 2), Text(70000, 3), Text(100000, 1)};
    typename TypeParam::CDeflater reused;
    ASSERT_EQ(ZS_OK, reused.Init(1, nullptr));
    for (const std::string& strData : astrStreams) {
        SCOPED_TRACE(strData.size());
        typename TypeParam::CDeflater fresh;
        ASSERT_EQ(ZS_OK, fresh.Init(1, nullptr));
        const SStreamResult expected = DeflateWith(fresh, strData, 3001, WRITER_OUT_BYTES);
        ASSERT_EQ(ZS_STREAM_END, expected.nStatus);
        const SStreamResult got = DeflateWith(reused, strData, 3001, WRITER_OUT_BYTES);
        ASSERT_EQ(ZS_STREAM_END, got.nStatus);
        EXPECT_TRUE(got.strOut == expected.strOut) << got.strOut.size() << " bytes, a fresh state gave "
                                                  << expected.strOut.size();
        ASSERT_EQ(ZS_OK, reused.Reset());
    }
}

TYPED_TEST(EngineResetTest, ResetMidStreamStartsAfresh) {
    const std::string strData = Text(50000, 4);
    typename TypeParam::CDeflater deflater;
    ASSERT_EQ(ZS_OK, deflater.Init(1, nullptr));
    const SStreamResult expected = DeflateWith(deflater, strData, 0, WRITER_OUT_BYTES);
    ASSERT_EQ(ZS_OK, deflater.Reset());
    // Half a stream, abandoned as the writer abandons an entry whose file failed.
    std::string strOut(WRITER_OUT_BYTES, '\0');
    deflater.m_pNextIn = reinterpret_cast<const uint8_t*>(strData.data());
    deflater.m_uAvailIn = 20000;
    deflater.m_pNextOut = reinterpret_cast<uint8_t*>(&strOut[0]);
    deflater.m_uAvailOut = static_cast<uint32_t>(strOut.size());
    ASSERT_EQ(ZS_OK, deflater.Deflate(false));
    ASSERT_EQ(ZS_OK, deflater.Reset());
    const SStreamResult got = DeflateWith(deflater, strData, 0, WRITER_OUT_BYTES);
    ASSERT_EQ(ZS_STREAM_END, got.nStatus);
    EXPECT_TRUE(got.strOut == expected.strOut);
}

TYPED_TEST(EngineResetTest, ResetInflaterReadsWhatAFreshOneReads) {
    typename TypeParam::CDeflater deflater;
    ASSERT_EQ(ZS_OK, deflater.Init(1, nullptr));
    typename TypeParam::CInflater reused;
    ASSERT_EQ(ZS_OK, reused.Init(nullptr));
    for (unsigned uSeed : {5u, 6u, 7u}) {
        const std::string strData = Text(80000 * uSeed, uSeed);
        ASSERT_EQ(ZS_OK, deflater.Reset());
        const SStreamResult packed = DeflateWith(deflater, strData, 0, WRITER_OUT_BYTES);
        ASSERT_EQ(ZS_STREAM_END, packed.nStatus);
        ASSERT_EQ(ZS_OK, reused.Reset());
        const SStreamResult got = InflateWith(reused, packed.strOut, 65536, WRITER_OUT_BYTES);
        EXPECT_EQ(ZS_STREAM_END, got.nStatus);
        EXPECT_TRUE(got.strOut == strData);
    }
}

// A stream that starts with a match has nothing to copy from: after a reset, the last stream's
// bytes must not serve as its history.
// CRC-32C of four bytes from zero, as ISA-L's level 1 hashes them.
uint32_t HashOfFour(const std::string& strFour) {
    uint32_t uCrc = 0;
    for (unsigned char c : strFour) {
        uCrc ^= c;
        for (int nBit = 0; nBit < 8; ++nBit) uCrc = (uCrc >> 1) ^ (0x82F63B78u & (0u - (uCrc & 1u)));
    }
    return uCrc;
}

// Streams that each begin with four bytes of another slot of ISA-L's level-1 hash and repeat
// them soon after, long enough to be hashed before their end is asked for. ISA-L files the third
// byte of a stream under a slot taken from the stream's address; in the stream whose first four
// bytes have that slot, their repeat is not matched. So two deflaters that lie apart gave other
// bytes for a few of these streams.
TYPED_TEST(EngineResetTest, TwoDeflatersWriteTheSameBytesWhereverTheirMemoryLies) {
    constexpr uint32_t HASH_SLOTS = 8192;
    std::vector<std::string> vecHeads;
    std::vector<bool> vecSlotTaken(HASH_SLOTS);
    for (unsigned i = 0; i < 65536; ++i) {
        const std::string strHead{static_cast<char>(i & 0xFF), static_cast<char>(i >> 8), 'q', 'z'};
        const uint32_t uSlot = HashOfFour(strHead) % HASH_SLOTS;
        if (vecSlotTaken[uSlot]) continue;
        vecSlotTaken[uSlot] = true;
        vecHeads.push_back(strHead);
    }
    typename TypeParam::CDeflater first;
    typename TypeParam::CDeflater second;
    ASSERT_EQ(ZS_OK, first.Init(1, nullptr));
    ASSERT_EQ(ZS_OK, second.Init(1, nullptr));
    const std::string strTail = Text(320, 7);
    unsigned uDiffering = 0;
    std::string strFirstDiffering;
    for (const std::string& strHead : vecHeads) {
        const std::string strData = strHead + " and then some other text, " + strHead + strTail;
        ASSERT_EQ(ZS_OK, first.Reset());
        ASSERT_EQ(ZS_OK, second.Reset());
        const SStreamResult one = DeflateWith(first, strData, 0, WRITER_OUT_BYTES);
        const SStreamResult other = DeflateWith(second, strData, 0, WRITER_OUT_BYTES);
        ASSERT_EQ(ZS_STREAM_END, one.nStatus);
        ASSERT_EQ(ZS_STREAM_END, other.nStatus);
        if (one.strOut != other.strOut && uDiffering++ == 0) strFirstDiffering = strHead;
    }
    EXPECT_EQ(0u, uDiffering) << "of " << vecHeads.size() << " streams; the first begins with bytes "
                              << static_cast<int>(static_cast<unsigned char>(strFirstDiffering[0])) << ", "
                              << static_cast<int>(static_cast<unsigned char>(strFirstDiffering[1]));
}

TYPED_TEST(EngineResetTest, ResetInflaterForgetsTheLastStreamsHistory) {
    typename TypeParam::CInflater inflater;
    ASSERT_EQ(ZS_OK, inflater.Init(nullptr));
    CDeflateBits first;
    first.Block(true, 0).Stored("abcdefgh");
    SStreamResult result = InflateWith(inflater, first.Bytes(), 0, WRITER_OUT_BYTES);
    ASSERT_EQ(ZS_STREAM_END, result.nStatus);
    CDeflateBits second;
    second.Block(true, 1).FixedSymbol(257).FixedDistance(3).FixedSymbol(256);   // 3 bytes from 4 back
    ASSERT_EQ(ZS_OK, inflater.Reset());
    result = InflateWith(inflater, second.Bytes(), 0, WRITER_OUT_BYTES);
    EXPECT_EQ(ZS_DATA_ERROR, result.nStatus);
    EXPECT_EQ("", result.strOut);
}

TYPED_TEST(EngineResetTest, ResetInflaterRecoversFromDamage) {
    typename TypeParam::CInflater inflater;
    ASSERT_EQ(ZS_OK, inflater.Init(nullptr));
    CDeflateBits damaged;
    damaged.Block(true, 3).Bits(0, 8);
    EXPECT_EQ(ZS_DATA_ERROR, InflateWith(inflater, damaged.Bytes(), 0, WRITER_OUT_BYTES).nStatus);
    ASSERT_EQ(ZS_OK, inflater.Reset());
    CDeflateBits sound;
    sound.Block(true, 0).Stored("sound");
    const SStreamResult result = InflateWith(inflater, sound.Bytes(), 0, WRITER_OUT_BYTES);
    EXPECT_EQ(ZS_STREAM_END, result.nStatus);
    EXPECT_EQ("sound", result.strOut);
}

}  // namespace
