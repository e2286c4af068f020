// EngineCursorTest.cpp: what a call hands back through the cursor: never more than it was given,
// and at a stream's end exactly the bytes after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <zlib.h>

#include "engine/DeflateBits.h"
#include "engine/EngineDrive.h"
#include "engine/Engines.h"
#include "foundation/engine/CursorCheck.h"

namespace {

template <class T>
class EngineCursorTest : public ::testing::Test {};
TYPED_TEST_SUITE(EngineCursorTest, AllEngines, SEngineNames);

// A damaged dynamic block on which ISA-L 2.30's isal_inflate fails with more output room than it
// was given (the inflate fuzzer's input without its two piece-size bytes, 05 df).
std::string WrappedRoomStream() {
    std::string str(158, '\0');
    const struct {
        size_t uAt;
        unsigned char c;
    } kBytes[] = {{0, 0xed},  {1, 0xc1},  {2, 0x01},  {3, 0x0d},  {7, 0xc2},   {8, 0xa0},   {9, 0xf7},
                  {10, 0x4f}, {11, 0x6d}, {12, 0x0f}, {13, 0x87}, {14, 0x14}, {18, 0x77}, {31, 0x04},
                  {115, 0x40}, {143, 0xff}};
    for (const auto& b : kBytes) str[b.uAt] = static_cast<char>(b.c);
    return str;
}

struct SCallCheck {
    int nStatus = ZS_OK;
    std::string strOut;
    size_t uUnused = 0;        // at the end: input given but not used, and input never given
    std::string strImpossible; // the first call that handed back more than it was given
};

// Inflates strIn in pieces as the reader does, checking every call's cursor against what the call
// was given.
template <class TInflater>
SCallCheck InflateChecked(TInflater& inflater, const std::string& strIn, size_t uInPiece, size_t uOutPiece) {
    SCallCheck check;
    std::vector<uint8_t> vecOut(uOutPiece);
    const uint8_t* pIn = reinterpret_cast<const uint8_t*>(strIn.data());
    size_t uFed = 0;
    inflater.m_pNextIn = pIn;
    inflater.m_uAvailIn = 0;
    for (unsigned uCalls = 0; uCalls < 100000; ++uCalls) {
        if (inflater.m_uAvailIn == 0 && uFed < strIn.size()) {
            inflater.m_pNextIn = pIn + uFed;
            inflater.m_uAvailIn = static_cast<uint32_t>(std::min(uInPiece, strIn.size() - uFed));
            uFed += inflater.m_uAvailIn;
        }
        inflater.m_pNextOut = vecOut.data();
        inflater.m_uAvailOut = static_cast<uint32_t>(uOutPiece);
        const uint8_t* pInBefore = inflater.m_pNextIn;
        const uint32_t uInBefore = inflater.m_uAvailIn;
        check.nStatus = inflater.Inflate();
        const bool bInSound = inflater.m_uAvailIn <= uInBefore && inflater.m_pNextIn == pInBefore + (uInBefore - inflater.m_uAvailIn);
        const bool bOutSound =
            inflater.m_uAvailOut <= uOutPiece && inflater.m_pNextOut == vecOut.data() + (uOutPiece - inflater.m_uAvailOut);
        if (!bInSound || !bOutSound) {
            check.strImpossible = "call " + std::to_string(uCalls) + ": " + std::to_string(inflater.m_uAvailIn) + " of " +
                                  std::to_string(uInBefore) + " in, " + std::to_string(inflater.m_uAvailOut) + " of " +
                                  std::to_string(uOutPiece) + " out";
            return check;
        }
        check.strOut.append(reinterpret_cast<const char*>(vecOut.data()), uOutPiece - inflater.m_uAvailOut);
        if (check.nStatus != ZS_OK) break;
    }
    check.uUnused = inflater.m_uAvailIn + (strIn.size() - uFed);
    return check;
}

// strPart compressed uCount times over by zlib, each time ended by a sync flush, then finished.
std::string SyncFlushedBlocks(const std::string& strPart, int nCount) {
    z_stream stream{};
    EXPECT_EQ(Z_OK, deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY));
    std::vector<uint8_t> vecOut(strPart.size() * static_cast<size_t>(nCount) + 1024);
    stream.next_out = vecOut.data();
    stream.avail_out = static_cast<uInt>(vecOut.size());
    for (int i = 0; i <= nCount; ++i) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(strPart.data()));
        stream.avail_in = i < nCount ? static_cast<uInt>(strPart.size()) : 0;
        EXPECT_NE(Z_STREAM_ERROR, deflate(&stream, i < nCount ? Z_SYNC_FLUSH : Z_FINISH));
    }
    const std::string strStream(reinterpret_cast<const char*>(vecOut.data()), stream.total_out);
    deflateEnd(&stream);
    return strStream;
}

const size_t kPieces[][2] = {{65536, 16384}, {1000, 65536}, {1, 1}, {3, 7}, {8, 1}, {64, 4096}, {7, 3}};

}  // namespace

