// UnZipTest.cpp: UnZip through the exported object, into a named folder or a fresh working directory,
// and RestoreZipFile.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "FolderPack.h"
#include "platform/Win32.h"
#include "support/PosixCompat.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/ZipBuilder.h"

namespace fs = std::filesystem;
using ZipInterface::CFolderPack;

namespace {

// Working directories are made below TMPDIR, which points into the test's own folder.
class UnZipInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_strTemp);
        m_optTmpDir.emplace("TMPDIR", m_strTemp.c_str());
        m_pPack = CFolderPack::CreateInstance();
        ASSERT_NE(nullptr, m_pPack);
        WriteTextFile(m_strZip, ZipBuilder()
                                    .Stored("\\a.txt", "top")
                                    .Deflated("\\docs\\a.txt", "nested")
                                    .Stored("\\docs\\sub\\b.txt", "bee")
                                    .Build());
    }
    void TearDown() override {
        CFolderPack::ReleaseInstance();
        m_optTmpDir.reset();
    }

    TempDir m_dir;
    const std::string m_strTemp = m_dir / "tmp";
    const std::string m_strZip = m_dir / "in.zip";
    CFolderPack* m_pPack = nullptr;
    std::optional<CScopedEnv> m_optTmpDir;
};

}  // namespace

TEST_F(UnZipInterfaceTest, WithoutDestinationUnpacksIntoAFreshWorkingDirectory) {
    for (const char* pszDest : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(pszDest ? "empty destination" : "null destination");
        ASSERT_TRUE(m_pPack->UnZip(m_strZip.c_str(), pszDest));
        const std::string strFirst = m_pPack->GetTempDirectory(false);
        EXPECT_EQ(NormalPath(m_strTemp), NormalPath(fs::path(strFirst).parent_path().string()));
        EXPECT_EQ("bee", ReadTextFile(strFirst + "/docs/sub/b.txt"));

        ASSERT_TRUE(m_pPack->UnZip(m_strZip.c_str(), pszDest));
        const std::string strSecond = m_pPack->GetTempDirectory(false);
        EXPECT_NE(strFirst, strSecond);
        EXPECT_FALSE(fs::exists(strFirst));
        EXPECT_EQ("nested", ReadTextFile(strSecond + "/docs/a.txt"));
    }
}

TEST_F(UnZipInterfaceTest, IntoAGivenFolderLeavesTheWorkingDirectoryAlone) {
    const std::string strWork = m_pPack->GetTempDirectory(false);
    WriteTextFile(strWork + "/staged.txt", "staged");
    const std::string strDest = m_dir / "dest";
    ASSERT_TRUE(m_pPack->UnZip(m_strZip.c_str(), strDest.c_str()));
    EXPECT_EQ("top", ReadTextFile(strDest + "/a.txt"));
    EXPECT_EQ("bee", ReadTextFile(strDest + "/docs/sub/b.txt"));
    EXPECT_EQ(strWork, m_pPack->GetTempDirectory(false));
    EXPECT_EQ("staged", ReadTextFile(strWork + "/staged.txt"));
}

