// ZipFileTest.cpp: the archive writer's records, byte by byte, and its refusals and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <zlib.h>
#if SIZE_MAX > 0xFFFFFFFFu
#  include <sys/mman.h>
#endif

#include "FolderPack.h"
#include "foundation/Compression.h"
#include "foundation/ZipAlloc.h"
#include "foundation/ZUBaseFile.h"
#include "platform/Win32.h"
#include "support/TestSeam.h"
#include "support/ArchiveView.h"
#include "support/TempDir.h"
#include "writer/TemporaryFiles.h"
#include "writer/ZipFile.h"

namespace {

const NewEntryInfo kFixedTime = {0, 0x58A37C21u, 0, 0x20, 0, 0};   // 2024-05-03 15:33:02
// The same, for data listed at 5 GiB.
const NewEntryInfo kListedHuge = {0, 0x58A37C21u, 0, 0x20, 0, uint64_t(5) << 30};

// The cause of the CZipException that fn raises, or 0 when it raises none.
int CauseOf(const std::function<void()>& fn, std::string* pstrPath = nullptr) {
    try {
        fn();
    } catch (CZipException* pEx) {
        const int nCause = pEx->m_nCause;
        EXPECT_TRUE(pEx->m_bWriter);
        if (pstrPath) *pstrPath = pEx->m_strFilePath;
        delete pEx;
        return nCause;
    }
    return 0;
}

std::string Entry(CZipFile& zip, const char* pszName, const std::string& strData, int nLevel = 1) {
    zip.BeginEntry(pszName, kFixedTime, nullptr, 0, nullptr, 0, "", 8, nLevel);
    if (!strData.empty()) zip.WriteEntryData(strData.data(), static_cast<uint32_t>(strData.size()));
    return pszName;
}

// The Info-ZIP Unicode Path block of a name: id 0x7075, length, version 1, CRC-32, the name.
std::string UnicodePathBlock(const std::string& strName) {
    std::string strBlock("\x75\x70", 2);
    const uint32_t uLength = static_cast<uint32_t>(5 + strName.size());
    strBlock += static_cast<char>(uLength & 0xFF);
    strBlock += static_cast<char>(uLength >> 8);
    strBlock += '\x01';
    const uint32_t uCrc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(strName.data()), static_cast<uInt>(strName.size())));
    for (int i = 0; i < 4; ++i) strBlock += static_cast<char>(uCrc >> (8 * i));
    return strBlock + strName;
}

// Clears the seam's counts and failures but keeps the named temporary files these tests look at.
void ResetSeam() {
    SeamReset();
    SeamForceNamedPendingFiles(true);
}

class ZipFileTest : public ::testing::Test {
protected:
    // The temporary file these tests look at must have a name, which Linux's own form has not.
    void SetUp() override { SeamForceNamedPendingFiles(true); }
    void TearDown() override { SeamReset(); }
    TempDir m_dir;
    std::string m_strZip = m_dir / "out.zip";
};

TEST_F(ZipFileTest, OneEntryHasEveryFieldAtItsOffset) {
    {
        CZipFile zip(m_strZip.c_str());
        NewEntryInfo info = {0, 0x58A37C21u, 0x10003u, 0x80000021u, 0, 0};
        zip.BeginEntry("a.txt", info, nullptr, 0, nullptr, 0, "", 8, 1);
        zip.WriteEntryData("hello hello hello", 17);
        zip.CloseArchive("");
    }
    const std::string s = ReadTextFile(m_strZip);
    ASSERT_GT(s.size(), 35u + 46 + 5 + 22);
    EXPECT_EQ(std::string("PK\x03\x04", 4), s.substr(0, 4));
    EXPECT_EQ(20u, Le16(s, 4));            // version needed
    EXPECT_EQ(6u, Le16(s, 6));             // level 1: super fast
    EXPECT_EQ(8u, Le16(s, 8));
    EXPECT_EQ(0x7C21u, Le16(s, 10));       // time before date
    EXPECT_EQ(0x58A3u, Le16(s, 12));
    EXPECT_EQ(0xE5F98880u, Le32(s, 14));   // crc-32 of the data, from Python's zlib
    const uint32_t uCompressed = Le32(s, 18);
    EXPECT_EQ(17u, Le32(s, 22));
    EXPECT_EQ(5u, Le16(s, 26));
    EXPECT_EQ(0u, Le16(s, 28));
    EXPECT_EQ("a.txt", s.substr(30, 5));

    const size_t c = 35 + uCompressed;
    ASSERT_EQ(s.size(), c + 51 + 22);
    EXPECT_EQ(std::string("PK\x01\x02", 4), s.substr(c, 4));
    EXPECT_EQ(std::string("\0\0", 2), s.substr(c + 4, 2));   // version made by: MS-DOS
    EXPECT_EQ(20u, Le16(s, c + 6));
    EXPECT_EQ(6u, Le16(s, c + 8));
    EXPECT_EQ(8u, Le16(s, c + 10));
    EXPECT_EQ(0x58A37C21u, Le32(s, c + 12));
    EXPECT_EQ(0xE5F98880u, Le32(s, c + 16));
    EXPECT_EQ(uCompressed, Le32(s, c + 20));
    EXPECT_EQ(17u, Le32(s, c + 24));
    EXPECT_EQ(5u, Le16(s, c + 28));
    EXPECT_EQ(0u, Le16(s, c + 30));
    EXPECT_EQ(0u, Le16(s, c + 32));
    EXPECT_EQ(0u, Le16(s, c + 34));
    EXPECT_EQ(3u, Le16(s, c + 36));            // low half of the internal attributes
    EXPECT_EQ(0x80000021u, Le32(s, c + 38));   // external attributes whole
    EXPECT_EQ(0u, Le32(s, c + 42));
    EXPECT_EQ("a.txt", s.substr(c + 46, 5));

    const size_t e = c + 51;
    EXPECT_EQ(std::string("PK\x05\x06\0\0\0\0\x01\0\x01\0", 12), s.substr(e, 12));
    EXPECT_EQ(51u, Le32(s, e + 12));
    EXPECT_EQ(c, Le32(s, e + 16));
    EXPECT_EQ(0u, Le16(s, e + 20));

    ArchiveView view(s);
    EXPECT_TRUE(view.vecProblems.empty()) << view.vecProblems.front();
    ASSERT_EQ(1u, view.vecEntries.size());
    EXPECT_EQ("hello hello hello", view.vecEntries[0].strData);
}

