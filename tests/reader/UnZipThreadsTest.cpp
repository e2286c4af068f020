// UnZipThreadsTest.cpp: UnZip and Test on worker threads leave, report and fail exactly as on one
// thread, and the host hears everything on its own thread.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "FolderPack.h"
#include "interface/InterfaceFixture.h"
#include "support/TempDir.h"
#include "support/ZipBuilder.h"

namespace {

using ZipInterface::Answer;

const unsigned kThreadCounts[] = {2, 3, 8};

// Everything the host hears, in order, as lines; and whether any call came on another thread.
class CLog : public ZipInterface::CFolderPackObserver {
public:
    Answer OnProgress(const ZipInterface::Progress& progress) override {
        Note("progress " + std::to_string(progress.uBytesDone) + "/" + std::to_string(progress.uBytesTotal) + " " +
             std::to_string(progress.uEntriesDone) + "/" + std::to_string(progress.uEntriesTotal));
        return ++nProgress == nCancelAtProgress ? Answer::Cancel : Answer::Continue;
    }
    Answer OnEntry(const ZipInterface::ArchiveEntry& entry) override {
        Note("entry " + entry.strName + " " + std::to_string(entry.uSize));
        return ++nEntries == nCancelAtEntry ? Answer::Cancel : Answer::Continue;
    }
    Answer OnLeftOut(const ZipInterface::LeftOut& leftOut) override {
        Note("left out " + leftOut.strPath + " " + std::to_string(static_cast<int>(leftOut.reason)));
        return Answer::Continue;
    }
    Answer OnConsider(const ZipInterface::ArchiveEntry& entry) override {
        Note("consider " + entry.strName);
        return !strSkip.empty() && entry.strName.find(strSkip) != std::string::npos ? Answer::Skip : Answer::Continue;
    }
    void OnFailure(const ZipInterface::Failure& failure) override {
        Note("failure " + std::to_string(failure.nCause) + " " + failure.strEntryName + " " + failure.strSystemReason);
    }

    int nCancelAtEntry = 0;      // the n-th OnEntry answers Cancel; 0 never
    int nCancelAtProgress = 0;   // the same for OnProgress
    std::string strSkip;         // OnConsider skips the entries whose names hold it; empty none
    std::vector<std::string> vecLines;
    bool bOffThread = false;

private:
    void Note(const std::string& strLine) {
        if (std::this_thread::get_id() != m_caller) bOffThread = true;
        vecLines.push_back(strLine);
    }
    const std::thread::id m_caller = std::this_thread::get_id();
    int nProgress = 0;
    int nEntries = 0;
};

// What a run left and told: every path below the destination with its bytes ("/" for a folder) and
// its modification time, the result and the log.
struct RunResult {
    bool bResult = false;
    std::map<std::string, std::string> mapTree;
    std::vector<std::string> vecLog;
    bool bOffThread = false;
};

class UnZipThreadsTest : public InterfaceTest {
protected:
    void SetUp() override {
        InterfaceTest::SetUp();
        m_pPack = ZipInterface::CFolderPack::CreateInstance();
        ASSERT_NE(nullptr, m_pPack);
    }

    // Unpacks (or, with bTest, tests) strZip on uThreads into a fresh folder.
    RunResult RunOn(const std::string& strZip, unsigned uThreads, bool bTest = false, int nCancelAtEntry = 0,
              int nCancelAtProgress = 0) {
        const std::string strArchive = m_root / "in.zip";
        WriteTextFile(strArchive, strZip);
        const std::string strDest = m_root / ("dest" + std::to_string(++m_nRun));
        for (const auto& file : m_mapExisting) {
            std::filesystem::create_directories(std::filesystem::path(strDest + "/" + file.first).parent_path());
            WriteTextFile(strDest + "/" + file.first, file.second);
            std::filesystem::last_write_time(strDest + "/" + file.first, m_tExisting);
        }
        CLog log;
        log.nCancelAtEntry = nCancelAtEntry;
        log.nCancelAtProgress = nCancelAtProgress;
        log.strSkip = m_strSkip;
        namespace fs = std::filesystem;
        // File systems stamp with a coarse clock: what an archive gives lies years before.
        const fs::file_time_type tStart = fs::file_time_type::clock::now() - std::chrono::hours(1);
        m_pPack->SetThreads(uThreads);
        m_pPack->SetReplacePolicy(m_policy);
        m_pPack->SetObserver(&log);
        RunResult run;
        run.bResult = bTest ? m_pPack->Test(strArchive.c_str()) : m_pPack->UnZip(strArchive.c_str(), strDest.c_str());
        m_pPack->SetObserver(nullptr);
        m_pPack->SetThreads(1);
        run.vecLog = log.vecLines;
        run.bOffThread = log.bOffThread;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(strDest, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            const std::string strPath = it->path().lexically_relative(strDest).generic_string();
            // A folder that no entry gave a time keeps the time of the files made in it.
            const fs::file_time_type tModified = fs::last_write_time(it->path());
            const std::string strTime =
                tModified < tStart ? "@" + std::to_string(tModified.time_since_epoch().count()) : std::string();
            const std::string strBytes = it->is_directory() ? std::string("/") : ReadTextFile(it->path().string());
            run.mapTree[strPath] = strBytes + strTime;
        }
        return run;
    }

