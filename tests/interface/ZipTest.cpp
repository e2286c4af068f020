// ZipTest.cpp: staging files with AppendZipFile and packing with Zip.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "FolderPack.h"
#include "platform/Win32.h"
#include "support/ArchiveView.h"
#include "support/RecordingObserver.h"
#include "support/PosixCompat.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using ZipInterface::CFolderPack;

namespace {

// Each test gets its own instance, with working directories made below its own TMPDIR.
class ZipTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_strTmp);
        m_optTmpDir.emplace("TMPDIR", m_strTmp.c_str());
        m_pPack = CFolderPack::CreateInstance();
        ASSERT_NE(nullptr, m_pPack);
        WriteTextFile(m_dir / "in/f.txt", "staged file");
    }
    void TearDown() override {
        CFolderPack::ReleaseInstance();
        m_optTmpDir.reset();
    }

    // Number of entries directly in the private TMPDIR.
    size_t TmpEntries() const {
        size_t uCount = 0;
        for (auto it = fs::directory_iterator(m_strTmp); it != fs::directory_iterator(); ++it) ++uCount;
        return uCount;
    }

    TempDir m_dir;
    std::string m_strTmp = m_dir / "tmp";
    std::string m_strZip = m_dir / "out.zip";
    CFolderPack* m_pPack = nullptr;
    std::optional<CScopedEnv> m_optTmpDir;
};