TEST_F(UnZipInterfaceTest, ArchivesThatCannotBeReadGiveFalse) {
    std::string strDamaged = ZipBuilder().Stored("\\a.txt", "hello").Build();
    strDamaged[0] = 'X';
    WriteTextFile(m_dir / "damaged.zip", strDamaged);
    WriteTextFile(m_dir / "zero.zip", "");
    const struct {
        const char* pszWhat;
        std::string strPath;
        bool bNull;
        bool bOpens;   // its end record and central directory read
    } kCases[] = {
        {"missing", m_dir / "missing.zip", false, false},
        {"damaged", m_dir / "damaged.zip", false, true},
        {"zero bytes", m_dir / "zero.zip", false, false},
        {"null path", "", true, false},
        {"empty path", "", false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        const char* pszArchive = c.bNull ? nullptr : c.strPath.c_str();
        const std::string strDest = m_dir / "dest";
        EXPECT_FALSE(m_pPack->UnZip(pszArchive, strDest.c_str()));
        // Nothing is made for an archive that cannot be opened; one damaged past its records is.
        EXPECT_EQ(c.bOpens, fs::exists(strDest));
        fs::remove_all(strDest);
        EXPECT_FALSE(m_pPack->UnZip(pszArchive, nullptr));
        // A new, empty working directory remains.
        const std::string strWork = m_pPack->GetTempDirectory(false);
        EXPECT_TRUE(fs::is_directory(strWork));
        EXPECT_TRUE(fs::is_empty(strWork));
    }
}

TEST_F(UnZipInterfaceTest, RestoreZipFile) {
    ASSERT_FALSE(m_pPack->RestoreZipFile((m_dir / "out.txt").c_str(), "\\a.txt"));   // no working directory yet
    ASSERT_TRUE(m_pPack->UnZip(m_strZip.c_str(), nullptr));
    fs::create_directories(m_dir / "out");
    const std::string strTarget = m_dir / "out/a.txt";
    const struct {
        const char* pszWhat;
        std::string strTarget;
        const char* pszRelative;
        bool bResult;
        const char* pszContent;   // of the target afterwards
    } kCases[] = {
        {"by relative path", strTarget, "\\docs\\a.txt", true, "nested"},
        {"by relative path with '/'", strTarget, "/docs/sub/b.txt", true, "bee"},
        {"relative path without its leading separator: by name", strTarget, "docs\\a.txt", true, "top"},
        {"relative path naming a folder: by name", strTarget, "\\docs", true, "top"},
        {"relative path naming nothing: by name", strTarget, "\\nothing.txt", true, "top"},
        {"by name", strTarget, nullptr, true, "top"},
        {"by name, nothing of that name", m_dir / "out/zzz.txt", nullptr, false, nullptr},
        {"target without any separator", "a.txt", nullptr, false, nullptr},
        {"target folder missing", m_dir / "missing/a.txt", "\\docs\\a.txt", false, nullptr},
        {"empty target", "", "\\docs\\a.txt", false, nullptr},
        {"relative path leaving the working directory", strTarget, "\\..\\outside.txt", false, "previous"},
        {"the same below a level", strTarget, "\\docs\\..\\..\\outside.txt", false, "previous"},
        {"the same with '/'", strTarget, "/docs/../../outside.txt", false, "previous"},
        {"a network form", strTarget, "\\\\server\\share\\a.txt", false, "previous"},
    };
    WriteTextFile(m_strTemp + "/outside.txt", "outside the working directory");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        WriteTextFile(strTarget, "previous");
        EXPECT_EQ(c.bResult, m_pPack->RestoreZipFile(c.strTarget.c_str(), c.pszRelative));
        if (c.pszContent) {
            EXPECT_EQ(c.pszContent, ReadTextFile(c.strTarget));
        }
    }
    EXPECT_FALSE(m_pPack->RestoreZipFile(nullptr, "\\a.txt"));
    EXPECT_FALSE(fs::exists("a.txt"));
    // Restoring copies: the working directory keeps its file.
    EXPECT_EQ("nested", ReadTextFile(std::string(m_pPack->GetTempDirectory(false)) + "/docs/a.txt"));
}

TEST_F(UnZipInterfaceTest, ArchiveInsideTheWorkingDirectoryIsRefusedAndKept) {
    const std::string strWork = m_pPack->GetTempDirectory(false);
    const std::string strInside = strWork + "/sub/in.zip";
    fs::create_directories(strWork + "/sub");
    fs::copy_file(m_strZip, strInside);
    EXPECT_FALSE(m_pPack->UnZip(strInside.c_str(), nullptr));
    EXPECT_EQ(ReadTextFile(m_strZip), ReadTextFile(strInside));
    EXPECT_EQ(strWork, m_pPack->GetTempDirectory(false));
    // Given a destination of its own, the same archive unpacks.
    ASSERT_TRUE(m_pPack->UnZip(strInside.c_str(), (m_dir / "dest").c_str()));
    EXPECT_EQ("bee", ReadTextFile(m_dir / "dest/docs/sub/b.txt"));
}

