// CompressTest.cpp: the folder compressor: listing, entry names, folder entries, file data, metadata,
// skips and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>
#include "support/PosixCompat.h"

#include "FolderPack.h"
#include "foundation/PendingFile.h"
#include "platform/Win32.h"
#include "support/TestSeam.h"
#include "support/ArchiveView.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "writer/TemporaryFiles.h"
#include "writer/Zip.h"

namespace fs = std::filesystem;

namespace {

// What an entry keeps of a file's attributes.
const DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                              FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;
const uint32_t kUtf8Flag = 0x800;

std::vector<std::string> NamesOf(const std::vector<ListedName>& vecList) {
    std::vector<std::string> vecNames;
    for (const ListedName& listed : vecList) vecNames.push_back(listed.strName);
    return vecNames;
}

// The names ListFiles gives for the folder strRelFolder below strRoot.
std::vector<std::string> ListedNames(const std::string& strRoot, const std::string& strRelFolder) {
    CFolderHandle root;
    EXPECT_TRUE(root.Open(strRoot)) << strRoot;
    std::vector<ListedName> vecList;
    CZip::ListFiles(root.Get(), strRoot, strRelFolder, vecList);
    return NamesOf(vecList);
}

// Gives a file or folder the last-write time t (UTC seconds).
void SetWriteTime(const std::string& strPath, time_t t) {
    const timespec aTimes[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, strPath.c_str(), aTimes, 0)) << strPath;
}

class CompressTest : public ::testing::Test {
protected:
    void TearDown() override { SeamReset(); }

    // Packs the source folder into m_strZip and decodes the result.
    ArchiveView Pack() {
        CZip zip(m_strSource, m_strZip);
        zip.Compress();
        ArchiveView view(ReadTextFile(m_strZip));
        EXPECT_TRUE(view.vecProblems.empty()) << view.vecProblems.front();
        return view;
    }

    TempDir m_dir;
    std::string m_strSource = m_dir / "src";
    std::string m_strZip = m_dir / "out.zip";
};

TEST_F(CompressTest, EntriesAreNamedBelowTheFolderDepthFirst) {
    WriteTextFile(m_strSource + "/a.txt", "alpha");
    WriteTextFile(m_strSource + "/sub/b.txt", "beta");
    WriteTextFile(m_strSource + "/sub/deeper/c.txt", "gamma");
    WriteTextFile(m_strSource + "/z.txt", "zeta");
    fs::create_directories(m_strSource + "/empty/inner");
    const ArchiveView view = Pack();
    // A folder's entry stands where the search meets the folder, before what the folder holds.
    const struct { const char* pszName; const char* pszData; } kEntries[] = {
        {"a.txt", "alpha"},     {"empty/", nullptr},      {"empty/inner/", nullptr},      {"sub/", nullptr},
        {"sub/b.txt", "beta"},  {"sub/deeper/", nullptr}, {"sub/deeper/c.txt", "gamma"},  {"z.txt", "zeta"},
    };
    ASSERT_EQ(std::size(kEntries), view.vecEntries.size());
    for (size_t i = 0; i < view.vecEntries.size(); ++i) {
        const ViewEntry& entry = view.vecEntries[i];
        SCOPED_TRACE(kEntries[i].pszName);
        EXPECT_EQ(kEntries[i].pszName, entry.strName);
        const bool bFolder = kEntries[i].pszData == nullptr;
        EXPECT_EQ(bFolder ? "" : kEntries[i].pszData, entry.strData);
        // A few bytes do not shrink: files and folders alike are stored, without level bits.
        EXPECT_EQ(0u, entry.uFlags);
        EXPECT_EQ(0u, entry.uMethod);
        EXPECT_EQ(bFolder ? 0x10u : 0u, entry.uExternalAttr & FILE_ATTRIBUTE_DIRECTORY);
    }
}

TEST_F(CompressTest, EveryFolderEntryComesBeforeAnythingInsideIt) {
    WriteTextFile(m_strSource + "/m/n/o/p.txt", "p");
    WriteTextFile(m_strSource + "/m/a.txt", "a");
    WriteTextFile(m_strSource + "/m/z/y.txt", "y");
    WriteTextFile(m_strSource + "/b/c.txt", "c");
    fs::create_directories(m_strSource + "/m/n/e");
    const std::vector<std::string> vecNames = Pack().Names();
    ASSERT_EQ(10u, vecNames.size());   // 4 files, 6 folders
    for (size_t i = 0; i < vecNames.size(); ++i) {
        SCOPED_TRACE(vecNames[i]);
        // Each level's folder entry is found earlier in the archive.
        for (size_t uSlash = vecNames[i].find('/'); uSlash != std::string::npos && uSlash + 1 < vecNames[i].size();
             uSlash = vecNames[i].find('/', uSlash + 1)) {
            const auto itFolder = std::find(vecNames.begin(), vecNames.end(), vecNames[i].substr(0, uSlash + 1));
            EXPECT_LT(itFolder - vecNames.begin(), static_cast<std::ptrdiff_t>(i));
        }
    }
}

