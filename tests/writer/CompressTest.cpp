// CompressTest.cpp: the folder compressor: listing, entry names, file data, metadata and skips.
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
#include "writer/Zip.h"

namespace fs = std::filesystem;

namespace {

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

TEST_F(CompressTest, EntryCarriesTheFileAttributes) {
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
    // The whole attribute word is stored; hidden lives in an extended attribute that some file
    // systems lack, so the expectation is what the system reports.
    EXPECT_EQ(GetFileAttributesA((m_strSource + "/plain.txt").c_str()), view.vecEntries[1].uExternalAttr);
    EXPECT_EQ(GetFileAttributesA((m_strSource + "/hidden.txt").c_str()), view.vecEntries[0].uExternalAttr);
}

TEST_F(CompressTest, FileThatCannotBeOpenedIsLeftOut) {
    SKIP_WITHOUT_SEAM();
    WriteTextFile(m_strSource + "/a.txt", "kept");
    WriteTextFile(m_strSource + "/b.txt", "lost");
    // Opens: the archive, a.txt, then every attempt on b.txt fails.
    SeamFailAfter(SeamCall::CreateFileA, 2, ERROR_SHARING_VIOLATION);
    const ArchiveView view = Pack();
    EXPECT_EQ(5u, SeamCallCount(SeamCall::CreateFileA));
    EXPECT_EQ((std::vector<std::string>{"\\a.txt"}), view.Names());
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
        if (c.bExistsBefore) WriteTextFile(dir / "sub/out.zip", MixedBytes(200000, 1));
        // Named another way than the listing does, so that only the file's identity can tell.
        CZip zip(dir.Path(), dir.Path() + "/sub/../sub/out.zip");
        zip.Compress();
        ArchiveView view(ReadTextFile(dir / "sub/out.zip"));
        ASSERT_TRUE(view.vecProblems.empty()) << view.vecProblems.front();
        EXPECT_EQ((std::vector<std::string>{"\\a.txt", "\\sub\\b.txt"}), view.Names());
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
        delete pEx;
    }
    EXPECT_EQ(CZipException::CauseErrno, nCause);
    EXPECT_EQ(0u, SeamCallCount(SeamCall::ReadFile));
    EXPECT_FALSE(fs::exists(strZip));
}

TEST_F(CompressTest, WriteFailureLeavesTheArchiveWithoutDirectory) {
    SKIP_WITHOUT_SEAM();
    WriteTextFile(m_strSource + "/a.txt", MixedBytes(2000000, 5));   // more than one write
    SeamFailAfter(SeamCall::WriteFile, 1, ERROR_DISK_FULL);
    int nCause = 0;
    try {
        CZip zip(m_strSource, m_strZip);
        zip.Compress();
    } catch (CZipException* pEx) {
        nCause = pEx->m_nCause;
        EXPECT_EQ(m_strZip, pEx->m_strFilePath);
        delete pEx;
    }
    EXPECT_EQ(CZipException::CauseErrno, nCause);
    SeamReset();
    const std::string s = ReadTextFile(m_strZip);
    EXPECT_EQ(std::string("PK\x03\x04", 4), s.substr(0, 4));
    EXPECT_EQ(std::string::npos, s.find(std::string("PK\x05\x06", 4)));
}

}  // namespace
