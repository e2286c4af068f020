// UnZipReplaceTest.cpp: the folder extractor's files take their names only complete and verified:
// damaged entries, failing calls, existing targets, files and folders in the way.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include "support/PosixCompat.h"

#include "platform/Win32.h"
#include "support/RecordingObserver.h"
#include "reader/UnZipFixture.h"
#include "support/TestSeam.h"
#include "support/ZipBuilder.h"

namespace fs = std::filesystem;

namespace {

const char kOldBytes[] = "old bytes, which must survive";

// An existing sub/keep.txt, and an archive that unpacks first.txt, then sub/keep.txt (a few
// buffers long), then after.txt.
class UnZipReplaceTest : public UnZipTest {
protected:
    void SetUp() override {
        UnZipTest::SetUp();
        WriteTextFile(m_strKeep, kOldBytes);
    }

    // The archive, with fnEntry adding the entry for sub/keep.txt.
    static std::string Archive(const std::function<void(ZipBuilder&)>& fnEntry, ZipLayout* pLayout = nullptr) {
        ZipBuilder builder;
        builder.Stored("first.txt", "first");
        fnEntry(builder);
        return builder.Stored("after.txt", "after").Build(pLayout);
    }

    // After a failed entry: its file as it was, no temporary file, the entry before it complete and
    // nothing after it.
    void ExpectKeptAndStopped() {
        EXPECT_EQ(kOldBytes, ReadTextFile(m_strKeep));
        EXPECT_EQ(std::set<std::string>(), TemporariesIn(m_root.Path()));
        EXPECT_EQ("first", ReadTextFile(m_strDest + "/first.txt"));
        EXPECT_FALSE(fs::exists(m_strDest + "/after.txt"));
    }

    const std::string m_strData = MixedBytes(150000, 21);
    const std::string m_strKeep = m_strDest + "/sub/keep.txt";
};

}  // namespace

TEST_F(UnZipReplaceTest, DamagedEntryLeavesTheExistingFileAsItWas) {
    const std::string strDeflated = RawDeflate(m_strData);
    const uint32_t uSize = static_cast<uint32_t>(m_strData.size());
    ZipLayout layout;
    std::string strLastByte = Archive([&](ZipBuilder& b) { b.Stored("sub/keep.txt", m_strData); }, &layout);
    strLastByte[layout.vecData[1] + m_strData.size() - 1] ^= 1;
    const struct {
        const char* pszWhat;
        std::string strZip;
        int nCause;
    } kCases[] = {
        {"stored, its last byte altered", strLastByte, CZipException::CauseBadCrc},
        {"deflated, crc differs in both headers",
         Archive([&](ZipBuilder& b) { b.Deflated("sub/keep.txt", m_strData).PatchLocal(14, 7, 4).PatchCentral(16, 7, 4); }),
         CZipException::CauseBadCrc},
        {"deflate stream ending before the declared size",
         Archive([&](ZipBuilder& b) {
             b.Deflated("sub/keep.txt", m_strData).PatchLocal(22, uSize + 1000, 4).PatchCentral(24, uSize + 1000, 4);
         }),
         CZipException::CauseBadArchive},
        {"deflate data cut short",
         Archive([&](ZipBuilder& b) { b.Raw("sub/keep.txt", 8, strDeflated.substr(0, strDeflated.size() / 2), m_strData); }),
         CZipException::CauseBufferError},
        {"deflate data altered half-way",
         Archive([&](ZipBuilder& b) {
             std::string strBroken = strDeflated;
             for (size_t i = strBroken.size() / 2; i < strBroken.size(); ++i) strBroken[i] = '\xFF';
             b.Raw("sub/keep.txt", 8, strBroken, m_strData);
         }),
         CZipException::CauseBadArchive},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_EQ(c.nCause, Extract(c.strZip));
        ExpectKeptAndStopped();
        fs::remove(m_strDest + "/first.txt");
    }
}

