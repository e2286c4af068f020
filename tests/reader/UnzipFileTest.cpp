// UnzipFileTest.cpp: opening archives, the end-record search and the central-directory walk.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/EntryInfo.h"
#include "reader/ReaderTestUtil.h"
#include "reader/UnzipFile.h"
#include "support/ZipBuilder.h"

namespace {

const int kOk = 0;
const int kBad = CZipException::CauseBadArchive;
const int kSplit = CZipException::CauseUnsupported;   // a split archive: sound, not read here
const int kNotZip = CZipException::CauseNotArchive;

std::string OneEntry() { return ZipBuilder().Stored("\\a.txt", "hello").Build(); }

// Opens the archive and reads every entry's name and data through the reader.
int CauseOfReadingAll(const std::string& strZip, std::vector<std::string>* pNames = nullptr) {
    TempDir dir;
    const std::string strPath = WriteArchive(dir, strZip);
    return CauseOf([&] {
        CUnzipFile reader(strPath.c_str());
        for (bool bMore = reader.GoToFirstEntry(); bMore; bMore = reader.GoToNextEntry()) {
            EntryInfo info;
            uint64_t uOffset = 0;
            std::string strName;
            reader.ReadEntryHeader(info, uOffset, strName, nullptr);
            if (pNames) pNames->push_back(strName);
            reader.OpenCurrentEntry();
            std::vector<char> vecBuffer(65536);
            while (reader.ReadCurrentEntry(vecBuffer.data(), static_cast<uint32_t>(vecBuffer.size())) > 0) {
            }
            reader.CloseCurrentEntry();
        }
        reader.CloseArchive();
    });
}

std::string WithComment(size_t uLength, char cFill = 'c') {
    return ZipBuilder().Stored("\\a.txt", "hello").Comment(std::string(uLength, cFill)).Build();
}

// A comment that holds a complete end record of its own, nearer the end than the real one.
std::string WithFakeRecord(uint32_t uThisDisk) {
    ZipLayout layout;
    ZipBuilder().Stored("\\a.txt", "hello").Build(&layout);
    std::string strFake = "xx";
    Put32(strFake, 0x06054b50);
    Put16(strFake, uThisDisk);
    Put16(strFake, 0);
    Put16(strFake, 1);
    Put16(strFake, 1);
    // The fake record lies 24 bytes after the real one; a directory that much longer keeps the
    // bytes before the archive at 0, so this record passes every check.
    Put32(strFake, static_cast<uint32_t>(layout.uEndRecord - layout.uCentralStart + 24));
    Put32(strFake, static_cast<uint32_t>(layout.uCentralStart));
    Put16(strFake, 0);
    strFake += "tail";
    return ZipBuilder().Stored("\\a.txt", "hello").Comment(strFake).Build();
}

}  // namespace

