// ConsiderTest.cpp: the host chooses what Zip packs and what UnZip, List and Test work on
// (OnConsider): what it skips is not touched, not reported and not counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "FolderPack.h"
#include "InterfaceFixture.h"
#include "foundation/BaseFile.h"
#include "support/ZipBuilder.h"

namespace fs = std::filesystem;
using ZipInterface::Answer;
using ZipInterface::ArchiveEntry;
using ZipInterface::CFolderPack;

namespace {

// Answers OnConsider with fnAnswer and keeps what it was asked and told.
class CChooser : public ZipInterface::CFolderPackObserver {
public:
    // The entry is recorded before the answer is worked out, so vecAsked also holds entries that
    // were skipped, cancelled or met with a throwing fnAnswer. Without an fnAnswer everything is
    // kept; the check is needed because calling an empty std::function throws.
    Answer OnConsider(const ArchiveEntry& entry) override {
        vecAsked.push_back(entry);
        return fnAnswer ? fnAnswer(entry.strName) : Answer::Continue;
    }
    // Names are kept in the order they were reported. The tests compare vecDone with whole lists,
    // so a change in the order of work shows up as well as a missing entry.
    Answer OnEntry(const ArchiveEntry& entry) override {
        vecDone.push_back(entry.strName);
        return Answer::Continue;
    }
    Answer OnLeftOut(const ZipInterface::LeftOut& leftOut) override {
        vecLeftOut.push_back(leftOut.strPath);
        return Answer::Continue;
    }
    // Only the latest report is kept, so after a call has returned, last holds its closing totals.
    Answer OnProgress(const ZipInterface::Progress& progress) override {
        last = progress;
        return Answer::Continue;
    }
    std::vector<std::string> Asked() const {
        std::vector<std::string> vec;
        for (const ArchiveEntry& entry : vecAsked) vec.push_back(entry.strName);
        return vec;
    }
    // One chooser serves several calls within a test, and its lists only grow. Without this, the
    // names of one case would run on into the next. fnAnswer is left as it is, so it may be set
    // before or after clearing.
    void Clear() {
        vecAsked.clear();
        vecDone.clear();
        vecLeftOut.clear();
        last = ZipInterface::Progress();
    }

    std::function<Answer(const std::string&)> fnAnswer;
    std::vector<ArchiveEntry> vecAsked;
    std::vector<std::string> vecDone;
    std::vector<std::string> vecLeftOut;
    ZipInterface::Progress last = ZipInterface::Progress();
};

using Names = std::vector<std::string>;

// Names must match in full, with the trailing slash of a folder. Skipping "sub/" therefore gives
// Continue for "sub/c.txt", which lets the tests tell a folder that is not walked from one whose
// contents were refused by name.
Answer SkipIn(const std::string& strName, const Names& vecSkipped) {
    for (const std::string& strSkipped : vecSkipped)
        if (strName == strSkipped) return Answer::Skip;
    return Answer::Continue;
}

// Registers its chooser with the CFolderPack instance before each test body. The observer is
// handed over by address, so m_chooser is a member and outlives every call the body makes.
class ConsiderTest : public InterfaceTest {
protected:
    void SetUp() override {
        InterfaceTest::SetUp();
        m_pPack = CFolderPack::CreateInstance();
        ASSERT_NE(nullptr, m_pPack);
        m_pPack->SetObserver(&m_chooser);
    }
    // Cause of the exception Zip raised; 0 when it returned true.
    int ZipCause() {
        // Three outcomes are kept apart: 0 for true, -1 for false without an exception, otherwise
        // the cause. CZipException is caught by pointer and deleted here, so the cause has to be
        // read first. Other exceptions pass through to the caller.
        try {
            return m_pPack->Zip(m_strSource.c_str(), m_strZip.c_str()) ? 0 : -1;
        } catch (CZipException* pEx) {
            const int nCause = pEx->m_nCause;
            delete pEx;
            return nCause;
        }
    }

    // The inherited m_root is constructed before these members, so their initialisers may build on
    // it.
    const std::string m_strSource = m_root / "src";
    const std::string m_strZip = m_root / "out.zip";
    const std::string m_strDest = m_root / "dest";
    CFolderPack* m_pPack = nullptr;
    CChooser m_chooser;
};

}  // namespace

