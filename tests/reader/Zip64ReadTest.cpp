// Zip64ReadTest.cpp: ZIP64 records, data descriptors and archives of no entries, read through List,
// Test and UnZip; hostile ZIP64 fields refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "FolderPack.h"
#include "reader/ReaderTestUtil.h"
#include "reader/UnzipFile.h"
#include "support/TempDir.h"
#include "support/ZipBuilder.h"

namespace fs = std::filesystem;

namespace {

const int kOk = 0;
const int kBad = CZipException::CauseBadArchive;

// Relative path -> content of every file below strRoot.
std::map<std::string, std::string> FilesBelow(const std::string& strRoot) {
    std::map<std::string, std::string> mapFiles;
    for (auto& entry : fs::recursive_directory_iterator(strRoot))
        if (!entry.is_directory())
            mapFiles[fs::relative(entry.path(), strRoot).generic_string()] = ReadTextFile(entry.path().string());
    return mapFiles;
}

// Opens every entry, which checks its local header and claims its bytes, and reads no data.
int CauseOfOpeningAll(const std::string& strZip) {
    TempDir dir;
    const std::string strPath = WriteArchive(dir, strZip);
    return CauseOf([&] {
        CUnzipFile reader(strPath.c_str());
        for (bool bMore = reader.GoToFirstEntry(); bMore; bMore = reader.GoToNextEntry()) reader.OpenCurrentEntry();
        reader.CloseArchive();
    });
}

class Zip64ReadTest : public ::testing::Test {
protected:
    void SetUp() override { m_pPack = ZipInterface::CFolderPack::CreateInstance(); }
    void TearDown() override { ZipInterface::CFolderPack::ReleaseInstance(); }

    // Lists, tests and unpacks strZip; expects all three to pass, the list to name the files of
    // mapFiles with their sizes, and the unpacked files to be those.
    void ExpectReadsAs(const std::string& strZip, const std::map<std::string, std::string>& mapFiles) {
        const std::string strPath = WriteArchive(m_dir, strZip);
        std::vector<ZipInterface::ArchiveEntry> vecEntries;
        std::string strComment;
        ASSERT_TRUE(m_pPack->List(strPath.c_str(), vecEntries, strComment));
        std::map<std::string, uint64_t> mapListed, mapSizes;
        for (const ZipInterface::ArchiveEntry& entry : vecEntries) mapListed[entry.strName] = entry.uSize;
        for (const auto& file : mapFiles) mapSizes[file.first] = file.second.size();
        EXPECT_EQ(mapSizes, mapListed);
        EXPECT_TRUE(m_pPack->Test(strPath.c_str()));
        fs::remove_all(m_strDest);
        ASSERT_TRUE(m_pPack->UnZip(strPath.c_str(), m_strDest.c_str()));
        EXPECT_EQ(mapFiles, FilesBelow(m_strDest));
    }

    ZipInterface::CFolderPack* m_pPack = nullptr;
    TempDir m_dir;
    const std::string m_strDest = m_dir / "dest";
};

}  // namespace

TEST_F(Zip64ReadTest, Zip64AndDescriptorFormsReadAsThePlainForm) {
    std::string strText;
    for (int i = 0; i < 3000; ++i) strText += "line " + std::to_string(i) + "\n";
    const std::map<std::string, std::string> mapFiles = {{"a.txt", "hello"}, {"d/b.txt", strText}};
    // Both entries the same way: a stored one and a deflated one.
    const auto both = [&](const std::function<void(ZipBuilder&)>& fnEach) {
        ZipBuilder builder;
        fnEach(builder.Stored("a.txt", "hello"));
        fnEach(builder.Deflated("d/b.txt", strText));
        return builder;
    };
    const struct {
        const char* pszWhat;
        std::string strZip;
    } kCases[] = {
        {"ZIP64 blocks in both headers", both([](ZipBuilder& b) { b.Zip64(); }).Build()},
        {"ZIP64 end record, the end record's fields marked", both([](ZipBuilder&) {}).Zip64End().Build()},
        {"ZIP64 end record beside the end record's own values", both([](ZipBuilder&) {}).Zip64End(false).Build()},
        {"ZIP64 end record with extensible data, found at the locator's offset",
         both([](ZipBuilder&) {}).Zip64End().Zip64EndData("extensible").Build()},
        {"all of ZIP64 behind other data",
         both([](ZipBuilder& b) { b.Zip64(); }).Zip64End().Prepend(std::string(1000, 'p')).Build()},
        {"signed 32-bit descriptors", both([](ZipBuilder& b) { b.Descriptor(true, false); }).Build()},
        {"unsigned 32-bit descriptors", both([](ZipBuilder& b) { b.Descriptor(false, false); }).Build()},
        {"signed 64-bit descriptors", both([](ZipBuilder& b) { b.Descriptor(true, true); }).Build()},
        {"unsigned 64-bit descriptors", both([](ZipBuilder& b) { b.Descriptor(false, true); }).Build()},
        {"ZIP64 local blocks of zeros with 64-bit descriptors",
         both([](ZipBuilder& b) { b.Zip64().Descriptor(true, true); }).Zip64End().Build()},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        ExpectReadsAs(c.strZip, mapFiles);
    }
}