TEST_F(ZipFileTest, FolderEntryIsAStoredEmptyRecordBetweenOthers) {
    {
        CZipFile zip(m_strZip.c_str());
        Entry(zip, "a.txt", "");
        ZipAllocReset();
        // Ends the open entry; read-only, hidden and archive gain the directory bit.
        zip.AddDirectoryEntry("docs/", {0, 0x58A37C21u, 0x10003u, 0x23u, 0, 0});
        EXPECT_EQ(0u, ZipAllocCallCount());   // no Deflate stream
        // The first entry's Deflate state serves the next: no allocation per entry.
        Entry(zip, "docs/b.txt", "");
        EXPECT_EQ(0u, ZipAllocCallCount());
        ZipAllocReset();
        zip.CloseArchive("");
    }
    const std::string s = ReadTextFile(m_strZip);
    // a.txt at 0 (30 + 5 + the empty stream's 2), docs/ at 37 (30 + 5), docs/b.txt at 72
    // (30 + 10 + 2); the central headers of 51, 51 and 56 bytes at 114, 165 and 216; the end at 272.
    ASSERT_EQ(294u, s.size());
    const size_t l = 37;
    EXPECT_EQ(std::string("PK\x03\x04", 4), s.substr(l, 4));
    EXPECT_EQ(20u, Le16(s, l + 4));            // what a folder needs, as Deflate does
    EXPECT_EQ(0u, Le16(s, l + 6));             // no level bits: nothing is deflated
    EXPECT_EQ(0u, Le16(s, l + 8));             // stored
    EXPECT_EQ(0x58A37C21u, Le32(s, l + 10));
    EXPECT_EQ(0u, Le32(s, l + 14));            // CRC-32 and both sizes
    EXPECT_EQ(0u, Le32(s, l + 18));
    EXPECT_EQ(0u, Le32(s, l + 22));
    EXPECT_EQ(5u, Le16(s, l + 26));
    EXPECT_EQ(0u, Le16(s, l + 28));
    EXPECT_EQ("docs/", s.substr(l + 30, 5));
    EXPECT_EQ(std::string("PK\x03\x04", 4), s.substr(72, 4));   // no data in between

    const size_t c = 165;
    EXPECT_EQ(std::string("PK\x01\x02", 4), s.substr(c, 4));
    EXPECT_EQ(0u, Le16(s, c + 4));             // made by MS-DOS
    EXPECT_EQ(20u, Le16(s, c + 6));
    EXPECT_EQ(0u, Le16(s, c + 8));
    EXPECT_EQ(0u, Le16(s, c + 10));
    EXPECT_EQ(0x58A37C21u, Le32(s, c + 12));
    EXPECT_EQ(0u, Le32(s, c + 16));
    EXPECT_EQ(0u, Le32(s, c + 20));
    EXPECT_EQ(0u, Le32(s, c + 24));
    EXPECT_EQ(5u, Le16(s, c + 28));
    EXPECT_EQ(0u, Le16(s, c + 30));
    EXPECT_EQ(0u, Le16(s, c + 32));
    EXPECT_EQ(0u, Le16(s, c + 34));
    EXPECT_EQ(3u, Le16(s, c + 36));
    EXPECT_EQ(0x33u, Le32(s, c + 38));
    EXPECT_EQ(37u, Le32(s, c + 42));
    EXPECT_EQ("docs/", s.substr(c + 46, 5));

    EXPECT_EQ(std::string("PK\x05\x06\0\0\0\0\x03\0\x03\0", 12), s.substr(272, 12));
    EXPECT_EQ(158u, Le32(s, 272 + 12));
    EXPECT_EQ(114u, Le32(s, 272 + 16));
    ArchiveView view(s);
    EXPECT_TRUE(view.vecProblems.empty()) << view.vecProblems.front();
    EXPECT_EQ((std::vector<std::string>{"a.txt", "docs/", "docs/b.txt"}), view.Names());
}

