// ZUBaseFileTest.cpp: the archive base's exceptions and the tracked memory of its zlib streams.
#include "foundation/ZUBaseFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "foundation/ZipAlloc.h"
#include "support/TempDir.h"

namespace {

// An archive object reduced to what the base class serves: a file and one Deflate stream.
class CTestArchive : public CZUBaseFile {
public:
    explicit CTestArchive(bool bWriter) {
        m_bWriter = bWriter;
        m_pArchiveFile = &m_file;
        std::memset(&m_stream, 0, sizeof(m_stream));
    }
    CBaseFile& File() { return m_file; }
    const std::vector<void*>& Blocks() const { return m_vecTrackedBlocks; }

    // Starts a raw Deflate stream as the writer does; leaves it for the destructor unless ended.
    int BeginStream(alloc_func pfnAlloc = ZipAlloc) {
        m_stream.zalloc = pfnAlloc;
        m_stream.zfree = ZipFree;
        m_stream.opaque = StreamOpaque();
        return deflateInit2(&m_stream, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    }
    int FeedStream(int nFlush) {
        unsigned char in[1000], out[4000];
        std::memset(in, 'a', sizeof(in));
        m_stream.next_in = in;
        m_stream.avail_in = sizeof(in);
        m_stream.next_out = out;
        m_stream.avail_out = sizeof(out);
        return deflate(&m_stream, nFlush);
    }
    int EndStream() { return deflateEnd(&m_stream); }

private:
    CBaseFile m_file;
    z_stream m_stream;
};

CZipException* Raise(CTestArchive& archive, int nStatus) {
    try {
        archive.ThrowZipError(nStatus);
    } catch (CZipException* pEx) {
        return pEx;
    }
    return nullptr;
}

TEST(ZUBaseFileTest, StatusMapsToItsCause) {
    const struct {
        int nStatus;
        int nCause;
    } kCases[] = {
        {0, 1},    {-104, 1}, {3, 1},    {-200, 1}, {1, 2},     {2, 3},     {-1, 4},    {-2, 5},
        {-3, 6},   {-4, 7},   {-5, 8},   {-6, 9},   {-102, 10}, {-103, 11}, {-105, 12}, {-7, 1},
    };
    CTestArchive archive(true);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.nStatus);
        EXPECT_EQ(c.nCause, CauseFromStatus(c.nStatus));
        CZipException* pEx = Raise(archive, c.nStatus);
        ASSERT_NE(nullptr, pEx);
        EXPECT_EQ(c.nCause, pEx->m_nCause);
        delete pEx;
    }
}