    // Runs strZip on one thread and on each count, expecting the same of all; the one-thread run.
    // A cancel comes from the calling thread, behind the workers' commits: files of later entries
    // may be there too, each as a whole run leaves it.
    RunResult ExpectSameAtEveryCount(const std::string& strZip, bool bTest = false, int nCancelAtEntry = 0,
                               int nCancelAtProgress = 0) {
        const RunResult one = RunOn(strZip, 1, bTest, nCancelAtEntry, nCancelAtProgress);
        const bool bCancel = nCancelAtEntry != 0 || nCancelAtProgress != 0;
        const RunResult whole = bCancel ? RunOn(strZip, 1, bTest) : one;
        for (unsigned uThreads : kThreadCounts) {
            SCOPED_TRACE("threads " + std::to_string(uThreads));
            const RunResult many = RunOn(strZip, uThreads, bTest, nCancelAtEntry, nCancelAtProgress);
            EXPECT_EQ(one.bResult, many.bResult);
            EXPECT_EQ(one.vecLog, many.vecLog);
            // The same files and folders, with the same bytes and times: a failure too leaves
            // nothing that one thread would not have made.
            for (const auto& path : one.mapTree) {
                const auto it = many.mapTree.find(path.first);
                EXPECT_TRUE(it != many.mapTree.end() && it->second == path.second) << path.first;
            }
            // Nothing more after a failure, not even an empty folder; after a cancel, only what a
            // whole run makes.
            for (const auto& path : many.mapTree) {
                if (one.mapTree.count(path.first)) continue;
                const auto it = whole.mapTree.find(path.first);
                EXPECT_TRUE(bCancel && it != whole.mapTree.end() && it->second == path.second) << path.first << " extra";
            }
            EXPECT_FALSE(many.bOffThread);
        }
        return one;
    }

    ZipInterface::CFolderPack* m_pPack = nullptr;
    int m_nRun = 0;
    ZipInterface::ReplacePolicy m_policy = ZipInterface::ReplacePolicy::Always;
    std::string m_strSkip;   // what OnConsider skips
    std::map<std::string, std::string> m_mapExisting;   // files in the destination before each run
    // Their time, two years back: older than the entries of 2025, newer than those of 2012.
    const std::filesystem::file_time_type m_tExisting =
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 730);
};

// Entries of every kind and size, in several folders, stored and deflated; some empty, some whose
// data takes many progress steps, some that finish long before the entry ahead of them.
std::string ManyEntries(ZipLayout* pLayout = nullptr) {
    ZipBuilder builder;
    for (int i = 0; i < 60; ++i) {
        const std::string strFolder = "f" + std::to_string(i % 7) + "/";
        const std::string strName = strFolder + "n" + std::to_string(i) + ".bin";
        const uint32_t uSeed = static_cast<uint32_t>(i);
        if (i % 10 == 0) builder.Deflated(strName, MixedBytes(300000 + 1000 * static_cast<size_t>(i), uSeed));
        else if (i % 10 == 3) builder.Stored(strName, "");
        else if (i % 2 == 0) builder.Stored(strName, "small " + std::to_string(i));
        else builder.Deflated(strName, MixedBytes(2000 + static_cast<size_t>(i) * 37, uSeed));
    }
    return builder.Build(pLayout);
}