TEST_F(ZipFileTest, NameIsMarkedUtf8OnlyWhenItHasHighBytesThatAreUtf8) {
    // Where the platform's names are no UTF-8, no name is marked.
    const uint32_t kUtf8 = PLATFORM_NAMES_ARE_UTF8 ? 0x800u : 0u;
    const struct {
        const char* pszWhat;
        std::string strName;
        int nLevel;
        uint32_t uFileFlags;     // deflated at nLevel
        uint32_t uFolderFlags;   // the folder entry of strName + '/'
    } kNames[] = {
        {"ASCII", "plain.txt", 1, 6, 0},
        {"UTF-8 of two bytes", "R\xC3\xA9sum\xC3\xA9.txt", 1, kUtf8 | 6, kUtf8},
        {"UTF-8 of four bytes", "\xF0\x9F\x98\x80.txt", 1, kUtf8 | 6, kUtf8},
        {"UTF-8 beside other level bits", "\xC3\x9C" "ber", 9, kUtf8 | 2, kUtf8},
        {"bytes that are no UTF-8", "\xFF\xFE.txt", 1, 6, 0},
        {"ISO 8859-1", "\xE9t\xE9", 1, 6, 0},
        {"overlong form of '/'", "\xC0\xAF.txt", 1, 6, 0},
        {"surrogate", "\xED\xA0\x80.txt", 1, 6, 0},
        {"sequence cut short", "a\xE2\x82", 1, 6, 0},
    };
    for (const auto& c : kNames) {
        SCOPED_TRACE(c.pszWhat);
        const std::string strFolder = c.strName + "/";
        {
            CZipFile zip(m_strZip.c_str());
            Entry(zip, c.strName.c_str(), "data", c.nLevel);
            zip.AddDirectoryEntry(strFolder.c_str(), kFixedTime);
            zip.CloseArchive("");
        }
        const std::string s = ReadTextFile(m_strZip);
        // The view has checked that the local headers agree with the central ones.
        ArchiveView view(s);
        ASSERT_TRUE(view.vecProblems.empty()) << view.vecProblems.front();
        ASSERT_EQ(2u, view.vecEntries.size());
        EXPECT_EQ(c.uFileFlags, Le16(s, 6));
        EXPECT_EQ(c.uFileFlags, view.vecEntries[0].uFlags);
        EXPECT_EQ(c.uFolderFlags, view.vecEntries[1].uFlags);
        // The bytes as given, whatever they are.
        EXPECT_EQ((std::vector<std::string>{c.strName, strFolder}), view.Names());
        EXPECT_EQ("data", view.vecEntries[0].strData);
        // A marked name, and only such a name, repeats itself in a Unicode Path block.
        for (const ViewEntry& entry : view.vecEntries) {
            SCOPED_TRACE(entry.strName);
            const std::string strBlock = (entry.uFlags & 0x800) == 0 ? std::string() : UnicodePathBlock(entry.strName);
            EXPECT_EQ(strBlock, entry.strLocalExtra);
            EXPECT_EQ(strBlock, entry.strCentralExtra);
        }
    }
}

TEST_F(ZipFileTest, FlagRecordsTheLevel) {
    const struct { int nLevel; uint32_t uFlags; } kLevels[] = {{9, 2}, {8, 2}, {2, 4}, {1, 6}, {5, 0}, {-1, 0}, {3, 0}};
    for (const auto& c : kLevels) {
        SCOPED_TRACE(c.nLevel);
        {
            CZipFile zip(m_strZip.c_str());
            Entry(zip, "x", "some data some data", c.nLevel);
            zip.CloseArchive("");
        }
        ArchiveView view(ReadTextFile(m_strZip));
        ASSERT_TRUE(view.vecProblems.empty()) << view.vecProblems.front();
        EXPECT_EQ(c.uFlags, view.vecEntries.at(0).uFlags);
        EXPECT_EQ("some data some data", view.vecEntries.at(0).strData);
    }
}

TEST_F(ZipFileTest, EmptyNameIsStoredAsDashAndEmptyDataAsAnEmptyStream) {
    {
        CZipFile zip(m_strZip.c_str());
        Entry(zip, "", "");
        zip.CloseArchive(nullptr);
    }
    const std::string s = ReadTextFile(m_strZip);
    ASSERT_EQ(30u + 1 + 2 + 46 + 1 + 22, s.size());
    EXPECT_EQ(1u, Le16(s, 26));
    EXPECT_EQ("-", s.substr(30, 1));
    EXPECT_EQ(0u, Le32(s, 14));
    EXPECT_EQ(2u, Le32(s, 18));   // a final empty fixed block
    EXPECT_EQ(0u, Le32(s, 22));
    EXPECT_EQ(std::string("\x03\x00", 2), s.substr(31, 2));
    EXPECT_EQ("-", s.substr(33 + 46, 1));
}