TEST_F(CompressTest, EmptyOrMissingFolderGivesTheEmptyArchive) {
    const std::string kEmpty = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    fs::create_directories(m_strSource);
    Pack();
    EXPECT_EQ(kEmpty, ReadTextFile(m_strZip));
    CZip missing(m_dir / "nowhere", m_strZip);
    missing.Compress();
    EXPECT_EQ(kEmpty, ReadTextFile(m_strZip));
}

TEST_F(CompressTest, FolderOfEmptyFoldersGivesOnlyFolderEntries) {
    fs::create_directories(m_strSource + "/only/folders");
    fs::create_directories(m_strSource + "/more");
    const ArchiveView view = Pack();
    ASSERT_EQ((std::vector<std::string>{"more/", "only/", "only/folders/"}), view.Names());
    for (const ViewEntry& entry : view.vecEntries) {
        SCOPED_TRACE(entry.strName);
        EXPECT_EQ(0u, entry.uMethod);
        EXPECT_EQ(0u, entry.uCompressedSize);
        EXPECT_EQ(0u, entry.uUncompressedSize);
        EXPECT_EQ(0u, entry.uCrc);
        EXPECT_EQ(0x10u, entry.uExternalAttr & FILE_ATTRIBUTE_DIRECTORY);
    }
    const std::string s = ReadTextFile(m_strZip);
    EXPECT_EQ(3u, Le16(s, s.size() - 22 + 8));
    EXPECT_EQ(3u, Le16(s, s.size() - 22 + 10));
}

