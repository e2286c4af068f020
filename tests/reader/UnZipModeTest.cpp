// UnZipModeTest.cpp: files from Unix hosts get the execute bits of their stored mode, and only those.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include "support/PosixCompat.h"

#include "reader/UnZipFixture.h"
#include "support/TestSeam.h"
#include "support/ZipBuilder.h"

namespace fs = std::filesystem;

namespace {

#if !defined(_WIN32)
constexpr uint32_t kUnix = 0x031E;    // Unix host, version 3.0
constexpr uint32_t kMsDos = 0x0014;
constexpr size_t kVersionMadeByField = 4;

mode_t ModeOf(const std::string& strPath) {
    struct stat st;
    return ::lstat(strPath.c_str(), &st) == 0 ? st.st_mode : 0;
}
#endif

}  // namespace

TEST_F(UnZipTest, ZipOfAScriptBringsBackItsExecuteBits) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows keeps no execute bits";
#else
    if (std::system("command -v zip >/dev/null 2>&1") != 0) GTEST_SKIP() << "zip is missing";
    const std::string strSource = m_archiveDir / "src";
    WriteTextFile(strSource + "/run.sh", "#!/bin/sh\necho hi\n");
    WriteTextFile(strSource + "/plain.txt", "plain\n");
    WriteTextFile(strSource + "/bin/owner-only", "#!/bin/sh\n");
    ASSERT_EQ(0, ::chmod((strSource + "/run.sh").c_str(), 0755));
    ASSERT_EQ(0, ::chmod((strSource + "/plain.txt").c_str(), 0644));
    ASSERT_EQ(0, ::chmod((strSource + "/bin/owner-only").c_str(), 0744));
    const std::string strZip = m_archiveDir / "peer.zip";
    ASSERT_EQ(0, std::system(("cd '" + strSource + "' && zip -q -r '" + strZip + "' .").c_str()));
    const int nCause = CauseOf([&] {
        CUnZip unzip(strZip, m_strDest);
        unzip.Extract();
    });
    ASSERT_EQ(kOk, nCause);
    EXPECT_EQ((std::set<std::string>{"run.sh", "plain.txt", "bin", "bin/owner-only"}), TreeOf(m_strDest));
    EXPECT_EQ(0111u, ModeOf(m_strDest + "/run.sh") & 0111);
    EXPECT_EQ(0u, ModeOf(m_strDest + "/plain.txt") & 0111);
    EXPECT_EQ(0100u, ModeOf(m_strDest + "/bin/owner-only") & 0111);
    // The bits other than the execute ones are the new file's own.
    EXPECT_TRUE(ModeOf(m_strDest + "/run.sh") & S_IWUSR);
    EXPECT_EQ("#!/bin/sh\necho hi\n", ReadTextFile(m_strDest + "/run.sh"));
#endif
}

TEST_F(UnZipTest, OnlyARegularFileFromAUnixHostGetsExecuteBits) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows keeps no execute bits";
#else
    const struct {
        const char* pszWhat;
        uint32_t uMadeBy;
        uint32_t uMode;         // the high half of the external attributes
        uint32_t uDosBits;      // their low byte
        mode_t uExecute;        // the execute bits expected
        bool bReadOnly;
    } kCases[] = {
        {"Unix regular file 0755", kUnix, 0100755, 0x20, 0111, false},
        {"Unix regular file 0744", kUnix, 0100744, 0x20, 0100, false},
        {"Unix regular file 0711, no read bits given", kUnix, 0100711, 0x20, 0111, false},
        {"Unix regular file 0644", kUnix, 0100644, 0x20, 0, false},
        {"setuid: only the execute bits", kUnix, 0104755, 0x20, 0111, false},
        {"setgid and sticky: only the execute bits", kUnix, 0103755, 0x20, 0111, false},
        {"every bit: only the execute bits", kUnix, 0107777, 0x20, 0111, false},
        {"read-only and executable", kUnix, 0100555, 0x01, 0111, true},
        {"symbolic link: a plain file of its text", kUnix, 0120777, 0x20, 0, false},
        {"a mode without a type", kUnix, 0000755, 0x20, 0, false},
        {"a folder's mode on a file entry", kUnix, 0040755, 0x20, 0, false},
        {"MS-DOS host with a mode in the high half", kMsDos, 0100755, 0x20, 0, false},
        {"Windows NTFS host with a mode in the high half", 0x0A14, 0100755, 0x20, 0, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        fs::remove_all(m_strDest);
        const std::string strZip = ZipBuilder()
                                       .Deflated("sub/f", "../target")
                                       .Attributes(c.uMode << 16 | c.uDosBits)
                                       .PatchCentral(kVersionMadeByField, c.uMadeBy, 2)
                                       .Build();
        ASSERT_EQ(kOk, Extract(strZip));
        const std::string strFile = m_strDest + "/sub/f";
        const mode_t uMode = ModeOf(strFile);
        EXPECT_TRUE(S_ISREG(uMode));
        EXPECT_EQ("../target", ReadTextFile(strFile));
        EXPECT_EQ(c.uExecute, uMode & 0111);
        EXPECT_EQ(0u, uMode & 07000);
        EXPECT_EQ(c.bReadOnly, (uMode & 0222) == 0);
        ::chmod(strFile.c_str(), 0644);
    }
#endif
}