TEST_F(ZipFileTest, TwoEntriesFollowEachOtherWithoutGaps) {
    const std::string strSecond = MixedBytes(40000, 7);   // compresses to more than one buffer
    {
        CZipFile zip(m_strZip.c_str());
        Entry(zip, "p.txt", "first entry");
        Entry(zip, "sub/q.bin", strSecond);   // ends the first
        zip.CloseArchive("");
    }
    const std::string s = ReadTextFile(m_strZip);
    const uint32_t p = 5, q = 9, uS = Le32(s, 18);
    const size_t uSecond = 30 + p + uS;
    ASSERT_EQ(std::string("PK\x03\x04", 4), s.substr(uSecond, 4));
    const uint32_t uT = Le32(s, uSecond + 18);
    EXPECT_GT(uT, 16384u);
    const size_t uCentral = 60 + p + uS + q + uT;
    EXPECT_EQ(uCentral, Le32(s, s.size() - 22 + 16));
    EXPECT_EQ(92u + p + q, Le32(s, s.size() - 22 + 12));
    EXPECT_EQ(uCentral + 92 + p + q + 22, s.size());
    EXPECT_EQ(uSecond, Le32(s, uCentral + 46 + p + 42));   // second central header's offset

    ArchiveView view(s);
    ASSERT_TRUE(view.vecProblems.empty()) << view.vecProblems.front();
    EXPECT_EQ((std::vector<std::string>{"p.txt", "sub/q.bin"}), view.Names());
    EXPECT_EQ(strSecond, view.vecEntries[1].strData);
}

TEST_F(ZipFileTest, EntryDataIsRawDeflateLevelOneWithTheDefaultWindowAndMemory) {
    const std::string strData = MixedBytes(300000, 9);
    {
        CZipFile zip(m_strZip.c_str());
        zip.BeginEntry("d", kFixedTime, nullptr, 0, nullptr, 0, "", 8, 1);
        // Pieces of odd sizes: the stream must not depend on how the data arrives.
        for (size_t uAt = 0; uAt < strData.size(); uAt += 65536 + 7)
            zip.WriteEntryData(strData.data() + uAt, static_cast<uint32_t>(std::min<size_t>(65536 + 7, strData.size() - uAt)));
        zip.CloseArchive("");
    }
    // What the library's engine writes for the data given at once, at level 1.
    CDeflater deflater;
    ASSERT_EQ(ZS_OK, deflater.Init(1, nullptr));
    std::string strExpected(strData.size() + strData.size() / 100 + 1024, '\0');
    deflater.m_pNextIn = reinterpret_cast<const uint8_t*>(strData.data());
    deflater.m_uAvailIn = static_cast<uint32_t>(strData.size());
    deflater.m_pNextOut = reinterpret_cast<uint8_t*>(&strExpected[0]);
    deflater.m_uAvailOut = static_cast<uint32_t>(strExpected.size());
    ASSERT_EQ(ZS_STREAM_END, deflater.Deflate(true));
    strExpected.resize(strExpected.size() - deflater.m_uAvailOut);
    const std::string s = ReadTextFile(m_strZip);
    EXPECT_EQ(strExpected.size(), Le32(s, 18));
    EXPECT_TRUE(strExpected == s.substr(31, strExpected.size()));
}

TEST_F(ZipFileTest, ExtraFieldsAndCommentsAreStoredVerbatim) {
    {
        CZipFile zip(m_strZip.c_str());
        zip.BeginEntry("n", kFixedTime, "LOC", 3, "CENTRAL", 7, "note", 8, 1);
        zip.CloseArchive("archive note");
    }
    const std::string s = ReadTextFile(m_strZip);
    EXPECT_EQ(3u, Le16(s, 28));
    EXPECT_EQ("nLOC", s.substr(30, 4));
    const size_t c = 34 + 2;
    EXPECT_EQ(7u, Le16(s, c + 30));
    EXPECT_EQ(4u, Le16(s, c + 32));
    EXPECT_EQ("nCENTRALnote", s.substr(c + 46, 12));
    const size_t e = c + 46 + 12;
    EXPECT_EQ(58u, Le32(s, e + 12));
    EXPECT_EQ(12u, Le16(s, e + 20));
    EXPECT_EQ("archive note", s.substr(e + 22));
}

TEST_F(ZipFileTest, CentralDirectorySpanningBlocksIsTheConcatenationOfRecords) {
    std::vector<std::string> vecNames;
    {
        CZipFile zip(m_strZip.c_str());
        for (int i = 0; i < 100; ++i) {
            vecNames.push_back(std::string(150 + i, static_cast<char>('a' + i % 26)) + std::to_string(i));
            Entry(zip, vecNames.back().c_str(), "x" + std::to_string(i));
        }
        zip.CloseArchive("");
    }
    const std::string s = ReadTextFile(m_strZip);
    ArchiveView view(s);
    ASSERT_TRUE(view.vecProblems.empty()) << view.vecProblems.front();
    EXPECT_EQ(vecNames, view.Names());
    size_t uTotal = 0;
    for (const std::string& strName : vecNames) uTotal += 46 + strName.size();
    EXPECT_GT(uTotal, 4 * 4080u);
    EXPECT_EQ(uTotal, Le32(s, s.size() - 22 + 12));
    EXPECT_EQ("x99", view.vecEntries[99].strData);
}

TEST_F(ZipFileTest, EmptyArchiveIsTheEndRecordAlone) {
    {
        CZipFile zip(m_strZip.c_str());
        zip.CloseArchive("");
        zip.CloseArchive("");   // the file is closed: nothing more
        zip.EndEntry();
    }
    EXPECT_EQ(std::string("PK\x05\x06", 4) + std::string(18, '\0'), ReadTextFile(m_strZip));
}

