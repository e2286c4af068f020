// ObserverTest.cpp: what the host's observer hears of Zip, UnZip, List and Test, and what a cancel
// leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FolderPack.h"
#include "platform/Win32.h"
#include "support/PosixCompat.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TestSeam.h"
#include "support/ZipBuilder.h"

namespace fs = std::filesystem;
using ZipInterface::Answer;
using ZipInterface::ArchiveEntry;
using ZipInterface::CFolderPack;
using ZipInterface::LeftOutReason;

namespace {

// Keeps everything it hears; cancels at the entry numbered nCancelAtEntry (from 1), or at the first
// progress past uCancelAtBytes.
class CRecorder : public ZipInterface::CFolderPackObserver {
public:
    // The report is stored before the comparison, so the one that cancels is kept too. The test is
    // strictly greater: with uCancelAtBytes at 1, the opening report of 0 bytes passes and the
    // first one of 2 or more cancels. The default UINT64_MAX cannot be exceeded, so it means no
    // cancel.
    Answer OnProgress(const ZipInterface::Progress& progress) override {
        vecProgress.push_back(progress);
        return progress.uBytesDone > uCancelAtBytes ? Answer::Cancel : Answer::Continue;
    }
    // The entry is added before it is counted, so the entry that cancels is in vecEntries as well.
    // With nCancelAtEntry at 3, the third call stores its entry, finds a size of 3 and cancels.
    // The default 0 matches no size, since the size is at least 1 here.
    Answer OnEntry(const ArchiveEntry& entry) override {
        vecEntries.push_back(entry);
        return static_cast<int>(vecEntries.size()) == nCancelAtEntry ? Answer::Cancel : Answer::Continue;
    }
    Answer OnLeftOut(const ZipInterface::LeftOut& leftOut) override {
        vecLeftOut.push_back(leftOut);
        return Answer::Continue;
    }
    void OnFailure(const ZipInterface::Failure& failure) override { vecFailures.push_back(failure); }

    std::vector<std::string> EntryNames() const {
        std::vector<std::string> vecNames;
        for (const ArchiveEntry& entry : vecEntries) vecNames.push_back(entry.strName);
        return vecNames;
    }
    // Each left-out item's file name (the last level of its path) and reason.
    std::map<std::string, LeftOutReason> LeftOutByName() const {
        // Items that share a last level overwrite one another, so a test has to give its left-out
        // items different file names. "../evil.txt" is filed under "evil.txt" and "outside/x.txt"
        // under "x.txt".
        std::map<std::string, LeftOutReason> mapLeftOut;
        for (const ZipInterface::LeftOut& leftOut : vecLeftOut)
            mapLeftOut[fs::path(leftOut.strPath).filename().string()] = leftOut.reason;
        return mapLeftOut;
    }