TYPED_TEST(EngineCursorTest, NoCallHandsBackMoreThanItWasGiven) {
    typename TypeParam::CInflater inflater;
    ASSERT_EQ(ZS_OK, inflater.Init(nullptr));
    for (const auto& pieces : kPieces) {
        SCOPED_TRACE("pieces " + std::to_string(pieces[0]) + "/" + std::to_string(pieces[1]));
        ASSERT_EQ(ZS_OK, inflater.Reset());
        const SCallCheck check = InflateChecked(inflater, WrappedRoomStream(), pieces[0], pieces[1]);
        EXPECT_EQ("", check.strImpossible);
        EXPECT_EQ(ZS_DATA_ERROR, check.nStatus);
    }
}

// zlib never takes a byte past the stream's end; ISA-L reads ahead, so its door gives them back.
TYPED_TEST(EngineCursorTest, BytesAfterTheEndAreLeftUnused) {
    std::string strText;
    for (int i = 0; strText.size() < 5000; ++i) strText += "line " + std::to_string(i * 7 % 100) + "\n";
    typename TypeParam::CDeflater deflater;
    ASSERT_EQ(ZS_OK, deflater.Init(6, nullptr));
    const SStreamResult packed = DeflateWith(deflater, strText, 0, 16384);
    ASSERT_EQ(ZS_STREAM_END, packed.nStatus);
    // Several dynamic blocks: their headers, cut by small input pieces, wait in ISA-L's own buffer
    // while output of the block before is still being handed over.
    const std::string strBlocks = SyncFlushedBlocks(strText, 6);
    const struct {
        const char* pszWhat;
        std::string strStream;
        std::string strData;
    } kStreams[] = {
        {"compressed text", packed.strOut, strText},
        {"six blocks of compressed text", strBlocks, strText + strText + strText + strText + strText + strText},
        {"a stored block", CDeflateBits().Block(true, 0).Stored("stored").Bytes(), "stored"},
        {"one fixed literal", CDeflateBits().Block(true, 1).FixedSymbol('a').FixedSymbol(256).Bytes(), "a"},
    };
    typename TypeParam::CInflater inflater;
    ASSERT_EQ(ZS_OK, inflater.Init(nullptr));
    for (const auto& s : kStreams) {
        for (size_t uAfter : {0, 1, 2, 7, 8, 9, 17}) {
            for (const auto& pieces : kPieces) {
                SCOPED_TRACE(std::string(s.pszWhat) + ", " + std::to_string(uAfter) + " bytes after, pieces " +
                             std::to_string(pieces[0]) + "/" + std::to_string(pieces[1]));
                ASSERT_EQ(ZS_OK, inflater.Reset());
                const SCallCheck check = InflateChecked(inflater, s.strStream + std::string(uAfter, 'X'), pieces[0], pieces[1]);
                ASSERT_EQ(ZS_STREAM_END, check.nStatus) << check.strImpossible;
                EXPECT_EQ(uAfter, check.uUnused);
                EXPECT_TRUE(check.strOut == s.strData);
            }
        }
    }
}

TEST(CursorCheckTest, ImpossibleCountsLeaveNothingUsed) {
    uint8_t aIn[16] = {};
    uint8_t aOut[32] = {};
    const struct {
        const char* pszWhat;
        size_t uInAt;      // where the engine left next_in, from aIn
        uint32_t uInLeft;  // and avail_in, of 16 given
        size_t uOutAt;
        uint32_t uOutLeft;  // of 32 given
        bool bPossible;
    } kCases[] = {
        {"nothing used", 0, 16, 0, 32, true},
        {"all used", 16, 0, 32, 0, true},
        {"some of each", 5, 11, 20, 12, true},
        {"more room than given: a wrapped count", 5, 11, 20, 0xFFFFFFF0u, false},
        {"more input than given", 0, 17, 0, 32, false},
        {"output pointer behind its count", 5, 11, 19, 12, false},
        {"input pointer ahead of its count", 6, 11, 20, 12, false},
        {"output pointer past the room", 5, 11, 33, 0, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        // Built from the address so that no pointer outside the arrays is ever formed by arithmetic.
        const uint8_t* pNextIn = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(aIn) + c.uInAt);
        uint8_t* pNextOut = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(aOut) + c.uOutAt);
        uint32_t uInLeft = c.uInLeft;
        uint32_t uOutLeft = c.uOutLeft;
        const uint8_t* pInStart = aIn;
        EXPECT_EQ(c.bPossible, EngineCursor::KeepCursor(pInStart, 16u, pNextIn, uInLeft, aOut, 32u, pNextOut, uOutLeft));
        if (c.bPossible) {
            EXPECT_EQ(c.uInLeft, uInLeft);
            EXPECT_EQ(c.uOutLeft, uOutLeft);
        } else {
            EXPECT_EQ(aIn, pNextIn);
            EXPECT_EQ(16u, uInLeft);
            EXPECT_EQ(aOut, pNextOut);
            EXPECT_EQ(32u, uOutLeft);
        }
    }
}