TEST_F(ZipFileTest, ExistingFileIsReplacedOnlyAtCloseArchive) {
    const std::string strOld(5000, 'z');
    WriteTextFile(m_strZip, strOld);
    const std::string strData = MixedBytes(600000, 2);   // more than the write buffer: bytes reach the disk
    {
        CZipFile zip(m_strZip.c_str());
        Entry(zip, "a", strData);
        zip.EndEntry();
        zip.EndEntry();   // no effect
        EXPECT_TRUE(strOld == ReadTextFile(m_strZip));
        EXPECT_EQ(1u, TemporaryFilesIn(m_dir.Path()).size());
        zip.CloseArchive("");
        EXPECT_TRUE(TemporaryFilesIn(m_dir.Path()).empty());
    }
    ArchiveView view(ReadTextFile(m_strZip));
    ASSERT_TRUE(view.vecProblems.empty()) << view.vecProblems.front();
    ASSERT_EQ(1u, view.vecEntries.size());
    EXPECT_TRUE(strData == view.vecEntries[0].strData);
}

TEST_F(ZipFileTest, DestructionWithoutCloseRemovesTheTemporaryFileAndKeepsAnOldOne) {
    const std::string strOld = "an old archive";
    for (const bool bOld : {false, true}) {
        SCOPED_TRACE(bOld ? "over an old file" : "no old file");
        if (bOld) WriteTextFile(m_strZip, strOld);
        {
            CZipFile zip(m_strZip.c_str());
            Entry(zip, "a", MixedBytes(600000, 4));
            Entry(zip, "b", "left open");
            EXPECT_EQ(1u, TemporaryFilesIn(m_dir.Path()).size());
        }
        EXPECT_TRUE(TemporaryFilesIn(m_dir.Path()).empty());
        EXPECT_EQ(bOld ? strOld : std::string(), ReadTextFile(m_strZip));
        EXPECT_EQ(bOld, std::filesystem::exists(m_strZip));
    }
}

TEST_F(ZipFileTest, RefusedCallsRaiseBadCallWithWordsAndChangeNothing) {
    const std::string strLong(65536, 'n');
    const std::string strMax(65535, 'n');
    const char* const pszName = "name longer than 65535 bytes";
    const char* const pszExtra = "extra field longer than 65535 bytes";
    const char* const pszComment = "comment longer than 65535 bytes";
    const struct { const char* pszWhat; std::function<void(CZipFile&)> fnCall; const char* pszWords; } kRefused[] = {
        {"level 10", [](CZipFile& z) { z.BeginEntry("x", kFixedTime, nullptr, 0, nullptr, 0, "", 8, 10); },
         "level outside -1 to 9"},
        {"level -2", [](CZipFile& z) { z.BeginEntry("x", kFixedTime, nullptr, 0, nullptr, 0, "", 0, -2); },
         "level outside -1 to 9"},
        {"method 12", [](CZipFile& z) { z.BeginEntry("x", kFixedTime, nullptr, 0, nullptr, 0, "", 12, 1); },
         "method other than stored and Deflate"},
        {"name over 65535", [&](CZipFile& z) { z.BeginEntry(strLong.c_str(), kFixedTime, nullptr, 0, nullptr, 0, "", 8, 1); },
         pszName},
        {"comment over 65535", [&](CZipFile& z) { z.BeginEntry("x", kFixedTime, nullptr, 0, nullptr, 0, strLong.c_str(), 8, 1); },
         pszComment},
        {"local extra over 65535", [&](CZipFile& z) { z.BeginEntry("x", kFixedTime, strLong.data(), 65536, nullptr, 0, "", 8, 1); },
         pszExtra},
        {"central extra over 65535", [&](CZipFile& z) { z.BeginEntry("x", kFixedTime, nullptr, 0, strLong.data(), 65536, "", 8, 1); },
         pszExtra},
        // A huge entry's ZIP64 block takes 20 bytes of the local extra field and 20 of the central one.
        {"local extra over 65515 beside a ZIP64 block",
         [&](CZipFile& z) { z.BeginEntry("x", kListedHuge, strLong.data(), 65516, nullptr, 0, "", 8, 1); }, pszExtra},
        {"central extra over 65515 beside a ZIP64 block",
         [&](CZipFile& z) { z.BeginEntry("x", kListedHuge, nullptr, 0, strLong.data(), 65516, "", 8, 1); }, pszExtra},
        {"archive comment over 65535", [&](CZipFile& z) { z.CloseArchive(strLong.c_str()); },
         "archive comment longer than 65535 bytes"},
        {"folder without a name", [](CZipFile& z) { z.AddDirectoryEntry(nullptr, kFixedTime); }, "folder entry without a name"},
        {"folder of an empty name", [](CZipFile& z) { z.AddDirectoryEntry("", kFixedTime); }, "folder entry without a name"},
        {"folder name over 65535", [&](CZipFile& z) { z.AddDirectoryEntry(strLong.c_str(), kFixedTime); }, pszName},
    };
    for (const auto& c : kRefused) {
        SCOPED_TRACE(c.pszWhat);
        CZipFile zip(m_strZip.c_str());
        Entry(zip, "open", "still open");
        zip.SetEntryForErrors("the entry");
        EXPECT_EQ(CZipException::CauseBadCall, CauseOf([&] { c.fnCall(zip); }));
        EXPECT_EQ(c.pszWords, LastRaisedFailure().strSystemReason);
        EXPECT_EQ("the entry", LastRaisedFailure().strEntryName);
        // The open entry is untouched and completes normally.
        zip.WriteEntryData(" and more", 9);
        zip.CloseArchive("");
        ArchiveView view(ReadTextFile(m_strZip));
        ASSERT_TRUE(view.vecProblems.empty()) << view.vecProblems.front();
        ASSERT_EQ(1u, view.vecEntries.size());
        EXPECT_EQ("still open and more", view.vecEntries[0].strData);
    }
    {
        SCOPED_TRACE("lengths of exactly 65535 are accepted");
        CZipFile zip(m_strZip.c_str());
        zip.BeginEntry(strMax.c_str(), kFixedTime, strMax.data(), 65535, strMax.data(), 65535, strMax.c_str(), 8, 1);
        zip.CloseArchive(strMax.c_str());
    }
    EXPECT_EQ(30u + 2 * 65535 + 2 + 46 + 3 * 65535 + 22 + 65535, ReadTextFile(m_strZip).size());
    {
        SCOPED_TRACE("extra fields of exactly 65515 beside a ZIP64 block are accepted");
        CZipFile zip(m_strZip.c_str());
        zip.BeginEntry("x", kListedHuge, strMax.data(), 65515, strMax.data(), 65515, "", 8, 1);
        zip.CloseArchive("");
    }
    EXPECT_EQ(30u + 1 + 65535 + 2 + 46 + 1 + 65535 + 22, ReadTextFile(m_strZip).size());
}