TEST_F(UnZipReplaceTest, FailingCallLeavesTheExistingFileAsItWas) {
    SKIP_WITHOUT_SEAM();
    const std::string strZip = Archive([&](ZipBuilder& b) { b.Stored("sub/keep.txt", m_strData); });
    // Each call is let through for first.txt (and for the folder level once), and fails for sub/keep.txt.
    const struct {
        const char* pszWhat;
        SeamCall call;
        unsigned uAllowed;
        DWORD dwError;
        bool bSkipped;   // a link leading out: the entry is left out and the extraction goes on
    } kCases[] = {
        {"a write part-way: full disk", SeamCall::WriteFile, 2, ERROR_DISK_FULL, false},
        {"the pending file: no permission", SeamCall::CreatePendingFileBeneathA, 1, ERROR_ACCESS_DENIED, false},
        {"the pending file: invalid name", SeamCall::CreatePendingFileBeneathA, 1, ERROR_INVALID_NAME, false},
        {"the time and attributes", SeamCall::SetFileInformationByHandle, 1, ERROR_ACCESS_DENIED, false},
        {"the replace: target in use", SeamCall::CommitPendingFileA, 1, ERROR_SHARING_VIOLATION, false},
        {"the replace: refused, target not read-only", SeamCall::CommitPendingFileA, 1, ERROR_ACCESS_DENIED, false},
        {"the folder level: no permission", SeamCall::CreateDirectoryBeneathA, 0, ERROR_ACCESS_DENIED, false},
        {"the pending file: a link leading out", SeamCall::CreatePendingFileBeneathA, 1, ERROR_STOPPED_ON_SYMLINK, true},
        {"the replace: a link leading out", SeamCall::CommitPendingFileA, 1, ERROR_STOPPED_ON_SYMLINK, true},
        {"the folder level: a link leading out", SeamCall::CreateDirectoryBeneathA, 0, ERROR_STOPPED_ON_SYMLINK, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        const std::string strPath = WriteArchive(m_archiveDir, strZip);
        SeamReset();
        SeamFailAfter(c.call, c.uAllowed, c.dwError);
        const int nCause = CauseOf([&] {
            CUnZip unzip(strPath, m_strDest);
            unzip.Extract();
        });
        SeamReset();
        if (c.bSkipped) {
            // The armed call keeps failing, so after.txt is left out as well.
            EXPECT_EQ(kOk, nCause);
            EXPECT_EQ(kOldBytes, ReadTextFile(m_strKeep));
            EXPECT_EQ(std::set<std::string>(), TemporariesIn(m_root.Path()));
            EXPECT_EQ("first", ReadTextFile(m_strDest + "/first.txt"));
        } else {
            EXPECT_EQ(CZipException::CauseErrno, nCause);
            ExpectKeptAndStopped();
        }
        fs::remove(m_strDest + "/first.txt");
        fs::remove(m_strDest + "/after.txt");
    }
}

TEST_F(UnZipReplaceTest, CompleteEntryReplacesTheExistingFile) {
    ASSERT_EQ(kOk, Extract(Archive([&](ZipBuilder& b) { b.Deflated("sub/keep.txt", m_strData); })));
    EXPECT_TRUE(m_strData == ReadTextFile(m_strKeep));
    EXPECT_EQ((std::set<std::string>{"first.txt", "sub", "sub/keep.txt", "after.txt"}), TreeOf(m_strDest));
}

TEST_F(UnZipReplaceTest, ExistingReadOnlyTargetIsSkipped) {
    SKIP_UNLESS_READ_ONLY_REFUSES_WRITING();
    ASSERT_TRUE(SetFileAttributesA(m_strKeep.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_EQ(kOk, Extract(Archive([&](ZipBuilder& b) { b.Stored("sub/keep.txt", m_strData); })));
    EXPECT_EQ(kOldBytes, ReadTextFile(m_strKeep));
    EXPECT_TRUE(GetFileAttributesA(m_strKeep.c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ("after", ReadTextFile(m_strDest + "/after.txt"));
    EXPECT_EQ(std::set<std::string>(), TemporariesIn(m_root.Path()));
    SetFileAttributesA(m_strKeep.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(UnZipReplaceTest, HardLinkedFileIsReplacedItsOtherNameKeepsTheOldBytes) {
    TempDir outside;
    WriteTextFile(outside / "target.txt", "original");
    fs::create_hard_link(outside / "target.txt", m_strDest + "/hard.txt");
    fs::create_hard_link(m_strKeep, m_strDest + "/sub/other-name.txt");
    WriteTextFile(m_strDest + "/single.txt", "old");
    ASSERT_EQ(kOk, Extract(ZipBuilder()
                               .Stored("hard.txt", "new")
                               .Stored("single.txt", "fresh")
                               .Deflated("sub/keep.txt", m_strData)
                               .Build()));
    EXPECT_EQ("original", ReadTextFile(outside / "target.txt"));
    EXPECT_EQ("new", ReadTextFile(m_strDest + "/hard.txt"));
    EXPECT_EQ("fresh", ReadTextFile(m_strDest + "/single.txt"));
    EXPECT_EQ(kOldBytes, ReadTextFile(m_strDest + "/sub/other-name.txt"));
    EXPECT_TRUE(m_strData == ReadTextFile(m_strKeep));
    EXPECT_EQ(1u, fs::hard_link_count(m_strKeep));
}

TEST_F(UnZipReplaceTest, WhatIsInTheWayOfAFolderOrAFileFailsTheExtraction) {
    // sub/keep.txt is a plain file; "sub" is a folder.
    const struct {
        const char* pszWhat;
        std::string strZip;
    } kCases[] = {
        {"a file where a folder level must go", ZipBuilder().Stored("sub/keep.txt/x.txt", "x").Build()},
        {"a file where two folder levels must go", ZipBuilder().Stored("sub/keep.txt/y/x.txt", "x").Build()},
        {"a file where a folder entry must go", ZipBuilder().Directory("sub/keep.txt/").Build()},
        {"a folder where a file must go", ZipBuilder().Stored("sub", "x").Build()},
        {"a file made by the same run", ZipBuilder().Stored("made.txt", "m").Stored("made.txt/x.txt", "x").Build()},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_EQ(CZipException::CauseErrno, Extract(c.strZip));
        EXPECT_EQ(kOldBytes, ReadTextFile(m_strKeep));
        EXPECT_TRUE(fs::is_directory(m_strDest + "/sub"));
        EXPECT_EQ(std::set<std::string>(), TemporariesIn(m_root.Path()));
        fs::remove(m_strDest + "/made.txt");
        EXPECT_EQ((std::set<std::string>{"sub", "sub/keep.txt"}), TreeOf(m_strDest));
    }
}

// Unpacked into its own folder, an entry named like the archive is left out: the archive stays
// whole and the rest unpacks.
TEST_F(UnZipTest, EntryNamedLikeTheArchiveBeingReadIsLeftOut) {
    const std::string strZip =
        ZipBuilder().Stored("b.txt", "bee").Stored("a.zip", "not the archive").Stored("c.txt", "sea").Build();
    const std::string strPath = WriteArchive(m_archiveDir, strZip);
    CRecordingObserver observer;
    EXPECT_EQ(kOk, CauseOf([&] {
        CUnZip unzip(strPath, m_archiveDir.Path(), &observer);
        unzip.Extract();
    }));
    EXPECT_EQ(strZip, ReadTextFile(strPath));
    EXPECT_EQ("bee", ReadTextFile(m_archiveDir / "b.txt"));
    EXPECT_EQ("sea", ReadTextFile(m_archiveDir / "c.txt"));
    EXPECT_EQ(std::set<std::string>{"a.zip"}, observer.LeftOutAs(ZipInterface::LeftOutReason::ArchiveItself));
    EXPECT_EQ((std::set<std::string>{"a.zip", "b.txt", "c.txt"}), TreeOf(m_archiveDir.Path()));
}