// Two ZIP64 entries; their central blocks' data starts 55 bytes into the header (46 fixed, a
// five-byte name, the block's own four), the local blocks' 39 bytes in.
TEST_F(Zip64ReadTest, HostileZip64FieldsAreRefused) {
    const size_t kCentralUnc = 55, kCentralComp = 63, kCentralOffset = 71, kCentralBlockSize = 53;
    const size_t kLocalUnc = 39, kLocalComp = 47, kLocalBlockSize = 37;
    const auto two = [](const std::function<void(ZipBuilder&)>& fnFirst, const std::function<void(ZipBuilder&)>& fnSecond) {
        ZipBuilder builder;
        fnFirst(builder.Stored("a.txt", "hello").Zip64());
        fnSecond(builder.Stored("b.txt", "world").Zip64());
        return builder;
    };
    const auto none = [](ZipBuilder&) {};
    // Both sizes of an entry in both headers, so that only the bounds can object.
    const auto sizes = [&](uint64_t uSize) {
        return [=](ZipBuilder& b) {
            b.PatchCentral(kCentralUnc, uSize, 8).PatchCentral(kCentralComp, uSize, 8);
            b.PatchLocal(kLocalUnc, uSize, 8).PatchLocal(kLocalComp, uSize, 8);
        };
    };
    const struct {
        const char* pszWhat;
        std::string strZip;
        int nCause;
    } kCases[] = {
        {"sound", two(none, none).Zip64End().Build(), kOk},
        {"locator offset past the end", two(none, none).Zip64End().PatchLocator(8, 1ull << 40, 8).Build(), kBad},
        {"locator pointing at an entry", two(none, none).Zip64End().PatchLocator(8, 0, 8).Build(), kBad},
        {"locator pointing at garbage, no record before it",
         two(none, none).Zip64End().Zip64EndData("12345678").PatchLocator(8, 3, 8).Build(), kBad},
        {"locator naming disk 1", two(none, none).Zip64End().PatchLocator(4, 1, 4).Build(), kBad},
        {"locator counting two disks", two(none, none).Zip64End().PatchLocator(16, 2, 4).Build(), kBad},
        {"ZIP64 end record's size field lies", two(none, none).Zip64End().PatchZip64End(4, 52, 8).Build(), kBad},
        {"ZIP64 end record on disk 1", two(none, none).Zip64End().PatchZip64End(16, 1, 4).Build(), kBad},
        {"ZIP64 counts disagree", two(none, none).Zip64End().PatchZip64End(24, 1, 8).Build(), kBad},
        {"ZIP64 count against an unmarked 32-bit one",
         two(none, none).Zip64End(false).PatchZip64End(24, 3, 8).PatchZip64End(32, 3, 8).Build(), kBad},
        {"ZIP64 directory size against an unmarked 32-bit one", two(none, none).Zip64End(false).PatchEnd(12, 7, 4).Build(), kBad},
        {"ZIP64 directory offset against an unmarked 32-bit one", two(none, none).Zip64End(false).PatchEnd(16, 1, 4).Build(), kBad},
        {"ZIP64 count of 2^32", two(none, none).Zip64End().PatchZip64End(24, 1ull << 32, 8).PatchZip64End(32, 1ull << 32, 8).Build(), kBad},
        {"ZIP64 count of 3 for two headers", two(none, none).Zip64End().PatchZip64End(24, 3, 8).PatchZip64End(32, 3, 8).Build(), kBad},
        {"ZIP64 directory offset and size that wrap", two(none, none).Zip64End().PatchZip64End(48, ~0ull - 100, 8).Build(), kBad},
        {"ZIP64 directory offset past its record", two(none, none).Zip64End().PatchZip64End(48, 1ull << 40, 8).Build(), kBad},
        // b's local header lies 60 bytes in; a's data starts at 55.
        {"ZIP64 sizes that cover the next entry's header", two(sizes(60), none).Build(), kBad},
        {"ZIP64 sizes past the central directory", two(sizes(1ull << 33), none).Build(), kBad},
        {"ZIP64 sizes of 2^64 - 1", two(sizes(~0ull), none).Build(), kBad},
        {"ZIP64 offset past the central directory", two(none, [&](ZipBuilder& b) { b.PatchCentral(kCentralOffset, 1ull << 40, 8); }).Build(), kBad},
        // A header and name before the archive, whose data would be the archive's first bytes.
        {"ZIP64 offset that wraps around to a header before the archive",
         ZipBuilder().Prepend(ZipBuilder().Stored("a.txt", "hello").Build().substr(0, 35)).Stored("a.txt", "hello").Zip64()
             .PatchCentral(kCentralOffset, ~0ull - 34, 8).Build(), kBad},
        {"ZIP64 offset naming the other entry's header", two(none, [&](ZipBuilder& b) { b.PatchCentral(kCentralOffset, 0, 8); }).Build(), kBad},
        {"central ZIP64 block shorter than its three fields",
         two([&](ZipBuilder& b) { b.PatchCentral(kCentralBlockSize, 16, 2); }, none).Build(), kBad},
        {"central ZIP64 block empty", two([&](ZipBuilder& b) { b.PatchCentral(kCentralBlockSize, 0, 2); }, none).Build(), kBad},
        {"local ZIP64 block shorter than both sizes", two([&](ZipBuilder& b) { b.PatchLocal(kLocalBlockSize, 8, 2); }, none).Build(), kBad},
        {"local ZIP64 size against the central one", two([&](ZipBuilder& b) { b.PatchLocal(kLocalComp, 6, 8); }, none).Build(), kBad},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_EQ(c.nCause, CauseOfOpeningAll(c.strZip));
    }
}