TEST_F(UnZipThreadsTest, UnpacksAndTestsAlikeAtEveryThreadCount) {
    const struct { const char* pszWhat; std::string strZip; } kArchives[] = {
        {"many entries", ManyEntries()},
        {"one big entry", ZipBuilder().Deflated("big.bin", MixedBytes(5000000, 9)).Build()},
        {"folders with times", ZipBuilder()
                                   .Directory("d/").DosTime(0x4A3B5C21)
                                   .Directory("d/e/").DosTime(0x4A3C0000).Attributes(0x10 | 0x01)
                                   .Stored("d/e/a.txt", "alpha").DosTime(0x4A3D6000)
                                   .Deflated("d/b.txt", MixedBytes(70000, 3))
                                   .Directory("x/")
                                   .Build()},
        {"empty files and an unsafe name", ZipBuilder()
                                               .Stored("e0", "")
                                               .Deflated("e1", "")
                                               .Stored("../outside.txt", "never")
                                               .Stored("e2", "")
                                               .Build()},
    };
    for (const auto& a : kArchives) {
        SCOPED_TRACE(a.pszWhat);
        EXPECT_TRUE(ExpectSameAtEveryCount(a.strZip).bResult);
        EXPECT_TRUE(ExpectSameAtEveryCount(a.strZip, true).bResult);
    }
}

TEST_F(UnZipThreadsTest, EntriesSkippedByTheHostAreLeftAlikeAtEveryThreadCount) {
    m_strSkip = "0.bin";   // n0, n10, ... n50: the large ones
    const std::string strZip = ManyEntries();
    EXPECT_TRUE(ExpectSameAtEveryCount(strZip).bResult);
    EXPECT_TRUE(ExpectSameAtEveryCount(strZip, true).bResult);
}

TEST_F(UnZipThreadsTest, TheReplacePolicyKeepsWhatItKeepsOnOneThread) {
    // A name given twice: the second meets the first's file, committed or still in flight.
    const std::string strZip = ZipBuilder()
                                   .Deflated("a.txt", MixedBytes(90000, 1)).DosTime(0x58210000)
                                   .Stored("b.txt", "new b").DosTime(0x40210000)
                                   .Stored("a.txt", "second a").DosTime(0x5A210000)
                                   .Deflated("c/d.txt", MixedBytes(5000, 2)).DosTime(0x5A210000)
                                   .Stored("c/e.txt", "old e").DosTime(0x40210000)
                                   .Build();
    m_mapExisting = {{"b.txt", "existing b"}, {"c/d.txt", "existing d"}, {"c/e.txt", "existing e"}};
    for (ZipInterface::ReplacePolicy policy :
         {ZipInterface::ReplacePolicy::Never, ZipInterface::ReplacePolicy::IfNewer}) {
        SCOPED_TRACE(static_cast<int>(policy));
        m_policy = policy;
        EXPECT_TRUE(ExpectSameAtEveryCount(strZip).bResult);
    }
}

TEST_F(UnZipThreadsTest, ADamagedEntryFailsAsOnOneThreadWithTheSameFilesLeft) {
    ZipLayout layout;
    const std::string strSound = ManyEntries(&layout);
    // Entry 40 is deflated and large (i % 10 == 0), 37 small and deflated, 33 stored and empty.
    const size_t uLocal40 = layout.vecLocal[40];
    const size_t uCentral40 = layout.vecCentral[40];
    const struct { const char* pszWhat; void (*pfnBreak)(std::string&, const ZipLayout&); int nCause; } kBroken[] = {
        {"a CRC-32 in both headers",
         [](std::string& s, const ZipLayout& l) {
             Poke(s, l.vecLocal[37] + 14, Peek32(s, l.vecLocal[37] + 14) ^ 1, 4);
             Poke(s, l.vecCentral[37] + 16, Peek32(s, l.vecCentral[37] + 16) ^ 1, 4);
         },
         CZipException::CauseBadCrc},
        {"deflated bytes", [](std::string& s, const ZipLayout& l) { s[l.vecData[40] + 100000] ^= 0x55; },
         CZipException::CauseBadArchive},
        {"a local header's signature", [](std::string& s, const ZipLayout& l) { s[l.vecLocal[41]] = 'X'; },
         CZipException::CauseBadArchive},
    };
    for (const auto& c : kBroken) {
        SCOPED_TRACE(c.pszWhat);
        std::string strZip = strSound;
        c.pfnBreak(strZip, layout);
        const RunResult one = ExpectSameAtEveryCount(strZip);
        EXPECT_FALSE(one.bResult);
        ASSERT_FALSE(one.vecLog.empty());
        EXPECT_EQ(0u, one.vecLog.back().rfind("failure " + std::to_string(c.nCause) + " f", 0)) << one.vecLog.back();
        EXPECT_FALSE(ExpectSameAtEveryCount(strZip, true).bResult);
    }
    // Cut short: the entry's compressed size says less than its stream needs.
    std::string strCut = strSound;
    const uint32_t uCompressed = Peek32(strCut, uCentral40 + 20);
    Poke(strCut, uLocal40 + 18, uCompressed / 2, 4);
    Poke(strCut, uCentral40 + 20, uCompressed / 2, 4);
    const RunResult one = ExpectSameAtEveryCount(strCut);
    EXPECT_FALSE(one.bResult);
    EXPECT_NE(std::string::npos, one.vecLog.back().find(" f5/n40.bin")) << one.vecLog.back();
    // Damage first, and fresh folders for the files after it: the workers made some of them
    // before the damage showed, and none stays.
    ZipBuilder fresh;
    fresh.Deflated("a.bin", MixedBytes(300000, 1)).PatchCentral(16, 0, 4).PatchLocal(14, 0, 4);
    for (int i = 0; i < 30; ++i) fresh.Stored("g" + std::to_string(i % 5) + "/h/n" + std::to_string(i), "x");
    const RunResult first = ExpectSameAtEveryCount(fresh.Build());
    EXPECT_FALSE(first.bResult);
    EXPECT_TRUE(first.mapTree.empty());
}

