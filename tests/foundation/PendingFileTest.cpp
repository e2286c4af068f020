// PendingFileTest.cpp: CPendingFile: the target takes the data only at the commit, every other end leaves nothing,
// and what a killed process left is cleared away.
#include "foundation/PendingFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/PendingName.h"
#include "support/PosixCompat.h"
#include "support/TempDir.h"
#include "support/TestSeam.h"

namespace {

constexpr uint32_t WRITE_ALONE = BF_ACCESS_WRITE | BF_SHARE_NONE;

class PendingFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folders swept of leftovers are forgotten: this test's may reuse an earlier one's identity.
        SeamReset();
        ASSERT_TRUE(m_root.Open(m_dir.Path()));
    }
    // Every name in the test's folder, sorted: a temporary file would show here.
    std::vector<std::string> Listing() const {
        std::vector<std::string> vecNames;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
            vecNames.push_back(entry.path().filename().string());
        std::sort(vecNames.begin(), vecNames.end());
        return vecNames;
    }
    // An open pending file for strTarget holding strData.
    void Write(CPendingFile& pending, const std::string& strTarget, const std::string& strData) {
        ASSERT_TRUE(pending.Open(m_root.Get(), strTarget, WRITE_ALONE));
        EXPECT_STREQ(strTarget.c_str(), pending.File().GetFilePath());
        ASSERT_TRUE(pending.File().Write(strData.data(), static_cast<uint32_t>(strData.size())));
    }

    TempDir m_dir;
    CFolderHandle m_root;
};

TEST_F(PendingFileTest, TheTargetTakesTheDataOnlyAtTheCommit) {
    WriteTextFile(m_dir / "old.txt", "old");
    for (const char* pszTarget : {"new.txt", "old.txt"}) {
        SCOPED_TRACE(pszTarget);
        CPendingFile pending;
        Write(pending, pszTarget, "fresh");
        EXPECT_NE("fresh", ReadTextFile(m_dir / pszTarget));
        ASSERT_TRUE(pending.Commit());
        EXPECT_FALSE(pending.File().IsOpen());
        EXPECT_EQ("fresh", ReadTextFile(m_dir / pszTarget));
    }
    EXPECT_EQ((std::vector<std::string>{"new.txt", "old.txt"}), Listing());
}

TEST_F(PendingFileTest, DiscardAndDestructionLeaveNothingAndTheTargetAsItWas) {
    WriteTextFile(m_dir / "old.txt", "old");
    {
        CPendingFile pending;
        Write(pending, "old.txt", "fresh");
        pending.Discard();
        EXPECT_FALSE(pending.File().IsOpen());
        pending.Discard();   // nothing left to do
        Write(pending, "new.txt", "fresh");
    }
    EXPECT_EQ(std::vector<std::string>{"old.txt"}, Listing());
    EXPECT_EQ("old", ReadTextFile(m_dir / "old.txt"));
}

TEST_F(PendingFileTest, RefusedReplaceFailsWithTheSystemsErrorAndRemovesTheFile) {
    SKIP_UNLESS_READ_ONLY_REFUSES_WRITING();
    WriteTextFile(m_dir / "ro.txt", "keep");
    ASSERT_TRUE(SetFileAttributesA((m_dir / "ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    CPendingFile pending;
    Write(pending, "ro.txt", "fresh");
    EXPECT_FALSE(pending.Commit());
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_FALSE(pending.Commit());   // nothing is pending any more
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_EQ(std::vector<std::string>{"ro.txt"}, Listing());
    EXPECT_EQ("keep", ReadTextFile(m_dir / "ro.txt"));
    SetFileAttributesA((m_dir / "ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(PendingFileTest, OnlyWriteAccessIsAskedFor) {
    CPendingFile pending;
    for (const uint32_t uFlags : {uint32_t(BF_ACCESS_READ), uint32_t(BF_ACCESS_READ_WRITE)}) {
        SCOPED_TRACE(uFlags);
        EXPECT_FALSE(pending.Open(m_root.Get(), "f.txt", uFlags));
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    }
    // A share field is no refusal: the file is shared with no one either way.
    EXPECT_TRUE(pending.Open(m_root.Get(), "f.txt", BF_ACCESS_WRITE | BF_SHARE_READ));
    pending.Discard();
    EXPECT_TRUE(Listing().empty());
}

std::string PendingNameOf(uint32_t uProcess, uint32_t uStart, uint32_t uCount) {
    char szName[PendingName::NAME_CHARS];
    PendingName::Format(szName, PendingName::COwner{uProcess, uStart}, uCount);
    return szName;
}

// A process killed between naming its file and renaming it leaves the whole file; the next commit
// over a file in that folder removes it, and keeps a live process's and every look-alike.
TEST_F(PendingFileTest, ACommitOverAFileClearsAwayWhatGoneProcessesLeft) {
    // No process has this id: above Linux's highest, and no Windows process lives that long.
    const std::string strGone = PendingNameOf(0x3FFFFFF0, 0x12345678, 1);
    const PendingName::COwner self = PendingName::ThisProcess();
    const std::string strLive = PendingNameOf(self.uProcess, self.uStart, 0xFFFFFFF0);
    const std::string strLookAlike = "~fp3FFFFFF012345678000000002.tmp";   // a digit too many
    WriteTextFile(m_dir / "old.txt", "old");
    for (const std::string& strName : {strGone, strLive, strLookAlike}) WriteTextFile(m_dir / strName, "left");
    CPendingFile pending;
    Write(pending, "old.txt", "fresh");
    ASSERT_TRUE(pending.Commit());
    EXPECT_EQ("fresh", ReadTextFile(m_dir / "old.txt"));
    std::vector<std::string> vecLeft = {"old.txt", strLive, strLookAlike};
#if defined(_WIN32)
    vecLeft.push_back(strGone);   // Windows leaves them to the user
#endif
    std::sort(vecLeft.begin(), vecLeft.end());
    EXPECT_EQ(vecLeft, Listing());
}

}  // namespace