TEST_F(UnZipTest, ReplacedFileTakesTheExecuteBitsOfItsEntry) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows keeps no execute bits";
#else
    // An existing executable replaced by a plain file does not pass its bits on, nor the other way.
    WriteTextFile(m_strDest + "/was-exec", "old");
    ASSERT_EQ(0, ::chmod((m_strDest + "/was-exec").c_str(), 04755));
    WriteTextFile(m_strDest + "/was-plain", "old");
    ASSERT_EQ(0, ::chmod((m_strDest + "/was-plain").c_str(), 0644));
    const std::string strZip = ZipBuilder()
                                   .Stored("was-exec", "new").Attributes(0100644u << 16 | 0x20)
                                   .PatchCentral(kVersionMadeByField, kUnix, 2)
                                   .Stored("was-plain", "new").Attributes(0100755u << 16 | 0x20)
                                   .PatchCentral(kVersionMadeByField, kUnix, 2)
                                   .Build();
    ASSERT_EQ(kOk, Extract(strZip));
    EXPECT_EQ(0u, ModeOf(m_strDest + "/was-exec") & 07111);
    EXPECT_EQ(0111u, ModeOf(m_strDest + "/was-plain") & 07111);
    EXPECT_EQ("new", ReadTextFile(m_strDest + "/was-exec"));
#endif
}

// Where the file system cannot hold execute bits (FAT through FUSE answers "Function not
// implemented"), the file is kept without them and the rest unpacks; any other failure of the
// change fails the extraction and leaves no file of the entry's name.
TEST_F(UnZipTest, ExecuteBitsAreLeftAsideWhereTheFileSystemCannotHoldThem) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows keeps no execute bits";
#else
    const std::string strZip = ZipBuilder()
                                   .Stored("run.sh", "#!/bin/sh\n").Attributes(0100755u << 16 | 0x20)
                                   .PatchCentral(kVersionMadeByField, kUnix, 2)
                                   .Stored("after.txt", "after")
                                   .Build();
    const struct {
        const char* pszWhat;
        DWORD dwError;
        bool bKept;
    } kCases[] = {
        {"no such call (ENOSYS)", ERROR_GEN_FAILURE, true},
        {"not supported (ENOTSUP, EOPNOTSUPP)", ERROR_NOT_SUPPORTED, true},
        {"refused by the file system (EPERM)", ERROR_ACCESS_DENIED, true},
        {"an input/output error", ERROR_IO_DEVICE, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        fs::remove_all(m_strDest);
        SeamReset();
        SeamFailAfter(SeamCall::SetExecutePermissionsByHandle, 0, c.dwError);
        const int nCause = Extract(strZip);
        SeamReset();
        EXPECT_EQ(c.bKept ? kOk : CZipException::CauseErrno, nCause);
        EXPECT_EQ(c.bKept, fs::exists(m_strDest + "/run.sh"));
        EXPECT_EQ(c.bKept, fs::exists(m_strDest + "/after.txt"));
        if (c.bKept) {
            EXPECT_EQ("#!/bin/sh\n", ReadTextFile(m_strDest + "/run.sh"));
            EXPECT_EQ(0u, ModeOf(m_strDest + "/run.sh") & 0111);
        }
    }
#endif
}