TEST_F(ConsiderTest, ZipPacksOnlyWhatIsKeptAndNeverWalksASkippedFolder) {
    WriteTextFile(m_strSource + "/a.txt", "alpha");
    WriteTextFile(m_strSource + "/sub/c.txt", "charlie");
    WriteTextFile(m_strSource + "/sub/deep/d.txt", "delta");
    // The byte totals follow from the texts: "alpha" 5, "charlie" 7 and "delta" 5 make 17. Without
    // sub/c.txt 10 are left, without sub/deep/ 12. Where "sub/" is skipped, vecAsked ends with it,
    // since nothing below is visited and so nothing below is asked about.
    const struct { const char* pszWhat; Names vecSkipped; Names vecAsked; Names vecPacked; uint64_t uBytes; } kCases[] = {
        {"nothing", {}, {"a.txt", "sub/", "sub/c.txt", "sub/deep/", "sub/deep/d.txt"},
         {"a.txt", "sub/", "sub/c.txt", "sub/deep/", "sub/deep/d.txt"}, 17},
        {"a file", {"sub/c.txt"}, {"a.txt", "sub/", "sub/c.txt", "sub/deep/", "sub/deep/d.txt"},
         {"a.txt", "sub/", "sub/deep/", "sub/deep/d.txt"}, 10},
        {"a folder", {"sub/"}, {"a.txt", "sub/"}, {"a.txt"}, 5},
        {"a folder below", {"sub/deep/"}, {"a.txt", "sub/", "sub/c.txt", "sub/deep/"}, {"a.txt", "sub/", "sub/c.txt"}, 12},
        {"everything", {"a.txt", "sub/"}, {"a.txt", "sub/"}, {}, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        m_chooser.Clear();
        m_chooser.fnAnswer = [&](const std::string& strName) { return SkipIn(strName, c.vecSkipped); };
        // Skipping everything is no error: the last case still has to return true and leave an
        // archive that List can open and find empty.
        ASSERT_EQ(0, ZipCause());
        EXPECT_EQ(c.vecAsked, m_chooser.Asked());
        EXPECT_EQ(c.vecPacked, m_chooser.vecDone);
        EXPECT_TRUE(m_chooser.vecLeftOut.empty());
        // The totals count what is kept alone.
        EXPECT_EQ(c.uBytes, m_chooser.last.uBytesTotal);
        // Folders count as entries too: with nothing skipped the total is 5, made up of three
        // files and two folders.
        EXPECT_EQ(c.vecPacked.size(), m_chooser.last.uEntriesTotal);
        EXPECT_EQ(c.vecPacked.size(), m_chooser.last.uEntriesDone);
        std::vector<ArchiveEntry> vecEntries;
        // List puts the same question to the chooser, with the same answers. That does not disturb
        // the count, because the skipped names are not in the archive. The names it adds to
        // vecAsked come after the comparison above and are cleared in the next round.
        ASSERT_TRUE(m_pPack->List(m_strZip.c_str(), vecEntries));
        EXPECT_EQ(c.vecPacked.size(), vecEntries.size());
    }
}

TEST_F(ConsiderTest, ZipAsksWithTheListingsNameSizeAndKind) {
    WriteTextFile(m_strSource + "/sub/c.txt", "charlie");
    {
        // The inner block ends the life of the file object before Zip reads the file.
        CBaseFile file;
        ASSERT_TRUE(file.Open((m_strSource + "/sub/c.txt").c_str(), BF_ACCESS_WRITE));
        ASSERT_TRUE(file.SetModifiedTime(1592224497));   // odd: the listing's time, not a DOS time
    }
    ASSERT_EQ(0, ZipCause());
    // The references below index the first two elements, so a wrong count must stop the test here.
    ASSERT_EQ(2u, m_chooser.vecAsked.size());
    const ArchiveEntry& folder = m_chooser.vecAsked[0];
    const ArchiveEntry& file = m_chooser.vecAsked[1];
    EXPECT_EQ("sub/", folder.strName);
    EXPECT_TRUE(folder.bFolder);
    EXPECT_NE(0u, folder.uAttributes & 0x10u);
    EXPECT_EQ("sub/c.txt", file.strName);
    EXPECT_FALSE(file.bFolder);
    EXPECT_EQ(7u, file.uSize);
    // DOS times advance in steps of two seconds, so a time that had passed through that format
    // could not come back as this odd number.
    EXPECT_EQ(1592224497, file.tModified);
}

// A folder whose search would fail is reported as unreadable, unless the host skipped it first.
TEST_F(ConsiderTest, SkippedFolderIsNotEvenSearched) {
    SKIP_WITHOUT_SEAM();
    WriteTextFile(m_strSource + "/a.txt", "alpha");
    fs::create_directories(m_strSource + "/locked");
    for (const bool bSkip : {false, true}) {
        SCOPED_TRACE(bSkip ? "skipped" : "kept");
        m_chooser.Clear();
        m_chooser.fnAnswer = [&](const std::string& strName) {
            return bSkip ? SkipIn(strName, {"locked/"}) : Answer::Continue;
        };
        // The count of searches has to start afresh in each round, or the one search let through
        // would already be used up in the second.
        SeamReset();
        // The source folder's own search goes through; every one after it fails.
        SeamFailAfter(SeamCall::FindFirstFileBeneathA, 1, ERROR_ACCESS_DENIED);
        // An unreadable folder does not make Zip fail; the loss is told through OnLeftOut alone.
        ASSERT_EQ(0, ZipCause());
        SeamReset();
        EXPECT_EQ(bSkip ? 0u : 1u, m_chooser.vecLeftOut.size());
        // A kept folder gets its own entry even though its contents could not be read, so
        // "locked/" is both done and left out.
        const Names vecDone = bSkip ? Names{"a.txt"} : Names{"a.txt", "locked/"};
        EXPECT_EQ(vecDone, m_chooser.vecDone);
    }
}

TEST_F(ConsiderTest, ZipCancelledOrFailingInTheChoiceLeavesNoArchive) {
    WriteTextFile(m_strSource + "/a.txt", "alpha");
    m_chooser.fnAnswer = [](const std::string&) { return Answer::Cancel; };
    // Cancel reaches the caller as a CZipException with its own cause, not as a false return.
    EXPECT_EQ(CZipException::CauseCancelled, ZipCause());
    EXPECT_FALSE(fs::exists(m_strZip));
    m_chooser.fnAnswer = [](const std::string&) -> Answer { throw std::runtime_error("host"); };
    // An exception of the host's leaves Zip with its type unchanged, which is why this goes around
    // ZipCause. UnZip, Test and List turn the same exception into false.
    EXPECT_THROW(m_pPack->Zip(m_strSource.c_str(), m_strZip.c_str()), std::runtime_error);
    EXPECT_FALSE(fs::exists(m_strZip));
}

TEST_F(ConsiderTest, UnZipListAndTestWorkOnlyOnWhatIsKeptAndAskOncePerEntry) {
    // The last name climbs out of the destination. Unless the host skips it, UnZip and Test report
    // it as left out instead of working on it.
    const std::string strZip = ZipBuilder()
                                   .Stored("a.txt", "alpha")
                                   .Directory("sub/")
                                   .Deflated("sub/c.txt", "charlie")
                                   .Stored("../up.txt", "unsafe")
                                   .Build();
    WriteTextFile(m_strZip, strZip);
    const Names kAll = {"a.txt", "sub/", "sub/c.txt", "../up.txt"};
    // uLeftOut is 1 as long as "../up.txt" is kept and 0 once it is skipped, because a skipped
    // entry is not reported at all. With "sub/" skipped the folder still appears on disk, as
    // sub/c.txt has to lie in it.
    const struct { const char* pszWhat; Names vecSkipped; Names vecWorked; size_t uLeftOut; Names vecFiles; } kCases[] = {
        {"nothing", {}, {"a.txt", "sub/", "sub/c.txt"}, 1, {"a.txt", "sub", "sub/c.txt"}},
        // A folder entry skipped does not skip what lies below it.
        {"the folder entry", {"sub/"}, {"a.txt", "sub/c.txt"}, 1, {"a.txt", "sub", "sub/c.txt"}},
        {"a file and the unsafe name", {"sub/c.txt", "../up.txt"}, {"a.txt", "sub/"}, 0, {"a.txt", "sub"}},
        {"everything", kAll, {}, 0, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        m_chooser.fnAnswer = [&](const std::string& strName) { return SkipIn(strName, c.vecSkipped); };
        // The index of the case gives each its own destination, from "-0" to "-3", so files
        // unpacked in one case cannot turn up in the listing of another.
        const std::string strDest = m_strDest + "-" + std::to_string(&c - kCases);
        const struct { const char* pszCall; std::function<bool()> fnCall; } kCalls[] = {
            {"UnZip", [&] { return m_pPack->UnZip(m_strZip.c_str(), strDest.c_str()); }},
            {"Test", [&] { return m_pPack->Test(m_strZip.c_str()); }},
        };
        for (const auto& call : kCalls) {
            SCOPED_TRACE(call.pszCall);
            m_chooser.Clear();
            EXPECT_TRUE(call.fnCall());
            // All four names are asked about whatever was answered before, in the order of the
            // archive and once each. This differs from Zip, where skipping a folder ends the
            // questions about its contents.
            EXPECT_EQ(kAll, m_chooser.Asked());
            EXPECT_EQ(c.vecWorked, m_chooser.vecDone);
            EXPECT_EQ(c.uLeftOut, m_chooser.vecLeftOut.size());
            // The total covers what was worked on and what was left out, but not what was skipped:
            // 3 + 1 = 4 in the first case, 2 + 1 = 3 in the second, 2 + 0 = 2 in the third.
            EXPECT_EQ(c.vecWorked.size() + c.uLeftOut, m_chooser.last.uEntriesTotal);
        }
        Names vecFiles;
        // Iterating over a missing folder would throw, and with everything skipped there need not
        // be one.
        if (fs::exists(strDest))
            for (const auto& entry : fs::recursive_directory_iterator(strDest))
                vecFiles.push_back(entry.path().lexically_relative(strDest).generic_string());
        // A directory iterator gives no fixed order, so the names are sorted before they are
        // compared.
        std::sort(vecFiles.begin(), vecFiles.end());
        EXPECT_EQ(c.vecFiles, vecFiles);
        m_chooser.Clear();
        std::vector<ArchiveEntry> vecEntries;
        ASSERT_TRUE(m_pPack->List(m_strZip.c_str(), vecEntries));
        EXPECT_EQ(kAll, m_chooser.Asked());
        // List keeps the unsafe name, since it writes nothing: the first case lists all 4 entries,
        // where UnZip worked on 3.
        EXPECT_EQ(kAll.size() - c.vecSkipped.size(), vecEntries.size());
    }
}

TEST_F(ConsiderTest, UnZipCancelledOrFailingInTheChoiceReturnsFalse) {
    WriteTextFile(m_strZip, ZipBuilder().Stored("a.txt", "alpha").Build());
    m_chooser.fnAnswer = [](const std::string&) { return Answer::Cancel; };
    EXPECT_FALSE(m_pPack->UnZip(m_strZip.c_str(), m_strDest.c_str()));
    m_chooser.fnAnswer = [](const std::string&) -> Answer { throw std::runtime_error("host"); };
    EXPECT_FALSE(m_pPack->UnZip(m_strZip.c_str(), m_strDest.c_str()));
    EXPECT_FALSE(m_pPack->Test(m_strZip.c_str()));
    std::vector<ArchiveEntry> vecEntries;
    EXPECT_FALSE(m_pPack->List(m_strZip.c_str(), vecEntries));
    EXPECT_FALSE(fs::exists(m_strDest + "/a.txt"));
}

// Staged copies lie in the working directory like any file there: asked, and left out when skipped.
TEST_F(ConsiderTest, StagedCopiesAreAskedAboutLikeAnyFile) {
    const std::string strStaged = m_root / "staged.txt";
    WriteTextFile(strStaged, "staged");
    // The second argument is a folder inside the working directory; its backslash form comes out
    // as "in/" in the entry names.
    m_pPack->AppendZipFile(strStaged.c_str(), "\\in");
    // The argument false is essential: true would replace the working directory and the staged
    // copy with it.
    const std::string strWork = m_pPack->GetTempDirectory(false);
    for (const bool bSkip : {false, true}) {
        SCOPED_TRACE(bSkip ? "skipped" : "kept");
        m_chooser.Clear();
        m_chooser.fnAnswer = [&](const std::string& strName) {
            return bSkip ? SkipIn(strName, {"in/staged.txt"}) : Answer::Continue;
        };
        // The second round asks about the same staged copy again, so Zip must leave the working
        // directory as it found it.
        ASSERT_TRUE(m_pPack->Zip(strWork.c_str(), m_strZip.c_str()));
        EXPECT_EQ((Names{"in/", "in/staged.txt"}), m_chooser.Asked());
        const Names vecDone = bSkip ? Names{"in/"} : Names{"in/", "in/staged.txt"};
        EXPECT_EQ(vecDone, m_chooser.vecDone);
    }
}
