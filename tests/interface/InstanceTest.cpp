// InstanceTest.cpp: the singleton's life and its working directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include "support/PosixCompat.h"

#include "InterfaceFixture.h"

using ZipInterface::CFolderPack;

namespace {

// Environment variable that ties the last two tests together: the parent sets it on the command
// line of the copy, and the child test skips itself without it.
const char* const CHILD_MARK = "FOLDERPACK_EXE_FALLBACK_CHILD";

// 8-4-4-4-12 upper-case hexadecimal digits. Matched by hand: <regex> sets off a false warning of
// GCC's under the sanitizers.
bool IsGuidName(const std::string& strName) {
    // Each X stands for one digit and each dash for itself, 36 characters in all. Other tests rely
    // on that length.
    const char* const pszForm = "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX";
    // Equal lengths also keep the index into pszForm within bounds in the loop below.
    if (strName.size() != std::strlen(pszForm)) return false;
    for (size_t i = 0; i < strName.size(); ++i) {
        const char c = strName[i];
        const bool bHex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        // The whole conditional is the test: at a dash position anything but a dash fails,
        // elsewhere anything but an upper-case hexadecimal digit.
        if (pszForm[i] == '-' ? c != '-' : !bHex) return false;
    }
    return true;
}

// Creates no instance in a SetUp of its own, because the tests have to prepare the seam, the
// current folder or the environment first.
class InstanceTest : public InterfaceTest {};

TEST_F(InstanceTest, OneInstanceAndOneComInitialisation) {
    SKIP_WITHOUT_SEAM();
    CFolderPack* pFirst = CFolderPack::CreateInstance();
    ASSERT_NE(nullptr, pFirst);
    // The second call hands out the same object and must not initialise COM again, or the single
    // CoUninitialize on release would leave the two out of balance.
    EXPECT_EQ(pFirst, CFolderPack::CreateInstance());
    EXPECT_EQ(1u, SeamCallCount(SeamCall::CoInitialize));
    CFolderPack::ReleaseInstance();
    EXPECT_EQ(1u, SeamCallCount(SeamCall::CoUninitialize));
    // Releasing without an instance does nothing; in particular it must not call CoUninitialize a
    // second time.
    CFolderPack::ReleaseInstance();
    EXPECT_EQ(1u, SeamCallCount(SeamCall::CoUninitialize));
    EXPECT_EQ(1u, SeamCallCount(SeamCall::CoInitialize));
}

TEST_F(InstanceTest, WorkingDirectoryIsAPrivateGuidFolderUnderTheTemporaryPath) {
    CFolderPack* pPack = CFolderPack::CreateInstance();
    ASSERT_NE(nullptr, pPack);
    EXPECT_TRUE(Entries(m_root.Path()).empty());   // nothing is made before it is asked for
    const char* pszDir = pPack->GetTempDirectory(false);
    const std::vector<std::string> vecNames = Entries(m_root.Path());
    // The name is read by index below, so exactly one entry is a condition for going on.
    ASSERT_EQ(1u, vecNames.size());
    EXPECT_TRUE(IsGuidName(vecNames[0])) << vecNames[0];
    EXPECT_EQ(NormalPath(m_root.Path() + "/" + vecNames[0]), NormalPath(pszDir));
    struct stat st;
    ASSERT_EQ(0, ::stat(pszDir, &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
#if !defined(_WIN32)   // Windows keeps access in the folder's ACL, which the temporary folder makes private
    // The mask drops the file type and keeps the permission bits along with setuid, setgid and
    // sticky. The folder must be open to its owner only, with none of the special bits set.
    EXPECT_EQ(0700u, st.st_mode & 07777u);
#endif
}

TEST_F(InstanceTest, SecondRequestReturnsTheSameFolder) {
    CFolderPack* pPack = CFolderPack::CreateInstance();
    const char* pszFirst = pPack->GetTempDirectory(false);
    // The text is copied because both calls return the same pointer. Comparing pointers alone
    // would not show a name that had been rewritten in place.
    const std::string strFirst = pszFirst;
    const char* pszSecond = pPack->GetTempDirectory(false);
    EXPECT_EQ(pszFirst, pszSecond);
    EXPECT_EQ(strFirst, pszSecond);
    EXPECT_EQ(1u, Entries(m_root.Path()).size());
}

TEST_F(InstanceTest, FolderRemovedBehindItsBackIsStillReturnedAndNotRecreated) {
    CFolderPack* pPack = CFolderPack::CreateInstance();
    const std::string strDir = pPack->GetTempDirectory(false);
    ASSERT_EQ(0, ::rmdir(strDir.c_str()));
    // The remembered name is returned without a look at the disk, so a caller cannot take the
    // result as proof that the folder exists.
    EXPECT_EQ(strDir, pPack->GetTempDirectory(false));
    EXPECT_FALSE(Exists(strDir));
}

TEST_F(InstanceTest, NewFolderReplacesTheOldOneWithItsContents) {
    CFolderPack* pPack = CFolderPack::CreateInstance();
    // Without a working directory, true acts as false.
    const char* pszDir = pPack->GetTempDirectory(true);
    // The returned pointer leads to storage that the next call overwrites, so the old name must be
    // copied to be compared later.
    const std::string strOld = pszDir;
    EXPECT_EQ(1u, Entries(m_root.Path()).size());
    WriteTextFile(strOld + "/sub/inner.txt", "x");
    WriteTextFile(strOld + "/top.txt", "y");

    // The pointer stays the same while the text behind it changes: callers who kept the pointer
    // see the new folder, callers who copied the text still hold the old one.
    EXPECT_EQ(pszDir, pPack->GetTempDirectory(true));
    EXPECT_NE(strOld, pszDir);
    EXPECT_FALSE(Exists(strOld));
    EXPECT_TRUE(IsFolder(pszDir));
    EXPECT_EQ(1u, Entries(m_root.Path()).size());
}

TEST_F(InstanceTest, ClearEmptiesThePathAndTheNextRequestMakesANewFolder) {
    CFolderPack* pPack = CFolderPack::CreateInstance();
    pPack->ClearTempDirectory();   // nothing to clear
    EXPECT_TRUE(Entries(m_root.Path()).empty());

    const char* pszDir = pPack->GetTempDirectory(false);
    const std::string strOld = pszDir;
    WriteTextFile(strOld + "/a.txt", "x");
    pPack->ClearTempDirectory();
    // A pointer obtained earlier reads as an empty string after clearing, since the stored path
    // itself is emptied.
    EXPECT_STREQ("", pszDir);
    EXPECT_FALSE(Exists(strOld));
    EXPECT_TRUE(Entries(m_root.Path()).empty());

    const std::string strNew = pPack->GetTempDirectory(false);
    EXPECT_NE(strOld, strNew);
    EXPECT_TRUE(IsFolder(strNew));
}

TEST_F(InstanceTest, ReleaseRemovesTheFolderAndANewInstanceStartsWithout) {
    CFolderPack* pPack = CFolderPack::CreateInstance();
    const std::string strDir = pPack->GetTempDirectory(false);
    WriteTextFile(strDir + "/deep/er/file.txt", "x");
    // Releasing the instance removes the working directory with everything below it, so nobody has
    // to call ClearTempDirectory first.
    CFolderPack::ReleaseInstance();
    EXPECT_FALSE(Exists(strDir));
    EXPECT_TRUE(Entries(m_root.Path()).empty());

    pPack = CFolderPack::CreateInstance();
    ASSERT_NE(nullptr, pPack);
    const std::string strNew = pPack->GetTempDirectory(false);
    EXPECT_NE(strDir, strNew);
    EXPECT_EQ(1u, Entries(m_root.Path()).size());
}

TEST_F(InstanceTest, WithoutAGuidTheNameComesFromAUniqueTempFile) {
    SKIP_WITHOUT_SEAM();
    // A count of 0 lets no call through, so the very first request for a GUID fails.
    SeamFailAfter(SeamCall::CoCreateGuid, 0, 0);
    CFolderPack* pPack = CFolderPack::CreateInstance();
    const std::string strDir = pPack->GetTempDirectory(false);
    EXPECT_EQ(1u, SeamCallCount(SeamCall::GetTempFileNameA));
    // Only the folder is left: the file that reserved the name was removed first.
    const std::vector<std::string> vecNames = Entries(m_root.Path());
    ASSERT_EQ(1u, vecNames.size());
    EXPECT_EQ(m_root.Path() + "/" + vecNames[0], strDir);
    // Searching backwards from position 0 can only match at the start, so this asks whether the
    // name begins with "tmp".
    EXPECT_EQ(0u, vecNames[0].rfind("tmp", 0)) << vecNames[0];
    EXPECT_FALSE(IsGuidName(vecNames[0]));
    EXPECT_TRUE(IsFolder(strDir));
}

// With no name at all the base folder itself would become the working directory, and be
// deleted with everything in it when cleared.
TEST_F(InstanceTest, WithoutGuidOrTempFileTheFolderStillGetsAName) {
    SKIP_WITHOUT_SEAM();
    SeamFailAfter(SeamCall::CoCreateGuid, 0, 0);
    SeamFailAfter(SeamCall::GetTempFileNameA, 0, ERROR_ACCESS_DENIED);
    WriteTextFile(m_root / "bystander.txt", "stay");
    CFolderPack* pPack = CFolderPack::CreateInstance();
    const std::string strDir = pPack->GetTempDirectory(false);
    const std::vector<std::string> vecNames = Entries(m_root.Path());
    ASSERT_EQ(2u, vecNames.size());
    EXPECT_EQ("bystander.txt", vecNames[0]);
    EXPECT_EQ(m_root.Path() + "/" + vecNames[1], strDir);
    EXPECT_TRUE(IsFolder(strDir));
    // Clearing must remove the made folder alone; the file beside it shows that the base was not
    // taken for the working directory.
    pPack->ClearTempDirectory();
    EXPECT_EQ(std::vector<std::string>{"bystander.txt"}, Entries(m_root.Path()));
}

// Only a folder this call made may become the working directory: one that was there already may
// be someone else's, and the working directory is emptied later.
TEST_F(InstanceTest, LastResortNameIsKeptOnlyForAFolderItMade) {
    SKIP_WITHOUT_SEAM();
    // With all three calls failing, every name tried seems to be taken already, so no folder can
    // be claimed.
    SeamFailAfter(SeamCall::CoCreateGuid, 0, 0);
    SeamFailAfter(SeamCall::GetTempFileNameA, 0, ERROR_ACCESS_DENIED);
    SeamFailAfter(SeamCall::CreatePrivateDirectoryA, 0, ERROR_ALREADY_EXISTS);
    WriteTextFile(m_root / "bystander.txt", "stay");
    CFolderPack* pPack = CFolderPack::CreateInstance();
    // An empty string is the sign that there is no working directory; the pointer itself is not
    // null.
    EXPECT_STREQ("", pPack->GetTempDirectory(false));
    EXPECT_LT(1u, SeamCallCount(SeamCall::CreatePrivateDirectoryA));   // each name was tried
    EXPECT_FALSE(pPack->UnZip((m_root / "none.zip").c_str(), nullptr));
    // With an empty path, neither clearing nor releasing may fall back on deleting something in
    // the base folder.
    pPack->ClearTempDirectory();
    CFolderPack::ReleaseInstance();
    EXPECT_EQ(std::vector<std::string>{"bystander.txt"}, Entries(m_root.Path()));
}

TEST_F(InstanceTest, WithoutTempOrModulePathTheFixedRootIsUsed) {
    SKIP_WITHOUT_SEAM();
    // The fixed root is relative on POSIX; from inside the test folder nothing can land elsewhere.
    std::filesystem::current_path(m_root.Path());
    SeamFailAfter(SeamCall::GetTempPathA, 0, ERROR_PATH_NOT_FOUND);
    SeamFailAfter(SeamCall::GetModuleFileNameA, 0, ERROR_PATH_NOT_FOUND);
    CFolderPack* pPack = CFolderPack::CreateInstance();
    const std::string strDir = pPack->GetTempDirectory(false);
    // 39 is the three characters of the root plus the 36 of the GUID name. On POSIX the backslash
    // does not separate, so all of it is one name in the current folder.
    ASSERT_EQ(39u, strDir.size());
    EXPECT_EQ("d:\\", strDir.substr(0, 3));
    EXPECT_TRUE(IsGuidName(strDir.substr(3)));
}

// A base that leaves no room for the name is passed over; one that just fits is used.
TEST_F(InstanceTest, TemporaryPathThatLeavesNoRoomIsPassedOver) {
    SKIP_WITHOUT_SEAM();
    std::filesystem::current_path(m_root.Path());
    // The failure stays set for all cases below. A temporary path that is passed over then leads
    // straight to the fixed root instead of the folder of the test program.
    SeamFailAfter(SeamCall::GetModuleFileNameA, 0, ERROR_PATH_NOT_FOUND);
    // The limit lies at 516 characters for the whole path: 480 + 36 = 516 still fits, while 481 +
    // 36 = 517 does not.
    const struct {
        const char* pszWhat;
        size_t uBaseChars;   // the temporary path with its trailing separator
        bool bUsed;
    } kCases[] = {
        {"480 characters: the name fits exactly", 480, true},
        {"481 characters: one too many", 481, false},
        {"516 characters: fills the buffer", 516, false},
        {"700 characters: longer than the buffer", 700, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        std::string strBase = m_root.Path() + "/base";
        ::mkdir(strBase.c_str(), 0700);
        // The length is built from nested folders, as a single name may not be that long. Each
        // step adds 101 characters while more than 110 are missing, so 10 to 110 remain for the
        // last one. The subtraction is unsigned, so the test folder's own path must be shorter
        // than the wanted length.
        while (c.uBaseChars - strBase.size() > 110) {
            strBase += "/" + std::string(100, 'b');
            ::mkdir(strBase.c_str(), 0700);
        }
        // Of the missing characters one is the slash added here and one the trailing separator,
        // hence the 2. With 50 missing, the slash and 48 letters bring the path to one short of
        // the target.
        strBase += "/" + std::string(c.uBaseChars - strBase.size() - 2, 'c');
        ASSERT_EQ(0, ::mkdir(strBase.c_str(), 0700));
        ASSERT_EQ(c.uBaseChars, strBase.size() + 1);
        ::setenv("TMPDIR", strBase.c_str(), 1);

        CFolderPack* pPack = CFolderPack::CreateInstance();
        // The instance is new and has no working directory yet, so true only makes one.
        const std::string strDir = pPack->GetTempDirectory(true);
        if (c.bUsed) {
            EXPECT_EQ(516u, strDir.size());
            EXPECT_EQ(strBase + "/", strDir.substr(0, c.uBaseChars));
            EXPECT_TRUE(IsFolder(strDir));
        } else {
            EXPECT_EQ("d:\\", strDir.substr(0, 3));
            EXPECT_EQ(39u, strDir.size());
            EXPECT_TRUE(Entries(strBase).empty());
        }
        // Ending the instance in each round makes the next one look up the temporary path again,
        // instead of keeping the folder of this case.
        CFolderPack::ReleaseInstance();
        EXPECT_TRUE(Entries(strBase).empty());
        std::filesystem::remove_all(m_root.Path() + "/base");
    }
}

// Run by the next test in a copy of this program placed in a test folder, so the folder made
// beside the executable lies in that test folder.
TEST_F(InstanceTest, ExecutableFolderFallbackInChild) {
    SKIP_WITHOUT_SEAM();
    if (std::getenv(CHILD_MARK) == nullptr) GTEST_SKIP() << "runs only in a copy started by its parent test";
    SeamFailAfter(SeamCall::GetTempPathA, 0, ERROR_PATH_NOT_FOUND);
    // The link names the file of the running process, here the copy and not the program the parent
    // runs in.
    const std::string strExe = std::filesystem::read_symlink("/proc/self/exe").string();
    // The slash is kept at the end, so what follows the prefix in strDir is the bare folder name.
    const std::string strFolder = strExe.substr(0, strExe.find_last_of('/') + 1);
    CFolderPack* pPack = CFolderPack::CreateInstance();
    const std::string strDir = pPack->GetTempDirectory(false);
    EXPECT_EQ(strFolder, strDir.substr(0, strFolder.size()));
    EXPECT_TRUE(IsGuidName(strDir.substr(strFolder.size()))) << strDir;
    EXPECT_TRUE(IsFolder(strDir));
    // The release has to remove the folder before the child ends, as the parent then expects
    // nothing but the copy beside it.
    CFolderPack::ReleaseInstance();
    EXPECT_FALSE(Exists(strDir));
}

TEST_F(InstanceTest, WithoutTempPathTheExecutablesFolderIsUsed) {
    SKIP_WITHOUT_SEAM();   // the child it starts needs it
    const std::string strBin = m_root / "bin";
    ASSERT_EQ(0, ::mkdir(strBin.c_str(), 0700));
    const std::string strCopy = strBin + "/copy";
    // Copying follows the link, so the result is a full program file and not another link to this
    // one.
    std::filesystem::copy_file("/proc/self/exe", strCopy);
    ::chmod(strCopy.c_str(), 0700);

    // The shell sets the variable for this one command only, so the parent's own environment stays
    // without it. Error output is joined to the pipe to show up in the messages below.
    const std::string strCommand = std::string(CHILD_MARK) + "=1 " + strCopy +
                                   " --gtest_filter=InstanceTest.ExecutableFolderFallbackInChild 2>&1";
    FILE* pPipe = ::popen(strCommand.c_str(), "r");
    ASSERT_NE(nullptr, pPipe);
    std::string strOutput;
    char buffer[512];
    while (std::fgets(buffer, sizeof(buffer), pPipe) != nullptr) strOutput += buffer;
    // The output has been read to its end by now, so the child cannot be stuck on a full pipe
    // while this waits for it.
    const int nStatus = ::pclose(pPipe);
    EXPECT_EQ(0, nStatus) << strOutput;
    // The exit status is not enough: a skipped test also ends with 0. Only a test that really ran
    // is counted as passed here.
    EXPECT_NE(std::string::npos, strOutput.find("[  PASSED  ] 1 test")) << strOutput;
    EXPECT_EQ(std::vector<std::string>{"copy"}, Entries(strBin));
}

}  // namespace
