// FindTest.cpp: directory searches: wildcards, order, links, find data and the errors at the end.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/PlatformTest.h"
#include "support/TempDir.h"

namespace {

struct CFound {
    std::vector<std::string> vecNames;
    DWORD dwFirstError = NO_ERROR;  // last error when FindFirstFileA failed
    DWORD dwEndError = NO_ERROR;    // last error of the FindNextFileA that ended the walk
};

CFound Find(const std::string& strPattern) {
    CFound found;
    WIN32_FIND_DATAA data;
    const HANDLE hFind = FindFirstFileA(strPattern.c_str(), &data);
    if (hFind == INVALID_HANDLE_VALUE) {
        found.dwFirstError = GetLastError();
        return found;
    }
    do found.vecNames.push_back(data.cFileName);
    while (FindNextFileA(hFind, &data));
    found.dwEndError = GetLastError();
    EXPECT_TRUE(FindClose(hFind));
    return found;
}

WIN32_FIND_DATAA FindOne(const std::string& strPath) {
    WIN32_FIND_DATAA data = {};
    const HANDLE hFind = FindFirstFileA(strPath.c_str(), &data);
    EXPECT_NE(INVALID_HANDLE_VALUE, hFind) << strPath;
    if (hFind != INVALID_HANDLE_VALUE) FindClose(hFind);
    return data;
}

class FindTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteTextFile(m_dir / "b.txt", "bb");
        WriteTextFile(m_dir / "A.TXT", "a");
        WriteTextFile(m_dir / "c", "ccc");
        WriteTextFile(m_dir / "ab.txt.bak", "");
        WriteTextFile(m_dir / "sub/inner.txt", "inner");
        ASSERT_EQ(0, ::symlink((m_dir / "sub").c_str(), (m_dir / "zlinkdir").c_str()));
        ASSERT_EQ(0, ::symlink((m_dir / "c").c_str(), (m_dir / "zlinkfile").c_str()));
    }
    TempDir m_dir;
};

using Names = std::vector<std::string>;

TEST_F(FindTest, PatternsMatchAsOnWindows) {
    const Names kAll = {".", "..", "A.TXT", "ab.txt.bak", "b.txt", "c", "sub", "zlinkdir", "zlinkfile"};
    const struct {
        const char* pszWhat;
        const char* pszPattern;
        Names vecExpected;
    } kCases[] = {
        {"star, dot entries first then by bytes", "\\*", kAll},
        {"star dot star matches names without a dot too", "\\*.*", kAll},
        {"extension in any case, whole name only", "\\*.txt", {"A.TXT", "b.txt"}},
        {"question mark is one character", "\\?.txt", {"A.TXT", "b.txt"}},
        {"question marks do not stretch", "\\??.txt", {}},
        {"star in the middle", "\\a*k", {"ab.txt.bak"}},
        {"letters of any case", "\\ZLINK*", {"zlinkdir", "zlinkfile"}},
        {"plain name finds that one entry", "\\c", {"c"}},
        {"plain name in any separator form", "//sub\\\\inner.txt", {"inner.txt"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        const CFound found = Find(m_dir.Path() + c.pszPattern);
        if (c.vecExpected.empty()) {
            EXPECT_EQ(ERROR_FILE_NOT_FOUND, found.dwFirstError);
            continue;
        }
        EXPECT_EQ(c.vecExpected, found.vecNames);
        EXPECT_EQ(ERROR_NO_MORE_FILES, found.dwEndError);
    }
}

TEST_F(FindTest, NothingFoundTellsFileFromFolder) {
    const struct {
        const char* pszWhat;
        const char* pszPattern;
        DWORD dwError;
    } kCases[] = {
        {"no match in an existing folder", "\\*.none", ERROR_FILE_NOT_FOUND},
        {"missing plain name", "\\none", ERROR_FILE_NOT_FOUND},
        {"pattern in a missing folder", "\\nodir\\*", ERROR_PATH_NOT_FOUND},
        {"plain name in a missing folder", "\\nodir\\x", ERROR_PATH_NOT_FOUND},
        {"pattern below a file", "\\c\\*", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_EQ(c.dwError, Find(m_dir.Path() + c.pszPattern).dwFirstError);
    }
}

TEST_F(FindTest, EndOfSearchStaysAtNoMoreFiles) {
    WIN32_FIND_DATAA data;
    const HANDLE hFind = FindFirstFileA((m_dir / "c").c_str(), &data);
    ASSERT_NE(INVALID_HANDLE_VALUE, hFind);
    EXPECT_FALSE(FindNextFileA(hFind, &data));
    EXPECT_EQ(ERROR_NO_MORE_FILES, GetLastError());
    EXPECT_FALSE(FindNextFileA(hFind, &data));
    EXPECT_EQ(ERROR_NO_MORE_FILES, GetLastError());
    EXPECT_TRUE(FindClose(hFind));
    EXPECT_FALSE(FindClose(hFind));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
}

TEST_F(FindTest, FindDataCarriesAttributesSizeAndTimes) {
    const FILETIME ftWrite = FromTicks(132224078456789010ull);  // 2020-01-02 03:04:05.678901 UTC
    {
        CScopedHandle h(OpenFile(m_dir / "c", GENERIC_WRITE, 0));
        ASSERT_TRUE(SetFileTime(h.Get(), nullptr, nullptr, &ftWrite));
    }
    const WIN32_FIND_DATAA file = FindOne(m_dir / "c");
    EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, file.dwFileAttributes);
    EXPECT_EQ(3u, file.nFileSizeLow);
    EXPECT_EQ(0u, file.nFileSizeHigh);
    EXPECT_EQ(Ticks(ftWrite), Ticks(file.ftLastWriteTime));

    const WIN32_FIND_DATAA folder = FindOne(m_dir / "sub");
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, folder.dwFileAttributes);
    EXPECT_EQ(0u, folder.nFileSizeLow);

    ASSERT_TRUE(SetFileAttributesA((m_dir / "b.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(FILE_ATTRIBUTE_READONLY, FindOne(m_dir / "b.txt").dwFileAttributes);
}

TEST_F(FindTest, LinksAreReportedAsReparsePoints) {
    const WIN32_FIND_DATAA linkDir = FindOne(m_dir / "zlinkdir");
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, linkDir.dwFileAttributes);
    EXPECT_EQ("zlinkdir", std::string(linkDir.cFileName));

    const WIN32_FIND_DATAA linkFile = FindOne(m_dir / "zlinkfile");
    EXPECT_EQ(FILE_ATTRIBUTE_REPARSE_POINT, linkFile.dwFileAttributes);
    ASSERT_TRUE(SetFileAttributesA((m_dir / "c").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT, FindOne(m_dir / "zlinkfile").dwFileAttributes);
    EXPECT_EQ(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT, GetFileAttributesA((m_dir / "zlinkfile").c_str()));
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, GetFileAttributesA((m_dir / "zlinkdir").c_str()));
}

TEST_F(FindTest, EntriesRemovedDuringTheWalkArePassedOver) {
    WIN32_FIND_DATAA data;
    const HANDLE hFind = FindFirstFileA((m_dir / "*.txt").c_str(), &data);
    ASSERT_NE(INVALID_HANDLE_VALUE, hFind);
    EXPECT_EQ("A.TXT", std::string(data.cFileName));
    ASSERT_EQ(0, ::unlink((m_dir / "b.txt").c_str()));
    EXPECT_FALSE(FindNextFileA(hFind, &data));
    EXPECT_EQ(ERROR_NO_MORE_FILES, GetLastError());
    FindClose(hFind);
}

}  // namespace
