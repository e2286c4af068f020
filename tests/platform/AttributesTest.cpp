// AttributesTest.cpp: read-only as permission bits, hidden/system/archive in user.DOSATTRIB.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/PlatformTest.h"
#include "support/TempDir.h"

namespace {

constexpr DWORD RO = FILE_ATTRIBUTE_READONLY;
constexpr DWORD HID = FILE_ATTRIBUTE_HIDDEN;
constexpr DWORD SYS = FILE_ATTRIBUTE_SYSTEM;
constexpr DWORD ARC = FILE_ATTRIBUTE_ARCHIVE;

mode_t ModeOf(const std::string& strPath) {
    struct stat st;
    return ::stat(strPath.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class AttributesTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteTextFile(m_strFile, "x");
        ::chmod(m_strFile.c_str(), 0664);
        m_bXattrs = HasUserXattrs(m_strFile);
    }
    TempDir m_dir;
    std::string m_strFile = m_dir / "file.txt";
    bool m_bXattrs = false;
};

TEST_F(AttributesTest, SetAttributesReadBackAsWindowsReportsThem) {
    const struct {
        const char* pszWhat;
        DWORD dwSet;
        DWORD dwExpected;
        bool bNeedsXattrs;
    } kCases[] = {
        {"nothing is normal", 0, FILE_ATTRIBUTE_NORMAL, false},
        {"normal", FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL, false},
        {"read-only", RO, RO, false},
        {"hidden", HID, HID, true},
        {"hidden and system", HID | SYS, HID | SYS, true},
        {"archive", ARC, ARC, true},
        {"read-only, hidden and archive", RO | HID | ARC, RO | HID | ARC, true},
        {"the directory bit is not the caller's to set", FILE_ATTRIBUTE_DIRECTORY | ARC, ARC, true},
        {"back to normal", FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        if (c.bNeedsXattrs && !m_bXattrs) continue;
        ASSERT_TRUE(SetFileAttributesA(m_strFile.c_str(), c.dwSet));
        EXPECT_EQ(c.dwExpected, GetFileAttributesA(m_strFile.c_str()));
    }
    if (!m_bXattrs) GTEST_SKIP() << "no user extended attributes here: hidden, system and archive unchecked";
}

TEST_F(AttributesTest, DosBitsAreStoredInTheSambaForm) {
    if (!m_bXattrs) GTEST_SKIP() << "no user extended attributes here";
    ASSERT_TRUE(SetFileAttributesA(m_strFile.c_str(), HID | SYS));
    char szValue[32] = {};
    const ssize_t nLength = ::getxattr(m_strFile.c_str(), "user.DOSATTRIB", szValue, sizeof szValue - 1);
    EXPECT_EQ("0x6", std::string(szValue, nLength > 0 ? static_cast<size_t>(nLength) : 0));
    ASSERT_TRUE(SetFileAttributesA(m_strFile.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_GT(0, ::getxattr(m_strFile.c_str(), "user.DOSATTRIB", szValue, sizeof szValue));
}

TEST_F(AttributesTest, ReadOnlyClearsEveryWriteBitAndClearingRestoresTheOwners) {
    ASSERT_EQ(0, ::chmod(m_strFile.c_str(), 0666));
    ASSERT_TRUE(SetFileAttributesA(m_strFile.c_str(), RO));
    EXPECT_EQ(0444, ModeOf(m_strFile));
    ASSERT_TRUE(SetFileAttributesA(m_strFile.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(0644, ModeOf(m_strFile));
    // A file that is writable already keeps its bits.
    ASSERT_EQ(0, ::chmod(m_strFile.c_str(), 0660));
    ASSERT_TRUE(SetFileAttributesA(m_strFile.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(0660, ModeOf(m_strFile));
    // Any write bit, not only the owner's, means writable.
    ASSERT_EQ(0, ::chmod(m_strFile.c_str(), 0464));
    EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, GetFileAttributesA(m_strFile.c_str()));
}

TEST_F(AttributesTest, FolderIsReportedFromItsType) {
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesA(m_dir.Path().c_str()));
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesA((m_dir.Path() + "\\").c_str()));
}

TEST_F(AttributesTest, MissingPathsGiveInvalidAttributes) {
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((m_dir / "none").c_str()));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((m_dir / "nodir\\none").c_str()));
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
    EXPECT_FALSE(SetFileAttributesA((m_dir / "none").c_str(), RO));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
}

TEST_F(AttributesTest, CreationAttributesApplyToANewFile) {
    const std::string strNew = m_dir / "new.txt";
    CScopedHandle h(OpenFile(strNew, GENERIC_WRITE, 0, CREATE_NEW, RO | (m_bXattrs ? HID : 0)));
    ASSERT_TRUE(h.IsValid());
    // The creating handle may still write, as on Windows.
    EXPECT_TRUE(WriteFile(h.Get(), "abc", 3, nullptr, nullptr));
    h.Reset();
    EXPECT_EQ(RO | (m_bXattrs ? HID : 0), GetFileAttributesA(strNew.c_str()));
    EXPECT_EQ("abc", ReadTextFile(strNew));
}

// SetFileInformationByHandle sets them as SetFileAttributesA does, on the open file.
bool SetThroughHandle(HANDLE hFile, DWORD dwAttributes) {
    FILE_BASIC_INFO info;
    std::memset(&info, 0, sizeof info);
    info.FileAttributes = dwAttributes;
    return SetFileInformationByHandle(hFile, FileBasicInfo, &info, sizeof info) != FALSE;
}

TEST_F(AttributesTest, HandleSetsTheBitsAsThePathCallDoes) {
    ASSERT_EQ(0, ::chmod(m_strFile.c_str(), 0666));
    CScopedHandle h(OpenFile(m_strFile, GENERIC_WRITE, FILE_SHARE_READ));
    ASSERT_TRUE(h.IsValid());
    const struct {
        const char* pszWhat;
        DWORD dwSet;
        DWORD dwExpected;
        mode_t uMode;
        bool bNeedsXattrs;
    } kCases[] = {
        {"read-only clears every write bit", RO, RO, 0444, false},
        {"clearing it gives the owner write back", FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL, 0644, false},
        {"hidden and system", HID | SYS, HID | SYS, 0644, true},
        {"read-only with hidden in one call", RO | HID, RO | HID, 0444, true},
        {"archive alone after read-only", ARC, ARC, 0644, true},
        {"back to normal", FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL, 0644, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        if (c.bNeedsXattrs && !m_bXattrs) continue;
        ASSERT_TRUE(SetThroughHandle(h.Get(), c.dwSet));
        EXPECT_EQ(c.dwExpected, GetFileAttributesA(m_strFile.c_str()));
        EXPECT_EQ(c.uMode, ModeOf(m_strFile));
    }
    if (m_bXattrs) {
        char szValue[8];
        EXPECT_GT(0, ::getxattr(m_strFile.c_str(), "user.DOSATTRIB", szValue, sizeof szValue));
    }
    // A folder opened for writing takes them too.
    const std::string strFolder = m_dir / "folder";
    ASSERT_EQ(0, ::mkdir(strFolder.c_str(), 0755));
    CScopedHandle folder(OpenFile(strFolder, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
    ASSERT_TRUE(folder.IsValid());
    ASSERT_TRUE(SetThroughHandle(folder.Get(), RO));
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY | RO, GetFileAttributesA(strFolder.c_str()));
    ASSERT_TRUE(SetThroughHandle(folder.Get(), FILE_ATTRIBUTE_NORMAL));
}

// The layer refuses a read-only file's write opens itself, also for root; a handle opened before
// the file became read-only keeps its access, as on Windows.
TEST_F(AttributesTest, HandleThatMadeItsFileReadOnlyStillWrites) {
    CScopedHandle h(OpenFile(m_strFile, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, TRUNCATE_EXISTING));
    ASSERT_TRUE(h.IsValid());
    ASSERT_TRUE(SetThroughHandle(h.Get(), RO));
    EXPECT_FALSE(CScopedHandle(OpenFile(m_strFile, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE)).IsValid());
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    EXPECT_TRUE(WriteFile(h.Get(), "abc", 3, nullptr, nullptr));
    h.Reset();
    EXPECT_EQ("abc", ReadTextFile(m_strFile));
    EXPECT_EQ(RO, GetFileAttributesA(m_strFile.c_str()));
}

}  // namespace