    int nCancelAtEntry = 0;
    uint64_t uCancelAtBytes = UINT64_MAX;
    std::vector<ZipInterface::Progress> vecProgress;
    std::vector<ArchiveEntry> vecEntries;
    std::vector<ZipInterface::LeftOut> vecLeftOut;
    std::vector<ZipInterface::Failure> vecFailures;
};

// GoogleTest builds a new fixture object for each test, so the folder and the recorder start
// afresh. The CFolderPack comes from a static call and is not owned by the fixture, which is why
// TearDown has to release it.
class ObserverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder has to exist before TMPDIR names it, and TMPDIR has to be set before
        // CreateInstance, so that the instance already finds the test's folder in the environment.
        fs::create_directories(m_strTemp);
        m_optTmpDir.emplace("TMPDIR", m_strTemp.c_str());
        m_pPack = CFolderPack::CreateInstance();
        ASSERT_NE(nullptr, m_pPack);
        // The pack is given the address of the member. Tests clear the recorder by assigning a new
        // CRecorder to it, which keeps that address, so the observer stays registered and hears
        // the next call.
        m_pPack->SetObserver(&m_recorder);
    }
    void TearDown() override {
        // The instance goes first, while TMPDIR still points at the test folder and the recorder
        // it was given still exists; the members are destroyed only after TearDown.
        CFolderPack::ReleaseInstance();
        m_optTmpDir.reset();
    }

    // A small tree: a file above the progress step, so that progress is reported inside it too.
    void MakeTree() {
        // The tree makes five entries: three files, the folder "sub/" with content and the folder
        // "empty/" without. The tests rely on that count and on TreeBytes, so a change here has to
        // be carried over to both.
        WriteTextFile(m_strSource + "/a.txt", "alpha");
        WriteTextFile(m_strSource + "/sub/big.bin", MixedBytes(700000, 1));
        WriteTextFile(m_strSource + "/sub/c.txt", "charlie");
        fs::create_directories(m_strSource + "/empty");
    }
    // The lengths of "alpha", big.bin and "charlie", 700012 in all; folders add no bytes.
    static uint64_t TreeBytes() { return 5 + 700000 + 7; }

    // Cause of the exception Zip raised; 0 when it returned.
    int ZipCause() {
        try {
            m_pPack->Zip(m_strSource.c_str(), m_strZip.c_str());
        } catch (CZipException* pEx) {
            // The exception arrives as a pointer that the catcher has to delete, so the cause is
            // copied out first.
            const int nCause = pEx->m_nCause;
            delete pEx;
            return nCause;
        }
        return 0;
    }

    // Progress never goes back and ends at its totals.
    void ExpectProgressReachesTotals(uint64_t uBytes, uint32_t uEntries) const {
        const std::vector<ZipInterface::Progress>& vec = m_recorder.vecProgress;
        // front() and back() need at least one report. A failed ASSERT leaves only this helper,
        // and the calling test goes on.
        ASSERT_FALSE(vec.empty());
        EXPECT_EQ(0u, vec.front().uBytesDone);
        EXPECT_EQ(0u, vec.front().uEntriesDone);
        // Starts at 1 because each report is compared with the one before it. The totals of the
        // first report are therefore not checked, only that it stands at zero bytes and zero
        // entries.
        for (size_t i = 1; i < vec.size(); ++i) {
            EXPECT_GE(vec[i].uBytesDone, vec[i - 1].uBytesDone);
            EXPECT_GE(vec[i].uEntriesDone, vec[i - 1].uEntriesDone);
            EXPECT_EQ(uBytes, vec[i].uBytesTotal);
            EXPECT_EQ(uEntries, vec[i].uEntriesTotal);
        }
        EXPECT_EQ(uBytes, vec.back().uBytesDone);
        EXPECT_EQ(uEntries, vec.back().uEntriesDone);
    }

    // Every file below strFolder, by its relative path with '/', with its content.
    static std::map<std::string, std::string> Files(const std::string& strFolder) {
        // Folders are skipped, so comparing two of these maps says nothing about empty folders.
        // The iterator throws if strFolder does not exist. For "source/sub/big.bin" the key is
        // "sub/big.bin".
        std::map<std::string, std::string> mapFiles;
        for (const auto& entry : fs::recursive_directory_iterator(strFolder))
            if (entry.is_regular_file())
                mapFiles[entry.path().lexically_relative(strFolder).generic_string()] = ReadTextFile(entry.path().string());
        return mapFiles;
    }

    // Members are initialised in the order they are declared, and the paths below are built from
    // m_dir, so it has to stay above them. It is also destroyed after them.
    TempDir m_dir;
    const std::string m_strTemp = m_dir / "tmp";
    const std::string m_strSource = m_dir / "source";
    const std::string m_strZip = m_dir / "out/archive.zip";
    const std::string m_strDest = m_dir / "dest";
    CFolderPack* m_pPack = nullptr;
    CRecorder m_recorder;
    std::optional<CScopedEnv> m_optTmpDir;
};

}  // namespace