TEST(UnzipFileTest, EndRecordSearch) {
    const std::string strSig("PK\x05\x06", 4);
    const struct {
        const char* pszWhat;
        std::function<std::string()> fnMake;
        int nCause;
    } kCases[] = {
        {"plain archive", [] { return OneEntry(); }, kOk},
        {"100 bytes prepended", [] { return ZipBuilder().Stored("\\a.txt", "hello").Prepend(std::string(100, 'x')).Build(); }, kOk},
        // The end record begins 22 + comment bytes before the end of the file.
        {"signature 1027 bytes before the end", [] { return WithComment(1005); }, kOk},
        {"signature 1028 bytes before the end", [] { return WithComment(1006); }, kOk},
        {"signature 1029 bytes before the end", [] { return WithComment(1007); }, kOk},
        {"comment of 65513 bytes", [] { return WithComment(65513); }, kOk},
        {"comment of 65514 bytes", [] { return WithComment(65514); }, kOk},
        {"comment of 65535 bytes, the longest", [] { return WithComment(65535); }, kOk},
        {"comment holding the signature, then a disk number 1", [&] { return WithFakeRecord(1); }, kSplit},
        {"comment holding the signature of a valid record", [&] { return WithFakeRecord(0); }, kOk},
        {"empty file", [] { return std::string(); }, kNotZip},
        {"the signature alone (4 bytes)", [&] { return strSig; }, kNotZip},
        {"three bytes", [] { return std::string("PK\x05", 3); }, kNotZip},
        {"an end record cut short", [] { std::string s = OneEntry(); return s.substr(0, s.size() - 5); }, kBad},
        {"empty archive (end record alone)", [] { return ZipBuilder().Build(); }, kOk},
        {"empty archive behind other data", [] { return ZipBuilder().Prepend("0123456789").Build(); }, kOk},
        {"empty archive claiming an entry", [] { return ZipBuilder().PatchEnd(8, 1, 2).PatchEnd(10, 1, 2).Build(); }, kBad},
        {"split archive: this disk 1", [] { return ZipBuilder().Stored("a", "b").PatchEnd(4, 1, 2).Build(); }, kSplit},
        {"central directory on disk 1", [] { return ZipBuilder().Stored("a", "b").PatchEnd(6, 1, 2).Build(); }, kBad},
        {"entry counts differ", [] { return ZipBuilder().Stored("a", "b").PatchEnd(10, 2, 2).Build(); }, kBad},
        {"central directory past the end record", [] { return ZipBuilder().Stored("a", "b").PatchEnd(12, 1000, 4).Build(); }, kBad},
        {"offset plus size wraps around", [] { return ZipBuilder().Stored("a", "b").PatchEnd(16, 0xFFFFFFF0u, 4).Build(); }, kBad},
        {"central header signature", [] { return ZipBuilder().Stored("a", "b").PatchCentral(0, 0x02014b51, 4).Build(); }, kBad},
        {"central directory cut short",
         [] {
             ZipLayout layout;
             std::string s = ZipBuilder().Stored("a", "b").Build(&layout);
             return s.substr(0, layout.uCentralStart + 20) + s.substr(layout.uEndRecord);
         },
         kBad},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_EQ(c.nCause, CauseOfReadingAll(c.fnMake()));
    }
}

// A file that cannot be opened is the system's failure, not a damaged archive, and names the path.
TEST(UnzipFileTest, ArchiveThatDoesNotOpenIsTheSystemsFailure) {
    TempDir dir;
    const std::string strMissing = dir / "missing.zip";
    for (const std::string& strPath : {strMissing, dir.Path()}) {
        SCOPED_TRACE(strPath);
        try {
            CUnzipFile reader(strPath.c_str());
            ADD_FAILURE() << "opened";
        } catch (CZipException* pEx) {
            EXPECT_EQ(CZipException::CauseErrno, pEx->m_nCause);
            EXPECT_EQ(strPath, pEx->m_strFilePath);
            delete pEx;
        }
    }
    EXPECT_EQ(CZipException::CauseErrno, CauseOf([&] { CUnzipFile reader(nullptr); }));
}

TEST(UnzipFileTest, WalkLandsOnEveryHeader) {
    ZipLayout layout;
    const std::string strZip = ZipBuilder()
                                   .Stored("abcde", "1")
                                   .CentralExtra(std::string(7, 'e'))
                                   .EntryComment("first")
                                   .Stored("", "")
                                   .EntryComment(std::string(300, 'z'))
                                   .Deflated("twelve_bytes", "three")
                                   .CentralExtra(std::string(4, 'x'))
                                   .Prepend(std::string(100, 'p'))
                                   .Build(&layout);
    std::vector<std::string> vecNames;
    ASSERT_EQ(kOk, CauseOfReadingAll(strZip, &vecNames));
    EXPECT_EQ((std::vector<std::string>{"abcde", "", "twelve_bytes"}), vecNames);

    TempDir dir;
    const std::string strPath = WriteArchive(dir, strZip);
    CUnzipFile reader(strPath.c_str());
    for (size_t i = 0; i < 3; ++i) {
        EntryInfo info;
        uint64_t uOffset = 0;
        reader.ReadEntryHeader(info, uOffset, nullptr, 0);
        EXPECT_EQ(layout.vecLocal[i] - 100, uOffset);
        EXPECT_EQ(i + 1 < 3, reader.GoToNextEntry());
    }
    EXPECT_FALSE(reader.GoToNextEntry());
}

