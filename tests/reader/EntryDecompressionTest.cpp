// EntryDecompressionTest.cpp: reading entry data: local header checks, stored and deflated data, CRC-32.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/TestSeam.h"
#include "reader/ReaderTestUtil.h"
#include "reader/UnzipFile.h"
#include "support/ZipBuilder.h"

namespace {

const int kOk = 0;
const int kBad = CZipException::CauseBadArchive;
const int kCrc = CZipException::CauseBadCrc;
const int kData = CZipException::CauseDataError;
const int kUnsupported = CZipException::CauseUnsupported;

struct ReadResult {
    std::string strData;            // every byte delivered
    std::vector<int32_t> vecReads;  // what each ReadCurrentEntry returned
    int nCause = 0;
    bool bOpened = false;           // OpenCurrentEntry returned
};

// Reads the first entry to its end as the extractor does, and closes it.
ReadResult ReadFirstEntry(const std::string& strZip) {
    TempDir dir;
    const std::string strPath = WriteArchive(dir, strZip);
    ReadResult result;
    result.nCause = CauseOf([&] {
        CUnzipFile reader(strPath.c_str());
        reader.OpenCurrentEntry();
        result.bOpened = true;
        std::vector<char> vecBuffer(65536);
        int32_t nRead = 0;
        do {
            nRead = reader.ReadCurrentEntry(vecBuffer.data(), static_cast<uint32_t>(vecBuffer.size()));
            result.vecReads.push_back(nRead);
            result.strData.append(vecBuffer.data(), static_cast<size_t>(nRead > 0 ? nRead : 0));
        } while (nRead == 65536);
        reader.CloseCurrentEntry();
        reader.CloseArchive();
    });
    return result;
}

// Reads the current entry to its end as the extractor does, and closes it.
std::string ReadCurrent(CUnzipFile& reader) {
    reader.OpenCurrentEntry();
    std::vector<char> vecBuffer(65536);
    std::string strData;
    int32_t nRead = 0;
    do {
        nRead = reader.ReadCurrentEntry(vecBuffer.data(), static_cast<uint32_t>(vecBuffer.size()));
        strData.append(vecBuffer.data(), static_cast<size_t>(nRead > 0 ? nRead : 0));
    } while (nRead == 65536);
    reader.CloseCurrentEntry();
    return strData;
}

}  // namespace

