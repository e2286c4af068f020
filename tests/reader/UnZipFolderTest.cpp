// UnZipFolderTest.cpp: folder entries give their folders the stored time and attributes once
// everything inside is written.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include "support/PosixCompat.h"

#include "platform/Win32.h"
#include "reader/UnZipFixture.h"
#include "support/ScopedEnv.h"
#include "support/TestSeam.h"
#include "support/ZipBuilder.h"

namespace fs = std::filesystem;

namespace {

// DOS date and time (date high) and the instant each means in UTC.
constexpr uint32_t kDos2010 = 0x3CCF6DAF;   // 2010-06-15 13:45:30
constexpr time_t kTime2010 = 1276609530;
constexpr uint32_t kDos2024 = 0x58210000;   // 2024-01-01 00:00:00
constexpr time_t kTime2024 = 1704067200;
constexpr uint32_t kDos2001 = 0x2A2C6000;   // 2001-01-12 12:00:00
constexpr time_t kTime2001 = 979300800;

time_t ModifiedAt(const std::string& strPath) {
    struct stat st;
    return ::stat(strPath.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// Hidden lives in an extended attribute, which some file systems drop: probed on a file of its own.
bool KeepsHidden(const std::string& strProbe) {
    WriteTextFile(strProbe, "x");
    SetFileAttributesA(strProbe.c_str(), FILE_ATTRIBUTE_HIDDEN);
    const DWORD dwAttributes = GetFileAttributesA(strProbe.c_str());
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_HIDDEN);
}

// Wine keeps no read-only attribute on folders; Windows and the POSIX layer do.
bool FolderKeepsReadOnly(const std::string& strProbe) {
    CreateDirectoryA(strProbe.c_str(), nullptr);
    SetFileAttributesA(strProbe.c_str(), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY);
    const DWORD dwAttributes = GetFileAttributesA(strProbe.c_str());
    SetFileAttributesA(strProbe.c_str(), FILE_ATTRIBUTE_NORMAL);
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY);
}

// Folder entries before, among and after the files inside them.
class UnZipFolderTest : public UnZipTest {
protected:
    void TearDown() override { MakeWritable(); }

    // Read-only folders refuse the removal of what they hold to anyone but root.
    void MakeWritable() const {
        for (const std::string& strPath : TreeOf(m_strDest))
            SetFileAttributesA((m_strDest + "/" + strPath).c_str(), FILE_ATTRIBUTE_NORMAL);
    }

    int ExtractFile(const std::string& strPath) {
        return CauseOf([&] {
            CUnZip unzip(strPath, m_strDest);
            unzip.Extract();
        });
    }

    const CScopedEnv m_tz{"TZ", "UTC"};
};

}  // namespace

TEST_F(UnZipFolderTest, FolderEntriesGetTheirTimeAfterTheFilesInside) {
    const std::string strZip = ZipBuilder()
                                   .Directory("d/").DosTime(kDos2010)
                                   .Stored("d/a.txt", "a")
                                   .Directory("d/sub/").DosTime(kDos2024)
                                   .Deflated("d/sub/b.txt", "bb")
                                   .Stored("d/sub/c.txt", "c")
                                   .Stored("late/x.txt", "x")
                                   .Directory("late/").DosTime(kDos2001)
                                   .Stored("plain/y.txt", "y")
                                   .Build();
    ASSERT_EQ(kOk, Extract(strZip));
    EXPECT_EQ((std::set<std::string>{"d", "d/a.txt", "d/sub", "d/sub/b.txt", "d/sub/c.txt", "late", "late/x.txt",
                                     "plain", "plain/y.txt"}),
              TreeOf(m_strDest));
    EXPECT_EQ(kTime2010, ModifiedAt(m_strDest + "/d"));
    EXPECT_EQ(kTime2024, ModifiedAt(m_strDest + "/d/sub"));
    // A folder entry after the files inside: the folder was made for them, and the entry's time still comes.
    EXPECT_EQ(kTime2001, ModifiedAt(m_strDest + "/late"));
    // Files keep their own times.
    EXPECT_EQ(kTime2024, ModifiedAt(m_strDest + "/d/a.txt"));
    // A folder without an entry of its own keeps the time the system gave it.
    const time_t tPlain = ModifiedAt(m_strDest + "/plain");
    EXPECT_NE(kTime2010, tPlain);
    EXPECT_NE(kTime2024, tPlain);
    EXPECT_NE(kTime2001, tPlain);
}

TEST_F(UnZipFolderTest, ExistingFolderNamedByAnEntryGetsItsTime) {
    fs::create_directories(m_strDest + "/there");
    WriteTextFile(m_strDest + "/there/old.txt", "old");
    ASSERT_EQ(kOk, Extract(ZipBuilder().Directory("there/").DosTime(kDos2010).Stored("there/new.txt", "new").Build()));
    EXPECT_EQ(kTime2010, ModifiedAt(m_strDest + "/there"));
    EXPECT_EQ("old", ReadTextFile(m_strDest + "/there/old.txt"));
    EXPECT_EQ("new", ReadTextFile(m_strDest + "/there/new.txt"));
}