// 65536 entries: one more than the end record's count can hold.
TEST_F(Zip64ReadTest, EntriesPastTheShortCountComeFromTheZip64EndRecord) {
    ZipBuilder builder;
    for (int i = 0; i < 65536; ++i) builder.Stored(std::to_string(i), "");
    const std::string strPath = WriteArchive(m_dir, builder.Zip64End().Build());
    std::vector<ZipInterface::ArchiveEntry> vecEntries;
    ASSERT_TRUE(m_pPack->List(strPath.c_str(), vecEntries));
    ASSERT_EQ(65536u, vecEntries.size());
    EXPECT_EQ("65535", vecEntries.back().strName);
    EXPECT_TRUE(m_pPack->Test(strPath.c_str()));
}

TEST_F(Zip64ReadTest, ArchiveOfNoEntriesListsTestsAndUnpacksAsNothing) {
    const struct {
        const char* pszWhat;
        std::string strZip;
        std::string strComment;
    } kCases[] = {
        {"the end record alone", ZipBuilder().Build(), ""},
        {"with a comment", ZipBuilder().Comment("just a comment").Build(), "just a comment"},
        {"behind other data", ZipBuilder().Prepend("0123456789").Build(), ""},
        {"in ZIP64 form", ZipBuilder().Zip64End().Build(), ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        const std::string strPath = WriteArchive(m_dir, c.strZip);
        std::vector<ZipInterface::ArchiveEntry> vecEntries(1);
        std::string strComment = "left over";
        EXPECT_TRUE(m_pPack->List(strPath.c_str(), vecEntries, strComment));
        EXPECT_TRUE(vecEntries.empty());
        EXPECT_EQ(c.strComment, strComment);
        EXPECT_TRUE(m_pPack->Test(strPath.c_str()));
        fs::remove_all(m_strDest);
        EXPECT_TRUE(m_pPack->UnZip(strPath.c_str(), m_strDest.c_str()));
        EXPECT_TRUE(fs::is_directory(m_strDest));
        EXPECT_TRUE(fs::is_empty(m_strDest));
    }
}

// The comment is the stored bytes, with entries or without; a failed list leaves none.
TEST_F(Zip64ReadTest, ListGivesTheCommentAsStored) {
    const std::string strBytes("line one\nline \0two\xff", 20);
    const std::string strPath = WriteArchive(m_dir, ZipBuilder().Stored("a.txt", "hello").Comment(strBytes).Build());
    std::vector<ZipInterface::ArchiveEntry> vecEntries;
    std::string strComment;
    ASSERT_TRUE(m_pPack->List(strPath.c_str(), vecEntries, strComment));
    EXPECT_EQ(1u, vecEntries.size());
    EXPECT_EQ(strBytes, strComment);
    // A comment longer than the file holds is what is there.
    std::string strCut = ZipBuilder().Comment("cut").Build();
    Poke(strCut, 20, 10, 2);
    const std::string strCutPath = WriteArchive(m_dir, strCut);
    ASSERT_TRUE(m_pPack->List(strCutPath.c_str(), vecEntries, strComment));
    EXPECT_EQ("cut", strComment);
    const std::string strMissing = m_dir / "missing.zip";
    EXPECT_FALSE(m_pPack->List(strMissing.c_str(), vecEntries, strComment));
    EXPECT_TRUE(strComment.empty());
}
