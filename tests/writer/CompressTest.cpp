// CompressTest.cpp: the folder compressor: listing, entry names, file data, metadata, skips and failures.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include "support/PosixCompat.h"

#include "FolderPack.h"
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
    EXPECT_EQ((std::vector<std::string>{"\\a.txt", "\\sub\\b.txt", "\\sub\\deeper\\c.txt", "\\z.txt"}), view.Names());
    const char* const kData[] = {"alpha", "beta", "gamma", "zeta"};
    for (size_t i = 0; i < view.vecEntries.size(); ++i) {
        SCOPED_TRACE(view.vecEntries[i].strName);
        EXPECT_EQ(kData[i], view.vecEntries[i].strData);
        EXPECT_EQ(6u, view.vecEntries[i].uFlags);
        EXPECT_EQ(8u, view.vecEntries[i].uMethod);
    }
}

TEST_F(CompressTest, EmptyOrMissingFolderGivesTheEmptyArchive) {
    const std::string kEmpty = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    fs::create_directories(m_strSource + "/only/folders");
    Pack();
    EXPECT_EQ(kEmpty, ReadTextFile(m_strZip));
    CZip missing(m_dir / "nowhere", m_strZip);
    missing.Compress();
    EXPECT_EQ(kEmpty, ReadTextFile(m_strZip));
}

TEST_F(CompressTest, FileDataIsReadInPiecesOf65536) {
    SKIP_WITHOUT_SEAM();
    // Reads until one delivers less than a full buffer.
    const struct { size_t uSize; unsigned nReads; } kSizes[] = {
        {0, 1}, {1, 1}, {65535, 1}, {65536, 2}, {65537, 2}, {3 * 65536 + 5, 4}};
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
    ASSERT_EQ((std::vector<std::string>{"\\hidden.txt", "\\plain.txt", "\\readonly.txt"}), view.Names());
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
    ASSERT_EQ((std::vector<std::string>{"\\link.txt"}), view.Names());
    EXPECT_EQ("through the link", view.vecEntries[0].strData);
    EXPECT_EQ(static_cast<uint32_t>(FILE_ATTRIBUTE_READONLY), view.vecEntries[0].uExternalAttr);
}

TEST_F(CompressTest, FileThatCannotBeOpenedIsLeftOutWithARetryOnlyForSharing) {
    SKIP_WITHOUT_SEAM();
    WriteTextFile(m_strSource + "/a.txt", "kept");
    WriteTextFile(m_strSource + "/b.txt", "lost");
    SeamReset();
    Pack();
    // b.txt's is the last open of a run.
    const unsigned nOpens = SeamCallCount(SeamCall::CreateFileA);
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
        SeamFailAfter(SeamCall::CreateFileA, nOpens - 1, c.dwError);
        SeamFailAfter(SeamCall::Sleep, 0, 0);   // an armed wait returns at once and is still counted
        const ArchiveView view = Pack();
        EXPECT_EQ(nOpens - 1 + c.nOpensOfB, SeamCallCount(SeamCall::CreateFileA));
        EXPECT_EQ(c.nWaits, SeamCallCount(SeamCall::Sleep));
        EXPECT_EQ((std::vector<std::string>{"\\a.txt"}), view.Names());
    }
}

TEST_F(CompressTest, DanglingLinksAreLeftOutWithoutWaiting) {
    SKIP_WITHOUT_SEAM();
    SKIP_WITHOUT_SYMLINKS();
    WriteTextFile(m_strSource + "/kept.txt", "kept");
    for (int i = 0; i < 40; ++i)
        fs::create_symlink(m_dir / ("gone" + std::to_string(i)), m_strSource + "/dangling" + std::to_string(i));
    SeamReset();
    EXPECT_EQ((std::vector<std::string>{"\\kept.txt"}), Pack().Names());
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
    ASSERT_EQ((std::vector<std::string>{"\\busy.txt"}), view.Names());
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
        EXPECT_EQ((std::vector<std::string>{"\\a.txt", "\\other\\out.zip", "\\sub\\b.txt"}), view.Names());
        EXPECT_EQ("not the archive", view.vecEntries.at(1).strData);
        EXPECT_TRUE(TemporaryFilesIn(dir / "sub").empty());
    }
}

TEST_F(CompressTest, FolderLinksAreNotEntered) {
    SKIP_WITHOUT_SYMLINKS();
    WriteTextFile(m_strSource + "/sub/b.txt", "beta");
    WriteTextFile(m_dir / "outside/secret.txt", "not below the folder");
    fs::create_directory_symlink("..", m_strSource + "/sub/loop");
    fs::create_directory_symlink(m_dir / "outside", m_strSource + "/elsewhere");
    std::vector<std::string> vecList;
    CZip::ListFiles(m_strSource, "", vecList);
    EXPECT_EQ((std::vector<std::string>{"\\sub\\b.txt"}), vecList);
    EXPECT_EQ((std::vector<std::string>{"\\sub\\b.txt"}), Pack().Names());
}

TEST_F(CompressTest, FailingSearchEndsThatFolderOnly) {
    SKIP_WITHOUT_SEAM();
    WriteTextFile(m_strSource + "/a.txt", "a");
    WriteTextFile(m_strSource + "/b.txt", "b");
    WriteTextFile(m_strSource + "/c.txt", "c");
    // "." and ".." come first; the third FindNextFileA fails while a.txt has been delivered.
    SeamFailAfter(SeamCall::FindNextFileA, 2, ERROR_IO_DEVICE);
    std::vector<std::string> vecList;
    CZip::ListFiles(m_strSource, "\\p", vecList);
    EXPECT_EQ((std::vector<std::string>{"\\p\\a.txt"}), vecList);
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
    EXPECT_EQ((std::vector<std::string>{"\\kept.txt"}), view.Names());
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
    ASSERT_EQ((std::vector<std::string>{"\\a\\b.txt"}), view.Names());
    EXPECT_EQ("the real one", view.vecEntries[0].strData);
}
#endif

}  // namespace