TEST_F(UnZipFolderTest, FolderEntriesGetTheirAttributesLast) {
    const std::string strZip = ZipBuilder()
                                   .Directory("ro/").Attributes(0x11).DosTime(kDos2010)
                                   .Stored("ro/f.txt", "f")
                                   .Directory("ro/inner/").Attributes(0x11).DosTime(kDos2024)
                                   .Stored("ro/inner/g.txt", "g")
                                   .Directory("hid/").Attributes(0x12)
                                   .Stored("hid/h.txt", "h")
                                   .Directory("plain/")
                                   .Build();
    ASSERT_EQ(kOk, Extract(strZip));
    // Everything inside was written before the folders became read-only, and the times came first.
    EXPECT_EQ("f", ReadTextFile(m_strDest + "/ro/f.txt"));
    EXPECT_EQ("g", ReadTextFile(m_strDest + "/ro/inner/g.txt"));
    EXPECT_EQ("h", ReadTextFile(m_strDest + "/hid/h.txt"));
    EXPECT_EQ(kTime2010, ModifiedAt(m_strDest + "/ro"));
    EXPECT_EQ(kTime2024, ModifiedAt(m_strDest + "/ro/inner"));
    const struct {
        const char* pszFolder;
        DWORD dwWanted;
    } kFolders[] = {
        {"ro", FILE_ATTRIBUTE_READONLY},
        {"ro/inner", FILE_ATTRIBUTE_READONLY},
        {"hid", FILE_ATTRIBUTE_HIDDEN},
        {"plain", 0},
    };
    const bool bHidden = KeepsHidden(m_root / "probe");
    const bool bReadOnly = FolderKeepsReadOnly(m_root / "probe-folder");
    for (const auto& f : kFolders) {
        SCOPED_TRACE(f.pszFolder);
        const DWORD dwAttributes = GetFileAttributesA((m_strDest + "/" + f.pszFolder).c_str());
        ASSERT_NE(INVALID_FILE_ATTRIBUTES, dwAttributes);
        EXPECT_TRUE(dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
        if (bReadOnly) {
            EXPECT_EQ(f.dwWanted & FILE_ATTRIBUTE_READONLY, dwAttributes & FILE_ATTRIBUTE_READONLY);
        }
        if (bHidden) {
            EXPECT_EQ(f.dwWanted & FILE_ATTRIBUTE_HIDDEN, dwAttributes & FILE_ATTRIBUTE_HIDDEN);
        }
    }
#if !defined(_WIN32)
    // Read-only is the absence of every write bit, for folders as for files.
    struct stat st;
    ASSERT_EQ(0, ::stat((m_strDest + "/ro").c_str(), &st));
    EXPECT_EQ(0u, st.st_mode & 0222);
#endif
}

TEST_F(UnZipFolderTest, FolderThatCannotTakeItsTimeOrAttributesIsPassedOver) {
    SKIP_WITHOUT_SEAM();
    const std::string strZip = ZipBuilder()
                                   .Directory("d/").DosTime(kDos2010).Attributes(0x11)
                                   .Stored("d/a.txt", "a")
                                   .Directory("e/").DosTime(kDos2024).Attributes(0x11)
                                   .Build();
    const struct {
        const char* pszWhat;
        SeamCall call;
        bool bTime;         // the time still comes
        bool bAttributes;   // the attributes still come
    } kCases[] = {
        {"the folder does not open", SeamCall::CreateFileBeneathA, false, true},
        {"the time is refused", SeamCall::SetFileTime, false, true},
        {"the attributes cannot be read", SeamCall::GetFileAttributesBeneathA, true, false},
        {"the attributes are refused", SeamCall::SetFileAttributesBeneathA, true, false},
    };
    const std::string strPath = WriteArchive(m_archiveDir, strZip);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        // The folder step makes the last two calls of each kind, one for each folder.
        MakeWritable();
        fs::remove_all(m_strDest);
        SeamReset();
        ASSERT_EQ(kOk, ExtractFile(strPath));
        const unsigned uCalls = SeamCallCount(c.call);
        ASSERT_GE(uCalls, 2u);
        MakeWritable();
        fs::remove_all(m_strDest);
        SeamReset();
        SeamFailAfter(c.call, uCalls - 2, ERROR_ACCESS_DENIED);
        const int nCause = ExtractFile(strPath);
        SeamReset();
        EXPECT_EQ(kOk, nCause);
        EXPECT_EQ((std::set<std::string>{"d", "d/a.txt", "e"}), TreeOf(m_strDest));
        EXPECT_EQ("a", ReadTextFile(m_strDest + "/d/a.txt"));
        EXPECT_EQ(c.bTime, ModifiedAt(m_strDest + "/d") == kTime2010);
        EXPECT_EQ(c.bTime, ModifiedAt(m_strDest + "/e") == kTime2024);
        for (const char* pszFolder : {"d", "e"}) {
            const DWORD dwAttributes = GetFileAttributesA((m_strDest + "/" + pszFolder).c_str());
            EXPECT_EQ(c.bAttributes, (dwAttributes & FILE_ATTRIBUTE_READONLY) != 0) << pszFolder;
        }
    }
}
