// EngineDifferentialTest.cpp: both engines inflate the same streams, sound, crafted and damaged, alike.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/CraftedStreams.h"
#include "engine/Engines.h"

#if FOLDERPACK_TEST_ISAL

#include "engine/EngineCompare.h"

namespace {

constexpr size_t READER_IN_BYTES = 65536;
constexpr size_t WRITER_OUT_BYTES = 16384;

// The reader's pieces, and odd ones that cut symbols and matches anywhere.
constexpr size_t PIECES[][2] = {{READER_IN_BYTES, WRITER_OUT_BYTES}, {1, 1}, {5, 3}, {333, 4099}};

class EngineDifferentialTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ZS_OK, m_zlib.Init(nullptr));
        ASSERT_EQ(ZS_OK, m_isal.Init(nullptr));
    }
    std::string Compare(const std::string& strStream, size_t uIn, size_t uOut) {
        return CompareInflations(m_zlib, m_isal, strStream, uIn, uOut);
    }

    EngineZlib::CInflater m_zlib;
    EngineIsal::CInflater m_isal;
};

std::string Text(size_t uBytes, unsigned uSeed) {
    std::mt19937 rng(uSeed);
    const char* apszWords[] = {"archive", "entry", "0x1F", "\n", " ", "name", "{", "}", "return 0;", "crc"};
    std::string str;
    while (str.size() < uBytes) str += apszWords[rng() % 10];
    str.resize(uBytes);
    return str;
}

// Sound streams of every kind the engines write: each engine's level 1 and zlib's best, of data
// that gives one block, several, or stored blocks. bLarge adds the streams of many blocks.
std::vector<std::string> SoundStreams(bool bLarge) {
    std::vector<std::string> vec;
    std::mt19937 rng(5);
    std::string strNoise(40000, '\0');
    for (char& c : strNoise) c = static_cast<char>(rng() & 0xFF);
    std::vector<std::string> vecData = {"", "a", Text(5000, 1), Text(3000, 3) + strNoise.substr(0, 3000)};
    if (bLarge) {
        vecData.push_back(Text(60000, 2));
        vecData.push_back(strNoise);
    }
    for (const std::string& strData : vecData) {
        EngineZlib::CDeflater zlib1;
        EngineZlib::CDeflater zlib9;
        EngineIsal::CDeflater isal1;
        if (zlib1.Init(1, nullptr) != ZS_OK || zlib9.Init(9, nullptr) != ZS_OK || isal1.Init(1, nullptr) != ZS_OK) return {};
        vec.push_back(DeflateWith(zlib1, strData, 0, WRITER_OUT_BYTES).strOut);
        vec.push_back(DeflateWith(zlib9, strData, 0, WRITER_OUT_BYTES).strOut);
        vec.push_back(DeflateWith(isal1, strData, 0, WRITER_OUT_BYTES).strOut);
    }
    return vec;
}

TEST_F(EngineDifferentialTest, SoundStreamsInflateAlike) {
    const std::vector<std::string> vecStreams = SoundStreams(true);
    ASSERT_EQ(18u, vecStreams.size());
    for (size_t i = 0; i < vecStreams.size(); ++i) {
        for (const auto& pieces : PIECES) {
            SCOPED_TRACE("stream " + std::to_string(i) + ", pieces " + std::to_string(pieces[0]) + "/" +
                         std::to_string(pieces[1]));
            EXPECT_EQ("", Compare(vecStreams[i], pieces[0], pieces[1]));
        }
    }
}

TEST_F(EngineDifferentialTest, CraftedStreamsInflateAlike) {
    for (const SCrafted& c : CraftedStreams()) {
        for (const auto& pieces : PIECES) {
            SCOPED_TRACE(std::string(c.pszWhat) + ", pieces " + std::to_string(pieces[0]) + "/" + std::to_string(pieces[1]));
            EXPECT_EQ("", Compare(c.fnBuild(), pieces[0], pieces[1]));
        }
    }
}

// The known difference is told apart from any other: every crafted stream that one engine ends
// and the other refuses is one whose code set zlib refuses, and ISA-L refuses over-subscribed
// sets as zlib does.
TEST_F(EngineDifferentialTest, OnlyIncompleteCodesPartTheEngines) {
    for (const SCrafted& c : CraftedStreams()) {
        SCOPED_TRACE(c.pszWhat);
        if ((c.nZlibStatus == ZS_STREAM_END) != (c.nIsalStatus == ZS_STREAM_END)) {
            EXPECT_TRUE(IsCodeSetRefusal(ZlibRefusal(c.fnBuild())));
        }
        if (std::string(c.pszWhat).find("over-subscribed") != std::string::npos) {
            EXPECT_EQ(c.nZlibStatus, c.nIsalStatus);
        }
    }
}

// Damage of every kind at places spread over sound streams: flipped bits, lost and added bytes,
// cuts. Both engines must agree on each.
TEST_F(EngineDifferentialTest, DamagedStreamsInflateAlike) {
    const std::vector<std::string> vecStreams = SoundStreams(false);
    std::mt19937 rng(17);
    unsigned uCases = 0;
    for (size_t i = 0; i < vecStreams.size(); ++i) {
        const std::string& strSound = vecStreams[i];
        if (strSound.size() < 4) continue;
        for (int nTurn = 0; nTurn < 200; ++nTurn) {
            std::string strDamaged = strSound;
            const size_t uAt = rng() % strSound.size();
            switch (nTurn % 4) {
            case 0: strDamaged[uAt] = static_cast<char>(strDamaged[uAt] ^ (1 << (rng() % 8))); break;
            case 1: strDamaged.erase(uAt, 1 + rng() % 3); break;
            case 2: strDamaged.insert(uAt, 1, static_cast<char>(rng() & 0xFF)); break;
            default: strDamaged.resize(uAt); break;
            }
            const auto& pieces = PIECES[(nTurn / 4) % 4];
            SCOPED_TRACE("stream " + std::to_string(i) + ", turn " + std::to_string(nTurn) + " at " + std::to_string(uAt));
            EXPECT_EQ("", Compare(strDamaged, pieces[0], pieces[1]));
            ++uCases;
        }
    }
    EXPECT_GT(uCases, 1000u);
}

// Random bytes are no stream at all; where a prefix happens to parse, both must see it alike.
TEST_F(EngineDifferentialTest, RandomBytesInflateAlike) {
    std::mt19937 rng(23);
    for (int nTurn = 0; nTurn < 3000; ++nTurn) {
        std::string str(1 + rng() % 200, '\0');
        for (char& c : str) c = static_cast<char>(rng() & 0xFF);
        // Valid block types more often than chance: a fixed or dynamic header on half of them.
        if (nTurn % 2 == 0) str[0] = static_cast<char>((str[0] & ~6) | ((1 + nTurn / 2 % 2) << 1));
        SCOPED_TRACE(nTurn);
        EXPECT_EQ("", Compare(str, READER_IN_BYTES, WRITER_OUT_BYTES));
    }
}

}  // namespace

#endif  // FOLDERPACK_TEST_ISAL: a build without ISA-L has one engine only