TEST_F(ZipTest, MissingArgumentsReturnFalseAndDoNothing) {
    m_pPack->AppendZipFile((m_dir / "in/f.txt").c_str(), "\\docs");
    const std::string strSource = m_dir / "in";
    const struct { const char* pszWhat; const char* pszSource; const char* pszZip; } kCases[] = {
        {"null source", nullptr, m_strZip.c_str()}, {"empty source", "", m_strZip.c_str()},
        {"null archive", strSource.c_str(), nullptr}, {"empty archive", strSource.c_str(), ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_FALSE(m_pPack->Zip(c.pszSource, c.pszZip));
    }
    EXPECT_FALSE(fs::exists(m_strZip));
    EXPECT_EQ(0u, TmpEntries());   // no working directory was made, nothing copied
}

TEST_F(ZipTest, StagedFileLandsInItsSubFolder) {
    const struct { const char* pszSubFolder; const char* pszCopy; std::vector<std::string> vecEntries; } kCases[] = {
        {nullptr, "f.txt", {"f.txt"}},
        {"", "f.txt", {"f.txt"}},
        {"docs", "f.txt", {"f.txt"}},   // no leading backslash: top level
        {"\\", "f.txt", {"f.txt"}},
        {"\\a", "a/f.txt", {"a/", "a/f.txt"}},
        {"\\a\\b", "a/b/f.txt", {"a/", "a/b/", "a/b/f.txt"}},
        {"\\a\\b\\", "a/b/f.txt", {"a/", "a/b/", "a/b/f.txt"}},
        {"/a/b", "a/b/f.txt", {"a/", "a/b/", "a/b/f.txt"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszSubFolder ? c.pszSubFolder : "(null)");
        CFolderPack::ReleaseInstance();
        m_pPack = CFolderPack::CreateInstance();
        m_pPack->AppendZipFile((m_dir / "in/f.txt").c_str(), c.pszSubFolder);
        const std::string strWork = m_pPack->GetTempDirectory(false);
        ASSERT_TRUE(m_pPack->Zip(strWork.c_str(), m_strZip.c_str()));
        EXPECT_EQ("staged file", ReadTextFile(strWork + "/" + c.pszCopy));
        ArchiveView view(ReadTextFile(m_strZip));
        ASSERT_TRUE(view.vecProblems.empty()) << view.vecProblems.front();
        EXPECT_EQ(c.vecEntries, view.Names());
    }
}

TEST_F(ZipTest, EmptyPathsAndPathsLeavingTheWorkingDirectoryAreNotStaged) {
    m_pPack->AppendZipFile(nullptr, "\\x");
    m_pPack->AppendZipFile("", "\\y");
    for (const char* pszOutside : {"\\..\\..\\escaped", "\\a\\..\\..\\escaped", "/../escaped", "\\\\server\\share"})
        m_pPack->AppendZipFile((m_dir / "in/f.txt").c_str(), pszOutside);
    m_pPack->AppendZipFile((m_dir / "in/f.txt").c_str(), "\\kept");
    const std::string strWork = m_pPack->GetTempDirectory(false);
    EXPECT_TRUE(m_pPack->Zip(strWork.c_str(), m_strZip.c_str()));
    EXPECT_FALSE(fs::exists(strWork + "/x"));
    EXPECT_FALSE(fs::exists(strWork + "/y"));
    EXPECT_FALSE(fs::exists(m_dir / "escaped"));
    EXPECT_FALSE(fs::exists(m_strTmp + "/escaped"));
    ArchiveView view(ReadTextFile(m_strZip));
    ASSERT_TRUE(view.vecProblems.empty()) << view.vecProblems.front();
    EXPECT_EQ((std::vector<std::string>{"kept/", "kept/f.txt"}), view.Names());
}

// A copy that fails for a reason other than a missing source still ends the Zip.
TEST_F(ZipTest, StagedFileThatCannotBeCopiedRaisesAndNoArchiveIsWritten) {
    WriteTextFile(m_strZip, "the previous archive");
    m_pPack->AppendZipFile((m_dir / "in/f.txt").c_str(), "\\kept");
    m_pPack->AppendZipFile((m_dir / "in/f.txt").c_str(), "\\z");
    const std::string strWork = m_pPack->GetTempDirectory(false);
    // The second copy's name is taken by a folder that is not empty.
    WriteTextFile(strWork + "/z/f.txt/inner.txt", "in the way");
    int nCause = 0;
    std::string strPath;
    try {
        m_pPack->Zip(strWork.c_str(), m_strZip.c_str());
        ADD_FAILURE() << "Zip returned";
    } catch (CZipException* pEx) {
        nCause = pEx->m_nCause;
        strPath = pEx->m_strFilePath;
        delete pEx;
    }
    EXPECT_EQ(CZipException::CauseErrno, nCause);
    EXPECT_EQ(m_dir / "in/f.txt", strPath);
    EXPECT_EQ("the previous archive", ReadTextFile(m_strZip));
}

// A staged file that went away is left out and told of, and every later Zip of the instance, of
// any folder, still succeeds; the files staged beside it are copied all the same.
TEST_F(ZipTest, StagedFileThatIsGoneIsLeftOutAndLaterZipsSucceed) {
    fs::create_directories(m_dir / "in/folder");
    const bool bLinks = symlink((m_dir / "nowhere").c_str(), (m_dir / "in/dangling.txt").c_str()) == 0;
    WriteTextFile(m_dir / "unrelated/u.txt", "unrelated");
    const struct { const char* pszWhat; std::string strStaged; bool bRemoveAfterFirst; bool bLink; } kGone[] = {
        {"never there", m_dir / "in/never.txt", false, false},
        {"removed after a Zip", m_dir / "in/later.txt", true, false},
        {"in a missing folder", m_dir / "in/nofolder/x.txt", false, false},
        {"a folder", m_dir / "in/folder", false, false},
        {"a dangling link", m_dir / "in/dangling.txt", false, true},
    };
    for (const auto& c : kGone) {
        if (c.bLink && !bLinks) continue;
        SCOPED_TRACE(c.pszWhat);
        CFolderPack::ReleaseInstance();
        m_pPack = CFolderPack::CreateInstance();
        CRecordingObserver recorder;
        m_pPack->SetObserver(&recorder);
        if (c.bRemoveAfterFirst) WriteTextFile(c.strStaged, "there at first");
        m_pPack->AppendZipFile((m_dir / "in/f.txt").c_str(), "\\s");
        m_pPack->AppendZipFile(c.strStaged.c_str(), "\\s");
        const std::string strWork = m_pPack->GetTempDirectory(false);
        if (c.bRemoveAfterFirst) {
            ASSERT_TRUE(m_pPack->Zip((m_dir / "unrelated").c_str(), m_strZip.c_str()));
            EXPECT_TRUE(recorder.vecLeftOut.empty());
            fs::remove(c.strStaged);
        }
        for (int nZip = 0; nZip < 2; ++nZip) {
            recorder.vecLeftOut.clear();
            ASSERT_TRUE(m_pPack->Zip((m_dir / "unrelated").c_str(), m_strZip.c_str()));
            EXPECT_EQ(std::vector<std::string>{"u.txt"}, ArchiveView(ReadTextFile(m_strZip)).Names());
            ASSERT_EQ(1u, recorder.vecLeftOut.size());
            const ZipInterface::LeftOut& leftOut = recorder.vecLeftOut[0];
            EXPECT_EQ(ZipInterface::LeftOutReason::StagedFileMissing, leftOut.reason);
            EXPECT_EQ(c.strStaged, leftOut.strPath);
            EXPECT_NE(0u, leftOut.uSystemError);
            EXPECT_FALSE(leftOut.strSystemReason.empty());
        }
        EXPECT_EQ("staged file", ReadTextFile(strWork + "/s/f.txt"));
        m_pPack->SetObserver(nullptr);
    }
}

TEST_F(ZipTest, ReadOnlyOrHiddenStagedCopyIsRefreshedByTheNextZip) {
    const std::string strSource = m_dir / "in/f.txt";
    const std::string strWork = m_pPack->GetTempDirectory(false);
    m_pPack->AppendZipFile(strSource.c_str(), "\\s");
    for (DWORD dwAttributes : {DWORD(FILE_ATTRIBUTE_READONLY), DWORD(FILE_ATTRIBUTE_HIDDEN),
                               DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)}) {
        SCOPED_TRACE(dwAttributes);
        ASSERT_TRUE(SetFileAttributesA(strSource.c_str(), FILE_ATTRIBUTE_NORMAL));
        WriteTextFile(strSource, "version " + std::to_string(dwAttributes));
        ASSERT_TRUE(SetFileAttributesA(strSource.c_str(), dwAttributes));
        ASSERT_TRUE(m_pPack->Zip(strWork.c_str(), m_strZip.c_str()));
        ArchiveView view(ReadTextFile(m_strZip));
        ASSERT_EQ((std::vector<std::string>{"s/", "s/f.txt"}), view.Names());
        EXPECT_EQ("version " + std::to_string(dwAttributes), view.vecEntries[1].strData);
    }
    SetFileAttributesA(strSource.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The observer hears why: the source's path and the system's reason.
TEST_F(ZipTest, SourceThatIsNoFolderGivesFalseAndNoArchive) {
    WriteTextFile(m_strZip, "the previous archive");
    CRecordingObserver recorder;
    m_pPack->SetObserver(&recorder);
    const struct { std::string strSource; uint32_t uError; const char* pszLinuxWords; } kCases[] = {
        {m_dir / "missing", ERROR_FILE_NOT_FOUND, "No such file or directory"},
        {m_dir / "in/f.txt", ERROR_DIRECTORY, "Not a directory"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.strSource);
        recorder.vecFailures.clear();
        EXPECT_FALSE(m_pPack->Zip(c.strSource.c_str(), m_strZip.c_str()));
        EXPECT_EQ("the previous archive", ReadTextFile(m_strZip));
        ASSERT_EQ(1u, recorder.vecFailures.size());
        const ZipInterface::Failure& failure = recorder.vecFailures[0];
        EXPECT_EQ(CZipException::CauseErrno, failure.nCause);
        EXPECT_EQ(c.strSource, failure.strPath);
        EXPECT_EQ(m_strZip, failure.strArchivePath);
        EXPECT_EQ(c.uError, failure.uSystemError);
        if (PLATFORM_SEPARATOR == '/') {
            EXPECT_EQ(c.pszLinuxWords, failure.strSystemReason);
        }
    }
    m_pPack->SetObserver(nullptr);
    fs::create_directories(m_dir / "empty");
    ASSERT_TRUE(m_pPack->Zip((m_dir / "empty").c_str(), m_strZip.c_str()));
    EXPECT_TRUE(ArchiveView(ReadTextFile(m_strZip)).vecEntries.empty());
}

TEST_F(ZipTest, EveryZipCopiesEveryRecordAgain) {
    WriteTextFile(m_dir / "in/g.txt", "second");
    m_pPack->AppendZipFile((m_dir / "in/f.txt").c_str(), "\\s");
    m_pPack->AppendZipFile((m_dir / "in/f.txt").c_str(), "\\s");   // twice: same target
    const std::string strWork = m_pPack->GetTempDirectory(false);
    ASSERT_TRUE(m_pPack->Zip(strWork.c_str(), m_strZip.c_str()));

    WriteTextFile(m_dir / "in/f.txt", "changed since");
    m_pPack->AppendZipFile((m_dir / "in/g.txt").c_str(), "");
    ASSERT_TRUE(m_pPack->Zip(strWork.c_str(), m_strZip.c_str()));
    ArchiveView view(ReadTextFile(m_strZip));
    ASSERT_TRUE(view.vecProblems.empty()) << view.vecProblems.front();
    ASSERT_EQ((std::vector<std::string>{"g.txt", "s/", "s/f.txt"}), view.Names());
    EXPECT_EQ("second", view.vecEntries[0].strData);
    EXPECT_EQ("changed since", view.vecEntries[2].strData);
}

TEST_F(ZipTest, StagedFilesWithoutWorkingDirectoryGoIntoANewOne) {
    m_pPack->AppendZipFile((m_dir / "in/f.txt").c_str(), "\\d");
    WriteTextFile(m_dir / "other/o.txt", "other");
    ASSERT_TRUE(m_pPack->Zip((m_dir / "other").c_str(), m_strZip.c_str()));
    ASSERT_EQ(1u, TmpEntries());
    const std::string strWork = m_pPack->GetTempDirectory(false);
    EXPECT_EQ(NormalPath(m_strTmp), NormalPath(fs::path(strWork).parent_path().string()));
    EXPECT_EQ("staged file", ReadTextFile(strWork + "/d/f.txt"));
    ArchiveView view(ReadTextFile(m_strZip));
    EXPECT_EQ(std::vector<std::string>{"o.txt"}, view.Names());
}

TEST_F(ZipTest, PackingFailureReachesTheCallerAsException) {
    const std::string strZip = m_dir / "no/such/out.zip";
    int nCause = 0;
    try {
        m_pPack->Zip((m_dir / "in").c_str(), strZip.c_str());
        ADD_FAILURE() << "Zip returned";
    } catch (CZipException* pEx) {
        nCause = pEx->m_nCause;
        EXPECT_TRUE(pEx->m_bWriter);
        delete pEx;
    }
    EXPECT_EQ(CZipException::CauseErrno, nCause);
    EXPECT_FALSE(fs::exists(strZip));
}

}  // namespace