TEST_F(ZipFileTest, DataWithoutOpenEntryRaisesBadCall) {
    CZipFile zip(m_strZip.c_str());
    EXPECT_EQ(CZipException::CauseBadCall, CauseOf([&] { zip.WriteEntryData("x", 1); }));
    Entry(zip, "a", "x");
    zip.EndEntry();
    EXPECT_EQ(CZipException::CauseBadCall, CauseOf([&] { zip.WriteEntryData("x", 1); }));
}

TEST_F(ZipFileTest, EntryCountPast65535GoesInTheZip64EndRecordAndItsLocator) {
    // Each entry: a 33-byte local header and empty stream, a 47-byte central header.
    {
        SCOPED_TRACE("65535 entries: the 32-bit end record alone, as before");
        {
            CZipFile zip(m_strZip.c_str());
            for (int i = 0; i < 65535; ++i) Entry(zip, "e", "");
            zip.CloseArchive("");
        }
        const std::string s = ReadTextFile(m_strZip);
        ASSERT_EQ(65535u * (33 + 47) + 22, s.size());
        EXPECT_EQ(std::string("PK\x05\x06\0\0\0\0\xFF\xFF\xFF\xFF", 12), s.substr(s.size() - 22, 12));
        EXPECT_EQ(std::string::npos, s.find("PK\x06\x06"));
    }
    {
        SCOPED_TRACE("65536 entries");
        {
            CZipFile zip(m_strZip.c_str());
            for (int i = 0; i < 65536; ++i) Entry(zip, "e", "");
            zip.CloseArchive("");
        }
        const std::string s = ReadTextFile(m_strZip);
        const size_t uCentral = 0x210000;   // 65536 * 33; the central directory is 65536 * 47
        ASSERT_EQ(0x500000u + 56 + 20 + 22, s.size());
        // The ZIP64 end record right after the central directory.
        const size_t z = 0x500000;
        EXPECT_EQ(std::string("PK\x06\x06" "\x2C\0\0\0\0\0\0\0" "\x2D\0\x2D\0" "\0\0\0\0\0\0\0\0", 24), s.substr(z, 24));
        EXPECT_EQ(std::string("\0\0\x01\0\0\0\0\0" "\0\0\x01\0\0\0\0\0", 16), s.substr(z + 24, 16));   // 65536 twice
        EXPECT_EQ(std::string("\0\0\x2F\0\0\0\0\0" "\0\0\x21\0\0\0\0\0", 16), s.substr(z + 40, 16));   // size, offset
        // Its locator: disk 0, the record's offset, one disk.
        EXPECT_EQ(std::string("PK\x06\x07\0\0\0\0" "\0\0\x50\0\0\0\0\0" "\x01\0\0\0", 20), s.substr(z + 56, 20));
        // The end record: the count does not fit and holds all ones; the size and offset fit and stay.
        const size_t e = z + 76;
        EXPECT_EQ(std::string("PK\x05\x06\0\0\0\0\xFF\xFF\xFF\xFF", 12), s.substr(e, 12));
        EXPECT_EQ(0x2F0000u, Le32(s, e + 12));
        EXPECT_EQ(uCentral, Le32(s, e + 16));
        // The entries themselves stay in the 32-bit form.
        EXPECT_EQ(20u, Le16(s, uCentral + 6));
        EXPECT_EQ(0u, Le16(s, uCentral + 30));
    }
}