TEST(EntryDecompressionTest, DeliversInPiecesOf65536) {
    const std::string strBig = MixedBytes(70000, 1);
    const std::string strExact = MixedBytes(65536, 2);
    const struct {
        const char* pszWhat;
        std::string strZip;
        std::string strExpected;
        std::vector<int32_t> vecReads;
    } kCases[] = {
        {"stored 70000 bytes", ZipBuilder().Stored("s", strBig).Build(), strBig, {65536, 4464}},
        {"deflated 70000 bytes", ZipBuilder().Deflated("d", strBig).Build(), strBig, {65536, 4464}},
        {"deflated 65536 bytes", ZipBuilder().Deflated("d", strExact).Build(), strExact, {65536, 0}},
        {"stored 65536 bytes", ZipBuilder().Stored("s", strExact).Build(), strExact, {65536, 0}},
        {"stored empty", ZipBuilder().Stored("s", "").Build(), "", {0}},
        {"deflated empty", ZipBuilder().Deflated("d", "").Build(), "", {0}},
        {"data descriptor with zeros in the local header",
         ZipBuilder().Deflated("d", strBig).Descriptor().Build(), strBig, {65536, 4464}},
        {"local extra field longer than the central one",
         ZipBuilder().Stored("s", "payload").LocalExtra(std::string(28, 'L')).CentralExtra(std::string(24, 'C')).Build(),
         "payload", {7}},
        {"entry behind prepended data", ZipBuilder().Deflated("d", strBig).Prepend(std::string(100, 'p')).Build(), strBig,
         {65536, 4464}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        ReadResult result = ReadFirstEntry(c.strZip);
        EXPECT_EQ(kOk, result.nCause);
        EXPECT_EQ(c.vecReads, result.vecReads);
        EXPECT_TRUE(result.strData == c.strExpected);
    }
}

TEST(EntryDecompressionTest, BrokenEntriesAndTheirCauses) {
    const std::string strText = MixedBytes(5000, 3);
    const std::string strDeflated = RawDeflate(strText);
    ZipLayout layout;
    ZipBuilder().Stored("s", strText).Build(&layout);
    const size_t uStoredData = layout.vecData[0];
    const struct {
        const char* pszWhat;
        std::function<std::string()> fnMake;
        int nCause;
        bool bOpens;   // OpenCurrentEntry succeeds and the failure comes later
    } kCases[] = {
        {"local header signature", [&] { return ZipBuilder().Stored("s", strText).PatchLocal(0, 0x04034b51, 4).Build(); }, kBad, false},
        {"local method differs", [&] { return ZipBuilder().Stored("s", strText).PatchLocal(8, 8, 2).Build(); }, kBad, false},
        // Deflate data under another method: damaged where the build reads it, else not read.
        {"method 12 in both headers",
         [&] { return ZipBuilder().Raw("s", 12, strDeflated, strText).Build(); }, MethodReadable(12) ? kData : kUnsupported, true},
        {"method 14 in both headers",
         [&] { return ZipBuilder().Raw("s", 14, strDeflated, strText).Build(); }, MethodReadable(14) ? kData : kUnsupported, true},
        {"local crc differs", [&] { return ZipBuilder().Stored("s", strText).PatchLocal(14, 1, 4).Build(); }, kBad, false},
        {"local compressed size differs", [&] { return ZipBuilder().Stored("s", strText).PatchLocal(18, 1, 4).Build(); }, kBad, false},
        {"local uncompressed size differs", [&] { return ZipBuilder().Stored("s", strText).PatchLocal(22, 1, 4).Build(); }, kBad, false},
        {"local name length differs", [&] { return ZipBuilder().Stored("s", strText).PatchLocal(26, 0, 2).Build(); }, kBad, false},
        {"local header offset beyond the end of the file",
         [&] { return ZipBuilder().Stored("s", strText).PatchCentral(42, 0x7FFFFFF0u, 4).Build(); }, kBad, false},
        {"local header offset into the central directory",
         [&] { return ZipBuilder().Stored("s", strText).PatchCentral(42, static_cast<uint32_t>(uStoredData + 5000), 4).Build(); },
         kBad, false},
        {"encrypted stored entry", [&] { return ZipBuilder().Stored("s", strText).Flags(1).Build(); }, kUnsupported, true},
        {"encrypted, flag only in the local header",
         [&] { return ZipBuilder().Deflated("s", strText).PatchLocal(6, 1, 2).Build(); }, kUnsupported, true},
        {"stored compressed size below the uncompressed size",
         [&] { return ZipBuilder().Stored("s", strText).PatchLocal(18, 100, 4).PatchCentral(20, 100, 4).Build(); }, kBad, false},
        {"compressed size reaching past the data into the directory",
         [&] {
             return ZipBuilder().Stored("s", strText).PatchLocal(18, 6000, 4).PatchCentral(20, 6000, 4)
                 .PatchLocal(22, 6000, 4).PatchCentral(24, 6000, 4).Build();
         },
         kBad, false},
        {"huge declared sizes",
         [&] {
             return ZipBuilder().Deflated("s", strText).PatchLocal(18, 0xFFFFFFF0u, 4).PatchCentral(20, 0xFFFFFFF0u, 4)
                 .PatchLocal(22, 0xFFFFFFF0u, 4).PatchCentral(24, 0xFFFFFFF0u, 4).Build();
         },
         kBad, false},
        {"stored byte altered", [&] { std::string s = ZipBuilder().Stored("s", strText).Build(); s[uStoredData + 10] ^= 1; return s; },
         kCrc, true},
        {"crc differs in both headers",
         [&] { return ZipBuilder().Deflated("s", strText).PatchLocal(14, 7, 4).PatchCentral(16, 7, 4).Build(); }, kCrc, true},
        {"deflated uncompressed size smaller than the data",
         [&] { return ZipBuilder().Deflated("s", strText).PatchLocal(22, 4000, 4).PatchCentral(24, 4000, 4).Build(); }, kBad, true},
        {"deflate stream ending before the declared size",
         [&] { return ZipBuilder().Deflated("s", strText).PatchLocal(22, 6000, 4).PatchCentral(24, 6000, 4).Build(); }, kBad, true},
        {"deflate stream cut short",
         [&] {
             const std::string strCut = strDeflated.substr(0, strDeflated.size() / 2);
             return ZipBuilder().Raw("s", 8, strCut, strText).Build();
         },
         CZipException::CauseBufferError, true},
        {"deflate data damaged",
         [&] { return ZipBuilder().Raw("s", 8, std::string(64, '\xFF'), strText).Build(); }, CZipException::CauseDataError, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        ReadResult result = ReadFirstEntry(c.fnMake());
        EXPECT_EQ(c.nCause, result.nCause);
        EXPECT_EQ(c.bOpens, result.bOpened);
    }
}

TEST(EntryDecompressionTest, EntriesThatShareBytesAreRefused) {
    // Two central headers for one local entry: the second open would unpack the same bytes again.
    ZipLayout layout;
    const std::string strData = MixedBytes(3000, 4);
    ZipBuilder builder;
    builder.Deflated("a", strData).Deflated("b", strData).PatchCentral(42, 0, 4);
    const std::string strZip = builder.Build(&layout);
    TempDir dir;
    const std::string strPath = WriteArchive(dir, strZip);
    CUnzipFile reader(strPath.c_str());
    std::vector<char> vecBuffer(65536);
    reader.OpenCurrentEntry();
    EXPECT_EQ(3000, reader.ReadCurrentEntry(vecBuffer.data(), static_cast<uint32_t>(vecBuffer.size())));
    reader.CloseCurrentEntry();
    ASSERT_TRUE(reader.GoToNextEntry());
    EXPECT_EQ(kBad, CauseOf([&] { reader.OpenCurrentEntry(); }));
}

TEST(EntryDecompressionTest, CallsOutOfOrder) {
    TempDir dir;
    const std::string strPath = WriteArchive(dir, ZipBuilder().Stored("s", "abc").Build());
    CUnzipFile reader(strPath.c_str());
    std::vector<char> vecBuffer(65536);
    EXPECT_EQ(CZipException::CauseBadCall, CauseOf([&] { reader.ReadCurrentEntry(vecBuffer.data(), static_cast<uint32_t>(vecBuffer.size())); }));
    reader.CloseCurrentEntry();   // nothing open: nothing happens
    reader.OpenCurrentEntry();
    EXPECT_EQ(0, reader.ReadCurrentEntry(nullptr, 16));
    // Opening again closes the open entry first; it was not delivered, so no CRC-32 comparison.
    reader.OpenCurrentEntry();
    EXPECT_EQ(3, reader.ReadCurrentEntry(vecBuffer.data(), static_cast<uint32_t>(vecBuffer.size())));
    EXPECT_EQ(0, reader.ReadCurrentEntry(vecBuffer.data(), static_cast<uint32_t>(vecBuffer.size())));
    reader.CloseArchive();
}

TEST(EntryDecompressionTest, CrcFailureRepeatsUntilTheReaderGoes) {
    TempDir dir;
    const std::string strPath = WriteArchive(dir, ZipBuilder().Stored("s", "abc").PatchLocal(14, 9, 4).PatchCentral(16, 9, 4).Build());
    CUnzipFile reader(strPath.c_str());
    std::vector<char> vecBuffer(65536);
    reader.OpenCurrentEntry();
    EXPECT_EQ(3, reader.ReadCurrentEntry(vecBuffer.data(), static_cast<uint32_t>(vecBuffer.size())));
    EXPECT_EQ(kCrc, CauseOf([&] { reader.CloseCurrentEntry(); }));
    EXPECT_EQ(kCrc, CauseOf([&] { reader.CloseArchive(); }));
}

TEST(EntryDecompressionTest, NeighbouringEntriesOfEverySize) {
    // Sizes around the header length and the 64 KiB pieces, side by side, so that headers and data
    // begin, end and cross where earlier entries' reads ended.
    const size_t kSizes[] = {0, 1, 29, 30, 31, 700, 4095, 4097, 9000, 20000, 65535, 65537, 150000};
    std::vector<std::string> vecData;
    ZipBuilder builder;
    for (int i = 0; i < 60; ++i) {
        const size_t uSize = kSizes[static_cast<size_t>(i * 7) % (sizeof(kSizes) / sizeof(kSizes[0]))];
        std::string strData = (i % 3 == 0) ? std::string(uSize, static_cast<char>('a' + i % 26))
                                           : MixedBytes(uSize, static_cast<uint32_t>(i));
        const std::string strName = "e" + std::to_string(i);
        if (i % 2 == 0) builder.Stored(strName, strData);
        else builder.Deflated(strName, strData);
        vecData.push_back(std::move(strData));
    }
    const struct {
        const char* pszWhat;
        std::string strZip;
    } kCases[] = {
        {"archive as built", builder.Build()},
        {"archive behind prepended data", ZipBuilder(builder).Prepend(std::string(1000, 'p')).Build()},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        TempDir dir;
        const std::string strPath = WriteArchive(dir, c.strZip);
        size_t uIndex = 0;
        EXPECT_EQ(kOk, CauseOf([&] {
            CUnzipFile reader(strPath.c_str());
            do {
                EXPECT_TRUE(ReadCurrent(reader) == vecData[uIndex]) << "entry " << uIndex;
                ++uIndex;
            } while (reader.GoToNextEntry());
            reader.CloseArchive();
        }));
        EXPECT_EQ(vecData.size(), uIndex);
    }
}

TEST(EntryDecompressionTest, SmallEntriesShareTheirReads) {
    SKIP_WITHOUT_SEAM();
    ZipBuilder builder;
    for (int i = 0; i < 200; ++i) builder.Deflated("f" + std::to_string(i), MixedBytes(300, static_cast<uint32_t>(i)));
    TempDir dir;
    const std::string strPath = WriteArchive(dir, builder.Build());
    SeamReset();
    {
        CUnzipFile reader(strPath.c_str());
        int nEntries = 0;
        do {
            EXPECT_EQ(300u, ReadCurrent(reader).size());
            ++nEntries;
        } while (reader.GoToNextEntry());
        reader.CloseArchive();
        EXPECT_EQ(200, nEntries);
    }
    // About 70 KB of entries: a handful of reads, not one or two per entry.
    EXPECT_LT(SeamCallCount(SeamCall::ReadFile), 20u);
    SeamReset();
}

TEST(EntryDecompressionTest, ArchiveCutShortWhileOpen) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows refuses to cut a file that the reader holds without write sharing";
#endif
    // Entries before the cut still unpack; the one it runs through fails as a damaged archive,
    // whether the reader had already read past it or not.
    ZipLayout layout;
    ZipBuilder builder;
    std::vector<std::string> vecData;
    for (int i = 0; i < 40; ++i) {
        vecData.push_back(MixedBytes(500, static_cast<uint32_t>(i)));
        builder.Stored("s" + std::to_string(i), vecData.back());
    }
    const std::string strZip = builder.Build(&layout);
    const struct {
        const char* pszWhat;
        size_t uCutAt;
    } kCases[] = {
        {"cut inside entry 20's data", layout.vecData[20] + 250},
        {"cut inside entry 20's local header", layout.vecLocal[20] + 10},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        TempDir dir;
        const std::string strPath = WriteArchive(dir, strZip);
        CUnzipFile reader(strPath.c_str());
        std::filesystem::resize_file(strPath, c.uCutAt);
        for (size_t i = 0; i < 20; ++i) {
            EXPECT_TRUE(ReadCurrent(reader) == vecData[i]) << "entry " << i;
            ASSERT_TRUE(reader.GoToNextEntry());
        }
        EXPECT_EQ(kBad, CauseOf([&] { ReadCurrent(reader); }));
    }
}