TEST_F(CompressTest, FolderEntryKeepsTheFolderTimeAndDosAttributes) {
    CScopedEnv tz("TZ", "UTC");
    WriteTextFile(m_strSource + "/plain/f.txt", "f");
    WriteTextFile(m_strSource + "/marked/g.txt", "g");
    fs::create_directories(m_strSource + "/locked");
    SetFileAttributesA((m_strSource + "/marked").c_str(),
                       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    SetFileAttributesA((m_strSource + "/locked").c_str(), FILE_ATTRIBUTE_READONLY);
    // After the files inside: writing them changes the folder's time.
    const struct { const char* pszFolder; time_t tWritten; uint32_t uDos; } kFolders[] = {
        {"locked", 1592224496, 0x50CF645Cu},   // 2020-06-15 12:34:56
        {"marked", 1579089600, 0x502F6000u},   // 2020-01-15 12:00:00
        {"plain", 315532800, 0x00210000u},     // 1980-01-01 00:00:00, the first DOS time
    };
    for (const auto& c : kFolders) SetWriteTime(m_strSource + "/" + c.pszFolder, c.tWritten);
    const ArchiveView view = Pack();
    ASSERT_EQ((std::vector<std::string>{"locked/", "marked/", "marked/g.txt", "plain/", "plain/f.txt"}), view.Names());
    const size_t kAt[] = {0, 1, 3};
    for (size_t i = 0; i < std::size(kFolders); ++i) {
        const ViewEntry& entry = view.vecEntries[kAt[i]];
        SCOPED_TRACE(entry.strName);
        EXPECT_EQ(kFolders[i].uDos, entry.uDosDateTime);
        // Hidden, system and archive live where the file system may have no room for them: the
        // expectation is what the system reports, which for a folder always has the directory bit.
        const DWORD dwReported = GetFileAttributesA((m_strSource + "/" + kFolders[i].pszFolder).c_str());
        EXPECT_EQ(dwReported & kKeptAttributes, entry.uExternalAttr);
        EXPECT_EQ(0x10u, entry.uExternalAttr & 0x10u);
    }
#if !defined(_WIN32)
    EXPECT_EQ(0x11u, view.vecEntries[0].uExternalAttr);   // read-only lives in the permissions
    EXPECT_EQ(0x10u, view.vecEntries[3].uExternalAttr);
#endif
}

TEST_F(CompressTest, ListingNamesLevelsWithSlashesBelowTheRoot) {
    WriteTextFile(m_strSource + "/p/q/a.txt", "a");
    WriteTextFile(m_strSource + "/p/q/d/b.txt", "b");
    const struct { const char* pszFolder; std::vector<std::string> vecNames; } kCases[] = {
        {"", {"p/", "p/q/", "p/q/a.txt", "p/q/d/", "p/q/d/b.txt"}},
        {"p", {"p/q/", "p/q/a.txt", "p/q/d/", "p/q/d/b.txt"}},
        {"p/q", {"p/q/a.txt", "p/q/d/", "p/q/d/b.txt"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszFolder);
        EXPECT_EQ(c.vecNames, ListedNames(m_strSource, c.pszFolder));
    }
}

TEST_F(CompressTest, FileDataIsReadAPieceAtATime) {
    SKIP_WITHOUT_SEAM();
    // Reads until one delivers less than asked: a file listed smaller than a piece is asked for
    // one byte more than its size.
    const size_t uPiece = 1u << 20;
    const struct { size_t uSize; unsigned nReads; } kSizes[] = {
        {0, 1}, {1, 1}, {65536, 1}, {uPiece - 1, 1}, {uPiece, 2}, {uPiece + 1, 2}, {3 * uPiece + 5, 4}};
    for (const auto& c : kSizes) {
        SCOPED_TRACE(c.uSize);
        TempDir dir;
        const std::string strData = MixedBytes(c.uSize, static_cast<uint32_t>(c.uSize));
        WriteTextFile(dir / "src/f.bin", strData);
        SeamReset();
        CZip zip(dir / "src", dir / "out.zip");
        zip.Compress();
        EXPECT_EQ(c.nReads, SeamCallCount(SeamCall::ReadFile));
        ArchiveView view(ReadTextFile(dir / "out.zip"));
        ASSERT_TRUE(view.vecProblems.empty()) << view.vecProblems.front();
        ASSERT_EQ(1u, view.vecEntries.size());
        EXPECT_EQ(c.uSize, view.vecEntries[0].uUncompressedSize);
        EXPECT_TRUE(strData == view.vecEntries[0].strData);
    }
}

// A file system that gives less than asked before the end (FUSE without the page cache) loses
// nothing: a short read ends a file only where the listing said it ends.
TEST_F(CompressTest, ReadsShortOfTheEndAreReadOn) {
    SKIP_WITHOUT_SEAM();
    const size_t uPiece = 1u << 20;
    TempDir dir;
    // The last file does not shrink and is read again to be stored.
    const std::vector<std::string> vecData = {MixedBytes(5000, 1), MixedBytes(uPiece + 3, 2), MixedBytes(3 * uPiece, 3),
                                              RandomBytes(2 * uPiece + 7, 4)};
    for (size_t i = 0; i < vecData.size(); ++i) WriteTextFile(dir / ("src/f" + std::to_string(i) + ".bin"), vecData[i]);
    SeamReset();
    SeamCapReads(4000);
    CZip zip(dir / "src", dir / "out.zip");
    zip.Compress();
    SeamReset();
    ArchiveView view(ReadTextFile(dir / "out.zip"));
    ASSERT_TRUE(view.vecProblems.empty()) << view.vecProblems.front();
    ASSERT_EQ(vecData.size(), view.vecEntries.size());
    for (size_t i = 0; i < vecData.size(); ++i) EXPECT_TRUE(vecData[i] == view.vecEntries[i].strData) << i;
}

TEST_F(CompressTest, EntryTimeIsTheLocalTimeOfTheLastWrite) {
    // Berlin written out, so that no zone database is needed: the offset is that of the file's
    // own date, whatever season the packing happens in.
    const char* const kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
    const struct { const char* pszWhat; const char* pszTz; time_t tWritten; uint32_t uDos; } kTimes[] = {
        {"UTC", "UTC", 1592224496, 0x50CF645Cu},                        // 2020-06-15 12:34:56
        {"Berlin summer", kBerlin, 1594814400, 0x50EF7000u},            // 12:00 UTC = 14:00 CEST
        {"Berlin winter", kBerlin, 1579089600, 0x502F6800u},            // 12:00 UTC = 13:00 CET
    };
    for (const auto& c : kTimes) {
        SCOPED_TRACE(c.pszWhat);
        CScopedEnv tz("TZ", c.pszTz);
        WriteTextFile(m_strSource + "/t.txt", "t");
        const timespec aTimes[2] = {{c.tWritten, 0}, {c.tWritten, 0}};
        ASSERT_EQ(0, utimensat(AT_FDCWD, (m_strSource + "/t.txt").c_str(), aTimes, 0));
        const ArchiveView view = Pack();
        ASSERT_EQ(1u, view.vecEntries.size());
        EXPECT_EQ(c.uDos, view.vecEntries[0].uDosDateTime);
    }
}

TEST_F(CompressTest, EntryKeepsOnlyTheReadOnlyHiddenSystemDirectoryAndArchiveBits) {
    WriteTextFile(m_strSource + "/plain.txt", "p");
    WriteTextFile(m_strSource + "/hidden.txt", "h");
    WriteTextFile(m_strSource + "/readonly.txt", "r");
    SetFileAttributesA((m_strSource + "/hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    SetFileAttributesA((m_strSource + "/readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    const ArchiveView view = Pack();
    ASSERT_EQ((std::vector<std::string>{"hidden.txt", "plain.txt", "readonly.txt"}), view.Names());
    EXPECT_EQ("r", view.vecEntries[2].strData);
    EXPECT_EQ(FILE_ATTRIBUTE_READONLY, view.vecEntries[2].uExternalAttr & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(0u, view.vecEntries[1].uExternalAttr & FILE_ATTRIBUTE_READONLY);
    // Hidden lives in an extended attribute that some file systems lack, so the expectation is
    // what the system reports, less the bits an entry does not keep.
    const char* const kNames[] = {"hidden.txt", "plain.txt", "readonly.txt"};
    for (size_t i = 0; i < view.vecEntries.size(); ++i) {
        SCOPED_TRACE(kNames[i]);
        EXPECT_EQ(GetFileAttributesA((m_strSource + "/" + kNames[i]).c_str()) & kKeptAttributes,
                  view.vecEntries[i].uExternalAttr);
    }
#if !defined(_WIN32)
    // The layer reports a plain file as FILE_ATTRIBUTE_NORMAL, which no entry keeps.
    EXPECT_EQ(0u, view.vecEntries[1].uExternalAttr);
#endif
}

TEST_F(CompressTest, FileReachedThroughALinkStoresNoLinkBit) {
    SKIP_WITHOUT_SYMLINKS();
    WriteTextFile(m_dir / "target.txt", "through the link");
    SetFileAttributesA((m_dir / "target.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    fs::create_directories(m_strSource);
    fs::create_symlink(m_dir / "target.txt", m_strSource + "/link.txt");
    const ArchiveView view = Pack();
    ASSERT_EQ((std::vector<std::string>{"link.txt"}), view.Names());
    EXPECT_EQ("through the link", view.vecEntries[0].strData);
    EXPECT_EQ(static_cast<uint32_t>(FILE_ATTRIBUTE_READONLY), view.vecEntries[0].uExternalAttr);
}

TEST_F(CompressTest, FileThatCannotBeOpenedIsLeftOutWithARetryOnlyForSharing) {
    SKIP_WITHOUT_SEAM();
    WriteTextFile(m_strSource + "/a.txt", "kept");
    WriteTextFile(m_strSource + "/b.txt", "lost");
    SeamReset();
    Pack();
    // b.txt's is the last open of a run below the folder.
    const unsigned nOpens = SeamCallCount(SeamCall::CreateFileBeneathA);
    const struct { const char* pszWhat; DWORD dwError; unsigned nOpensOfB; unsigned nWaits; } kCases[] = {
        // Exclusive, exclusive again after the wait, then shared.
        {"sharing violation", ERROR_SHARING_VIOLATION, 3, 1},
        {"lock violation", ERROR_LOCK_VIOLATION, 3, 1},
        {"missing file", ERROR_FILE_NOT_FOUND, 1, 0},
        {"missing folder", ERROR_PATH_NOT_FOUND, 1, 0},
        {"refused access", ERROR_ACCESS_DENIED, 1, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        SeamReset();
        SeamFailAfter(SeamCall::CreateFileBeneathA, nOpens - 1, c.dwError);
        SeamFailAfter(SeamCall::Sleep, 0, 0);   // an armed wait returns at once and is still counted
        const ArchiveView view = Pack();
        EXPECT_EQ(nOpens - 1 + c.nOpensOfB, SeamCallCount(SeamCall::CreateFileBeneathA));
        EXPECT_EQ(c.nWaits, SeamCallCount(SeamCall::Sleep));
        EXPECT_EQ((std::vector<std::string>{"a.txt"}), view.Names());
    }
}

TEST_F(CompressTest, DanglingLinksAreLeftOutWithoutWaiting) {
    SKIP_WITHOUT_SEAM();
    SKIP_WITHOUT_SYMLINKS();
    WriteTextFile(m_strSource + "/kept.txt", "kept");
    for (int i = 0; i < 40; ++i)
        fs::create_symlink(m_dir / ("gone" + std::to_string(i)), m_strSource + "/dangling" + std::to_string(i));
    SeamReset();
    EXPECT_EQ((std::vector<std::string>{"kept.txt"}), Pack().Names());
    EXPECT_EQ(0u, SeamCallCount(SeamCall::Sleep));
}

TEST_F(CompressTest, FileHeldOpenByAWriterIsPackedThroughTheSharedOpen) {
    WriteTextFile(m_strSource + "/busy.txt", "busy data");
    WriteTextFile(m_strSource + "/locked.txt", "locked");
    HANDLE hBusy = CreateFileA((m_strSource + "/busy.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE hLocked = CreateFileA((m_strSource + "/locked.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hBusy);
    ASSERT_NE(INVALID_HANDLE_VALUE, hLocked);
    const ArchiveView view = Pack();
    CloseHandle(hBusy);
    CloseHandle(hLocked);
    ASSERT_EQ((std::vector<std::string>{"busy.txt"}), view.Names());
    EXPECT_EQ("busy data", view.vecEntries[0].strData);
}

TEST_F(CompressTest, ArchiveInsideTheFolderIsNotPackedIntoItself) {
    const struct { const char* pszWhat; bool bExistsBefore; } kCases[] = {{"archive already there", true},
                                                                          {"archive made by the run", false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        TempDir dir;
        WriteTextFile(dir / "a.txt", "alpha");
        WriteTextFile(dir / "sub/b.txt", "beta");
        // Another file of the archive's name is packed: only the archive itself is known.
        WriteTextFile(dir / "other/out.zip", "not the archive");
        if (c.bExistsBefore) WriteTextFile(dir / "sub/out.zip", MixedBytes(200000, 1));
        // Named another way than the listing does, so that only the file's identity can tell.
        CZip zip(dir.Path(), dir.Path() + "/sub/../sub/out.zip");
        zip.Compress();
        ArchiveView view(ReadTextFile(dir / "sub/out.zip"));
        ASSERT_TRUE(view.vecProblems.empty()) << view.vecProblems.front();
        EXPECT_EQ((std::vector<std::string>{"a.txt", "other/", "other/out.zip", "sub/", "sub/b.txt"}), view.Names());
        EXPECT_EQ("not the archive", view.vecEntries.at(2).strData);
        EXPECT_TRUE(TemporaryFilesIn(dir / "sub").empty());
    }
}

TEST_F(CompressTest, FolderLinksAreNotEntered) {
    SKIP_WITHOUT_SYMLINKS();
    WriteTextFile(m_strSource + "/sub/b.txt", "beta");
    WriteTextFile(m_dir / "outside/secret.txt", "not below the folder");
    fs::create_directory_symlink("..", m_strSource + "/sub/loop");
    fs::create_directory_symlink(m_dir / "outside", m_strSource + "/elsewhere");
    // The links get no entry either.
    EXPECT_EQ((std::vector<std::string>{"sub/", "sub/b.txt"}), ListedNames(m_strSource, ""));
    EXPECT_EQ((std::vector<std::string>{"sub/", "sub/b.txt"}), Pack().Names());
}

// Swaps a level of the source for a link leading out just after the observer hears of one entry,
// and keeps what it is told of left-out items.
class CSwapAfterEntry : public ZipInterface::CFolderPackObserver {
public:
    CSwapAfterEntry(std::string strAfter, std::function<void()> fnSwap)
        : m_strAfter(std::move(strAfter)), m_fnSwap(std::move(fnSwap)) {}
    ZipInterface::Answer OnEntry(const ZipInterface::ArchiveEntry& entry) override {
        if (entry.strName == m_strAfter) m_fnSwap();
        return ZipInterface::Answer::Continue;
    }
    ZipInterface::Answer OnLeftOut(const ZipInterface::LeftOut& leftOut) override {
        vecLeftOut.emplace_back(leftOut.reason, leftOut.strPath);
        return ZipInterface::Answer::Continue;
    }
    std::vector<std::pair<ZipInterface::LeftOutReason, std::string>> vecLeftOut;

private:
    std::string m_strAfter;
    std::function<void()> m_fnSwap;
};

// The tree is listed before anything is packed; a level that becomes a link to an outside folder
// afterwards must not let that folder's files in, whenever the swap comes.
TEST_F(CompressTest, LevelSwappedForALinkWhilePackingLetsNothingOutsideIn) {
    SKIP_WITHOUT_SYMLINKS();
    using ZipInterface::LeftOutReason;
    using Names = std::vector<std::string>;
    const struct {
        const char* pszWhat;
        const char* pszAfter;     // the entry whose report makes the swap
        const char* pszSwapped;   // the level swapped, below the source
        const char* pszTarget;    // what its link leads to, below the outside folder
        Names vecNames;
        LeftOutReason reason;
        const char* pszLeftOut;   // the path reported, below the source
    } kSwaps[] = {
        {"a folder before its entry", "a.txt", "sub", ".", {"a.txt"}, LeftOutReason::FolderLink, "sub"},
        {"a folder after its entry", "sub/", "sub", ".", {"a.txt", "sub/"}, LeftOutReason::FolderLink, "sub"},
        {"a deeper folder before its entry", "sub/b.txt", "sub/deep", "deep", {"a.txt", "sub/", "sub/b.txt"},
         LeftOutReason::FolderLink, "sub/deep"},
        {"a deeper folder after its entry", "sub/deep/", "sub/deep", "deep",
         {"a.txt", "sub/", "sub/b.txt", "sub/deep/"}, LeftOutReason::FolderLink, "sub/deep"},
        // The file itself become a link is the file's own failure to open, in the system's words.
        {"a file", "a.txt", "sub/b.txt", "b.txt", {"a.txt", "sub/", "sub/deep/", "sub/deep/c.txt"},
         LeftOutReason::SourceUnopenable, "sub/b.txt"},
    };
    for (const auto& c : kSwaps) {
        for (const bool bWalk : {false, true}) {
            SCOPED_TRACE(std::string(c.pszWhat) + (bWalk ? ", levels walked" : ""));
            TempDir dir;
            const std::string strSource = dir / "src";
            WriteTextFile(strSource + "/a.txt", "a");
            WriteTextFile(strSource + "/sub/b.txt", "b");
            WriteTextFile(strSource + "/sub/deep/c.txt", "c");
            // The outside holds the same names, so that a path followed through the link would open.
            const std::string strOutside = dir / "outside";
            WriteTextFile(strOutside + "/b.txt", "outside");
            WriteTextFile(strOutside + "/deep/c.txt", "outside");
            const std::string strSwapped = strSource + "/" + c.pszSwapped;
            CSwapAfterEntry swap(c.pszAfter, [&] {
                fs::rename(strSwapped, dir / "moved");
                fs::create_symlink(strOutside + "/" + c.pszTarget, strSwapped);
            });
            SeamForceLevelWalk(bWalk);
            CZip zip(strSource, dir / "out.zip", &swap);
            zip.Compress();
            SeamReset();
            ArchiveView view(ReadTextFile(dir / "out.zip"));
            ASSERT_TRUE(view.vecProblems.empty()) << view.vecProblems.front();
            EXPECT_EQ(c.vecNames, view.Names());
            for (const ViewEntry& entry : view.vecEntries) EXPECT_NE("outside", entry.strData) << entry.strName;
            ASSERT_EQ(1u, swap.vecLeftOut.size());
            EXPECT_EQ(c.reason, swap.vecLeftOut[0].first);
            EXPECT_EQ(fs::path(strSource + "/" + c.pszLeftOut).make_preferred().string(), swap.vecLeftOut[0].second);
        }
    }
}

TEST_F(CompressTest, FailingSearchEndsThatFolderOnly) {
    SKIP_WITHOUT_SEAM();
    WriteTextFile(m_strSource + "/p/a.txt", "a");
    WriteTextFile(m_strSource + "/p/b.txt", "b");
    WriteTextFile(m_strSource + "/p/c.txt", "c");
    CFolderHandle root;
    ASSERT_TRUE(root.Open(m_strSource));
    // "." and ".." come first; the third FindNextFileA fails while a.txt has been delivered.
    SeamFailAfter(SeamCall::FindNextFileA, 2, ERROR_IO_DEVICE);
    std::vector<ListedName> vecList;
    CZip::ListFiles(root.Get(), m_strSource, "p", vecList);
    EXPECT_EQ((std::vector<std::string>{"p/a.txt"}), NamesOf(vecList));
}

TEST_F(CompressTest, ArchiveThatCannotBeCreatedRaisesBeforeAnyFileIsRead) {
    SKIP_WITHOUT_SEAM();
    WriteTextFile(m_strSource + "/a.txt", "alpha");
    const std::string strZip = m_dir / "no/such/folder/out.zip";
    int nCause = 0;
    try {
        CZip zip(m_strSource, strZip);
        zip.Compress();
    } catch (CZipException* pEx) {
        nCause = pEx->m_nCause;
        EXPECT_TRUE(pEx->m_bWriter);
        EXPECT_EQ(strZip, pEx->m_strFilePath);
        delete pEx;
    }
    EXPECT_EQ(CZipException::CauseErrno, nCause);
    EXPECT_EQ(0u, SeamCallCount(SeamCall::ReadFile));
    EXPECT_FALSE(fs::exists(strZip));
}

TEST_F(CompressTest, FailingReadOrWriteRaisesErrnoAndLeavesAnOldArchiveAsItWas) {
    SKIP_WITHOUT_SEAM();
    WriteTextFile(m_strSource + "/a.txt", MixedBytes(2000000, 5));   // more than one read and one write
    const std::string strOld = MixedBytes(300000, 8);
    const struct { const char* pszWhat; SeamCall call; unsigned nAllowed; DWORD dwError; } kFailures[] = {
        {"second write", SeamCall::WriteFile, 1, ERROR_DISK_FULL},
        {"first read", SeamCall::ReadFile, 0, ERROR_IO_DEVICE},
        {"read in the middle of the file", SeamCall::ReadFile, 1, ERROR_IO_DEVICE},
    };
    for (const auto& f : kFailures) {
        for (const bool bOld : {false, true}) {
            SCOPED_TRACE(std::string(f.pszWhat) + (bOld ? ", over an old archive" : ", no old archive"));
            std::error_code ec;
            fs::remove(m_strZip, ec);
            if (bOld) WriteTextFile(m_strZip, strOld);
            SeamReset();
            SeamFailAfter(f.call, f.nAllowed, f.dwError);
            int nCause = 0;
            try {
                CZip zip(m_strSource, m_strZip);
                zip.Compress();
            } catch (CZipException* pEx) {
                nCause = pEx->m_nCause;
                EXPECT_TRUE(pEx->m_bWriter);
                EXPECT_EQ(m_strZip, pEx->m_strFilePath);
                delete pEx;
            }
            EXPECT_GT(SeamCallCount(f.call), f.nAllowed);
            SeamReset();
            EXPECT_EQ(CZipException::CauseErrno, nCause);
            EXPECT_EQ(bOld, fs::exists(m_strZip));
            if (bOld) {
                EXPECT_TRUE(strOld == ReadTextFile(m_strZip));
            }
            EXPECT_TRUE(TemporaryFilesIn(m_dir.Path()).empty());
        }
    }
}

// Links to devices, and a pipe, which an open for reading would wait on or never see the end of.
#if !defined(_WIN32)
TEST_F(CompressTest, DevicesAndPipesAreLeftOutUnread) {
    WriteTextFile(m_strSource + "/kept.txt", "kept");
    fs::create_symlink("/dev/zero", m_strSource + "/zero");
    fs::create_symlink("/dev/urandom", m_strSource + "/urandom");
    ASSERT_EQ(0, ::mkfifo((m_strSource + "/pipe").c_str(), 0600));
    SeamReset();
    const ArchiveView view = Pack();
    EXPECT_EQ((std::vector<std::string>{"kept.txt"}), view.Names());
    EXPECT_EQ(1u, SeamCallCount(SeamCall::ReadFile));   // kept.txt's one read
    EXPECT_EQ(0u, SeamCallCount(SeamCall::Sleep));
}

// Only POSIX names may hold '\'. Such a file is neither opened as the path its name spells nor
// stored under the name of the file at that path.
TEST_F(CompressTest, NameHoldingABackslashIsLeftOut) {
    WriteTextFile(m_strSource + "/a/b.txt", "the real one");
    WriteTextFile(m_strSource + "/a\\b.txt", "named like the real one");
    WriteTextFile(m_strSource + "/c\\d.txt", "named like a file that is not there");
    WriteTextFile(m_strSource + "/e\\f/g.txt", "below a folder of such a name");
    const ArchiveView view = Pack();
    ASSERT_EQ((std::vector<std::string>{"a/", "a/b.txt"}), view.Names());
    EXPECT_EQ("the real one", view.vecEntries[1].strData);
}

// Paths beyond Windows' 260 characters are POSIX's alone.
TEST_F(CompressTest, LongRelativePathsPackWhole) {
    for (const size_t uLength : {size_t(300), size_t(4000)}) {
        SCOPED_TRACE(uLength);
        TempDir dir;
        // Levels of 250 bytes, the last one shorter: each fits a file system's 255.
        std::string strRelative;
        std::vector<std::string> vecFolders;
        while (uLength - strRelative.size() > 251) {
            strRelative += std::string(250, static_cast<char>('a' + vecFolders.size() % 26)) + "/";
            vecFolders.push_back(strRelative);
        }
        strRelative += std::string(uLength - strRelative.size() - 4, 'z') + ".txt";
        ASSERT_EQ(uLength, strRelative.size());
        ASSERT_LT((dir / "src/" + strRelative).size(), PLATFORM_PATH_CHARS);
        WriteTextFile(dir / "src/" + strRelative, "far down");
        CZip zip(dir / "src", dir / "out.zip");
        zip.Compress();
        ArchiveView view(ReadTextFile(dir / "out.zip"));
        ASSERT_TRUE(view.vecProblems.empty()) << view.vecProblems.front();
        std::vector<std::string> vecExpected = vecFolders;
        vecExpected.push_back(strRelative);
        EXPECT_EQ(vecExpected, view.Names());
        EXPECT_EQ("far down", view.vecEntries.back().strData);
    }
}

// Names on POSIX are UTF-8 bytes, which the layout below spells out.
TEST_F(CompressTest, SmallTreeHasEveryNameFlagAndOffsetInPlace) {
    CScopedEnv tz("TZ", "UTC");
    const std::string kFolder = "\xC3\x9C" "berblick";                  // "Überblick", 10 bytes
    const std::string kFile = "R\xC3\xA9" "sum\xC3\xA9" ".txt";       // "Résumé.txt", 12 bytes
    WriteTextFile(m_strSource + "/a.txt", "");
    WriteTextFile(m_strSource + "/" + kFolder + "/" + kFile, "");
    fs::create_directories(m_strSource + "/empty");
    for (const char* pszPath : {"/a.txt", "/empty"}) SetWriteTime(m_strSource + pszPath, 1592224496);
    SetWriteTime(m_strSource + "/" + kFolder + "/" + kFile, 1592224496);
    SetWriteTime(m_strSource + "/" + kFolder, 1592224496);
    Pack();
    const std::string s = ReadTextFile(m_strZip);

    // A marked name's Unicode Path block, in both headers: id 0x7075, length, version 1, the
    // CRC-32 of the name (from Python's zlib), the name.
    const std::string kFolderBlock = std::string("\x75\x70\x10\x00\x01\xDD\x23\xAB\x21", 9) + kFolder + "/";
    const std::string kFileBlock = std::string("\x75\x70\x1C\x00\x01\xE2\x51\xE3\x51", 9) + kFolder + "/" + kFile;
    // Sorted by bytes: 'a' and 'e' before 0xC3. Empty files are stored: no data, no level bits.
    const struct {
        const char* pszWhat;
        size_t uLocal;     // local header offset: 30 bytes, name, extra field, data
        size_t uCentral;   // central header offset: 46 bytes, name, extra field
        std::string strName;
        std::string strExtra;
        uint32_t uFlags;
        uint32_t uMethod;
        uint32_t uCompressed;
        uint32_t uAttributes;
    } kEntries[] = {
        {"ASCII file", 0, 217, "a.txt", "", 0, 0, 0, 0},                                      // 35 and 51 bytes
        {"empty folder", 35, 268, "empty/", "", 0, 0, 0, 0x10},                               // 36 and 52
        {"non-ASCII folder", 71, 320, kFolder + "/", kFolderBlock, 0x800, 0, 0, 0x10},        // 61 and 77
        {"non-ASCII file in it", 132, 397, kFolder + "/" + kFile, kFileBlock, 0x800, 0, 0, 0},  // 85 and 101
    };
    ASSERT_EQ(520u, s.size());
    for (const auto& c : kEntries) {
        SCOPED_TRACE(c.pszWhat);
        const size_t l = c.uLocal;
        const size_t uName = c.strName.size();
        const size_t uExtra = c.strExtra.size();
        EXPECT_EQ(std::string("PK\x03\x04", 4), s.substr(l, 4));
        EXPECT_EQ(20u, Le16(s, l + 4));
        EXPECT_EQ(c.uFlags, Le16(s, l + 6));
        EXPECT_EQ(c.uMethod, Le16(s, l + 8));
        EXPECT_EQ(0x50CF645Cu, Le32(s, l + 10));
        EXPECT_EQ(0u, Le32(s, l + 14));   // the CRC-32 of nothing
        EXPECT_EQ(c.uCompressed, Le32(s, l + 18));
        EXPECT_EQ(0u, Le32(s, l + 22));
        EXPECT_EQ(uName, Le16(s, l + 26));
        EXPECT_EQ(uExtra, Le16(s, l + 28));
        EXPECT_EQ(c.strName, s.substr(l + 30, uName));
        EXPECT_EQ(c.strExtra, s.substr(l + 30 + uName, uExtra));

        const size_t e = c.uCentral;
        EXPECT_EQ(std::string("PK\x01\x02", 4), s.substr(e, 4));
        EXPECT_EQ(0u, Le16(s, e + 4));   // made by MS-DOS: the attributes are DOS attributes
        EXPECT_EQ(20u, Le16(s, e + 6));
        EXPECT_EQ(c.uFlags, Le16(s, e + 8));
        EXPECT_EQ(c.uMethod, Le16(s, e + 10));
        EXPECT_EQ(0x50CF645Cu, Le32(s, e + 12));
        EXPECT_EQ(0u, Le32(s, e + 16));
        EXPECT_EQ(c.uCompressed, Le32(s, e + 20));
        EXPECT_EQ(0u, Le32(s, e + 24));
        EXPECT_EQ(uName, Le16(s, e + 28));
        EXPECT_EQ(uExtra, Le16(s, e + 30));
        EXPECT_EQ(0u, Le16(s, e + 32));
        EXPECT_EQ(c.uAttributes, Le32(s, e + 38));
        EXPECT_EQ(l, Le32(s, e + 42));
        EXPECT_EQ(c.strName, s.substr(e + 46, uName));
        EXPECT_EQ(c.strExtra, s.substr(e + 46 + uName, uExtra));
    }
    // Four entries; the central directory of 51 + 52 + 77 + 101 bytes starts at 217.
    EXPECT_EQ(std::string("PK\x05\x06\0\0\0\0\x04\0\x04\0", 12), s.substr(498, 12));
    EXPECT_EQ(281u, Le32(s, 498 + 12));
    EXPECT_EQ(217u, Le32(s, 498 + 16));
    EXPECT_EQ(0u, Le16(s, 498 + 20));
}

// Bytes that are no UTF-8 are a name all the same; marked as UTF-8 they would be misread.
TEST_F(CompressTest, NameThatIsNoUtf8IsStoredRawAndUnmarked) {
    const std::string kName = "\xFF\xFE.txt";
    WriteTextFile(m_strSource + "/" + kName, "raw");
    WriteTextFile(m_strSource + "/\xE9t\xE9/x.txt", "latin-1 folder");   // "été" in ISO 8859-1
    const ArchiveView view = Pack();
    ASSERT_EQ((std::vector<std::string>{"\xE9t\xE9/", "\xE9t\xE9/x.txt", kName}), view.Names());
    for (const ViewEntry& entry : view.vecEntries) {
        EXPECT_EQ(0u, entry.uFlags & kUtf8Flag) << entry.strName;
        EXPECT_EQ("", entry.strCentralExtra) << entry.strName;
    }
    EXPECT_EQ(0u, view.vecEntries[2].uFlags);   // stored: three bytes do not shrink
    EXPECT_EQ("raw", view.vecEntries[2].strData);
}
#endif

}  // namespace