TEST(UnzipFileTest, HeaderFieldsAndNames) {
    TempDir dir;
    const std::string strPath = WriteArchive(
        dir, ZipBuilder().Stored("0123456789", "x").DosTime(0x5A8F6B2C).Attributes(0x80000021).Flags(6).Build());
    CUnzipFile reader(strPath.c_str());
    EntryInfo info;
    uint64_t uOffset = 99;
    char szName[260];
    std::memset(szName, 'Q', sizeof(szName));
    reader.ReadEntryHeader(info, uOffset, szName, 256);
    EXPECT_STREQ("0123456789", szName);
    EXPECT_EQ(0u, uOffset);
    EXPECT_EQ(0x5A8F6B2Cu, info.uDosDateTime);
    EXPECT_EQ(0x80000021u, info.uExternalAttr);
    EXPECT_EQ(6u, info.uFlags);
    EXPECT_EQ(10u, info.uNameLength);
    EXPECT_EQ(1u, info.uUncompressedSize);
    EXPECT_EQ(0x8CDC1683u, info.uCrc);   // CRC-32 of "x"
}

TEST(UnzipFileTest, NamesAreReadWholeAndAZeroByteIsRefused) {
    const struct {
        const char* pszWhat;
        std::string strName;
        int nCause;
    } kCases[] = {
        {"255 bytes", std::string(255, 'n'), kOk},
        {"256 bytes", std::string(256, 'n'), kOk},
        {"4000 bytes", std::string(4000, 'n'), kOk},
        {"65535 bytes, the most the format holds", std::string(65535, 'n'), kOk},
        {"a zero byte inside", std::string("a.txt\0../x", 10), kBad},
        {"a zero byte at the end of a long name", std::string(65534, 'n') + std::string(1, '\0'), kBad},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        std::vector<std::string> vecNames;
        EXPECT_EQ(c.nCause, CauseOfReadingAll(ZipBuilder().Stored(c.strName, "x").Stored("b", "y").Build(), &vecNames));
        if (c.nCause == kOk) {
            EXPECT_EQ((std::vector<std::string>{c.strName, "b"}), vecNames);
        }
    }
}

TEST(UnzipFileTest, NameIntoABufferIsRefusedNotCutWhenItDoesNotFit) {
    const struct {
        const char* pszWhat;
        std::string strName;
        int nCause;
    } kCases[] = {
        {"255 bytes into 256", std::string(255, 'n'), kOk},
        {"256 bytes into 256", std::string(256, 'n'), kBad},
        {"a zero byte inside", std::string("a.txt\0../x", 10), kBad},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        TempDir dir;
        const std::string strPath = WriteArchive(dir, ZipBuilder().Stored(c.strName, "x").Build());
        std::string strRead;
        EXPECT_EQ(c.nCause, CauseOf([&] {
                      CUnzipFile reader(strPath.c_str());
                      EntryInfo info;
                      uint64_t uOffset = 0;
                      char szName[260];
                      reader.ReadEntryHeader(info, uOffset, szName, 256);
                      strRead = szName;
                  }));
        if (c.nCause == kOk) {
            EXPECT_EQ(c.strName, strRead);
        }
    }
}

TEST(UnzipFileTest, ExtraFieldComesFromTheCentralHeader) {
    TempDir dir;
    const std::string strPath = WriteArchive(dir, ZipBuilder()
                                                      .Stored("a.txt", "x")
                                                      .LocalExtra(std::string("\x01\x02\x00\x00", 4))
                                                      .CentralExtra(std::string("\xFE\xCA\x02\x00zz", 6))
                                                      .Stored("b.txt", "y")
                                                      .Build());
    CUnzipFile reader(strPath.c_str());
    EntryInfo info;
    uint64_t uOffset = 0;
    std::string strName;
    std::string strExtra = "left over";
    reader.ReadEntryHeader(info, uOffset, strName, &strExtra);
    EXPECT_EQ("a.txt", strName);
    EXPECT_EQ(std::string("\xFE\xCA\x02\x00zz", 6), strExtra);
    ASSERT_TRUE(reader.GoToNextEntry());
    reader.ReadEntryHeader(info, uOffset, strName, &strExtra);
    EXPECT_EQ("b.txt", strName);
    EXPECT_EQ("", strExtra);
}

TEST(UnzipFileTest, LyingEntryCountEndsTheWalkWithBadArchive) {
    // Two entries claimed, one present: the second header read finds the end record.
    EXPECT_EQ(kBad, CauseOfReadingAll(ZipBuilder().Stored("a", "b").PatchEnd(8, 2, 2).PatchEnd(10, 2, 2).Build()));
    // 65535 claimed over one real entry: ends at the first missing header, not after 65535 reads.
    EXPECT_EQ(kBad, CauseOfReadingAll(ZipBuilder().Stored("a", "b").PatchEnd(8, 0xFFFF, 2).PatchEnd(10, 0xFFFF, 2).Build()));
}