TEST_F(ZipFileTest, SizeListedNear4GiBPutsBothSizesInZip64BlocksOfBothHeaders) {
    // From 4 GiB - 16 MiB on, a listed size takes the ZIP64 block; just below, the 32-bit form.
    const NewEntryInfo kBelow = {0, 0x58A37C21u, 0, 0x20, 0, 0xFEFFFFFFu};
    const NewEntryInfo kFrom = {0, 0x58A37C21u, 0, 0x20, 0, 0xFF000000u};
    {
        CZipFile zip(m_strZip.c_str());
        zip.BeginEntry("a", kBelow, nullptr, 0, nullptr, 0, "", 8, 1);
        zip.WriteEntryData("hello", 5);
        zip.BeginEntry("b", kFrom, nullptr, 0, nullptr, 0, "", 8, 1);
        zip.WriteEntryData("hello", 5);
        zip.CloseArchive("");
    }
    const std::string s = ReadTextFile(m_strZip);
    // "a": version 2.0, its sizes in place, no extra field.
    EXPECT_EQ(20u, Le16(s, 4));
    const uint32_t uCompressed = Le32(s, 18);
    EXPECT_EQ(5u, Le32(s, 22));
    EXPECT_EQ(0u, Le16(s, 28));
    // "b": version 4.5, the sizes all ones, and a 20-byte extra field of the ZIP64 block with the
    // original size first, then the compressed one.
    const size_t b = 31 + uCompressed;
    EXPECT_EQ(std::string("PK\x03\x04\x2D\0", 6), s.substr(b, 6));
    EXPECT_EQ(0x3610A686u, Le32(s, b + 14));   // crc-32 of "hello", from Python's zlib
    EXPECT_EQ(std::string(8, '\xFF'), s.substr(b + 18, 8));
    EXPECT_EQ(std::string("\x01\0\x14\0b", 5), s.substr(b + 26, 5));
    EXPECT_EQ(std::string("\x01\0\x10\0" "\x05\0\0\0\0\0\0\0", 12), s.substr(b + 31, 12));
    EXPECT_EQ(uCompressed, Le32(s, b + 43));
    EXPECT_EQ(0u, Le32(s, b + 47));

    const size_t c = b + 51 + uCompressed;
    EXPECT_EQ(std::string("PK\x01\x02\0\0\x14\0", 8), s.substr(c, 8));   // made by MS-DOS 0.0, needs 2.0
    EXPECT_EQ(0u, Le16(s, c + 30));
    const size_t d = c + 47;
    EXPECT_EQ(std::string("PK\x01\x02\0\0\x2D\0", 8), s.substr(d, 8));   // made by as before, needs 4.5
    EXPECT_EQ(0x3610A686u, Le32(s, d + 16));
    EXPECT_EQ(std::string(8, '\xFF'), s.substr(d + 20, 8));
    EXPECT_EQ(20u, Le16(s, d + 30));
    EXPECT_EQ(b, Le32(s, d + 42));   // the offset fits and has no field in the block
    EXPECT_EQ(std::string("\x01\0\x10\0" "\x05\0\0\0\0\0\0\0", 12), s.substr(d + 47, 12));
    EXPECT_EQ(uCompressed, Le32(s, d + 59));
    EXPECT_EQ(0u, Le32(s, d + 63));
    // A 32-bit end record: nothing there needs more.
    EXPECT_EQ(d + 67, s.size() - 22);
    EXPECT_EQ(std::string::npos, s.find("PK\x06\x06"));
}