TEST_F(ObserverTest, ZipAndUnZipReportEachEntryOnceAndProgressReachesTheTotals) {
    MakeTree();
    // Zip does not create the folder the archive goes into; a missing one makes it throw, as a
    // later test expects.
    fs::create_directories(m_dir / "out");
    ASSERT_EQ(0, ZipCause());
    std::vector<std::string> vecNames = m_recorder.EntryNames();
    // The order in which Zip walks the folder is not part of what is checked here, so the names
    // are sorted before they are compared.
    std::sort(vecNames.begin(), vecNames.end());
    EXPECT_EQ((std::vector<std::string>{"a.txt", "empty/", "sub/", "sub/big.bin", "sub/c.txt"}), vecNames);
    for (const ArchiveEntry& entry : m_recorder.vecEntries) {
        SCOPED_TRACE(entry.strName);
        EXPECT_EQ(entry.strName.back() == '/', entry.bFolder);
        if (entry.strName == "a.txt") {
            EXPECT_EQ(5u, entry.uSize);
            EXPECT_EQ(Crc32("alpha"), entry.uCrc32);
            EXPECT_EQ(0u, entry.uMethod);   // stored: five bytes do not shrink
        }
    }
    ExpectProgressReachesTotals(TreeBytes(), 5);
    // Inside the large file too, not only between entries.
    EXPECT_GT(m_recorder.vecProgress.size(), 5u + 2u);
    EXPECT_TRUE(m_recorder.vecLeftOut.empty());
    EXPECT_TRUE(m_recorder.vecFailures.empty());

    // The archive's entries as the writer reported them come back the same from the reader.
    const std::vector<ArchiveEntry> vecWritten = m_recorder.vecEntries;
    // A fresh recorder keeps the entries of Zip and UnZip apart; vecWritten is a copy and survives
    // this.
    m_recorder = CRecorder();
    ASSERT_TRUE(m_pPack->UnZip(m_strZip.c_str(), m_strDest.c_str()));
    // The entries are compared by index, so UnZip has to report them in the order Zip wrote them.
    // The size check stops the test before an index could run past the end.
    ASSERT_EQ(vecWritten.size(), m_recorder.vecEntries.size());
    for (size_t i = 0; i < vecWritten.size(); ++i) {
        SCOPED_TRACE(vecWritten[i].strName);
        EXPECT_EQ(vecWritten[i].strName, m_recorder.vecEntries[i].strName);
        EXPECT_EQ(vecWritten[i].uCrc32, m_recorder.vecEntries[i].uCrc32);
        EXPECT_EQ(vecWritten[i].uSize, m_recorder.vecEntries[i].uSize);
        EXPECT_EQ(vecWritten[i].uCompressedSize, m_recorder.vecEntries[i].uCompressedSize);
    }
    ExpectProgressReachesTotals(TreeBytes(), 5);
    EXPECT_EQ(Files(m_strSource), Files(m_strDest));

    std::vector<ArchiveEntry> vecListed;
    ASSERT_TRUE(m_pPack->List(m_strZip.c_str(), vecListed));
    ASSERT_EQ(vecWritten.size(), vecListed.size());
    for (size_t i = 0; i < vecListed.size(); ++i) {
        EXPECT_EQ(vecWritten[i].strName, vecListed[i].strName);
        EXPECT_EQ(vecWritten[i].uCrc32, vecListed[i].uCrc32);
        EXPECT_EQ(vecWritten[i].bFolder, vecListed[i].bFolder);
        // This comparison is exact, so Zip has to report the time as the archive gives it back,
        // not a finer one taken from the source file.
        EXPECT_EQ(vecWritten[i].tModified, vecListed[i].tModified);
    }

    m_recorder = CRecorder();
    EXPECT_TRUE(m_pPack->Test(m_strZip.c_str()));
    EXPECT_EQ(vecWritten.size(), m_recorder.vecEntries.size());
    ExpectProgressReachesTotals(TreeBytes(), 5);
}

