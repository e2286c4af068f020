// PathTest.cpp: path conversion, the temporary path, the module path, temporary file names and COM.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/PlatformTest.h"
#include "platform/posix/PosixLayer.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

std::string Cwd() {
    char szCwd[PATH_MAX];
    return ::getcwd(szCwd, sizeof szCwd) ? szCwd : "";
}

std::string TempPath() {
    char szPath[PATH_MAX];
    const DWORD dwLength = GetTempPathA(sizeof szPath, szPath);
    return dwLength > 0 && dwLength < sizeof szPath ? std::string(szPath, dwLength) : std::string();
}

TEST(PathTest, BothSeparatorsBecomeOneSlash) {
    const struct {
        const char* pszIn;
        const char* pszOut;
    } kCases[] = {
        {"a\\b", "a/b"},           {"a\\\\b//c", "a/b/c"},   {"\\\\server\\share", "/server/share"},
        {"dir\\", "dir/"},         {"/tmp//x/\\y", "/tmp/x/y"}, {"", ""},
        {"name", "name"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszIn);
        EXPECT_EQ(c.pszOut, PosixLayer::ToNativePath(c.pszIn));
    }
    EXPECT_EQ("", PosixLayer::ToNativePath(nullptr));
}

TEST(PathTest, TempPathIsTmpdirWhenItIsAFolderElseTmp) {
    TempDir dir;
    const std::string strFile = dir / "file";
    WriteTextFile(strFile, "x");
    const std::string strSlashed = dir.Path() + "/";
    const std::string strDoubled = dir.Path() + "//";
    const struct {
        const char* pszWhat;
        const char* pszTmpDir;
        std::string strExpected;
    } kCases[] = {
        {"folder", dir.Path().c_str(), dir.Path() + "/"},
        {"folder with its separator", strSlashed.c_str(), dir.Path() + "/"},
        {"folder with doubled separators", strDoubled.c_str(), dir.Path() + "/"},
        {"a file is no folder", strFile.c_str(), "/tmp/"},
        {"missing", "/no/such/folder", "/tmp/"},
        {"empty", "", "/tmp/"},
        {"unset", nullptr, "/tmp/"},
        {"relative is made absolute", ".", Cwd() + "/./"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        CScopedEnv tmp("TMPDIR", c.pszTmpDir);
        EXPECT_EQ(c.strExpected, TempPath());
    }
}

TEST(PathTest, TempPathTooLongForTheBufferWritesNothing) {
    CScopedEnv tmp("TMPDIR", nullptr);
    char szPath[8];
    std::memset(szPath, 'z', sizeof szPath);
    EXPECT_EQ(6u, GetTempPathA(5, szPath));  // "/tmp/" and its terminator
    EXPECT_EQ('z', szPath[0]);
    EXPECT_EQ(5u, GetTempPathA(6, szPath));
    EXPECT_STREQ("/tmp/", szPath);
}

TEST(PathTest, ModuleFileNameIsTheExecutableAndTruncatesAsWindows) {
    char szExpected[PATH_MAX] = {};
    ASSERT_GT(::readlink("/proc/self/exe", szExpected, sizeof szExpected - 1), 0);
    char szPath[PATH_MAX];
    const DWORD dwLength = GetModuleFileNameA(nullptr, szPath, sizeof szPath);
    EXPECT_EQ(std::strlen(szExpected), dwLength);
    EXPECT_STREQ(szExpected, szPath);

    char szShort[5];
    SetLastError(NO_ERROR);
    EXPECT_EQ(5u, GetModuleFileNameA(nullptr, szShort, sizeof szShort));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    EXPECT_EQ(std::string(szExpected, 4), szShort);
}

TEST(PathTest, TempFileNameCreatesAnEmptyUniqueFile) {
    TempDir dir;
    std::set<std::string> setNames;
    for (int i = 0; i < 3; ++i) {
        char szName[MAX_PATH];
        const UINT uNumber = GetTempFileNameA(dir.Path().c_str(), "tmpLONG", 0, szName);
        ASSERT_NE(0u, uNumber);
        char szExpected[MAX_PATH];
        std::snprintf(szExpected, sizeof szExpected, "%s\\tmp%X.tmp", dir.Path().c_str(), uNumber);
        EXPECT_STREQ(szExpected, szName);
        struct stat st;
        ASSERT_EQ(0, ::stat(PosixLayer::ToNativePath(szName).c_str(), &st));
        EXPECT_EQ(0, st.st_size);
        setNames.insert(szName);
    }
    EXPECT_EQ(3u, setNames.size());
}

TEST(PathTest, TempFileNameWithAGivenNumberCreatesNothing) {
    TempDir dir;
    const std::string strBase = dir.Path() + "\\";
    char szName[MAX_PATH];
    EXPECT_EQ(0xABCu, GetTempFileNameA(strBase.c_str(), "x", 0xABC, szName));
    EXPECT_EQ(strBase + "xABC.tmp", szName);
    struct stat st;
    EXPECT_NE(0, ::stat((dir / "xABC.tmp").c_str(), &st));
    EXPECT_EQ(0u, GetTempFileNameA((dir / "none").c_str(), "tmp", 0, szName));
    EXPECT_EQ(ERROR_DIRECTORY, GetLastError());
    const std::string strLong = dir.Path() + "/" + std::string(250, 'n');
    EXPECT_EQ(0u, GetTempFileNameA(strLong.c_str(), "tmp", 1, szName));  // would pass MAX_PATH
}

TEST(PathTest, ComInitialisationIsCountedPerThread) {
    EXPECT_EQ(S_OK, CoInitialize(nullptr));
    EXPECT_EQ(S_FALSE, CoInitialize(nullptr));
    HRESULT hrOther = E_FAIL;
    std::thread other([&] {
        hrOther = CoInitialize(nullptr);
        CoUninitialize();
    });
    other.join();
    EXPECT_EQ(S_OK, hrOther);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(S_OK, CoInitialize(nullptr));
    CoUninitialize();
}

TEST(PathTest, GuidsAreRandomVersionFour) {
    std::set<std::string> setSeen;
    for (int i = 0; i < 16; ++i) {
        GUID guid;
        ASSERT_EQ(S_OK, CoCreateGuid(&guid));
        EXPECT_EQ(0x4000, guid.Data3 & 0xF000);
        EXPECT_EQ(0x80, guid.Data4[0] & 0xC0);
        setSeen.insert(std::string(reinterpret_cast<const char*>(&guid), sizeof guid));
    }
    EXPECT_EQ(16u, setSeen.size());
}

// Only '/' and the terminator are special in a POSIX name: what Windows reserves is a plain name here.
TEST(PathTest, NoNameLevelIsReservedOnPosix) {
    for (const char* pszName : {"CON", "aux.c", "COM1.log", "con .txt", "...", ".. ", " .", "C:", "c:notes.txt"}) {
        SCOPED_TRACE(pszName);
        EXPECT_FALSE(IsReservedNameLevel(pszName, true));
        EXPECT_FALSE(IsReservedNameLevel(pszName, false));
    }
}

}  // namespace
