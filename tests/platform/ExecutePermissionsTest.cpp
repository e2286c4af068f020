// ExecutePermissionsTest.cpp: SetExecutePermissionsByHandle gives a file the execute bits asked for
// and changes no other bit but the set-id and sticky ones, which it drops.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "platform/PlatformTest.h"
#include "support/TempDir.h"

namespace {

// Sets a known mode on a file, changes its execute bits through an open handle, and reads the mode
// back by path. ModeOf keeps the twelve permission, set-id and sticky bits and gives 0 when stat
// fails, which matches none of the expected modes, so a vanished file fails the test. Bad handles
// are tried last, for their error code.
mode_t ModeOf(const std::string& strPath) {
    struct stat st;
    return ::stat(strPath.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace

TEST(ExecutePermissionsTest, ExecuteBitsComeFromTheModeAndNothingElse) {
    // The rows follow (uBefore & 0666) | (dwMode & 0111). For example, 0640 with 0011 keeps 0640
    // and gains 0011, giving 0651.
    const struct {
        const char* pszWhat;
        mode_t uBefore;
        DWORD dwMode;
        mode_t uAfter;
    } kCases[] = {
        {"all execute bits", 0644, 0755, 0755},
        {"the owner's alone", 0644, 0100, 0744},
        {"group and others", 0640, 0011, 0651},
        {"read and write bits of the mode are not taken", 0600, 0777, 0711},
        {"execute bits taken away", 0755, 0644, 0644},
        {"set-id and sticky bits are never given", 0644, 07755, 0755},
        {"a file type in the mode is no matter", 0644, 0100755, 0755},
        {"set-id bits the file had are dropped", 04755, 0755, 0755},
        {"nothing to change", 0755, 0111, 0755},
        {"a read-only file", 0444, 0111, 0555},
    };
    TempDir dir;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        const std::string strFile = dir / "f";
        WriteTextFile(strFile, "data");
        // chmod is not subject to the umask, so the starting mode is exact. It comes after the
        // write, since a mode such as 0444 could refuse that write.
        ASSERT_EQ(0, ::chmod(strFile.c_str(), c.uBefore));
        // No data access needed, as for fchmod.
        CScopedHandle file(OpenFile(strFile, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
        ASSERT_TRUE(file.IsValid());
        EXPECT_TRUE(SetExecutePermissionsByHandle(file.Get(), c.dwMode));
        EXPECT_EQ(c.uAfter, ModeOf(strFile));
        EXPECT_EQ("data", ReadTextFile(strFile));
        ::chmod(strFile.c_str(), 0644);
    }
}

TEST(ExecutePermissionsTest, HandleOpenForWritingServesToo) {
    TempDir dir;
    const std::string strFile = dir / "w";
    CScopedHandle file(OpenFile(strFile, GENERIC_WRITE, 0, CREATE_NEW));
    ASSERT_TRUE(file.IsValid());
    // The mode of a new file can depend on the umask, so it is read here instead of assumed.
    const mode_t uBefore = ModeOf(strFile);
    EXPECT_TRUE(SetExecutePermissionsByHandle(file.Get(), 0111));
    EXPECT_EQ((uBefore & 0666) | 0111, ModeOf(strFile));
}

TEST(ExecutePermissionsTest, NoFileBehindTheHandleFails) {
    // Clearing the last error first proves that the failing call set it.
    SetLastError(NO_ERROR);
    EXPECT_FALSE(SetExecutePermissionsByHandle(INVALID_HANDLE_VALUE, 0755));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    SetLastError(NO_ERROR);
    EXPECT_FALSE(SetExecutePermissionsByHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x7FFF0000)), 0755));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
}