TEST_F(ObserverTest, WhatZipLeavesOutIsReportedWithItsReason) {
    MakeTree();
    // The archive of an earlier run, inside the folder it packs.
    m_pPack->SetObserver(nullptr);
    const std::string strInside = m_strSource + "/archive.zip";
    // Packed without an observer, so that the recorder hears the second run alone.
    ASSERT_TRUE(m_pPack->Zip(m_strSource.c_str(), strInside.c_str()));
    m_pPack->SetObserver(&m_recorder);
    std::map<std::string, LeftOutReason> mapExpected{{"archive.zip", LeftOutReason::ArchiveItself}};
    uint32_t uEntries = 6;   // the tree's five and the old archive
    // The old archive counts towards the totals although it is left out, and its size has to be
    // taken now, before the second run replaces it.
    uint64_t uBytes = TreeBytes() + fs::file_size(strInside);
#if !defined(_WIN32)
    fs::create_symlink(m_dir / "nowhere", m_strSource + "/dangling");
    fs::create_directory_symlink(m_strSource + "/sub", m_strSource + "/loop");
    WriteTextFile(m_strSource + "/back\\slash", "x");
    mapExpected["dangling"] = LeftOutReason::SourceUnopenable;
    mapExpected["loop"] = LeftOutReason::FolderLink;
    mapExpected["back\\slash"] = LeftOutReason::NameNotStorable;
    // The expected total is now 7 entries. The folder link and the name with a backslash are not
    // counted, and neither is the one byte in that file, so uBytes stays as it is.
    uEntries += 1;   // the dangling link is listed, then cannot be opened
#endif
    ASSERT_TRUE(m_pPack->Zip(m_strSource.c_str(), strInside.c_str()));
    EXPECT_EQ(mapExpected, m_recorder.LeftOutByName());
    for (const ZipInterface::LeftOut& leftOut : m_recorder.vecLeftOut) {
        SCOPED_TRACE(leftOut.strPath);
        // A system error number and text belong only to the item the system refused to open; the
        // other reasons are the library's own decisions and carry neither.
        const bool bSystem = leftOut.reason == LeftOutReason::SourceUnopenable;
        EXPECT_EQ(bSystem, leftOut.uSystemError != 0);
        EXPECT_EQ(bSystem, !leftOut.strSystemReason.empty());
    }
    ExpectProgressReachesTotals(uBytes, uEntries);
    // The progress totals include left-out items, but OnEntry reports what was stored: the five
    // entries of the tree.
    EXPECT_EQ(5u, m_recorder.vecEntries.size());
}