// Read-only files and folders inside the working directory are the library's own: every call
// that ends the working directory removes it whole.
TEST_F(UnZipInterfaceTest, WorkingDirectoryWithReadOnlyContentIsRemovedWhole) {
    const struct {
        const char* pszWhat;
        void (*pfnEnd)(CFolderPack*&, const std::string& strZip);
    } kEnds[] = {
        {"ClearTempDirectory", [](CFolderPack*& pPack, const std::string&) { pPack->ClearTempDirectory(); }},
        {"GetTempDirectory(true)", [](CFolderPack*& pPack, const std::string&) { pPack->GetTempDirectory(true); }},
        {"UnZip into a fresh one", [](CFolderPack*& pPack, const std::string& strZip) {
             EXPECT_TRUE(pPack->UnZip(strZip.c_str(), nullptr));
         }},
        {"ReleaseInstance", [](CFolderPack*& pPack, const std::string&) {
             CFolderPack::ReleaseInstance();
             pPack = CFolderPack::CreateInstance();
         }},
    };
    WriteTextFile(m_dir / "ro.zip", ZipBuilder().Stored("\\locked\\r.txt", "read-only entry").Attributes(FILE_ATTRIBUTE_READONLY).Build());
    for (const auto& c : kEnds) {
        SCOPED_TRACE(c.pszWhat);
        ASSERT_TRUE(m_pPack->UnZip((m_dir / "ro.zip").c_str(), nullptr));
        const std::string strWork = m_pPack->GetTempDirectory(false);
        ASSERT_EQ(FILE_ATTRIBUTE_READONLY, GetFileAttributesA((strWork + "/locked/r.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
        WriteTextFile(strWork + "/staged.txt", "staged");
        ASSERT_TRUE(SetFileAttributesA((strWork + "/staged.txt").c_str(), FILE_ATTRIBUTE_READONLY));
        ASSERT_TRUE(SetFileAttributesA((strWork + "/locked").c_str(), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
        c.pfnEnd(m_pPack, m_strZip);
        EXPECT_FALSE(fs::exists(strWork));
    }
}

// The instance's policy reaches every following UnZip: Never keeps the file and says so, Always
// (set back) replaces it again.
TEST_F(UnZipInterfaceTest, ReplacePolicyHoldsForTheFollowingCalls) {
    const std::string strDest = m_dir / "dest";
    WriteTextFile(strDest + "/a.txt", "mine");
    class CKept : public ZipInterface::CFolderPackObserver {
    public:
        ZipInterface::Answer OnLeftOut(const ZipInterface::LeftOut& leftOut) override {
            if (leftOut.reason == ZipInterface::LeftOutReason::KeptExisting) vecKept.push_back(leftOut.strPath);
            return ZipInterface::Answer::Continue;
        }
        std::vector<std::string> vecKept;
    } observer;
    m_pPack->SetObserver(&observer);
    m_pPack->SetReplacePolicy(ZipInterface::ReplacePolicy::Never);
    ASSERT_TRUE(m_pPack->UnZip(m_strZip.c_str(), strDest.c_str()));
    EXPECT_EQ("mine", ReadTextFile(strDest + "/a.txt"));
    EXPECT_EQ("nested", ReadTextFile(strDest + "/docs/a.txt"));
    ASSERT_EQ(1u, observer.vecKept.size());
    EXPECT_EQ("a.txt", observer.vecKept[0].substr(observer.vecKept[0].size() - 5));
    m_pPack->SetReplacePolicy(ZipInterface::ReplacePolicy::Always);
    ASSERT_TRUE(m_pPack->UnZip(m_strZip.c_str(), strDest.c_str()));
    EXPECT_EQ("top", ReadTextFile(strDest + "/a.txt"));
    EXPECT_EQ(1u, observer.vecKept.size());
    m_pPack->SetObserver(nullptr);
}
