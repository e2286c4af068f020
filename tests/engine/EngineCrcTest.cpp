// EngineCrcTest.cpp: every engine's CRC-32 is zlib's crc32, whole or continued piece by piece.
#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <string>

#include "engine/Engines.h"

namespace {

template <class T>
class EngineCrcTest : public ::testing::Test {};
TYPED_TEST_SUITE(EngineCrcTest, AllEngines, SEngineNames);

TYPED_TEST(EngineCrcTest, KnownValues) {
    const struct {
        const char* pszData;
        uint32_t uCrc;
    } kCases[] = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"abc", 0x352441C2u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszData);
        EXPECT_EQ(c.uCrc, TypeParam::Crc32(0, c.pszData, std::char_traits<char>::length(c.pszData)));
    }
}

TYPED_TEST(EngineCrcTest, MatchesZlibOnEveryLengthAndAlignment) {
    std::mt19937 rng(11);
    std::string strData(1u << 20, '\0');
    for (char& c : strData) c = static_cast<char>(rng() & 0xFF);
    const size_t aLengths[] = {1, 2, 3, 7, 8, 15, 16, 31, 63, 64, 65, 255, 256, 1000, 4096, 65535, 65536, 1u << 20};
    for (size_t uLength : aLengths) {
        for (size_t uOffset : {size_t(0), size_t(1), size_t(3)}) {
            if (uOffset + uLength > strData.size()) continue;
            SCOPED_TRACE(std::to_string(uLength) + " bytes at " + std::to_string(uOffset));
            const Bytef* pBytes = reinterpret_cast<const Bytef*>(strData.data()) + uOffset;
            const uint32_t uZlib = static_cast<uint32_t>(crc32(0, pBytes, static_cast<uInt>(uLength)));
            EXPECT_EQ(uZlib, TypeParam::Crc32(0, pBytes, uLength));
        }
    }
}

TYPED_TEST(EngineCrcTest, PiecesContinueTheCrc) {
    std::string strData;
    for (int i = 0; strData.size() < 300000; ++i) strData += std::to_string(i * 7919) + ",";
    const uint32_t uWhole = TypeParam::Crc32(0, strData.data(), strData.size());
    EXPECT_EQ(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(strData.data()), static_cast<uInt>(strData.size()))),
              uWhole);
    for (size_t uPiece : {size_t(1), size_t(13), size_t(16384), size_t(65537)}) {
        SCOPED_TRACE(uPiece);
        uint32_t uCrc = 0;
        for (size_t uAt = 0; uAt < strData.size(); uAt += uPiece)
            uCrc = TypeParam::Crc32(uCrc, strData.data() + uAt, std::min(uPiece, strData.size() - uAt));
        EXPECT_EQ(uWhole, uCrc);
    }
}

TYPED_TEST(EngineCrcTest, NothingLeavesTheCrcAsItWas) {
    EXPECT_EQ(0xCBF43926u, TypeParam::Crc32(0xCBF43926u, nullptr, 0));
    EXPECT_EQ(0x12345678u, TypeParam::Crc32(0x12345678u, "x", 0));
}

}  // namespace