// A 32-bit process has no room for a span of 4 GiB.
#if SIZE_MAX > 0xFFFFFFFFu
TEST_F(ZipFileTest, EntryReaching4GiBIsRefused) {
    // The refusal comes before the bytes are looked at, so a mapping that is never touched will do.
    const size_t uSpan = size_t(0xFFFFFFFFu);
    void* pSpan = mmap(nullptr, uSpan, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(MAP_FAILED, pSpan);
    {
        CZipFile zip(m_strZip.c_str());
        Entry(zip, "big", "x");
        EXPECT_EQ(CZipException::CauseBadCall, CauseOf([&] { zip.WriteEntryData(pSpan, 0xFFFFFFFFu); }));
        EXPECT_EQ("grew to 4 GiB while being packed, past the size it was listed with",
                  LastRaisedFailure().strSystemReason);
        zip.WriteEntryData("yz", 2);
        zip.CloseArchive("");
    }
    munmap(pSpan, uSpan);
    ArchiveView view(ReadTextFile(m_strZip));
    ASSERT_TRUE(view.vecProblems.empty()) << view.vecProblems.front();
    EXPECT_EQ("xyz", view.vecEntries.at(0).strData);
}
#endif

TEST_F(ZipFileTest, ArchiveThatCannotBeCreatedRaisesErrnoNamingIt) {
    WriteTextFile(m_dir / "plain", "a file, not a folder");
    const std::string kPaths[] = {m_dir / "missing/out.zip", m_dir / "plain/out.zip"};
    for (const std::string& strPath : kPaths) {
        SCOPED_TRACE(strPath);
        std::string strRaised;
        EXPECT_EQ(CZipException::CauseErrno, CauseOf([&] { CZipFile zip(strPath.c_str()); }, &strRaised));
        EXPECT_EQ(strPath, strRaised);
        EXPECT_FALSE(std::filesystem::exists(strPath));
    }
    EXPECT_EQ("a file, not a folder", ReadTextFile(m_dir / "plain"));
}

TEST_F(ZipFileTest, TemporaryFileThatCannotBeMadeRaisesErrnoNamingTheArchive) {
    SKIP_WITHOUT_SEAM();
    WriteTextFile(m_strZip, "old");
    SeamFailAfter(SeamCall::CreatePendingFileBeneathA, 0, ERROR_ACCESS_DENIED);
    std::string strRaised;
    EXPECT_EQ(CZipException::CauseErrno, CauseOf([&] { CZipFile zip(m_strZip.c_str()); }, &strRaised));
    EXPECT_GE(SeamCallCount(SeamCall::CreatePendingFileBeneathA), 1u);
    ResetSeam();
    EXPECT_EQ(m_strZip, strRaised);
    EXPECT_EQ("old", ReadTextFile(m_strZip));
    EXPECT_TRUE(TemporaryFilesIn(m_dir.Path()).empty());
}

TEST_F(ZipFileTest, RefusedReplaceRaisesErrnoAndKeepsTheOldFile) {
    SKIP_WITHOUT_SEAM();
    WriteTextFile(m_strZip, "old");
    std::string strRaised;
    EXPECT_EQ(CZipException::CauseErrno, CauseOf(
                                             [&] {
                                                 CZipFile zip(m_strZip.c_str());
                                                 Entry(zip, "a", "new");
                                                 SeamFailAfter(SeamCall::CommitPendingFileA, 0, ERROR_ACCESS_DENIED);
                                                 zip.CloseArchive("");
                                             },
                                             &strRaised));
    EXPECT_EQ(1u, SeamCallCount(SeamCall::CommitPendingFileA));
    ResetSeam();
    EXPECT_EQ(m_strZip, strRaised);
    EXPECT_EQ("old", ReadTextFile(m_strZip));
    EXPECT_TRUE(TemporaryFilesIn(m_dir.Path()).empty());
}

TEST_F(ZipFileTest, EveryFailingWriteOrSeekRaisesErrnoNamingTheArchive) {
    SKIP_WITHOUT_SEAM();
    // A large entry between two small ones: its header leaves the write buffer before the entry
    // ends and is patched on disk; the small ones are completed in memory.
    const std::string strBig = MixedBytes(1500000, 3);
    const auto fnRun = [&] {
        CZipFile zip(m_strZip.c_str());
        ResetSeam();
        Entry(zip, "small", "small");
        Entry(zip, "big", strBig);
        Entry(zip, "tail", "tail");
        zip.CloseArchive("");
    };
    fnRun();
    const unsigned nWrites = SeamCallCount(SeamCall::WriteFile);
    const unsigned nSeeks = SeamCallCount(SeamCall::SetFilePointer);
    EXPECT_EQ(2u, nSeeks);   // to the big entry's header and back
    EXPECT_GE(nWrites, 3u);
    const std::string strWhole = ReadTextFile(m_strZip);
    ArchiveView view(strWhole);
    ASSERT_TRUE(view.vecProblems.empty()) << view.vecProblems.front();
    EXPECT_EQ(strBig, view.vecEntries.at(1).strData);

    for (int nCall = 0; nCall < 2; ++nCall) {
        const SeamCall call = nCall == 0 ? SeamCall::WriteFile : SeamCall::SetFilePointer;
        for (unsigned nAllowed = 0; nAllowed < (nCall == 0 ? nWrites : nSeeks); ++nAllowed) {
            SCOPED_TRACE((nCall == 0 ? "write " : "seek ") + std::to_string(nAllowed));
            std::string strPath;
            std::string strLeft;   // the temporary file as the failure left it
            const int nCause = CauseOf(
                [&] {
                    CZipFile zip(m_strZip.c_str());
                    ResetSeam();
                    SeamFailAfter(call, nAllowed, ERROR_DISK_FULL);
                    try {
                        Entry(zip, "small", "small");
                        Entry(zip, "big", strBig);
                        Entry(zip, "tail", "tail");
                        zip.CloseArchive("");
                    } catch (CZipException*) {
                        const std::vector<std::string> vecTemporary = TemporaryFilesIn(m_dir.Path());
                        if (vecTemporary.size() == 1) strLeft = ReadTextFile(m_dir / vecTemporary[0]);
                        EXPECT_EQ(1u, vecTemporary.size());
                        throw;
                    }
                },
                &strPath);
            ResetSeam();
            EXPECT_EQ(CZipException::CauseErrno, nCause);
            EXPECT_EQ(m_strZip, strPath);
            if (call == SeamCall::SetFilePointer && nAllowed == 1) {
                // Patched, but the way back failed: the buffer must not land at the patch.
                EXPECT_GT(strLeft.size(), 262144u);   // the big entry's data, past the write buffer
                EXPECT_TRUE(strWhole.compare(0, strLeft.size(), strLeft) == 0);
            }
            // The archive of the first run is still there, whole, and the temporary file is gone.
            EXPECT_TRUE(strWhole == ReadTextFile(m_strZip));
            EXPECT_TRUE(TemporaryFilesIn(m_dir.Path()).empty());
        }
    }
}

}  // namespace