TEST_F(ObserverTest, WhatUnZipLeavesOutIsReportedWithItsReason) {
    fs::create_directories(m_dir / "out");
    // Four entries with four outcomes: a name that climbs out of the destination, a file that
    // exists read-only, a plain new file, and a path that runs through a link in the destination.
    WriteTextFile(m_strZip, ZipBuilder()
                                .Stored("../evil.txt", "out")
                                .Stored("kept.txt", "new")
                                .Stored("fine.txt", "fine")
                                .Stored("outside/x.txt", "through a link")
                                .Build());
    WriteTextFile(m_strDest + "/kept.txt", "old");
    SetFileAttributesA((m_strDest + "/kept.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    std::map<std::string, LeftOutReason> mapExpected{{"evil.txt", LeftOutReason::UnsafeName}};
    // Four entries less "../evil.txt". Where read-only holds and links are made, it falls to 1,
    // and "fine.txt" is the one file written.
    uint32_t uWritten = 3;
    // Wine run as root writes over read-only files.
    const bool bReadOnlyHolds = ReadOnlyRefusesWriting();
    if (bReadOnlyHolds) {
        mapExpected["kept.txt"] = LeftOutReason::ReadOnlyTarget;
        --uWritten;
    }
#if !defined(_WIN32)
    fs::create_directories(m_dir / "elsewhere");
    fs::create_directory_symlink(m_dir / "elsewhere", m_strDest + "/outside");
    mapExpected["x.txt"] = LeftOutReason::LinkLeadsOut;
    --uWritten;
#endif
    // Leaving entries out does not make UnZip fail; it still returns true.
    ASSERT_TRUE(m_pPack->UnZip(m_strZip.c_str(), m_strDest.c_str()));
    EXPECT_EQ(mapExpected, m_recorder.LeftOutByName());
    EXPECT_EQ(uWritten, m_recorder.vecEntries.size());
    // The totals cover all four entries, written or not: 3 + 3 + 4 + 14 = 24 bytes.
    ExpectProgressReachesTotals(3 + 3 + 4 + 14, 4);
    EXPECT_EQ(bReadOnlyHolds ? "old" : "new", ReadTextFile(m_strDest + "/kept.txt"));
    EXPECT_FALSE(fs::exists(m_dir / "evil.txt"));
    EXPECT_FALSE(fs::exists(m_dir / "elsewhere/x.txt"));
    // Windows refuses to delete a read-only file, so the attribute is cleared before the test
    // folder is cleaned up.
    SetFileAttributesA((m_strDest + "/kept.txt").c_str(), FILE_ATTRIBUTE_NORMAL);

    // Test leaves out what UnZip leaves out for its name; the others depend on a destination.
    m_recorder = CRecorder();
    EXPECT_TRUE(m_pPack->Test(m_strZip.c_str()));
    EXPECT_EQ((std::map<std::string, LeftOutReason>{{"evil.txt", LeftOutReason::UnsafeName}}),
              m_recorder.LeftOutByName());
}

// A cancel at the first, a middle and the last entry: Zip leaves the archive it replaces as it
// was and nothing else; UnZip leaves every file complete or as it was.
TEST_F(ObserverTest, CancelLeavesEveryFileCompleteOrAsItWas) {
    MakeTree();
    fs::create_directories(m_dir / "out");
    WriteTextFile(m_strZip, "the old archive");
    // The tree has five entries, so 5 cancels when all of them have been reported. Even then the
    // new archive must not take the old one's place.
    for (const int nEntry : {1, 3, 5}) {
        SCOPED_TRACE(nEntry);
        m_recorder = CRecorder();
        // Set after the recorder is replaced, because the assignment above puts nCancelAtEntry
        // back to 0.
        m_recorder.nCancelAtEntry = nEntry;
        // Zip tells of a cancel by throwing CauseCancelled, whereas UnZip and Test return false.
        EXPECT_EQ(CZipException::CauseCancelled, ZipCause());
        EXPECT_EQ("the old archive", ReadTextFile(m_strZip));
        // The folder must hold the old archive and nothing beside it, so a partly written file
        // under any other name fails the check.
        EXPECT_EQ(std::vector<std::string>{"archive.zip"}, [&] {
            std::vector<std::string> vec;
            for (const auto& entry : fs::directory_iterator(m_dir / "out")) vec.push_back(entry.path().filename().string());
            return vec;
        }());
        EXPECT_TRUE(m_recorder.vecFailures.empty());   // a cancel is no failure to report
    }

    // The recorder from the loop still cancels at entry 5 and would stop this run, which has to
    // produce a whole archive.
    m_pPack->SetObserver(nullptr);
    fs::remove(m_strZip);
    ASSERT_TRUE(m_pPack->Zip(m_strSource.c_str(), m_strZip.c_str()));
    m_pPack->SetObserver(&m_recorder);
    const std::map<std::string, std::string> mapSource = Files(m_strSource);
    for (const int nEntry : {1, 3, 5}) {
        SCOPED_TRACE(nEntry);
        fs::remove_all(m_strDest);
        // Old files under every name: each is afterwards the old one or the archive's whole.
        std::map<std::string, std::string> mapOld;
        for (const auto& file : mapSource) {
            mapOld[file.first] = "old " + file.first;
            WriteTextFile(m_strDest + "/" + file.first, mapOld[file.first]);
        }
        m_recorder = CRecorder();
        m_recorder.nCancelAtEntry = nEntry;
        EXPECT_FALSE(m_pPack->UnZip(m_strZip.c_str(), m_strDest.c_str()));
        const std::map<std::string, std::string> mapAfter = Files(m_strDest);
        ASSERT_EQ(mapSource.size(), mapAfter.size());   // no temporary file stays
        for (const auto& file : mapAfter) {
            SCOPED_TRACE(file.first);
            // The old texts differ from the archive's contents, so a half-written file matches
            // neither side. A name that is not in the source makes at() throw, which fails the
            // test as well.
            EXPECT_TRUE(file.second == mapOld[file.first] || file.second == mapSource.at(file.first));
        }
        // Folder entries count here too, and no entry may be reported after the one that
        // cancelled.
        EXPECT_EQ(static_cast<size_t>(nEntry), m_recorder.vecEntries.size());
        EXPECT_TRUE(m_recorder.vecFailures.empty());
    }

    // Inside a large entry: that file stays as it was.
    fs::remove_all(m_strDest);
    WriteTextFile(m_strDest + "/sub/big.bin", "old");
    m_recorder = CRecorder();
    m_recorder.uCancelAtBytes = 1;
    EXPECT_FALSE(m_pPack->UnZip(m_strZip.c_str(), m_strDest.c_str()));
    EXPECT_EQ("old", ReadTextFile(m_strDest + "/sub/big.bin"));
    // Besides big.bin only a.txt may be there, depending on when the cancel takes effect. A
    // leftover temporary file would make the count 2.
    EXPECT_EQ(1u, Files(m_strDest).size() - (fs::exists(m_strDest + "/a.txt") ? 1 : 0));
    m_recorder = CRecorder();
    m_recorder.uCancelAtBytes = 1;
    EXPECT_FALSE(m_pPack->Test(m_strZip.c_str()));
}

// List and Test judge an archive as UnZip does, each entry's local header included (folders'
// too); List reads no data, so damaged data passes it. A failure names the entry it concerns.
TEST_F(ObserverTest, ListAndTestGiveTheVerdictsOfUnZip) {
    ZipLayout layout;
    // Build fills the layout with offsets in the order the entries were added: 0 is "a.txt", 1 is
    // "docs/b.txt", 2 is "docs/". The damaged archives below are copies of this one with a single
    // byte changed.
    const std::string strGood =
        ZipBuilder().Stored("a.txt", "alpha").Deflated("docs/b.txt", std::string(5000, 'b')).Directory("docs/").Build(&layout);
    std::string strBadCrc = strGood;
    // Turns the stored 'a' (0x61) into 0x60. The length stays right and nothing has to be
    // decompressed, so the checksum alone can tell.
    strBadCrc[layout.vecData[0]] ^= 1;
    std::string strBadLocal = strGood;
    // Overwrites the 'P' that opens the local header's signature. The central directory stays
    // intact, so the damage shows only to code that reads the local header.
    strBadLocal[layout.vecLocal[1]] = 'X';
    std::string strBadDeflate = strGood;
    // The low three bits of 0xff mark a final block of type 3, which Deflate reserves, so
    // decompression fails before there is a checksum to compare.
    strBadDeflate[layout.vecData[1]] = '\xff';
    std::string strBadFolderLocal = strGood;
    strBadFolderLocal[layout.vecLocal[2]] = 'X';
    ZipLayout unsafeLayout;
    std::string strUnsafeDamaged = ZipBuilder().Stored("../x.txt", "x").Stored("ok.txt", "ok").Build(&unsafeLayout);
    strUnsafeDamaged[unsafeLayout.vecData[0]] ^= 1;
    const std::string strEncrypted = ZipBuilder().Stored("e.txt", "secret").Flags(1).Build();
    // A folder entry whose local header would lie 2 GiB past the archive's end.
    const std::string strFolderPastTheEnd =
        ZipBuilder().Stored("a.txt", "alpha").Directory("far/").PatchCentral(42, 0x80000000u, 4).Build();
    const std::string strDeflatedFolder = ZipBuilder().Stored("a.txt", "alpha").Deflated("d/", "").Build();
    // An end record without a comment takes 22 bytes, so cutting 30 removes it and the tail of the
    // central directory. What remains still has ZIP records and counts as a bad archive, while
    // plain text counts as no archive.
    const struct {
        const char* pszWhat;
        std::string strZip;
        bool bList;
        bool bSound;          // UnZip's and Test's verdict
        int nCause;           // the cause the observer hears, 0 for none
        const char* pszEntry; // the entry the failure names
    } kCases[] = {
        {"sound", strGood, true, true, 0, ""},
        {"an empty folder entry deflated", strDeflatedFolder, true, true, 0, ""},
        {"CRC-32 mismatch", strBadCrc, true, false, CZipException::CauseBadCrc, "a.txt"},
        {"damaged Deflate data", strBadDeflate, true, false, CZipException::CauseDataError, "docs/b.txt"},
        {"bad local header", strBadLocal, false, false, CZipException::CauseBadArchive, "docs/b.txt"},
        {"bad local header of a folder", strBadFolderLocal, false, false, CZipException::CauseBadArchive, "docs/"},
        {"folder entry past the end", strFolderPastTheEnd, false, false, CZipException::CauseBadArchive, "far/"},
        {"encrypted entry, listed but not read", strEncrypted, true, false, CZipException::CauseUnsupported, "e.txt"},
        {"damaged entry of an unsafe name, never read", strUnsafeDamaged, true, true, 0, ""},
        {"cut before its end record", strGood.substr(0, strGood.size() - 30), false, false,
         CZipException::CauseBadArchive, ""},
        {"no archive at all", "just text, no ZIP records", false, false, CZipException::CauseNotArchive, ""},
    };
    const std::string strPath = m_dir / "case.zip";
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        WriteTextFile(strPath, c.strZip);
        fs::remove_all(m_strDest);
        m_recorder = CRecorder();
        EXPECT_EQ(c.bSound, m_pPack->UnZip(strPath.c_str(), m_strDest.c_str()));
        // Cleared between the two calls, so the failures examined below are those of Test; UnZip
        // is judged by its return value.
        m_recorder = CRecorder();
        EXPECT_EQ(c.bSound, m_pPack->Test(strPath.c_str()));
        if (c.nCause != 0) {
            ASSERT_EQ(1u, m_recorder.vecFailures.size());
            EXPECT_EQ(c.nCause, m_recorder.vecFailures[0].nCause);
            EXPECT_EQ(strPath, m_recorder.vecFailures[0].strArchivePath);
            EXPECT_EQ(c.pszEntry, m_recorder.vecFailures[0].strEntryName);
        } else {
            EXPECT_TRUE(m_recorder.vecFailures.empty());
        }
        m_recorder = CRecorder();
        // Starts with one blank entry, so the check for an empty list shows that a failing List
        // clears what the caller passed in.
        std::vector<ArchiveEntry> vecListed{ArchiveEntry()};
        EXPECT_EQ(c.bList, m_pPack->List(strPath.c_str(), vecListed));
        if (!c.bList) {
            EXPECT_TRUE(vecListed.empty());
            ASSERT_EQ(1u, m_recorder.vecFailures.size());
            EXPECT_EQ(c.pszEntry, m_recorder.vecFailures[0].strEntryName);
        }
    }
}

TEST_F(ObserverTest, ListDescribesEachEntry) {
    // "Ü" in UTF-8 with the UTF-8 flag.
    WriteTextFile(m_strZip, ZipBuilder()
                                .Stored("\xC3\x9C.txt", "umlaut")
                                .Flags(0x800)
                                .Attributes(FILE_ATTRIBUTE_READONLY)
                                .Deflated("d/z.bin", std::string(1000, 'z'))
                                .Directory("d/")
                                .Build());
    std::vector<ArchiveEntry> vecListed;
    ASSERT_TRUE(m_pPack->List(m_strZip.c_str(), vecListed));
    ASSERT_EQ(3u, vecListed.size());
    EXPECT_EQ(6u, vecListed[0].uSize);
    EXPECT_EQ(0u, vecListed[0].uMethod);
    EXPECT_EQ(Crc32("umlaut"), vecListed[0].uCrc32);
    EXPECT_EQ(static_cast<uint32_t>(FILE_ATTRIBUTE_READONLY), vecListed[0].uAttributes);
    EXPECT_FALSE(vecListed[0].bFolder);
    EXPECT_EQ("d/z.bin", vecListed[1].strName);
    EXPECT_EQ(1000u, vecListed[1].uSize);
    EXPECT_LT(vecListed[1].uCompressedSize, 1000u);
    // 8 is Deflate and 0 is stored in the ZIP format.
    EXPECT_EQ(8u, vecListed[1].uMethod);
    EXPECT_TRUE(vecListed[2].bFolder);
#if !defined(_WIN32)
    EXPECT_EQ("\xC3\x9C.txt", vecListed[0].strName);
#endif
}

// A failure names the file it happened on and the system's words, beside the archive.
TEST_F(ObserverTest, FailuresNameTheFileAndTheSystemsReason) {
    const std::string strMissing = m_dir / "missing.zip";
    EXPECT_FALSE(m_pPack->UnZip(strMissing.c_str(), m_strDest.c_str()));
    ASSERT_EQ(1u, m_recorder.vecFailures.size());
    // A reference into the recorder's vector, valid until the recorder is replaced further down,
    // so its checks have to stay above that.
    const ZipInterface::Failure& missing = m_recorder.vecFailures[0];
    EXPECT_EQ(CZipException::CauseErrno, missing.nCause);
    EXPECT_EQ(strMissing, missing.strPath);
    // System errors are given as Windows error numbers on every platform; the text beside them is
    // the system's own.
    EXPECT_EQ(static_cast<uint32_t>(ERROR_FILE_NOT_FOUND), missing.uSystemError);
    EXPECT_FALSE(missing.strSystemReason.empty());
    EXPECT_EQ("", missing.strEntryName);
    EXPECT_FALSE(fs::exists(m_strDest));

    // Zip into a folder that does not exist: the archive cannot be made.
    MakeTree();
    m_recorder = CRecorder();
    const std::string strNowhere = m_dir / "no/such/folder/x.zip";
    // Zip has to throw here. If it returns, ADD_FAILURE marks the test as failed and lets it run
    // on.
    try {
        m_pPack->Zip(m_strSource.c_str(), strNowhere.c_str());
        ADD_FAILURE() << "packed";
    } catch (CZipException* pEx) {
        EXPECT_EQ(CZipException::CauseErrno, pEx->m_nCause);
        delete pEx;
    }
    ASSERT_EQ(1u, m_recorder.vecFailures.size());
    EXPECT_EQ(CZipException::CauseErrno, m_recorder.vecFailures[0].nCause);
    EXPECT_EQ(NormalPath(strNowhere), NormalPath(m_recorder.vecFailures[0].strPath));
    EXPECT_NE(0u, m_recorder.vecFailures[0].uSystemError);
    EXPECT_FALSE(m_recorder.vecFailures[0].strSystemReason.empty());

    // A folder where a file should be: Windows calls it access denied; Linux's words say more.
    const std::string strFolder = m_dir / "folder.zip";
    // The folder is given content so that the last check can show that neither call removed or
    // replaced it.
    fs::create_directories(strFolder + "/inside");
    m_recorder = CRecorder();
    EXPECT_EQ(CZipException::CauseErrno, [&] {
        try {
            m_pPack->Zip(m_strSource.c_str(), strFolder.c_str());
        } catch (CZipException* pEx) {
            const int nCause = pEx->m_nCause;
            delete pEx;
            return nCause;
        }
        return 0;
    }());
    EXPECT_FALSE(m_pPack->UnZip(strFolder.c_str(), m_strDest.c_str()));
    // The recorder is not cleared between the calls, so it holds one failure from Zip and one from
    // UnZip.
    ASSERT_EQ(2u, m_recorder.vecFailures.size());
    for (const ZipInterface::Failure& failure : m_recorder.vecFailures) {
        EXPECT_EQ(static_cast<uint32_t>(ERROR_ACCESS_DENIED), failure.uSystemError);
#if !defined(_WIN32)
        EXPECT_EQ("Is a directory", failure.strSystemReason);
#endif
    }
    EXPECT_TRUE(fs::is_directory(strFolder + "/inside"));
}

TEST_F(ObserverTest, FailedWriteNamesTheFileBeingWritten) {
    SKIP_WITHOUT_SEAM();
    WriteTextFile(m_strZip, ZipBuilder().Stored("a.txt", "aaa").Build());
    SeamReset();
    // Armed after the archive has been written, so that the failure meets UnZip's write and not
    // the test's own preparation.
    SeamFailAfter(SeamCall::WriteFile, 0, ERROR_DISK_FULL);
    EXPECT_FALSE(m_pPack->UnZip(m_strZip.c_str(), m_strDest.c_str()));
    // Disarmed before the checks, because a failed ASSERT leaves the test at once and would
    // otherwise leave the failure set for later tests.
    SeamReset();
    ASSERT_EQ(1u, m_recorder.vecFailures.size());
    const ZipInterface::Failure& failure = m_recorder.vecFailures[0];
    EXPECT_EQ(CZipException::CauseErrno, failure.nCause);
    // The path is that of the file the user would get, even if the data was first going to a
    // temporary name.
    EXPECT_EQ(m_strDest + "/a.txt", failure.strPath);
    EXPECT_EQ(m_strZip, failure.strArchivePath);
    EXPECT_EQ(static_cast<uint32_t>(ERROR_DISK_FULL), failure.uSystemError);
    EXPECT_EQ("No space left on device", failure.strSystemReason);
    EXPECT_EQ("a.txt", failure.strEntryName);
}