TEST(ZUBaseFileTest, ExceptionNamesTheArchiveOnlyWhileItIsOpen) {
    TempDir dir;
    const std::string strPath = dir / "archive.zip";
    WriteTextFile(strPath, "PK");
    const struct {
        const char* pszWhat;
        bool bWriter;
        void (*pfnPrepare)(CBaseFile&, const std::string&);
        bool bNamed;
    } kCases[] = {
        {"never opened", false, [](CBaseFile&, const std::string&) {}, false},
        {"open failed", false, [](CBaseFile& f, const std::string& p) { f.Open((p + ".missing").c_str(), 0); }, false},
        {"open, reader", false, [](CBaseFile& f, const std::string& p) { f.Open(p.c_str(), 32); }, true},
        {"open, writer", true, [](CBaseFile& f, const std::string& p) { f.Open(p.c_str(), 0x2000 | 0x1000 | 0x21); }, true},
        {"closed again", true, [](CBaseFile& f, const std::string& p) { f.Open(p.c_str(), 32); f.Close(); }, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        CTestArchive archive(c.bWriter);
        c.pfnPrepare(archive.File(), strPath);
        CZipException* pEx = Raise(archive, ZE_BAD_ARCHIVE);
        ASSERT_NE(nullptr, pEx);
        EXPECT_EQ(c.bWriter, pEx->m_bWriter);
        EXPECT_EQ(CZipException::CauseBadArchive, pEx->m_nCause);
        EXPECT_EQ(c.bNamed ? strPath : std::string(), pEx->m_strFilePath);
        delete pEx;
    }
}

TEST(ZUBaseFileTest, ExceptionWithoutPathStartsEmpty) {
    CZipException ex(true, CZipException::CauseErrno, nullptr);
    EXPECT_TRUE(ex.m_strFilePath.empty());
    EXPECT_TRUE(ex.m_bWriter);
    EXPECT_EQ(4, ex.m_nCause);
}

TEST(ZUBaseFileTest, EndedStreamLeavesNoTrackedBlock) {
    CTestArchive archive(true);
    ASSERT_EQ(Z_OK, archive.BeginStream());
    EXPECT_FALSE(archive.Blocks().empty());
    EXPECT_EQ(Z_STREAM_END, archive.FeedStream(Z_FINISH));
    EXPECT_EQ(Z_OK, archive.EndStream());
    EXPECT_TRUE(archive.Blocks().empty());
}

// The sanitizer build turns a leak or a double release here into a failure.
TEST(ZUBaseFileTest, UnendedStreamIsReleasedOnceByTheDestructor) {
    size_t uTracked = 0;
    try {
        CTestArchive archive(false);
        ASSERT_EQ(Z_OK, archive.BeginStream());
        EXPECT_EQ(Z_OK, archive.FeedStream(Z_NO_FLUSH));
        uTracked = archive.Blocks().size();
        archive.ThrowZipError(Z_DATA_ERROR);
    } catch (CZipException* pEx) {
        EXPECT_EQ(CZipException::CauseDataError, pEx->m_nCause);
        delete pEx;
    }
    EXPECT_GT(uTracked, 0u);
}

unsigned g_nAllocationsLeft = 0;
// Hands out a few blocks through ZipAlloc, then behaves as an exhausted heap does.
void* RationedAlloc(void* pOpaque, unsigned int uItems, unsigned int uSize) {
    if (g_nAllocationsLeft == 0) return nullptr;
    --g_nAllocationsLeft;
    return ZipAlloc(pOpaque, uItems, uSize);
}

TEST(ZUBaseFileTest, AllocationFailureIsMemoryErrorWithNothingTracked) {
    for (unsigned nAllowed = 0; nAllowed < 4; ++nAllowed) {
        SCOPED_TRACE(nAllowed);
        g_nAllocationsLeft = nAllowed;
        CTestArchive archive(true);
        const int nStatus = archive.BeginStream(RationedAlloc);
        if (nStatus == Z_OK) {
            archive.EndStream();
            continue;
        }
        EXPECT_EQ(Z_MEM_ERROR, nStatus);
        EXPECT_TRUE(archive.Blocks().empty());
        CZipException* pEx = Raise(archive, nStatus);
        ASSERT_NE(nullptr, pEx);
        EXPECT_EQ(CZipException::CauseMemoryError, pEx->m_nCause);
        delete pEx;
    }
}

TEST(ZUBaseFileTest, WrappingProductIsRefused) {
    std::vector<void*> vecBlocks;
    // 65536 * 65537 wraps to 65536 in 32 bits: a block far too small for what was asked.
    EXPECT_EQ(nullptr, ZipAlloc(&vecBlocks, 0x10000u, 0x10001u));
    EXPECT_EQ(nullptr, ZipAlloc(&vecBlocks, 0xFFFFFFFFu, 2u));
    EXPECT_TRUE(vecBlocks.empty());
}

TEST(ZUBaseFileTest, BlockListKeepsOrderAndForgetsOnlyKnownBlocks) {
    std::vector<void*> vecBlocks;
    void* pA = ZipAlloc(&vecBlocks, 4, 8);
    void* pB = ZipAlloc(&vecBlocks, 1, 100);
    void* pC = ZipAlloc(&vecBlocks, 16, 16);
    ASSERT_EQ((std::vector<void*>{pA, pB, pC}), vecBlocks);
    ZipFree(&vecBlocks, pB);
    EXPECT_EQ((std::vector<void*>{pA, pC}), vecBlocks);
    // A block the list does not know is released all the same, the list untouched.
    ZipFree(&vecBlocks, ZipAlloc(nullptr, 1, 10));
    EXPECT_EQ((std::vector<void*>{pA, pC}), vecBlocks);
    ZipFree(&vecBlocks, pA);
    ZipFree(&vecBlocks, pC);
    EXPECT_TRUE(vecBlocks.empty());
}

TEST(ZUBaseFileTest, NullOpaqueTracksNothing) {
    void* pBlock = ZipAlloc(nullptr, 3, 7);
    ASSERT_NE(nullptr, pBlock);
    std::memset(pBlock, 0, 21);   // the whole product is usable
    ZipFree(nullptr, pBlock);
}

}  // namespace