// A folder entry is made at its place among the files, before any later one is committed: one
// that cannot be made, or whose data is damaged, stops the run there, and a file of its name
// meets it as on one thread.
TEST_F(UnZipThreadsTest, AFolderEntryMeetsTheFilesAroundItAsOnOneThread) {
    const auto fnAround = [](const std::function<void(ZipBuilder&)>& fnMiddle) {
        ZipBuilder builder;
        for (int i = 0; i < 20; ++i) builder.Deflated("a/n" + std::to_string(i), MixedBytes(3000, static_cast<uint32_t>(i)));
        fnMiddle(builder);
        for (int i = 20; i < 40; ++i) builder.Deflated("b/n" + std::to_string(i), MixedBytes(3000, static_cast<uint32_t>(i)));
        return builder.Build();
    };
    const struct {
        const char* pszWhat;
        std::map<std::string, std::string> mapExisting;
        std::string strZip;
        bool bSucceeds;
    } kCases[] = {
        {"a file of its name there before", {{"d", "a file"}}, fnAround([](ZipBuilder& b) { b.Directory("d/"); }), false},
        {"a file of its name just ahead", {},
         fnAround([](ZipBuilder& b) { b.Deflated("d", MixedBytes(70000, 1)).Directory("d/"); }), false},
        {"a file of its name after it", {},
         fnAround([](ZipBuilder& b) { b.Directory("d/").Deflated("d", MixedBytes(70000, 1)); }), false},
        // Data no tool gives a folder: a few bytes are checked at its place, more as one thread
        // reads them, with their progress.
        {"a few damaged bytes", {},
         fnAround([](ZipBuilder& b) { b.Stored("d/", "bytes").PatchCentral(16, 0, 4).PatchLocal(14, 0, 4); }), false},
        {"much damaged data", {},
         fnAround([](ZipBuilder& b) { b.Deflated("d/", MixedBytes(200000, 2)).PatchCentral(16, 0, 4).PatchLocal(14, 0, 4); }),
         false},
        {"much sound data", {}, fnAround([](ZipBuilder& b) { b.Deflated("d/", MixedBytes(200000, 2)); }), true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        m_mapExisting = c.mapExisting;
        const RunResult one = ExpectSameAtEveryCount(c.strZip);
        EXPECT_EQ(c.bSucceeds, one.bResult);
        EXPECT_EQ(c.bSucceeds ? 1u : 0u, one.mapTree.count("b/n39"));
    }
}

TEST_F(UnZipThreadsTest, ACancelLeavesWhatOneThreadLeavesAndOnlyWholeFilesBeyond) {
    const std::string strZip = ManyEntries();
    const struct { const char* pszWhat; int nAtEntry; int nAtProgress; } kCancels[] = {
        {"at the first entry", 1, 0},
        {"at the twelfth entry", 12, 0},
        {"at the last entry", 60, 0},
        {"in the first large entry's progress", 0, 2},
        {"in a later large entry's progress", 0, 9},
    };
    for (const auto& c : kCancels) {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_FALSE(ExpectSameAtEveryCount(strZip, false, c.nAtEntry, c.nAtProgress).bResult);
        EXPECT_FALSE(ExpectSameAtEveryCount(strZip, true, c.nAtEntry, c.nAtProgress).bResult);
    }
}

}  // namespace
