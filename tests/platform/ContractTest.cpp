// ContractTest.cpp: the Win32 behaviour the library relies on, written once and run against both
// the POSIX layer and the real Win32 (under Wine), so that a difference between the two shows here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Win32.h"
#include "support/PosixCompat.h"
#include "support/TempDir.h"

namespace {

// The tests build paths with '\', as the library does.
class ContractTest : public ::testing::Test {
protected:
    std::string At(const std::string& strRelative) const { return m_dir.Path() + "\\" + strRelative; }
    HANDLE Open(const std::string& strRelative, DWORD dwAccess, DWORD dwShare, DWORD dwDisposition) const {
        return CreateFileA(At(strRelative).c_str(), dwAccess, dwShare, nullptr, dwDisposition, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    }
    // strRelative uses '/', since the file is written with the standard library.
    void Make(const std::string& strRelative, const std::string& strData) const {
        WriteTextFile(m_dir / strRelative, strData);
    }

    TempDir m_dir;
};

TEST_F(ContractTest, OpenDispositionsAndTheirErrors) {
    Make("there.txt", "abc");
    const struct {
        const char* pszWhat;
        const char* pszName;
        DWORD dwDisposition;
        bool bOpens;
        DWORD dwError;   // after the call, success or not
    } kCases[] = {
        {"open a missing file", "missing.txt", OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND},
        {"open below a missing folder", "none\\f.txt", OPEN_EXISTING, false, ERROR_PATH_NOT_FOUND},
        {"create below a missing folder", "none\\f.txt", CREATE_ALWAYS, false, ERROR_PATH_NOT_FOUND},
        {"create-new over a file", "there.txt", CREATE_NEW, false, ERROR_FILE_EXISTS},
        {"create-always over a file", "there.txt", CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS},
        {"create-always of a new file", "new.txt", CREATE_ALWAYS, true, NO_ERROR},
        {"open-always of an existing file", "there.txt", OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        SetLastError(0xDEAD);
        HANDLE hFile = Open(c.pszName, GENERIC_READ | GENERIC_WRITE, 0, c.dwDisposition);
        const DWORD dwError = GetLastError();
        EXPECT_EQ(c.bOpens, hFile != INVALID_HANDLE_VALUE);
        EXPECT_EQ(c.dwError, dwError);
        if (hFile != INVALID_HANDLE_VALUE) CloseHandle(hFile);
    }
    EXPECT_EQ("", ReadTextFile(m_dir / "there.txt"));   // create-always emptied it
}

TEST_F(ContractTest, ShareModesRefuseTheSecondOpen) {
    Make("f.txt", "abc");
    const struct {
        const char* pszWhat;
        DWORD dwFirstAccess, dwFirstShare, dwSecondAccess, dwSecondShare;
        bool bSecondOpens;
    } kCases[] = {
        {"exclusive holder", GENERIC_READ, 0, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {"readers together", GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
        {"writer while only reading is shared", GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},
        {"reader that denies the present writer", GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, false},
        {"reader beside a writer it shares with", GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ,
         FILE_SHARE_READ | FILE_SHARE_WRITE, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        HANDLE hFirst = Open("f.txt", c.dwFirstAccess, c.dwFirstShare, OPEN_EXISTING);
        ASSERT_NE(INVALID_HANDLE_VALUE, hFirst);
        HANDLE hSecond = Open("f.txt", c.dwSecondAccess, c.dwSecondShare, OPEN_EXISTING);
        EXPECT_EQ(c.bSecondOpens, hSecond != INVALID_HANDLE_VALUE);
        if (hSecond == INVALID_HANDLE_VALUE) EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
        else CloseHandle(hSecond);
        CloseHandle(hFirst);
    }
}

TEST_F(ContractTest, ReadWriteAndPositionAtTheEdges) {
    Make("f.txt", "0123456789");
    HANDLE hFile = Open("f.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
    char buffer[16];
    DWORD dwRead = 99;
    EXPECT_EQ(8u, SetFilePointer(hFile, 8, nullptr, FILE_BEGIN));
    EXPECT_TRUE(ReadFile(hFile, buffer, sizeof buffer, &dwRead, nullptr));
    EXPECT_EQ(2u, dwRead);
    EXPECT_TRUE(ReadFile(hFile, buffer, sizeof buffer, &dwRead, nullptr));   // the end reads as nothing
    EXPECT_EQ(0u, dwRead);
    EXPECT_EQ(100u, SetFilePointer(hFile, 100, nullptr, FILE_BEGIN));        // past the end is allowed
    EXPECT_EQ(static_cast<DWORD>(NO_ERROR), GetLastError());
    EXPECT_TRUE(ReadFile(hFile, buffer, sizeof buffer, &dwRead, nullptr));
    EXPECT_EQ(0u, dwRead);
    EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(hFile, -200, nullptr, FILE_CURRENT));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NEGATIVE_SEEK), GetLastError());
    EXPECT_EQ(100u, SetFilePointer(hFile, 0, nullptr, FILE_CURRENT));      // a refused move leaves it
    LONG nHigh = 1;
    EXPECT_EQ(4u, SetFilePointer(hFile, 4, &nHigh, FILE_BEGIN));             // high half 1: 4 GiB + 4
    EXPECT_EQ(1, nHigh);
    DWORD dwHigh = 7;
    EXPECT_EQ(10u, GetFileSize(hFile, &dwHigh));
    EXPECT_EQ(0u, dwHigh);
    DWORD dwWritten = 99;
    EXPECT_FALSE(WriteFile(hFile, "x", 1, &dwWritten, nullptr));             // opened for reading only
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    CloseHandle(hFile);
    EXPECT_EQ("0123456789", ReadTextFile(m_dir / "f.txt"));
}

TEST_F(ContractTest, FolderCallsAndTheirErrors) {
    Make("full/inside.txt", "x");
    Make("file.txt", "x");
    const struct {
        const char* pszWhat;
        BOOL (*pfnCall)(const std::string&);
        const char* pszName;
        bool bSucceeds;
        DWORD dwError;
    } kCases[] = {
        {"create", [](const std::string& s) { return CreateDirectoryA(s.c_str(), nullptr); }, "new", true, 0},
        {"create existing", [](const std::string& s) { return CreateDirectoryA(s.c_str(), nullptr); }, "new", false,
         ERROR_ALREADY_EXISTS},
        {"create over a file", [](const std::string& s) { return CreateDirectoryA(s.c_str(), nullptr); }, "file.txt",
         false, ERROR_ALREADY_EXISTS},
        {"create below a missing folder", [](const std::string& s) { return CreateDirectoryA(s.c_str(), nullptr); },
         "none\\new", false, ERROR_PATH_NOT_FOUND},
        {"remove non-empty", [](const std::string& s) { return RemoveDirectoryA(s.c_str()); }, "full", false,
         ERROR_DIR_NOT_EMPTY},
        {"remove missing", [](const std::string& s) { return RemoveDirectoryA(s.c_str()); }, "none", false,
         ERROR_FILE_NOT_FOUND},
        {"remove with a trailing separator", [](const std::string& s) { return RemoveDirectoryA(s.c_str()); },
         "new\\", true, 0},
        {"delete missing", [](const std::string& s) { return DeleteFileA(s.c_str()); }, "none.txt", false,
         ERROR_FILE_NOT_FOUND},
        {"delete below a missing folder", [](const std::string& s) { return DeleteFileA(s.c_str()); },
         "none\\f.txt", false, ERROR_PATH_NOT_FOUND},
        {"delete a folder", [](const std::string& s) { return DeleteFileA(s.c_str()); }, "full", false,
         ERROR_ACCESS_DENIED},
        {"delete a file", [](const std::string& s) { return DeleteFileA(s.c_str()); }, "file.txt", true, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        const BOOL bDone = c.pfnCall(At(c.pszName));
        const DWORD dwError = GetLastError();
        EXPECT_EQ(c.bSucceeds, bDone != FALSE);
        if (!c.bSucceeds) {
            EXPECT_EQ(c.dwError, dwError);
        }
    }
}

TEST_F(ContractTest, ReadOnlyFilesResistDeleteAndOverwrite) {
    Make("ro.txt", "keep");
    Make("src.txt", "new");
    SKIP_UNLESS_READ_ONLY_REFUSES_WRITING();
    ASSERT_TRUE(SetFileAttributesA(At("ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(DeleteFileA(At("ro.txt").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_FALSE(CopyFileA(At("src.txt").c_str(), At("ro.txt").c_str(), FALSE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open("ro.txt", GENERIC_WRITE, 0, CREATE_ALWAYS));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_EQ("keep", ReadTextFile(m_dir / "ro.txt"));
    ASSERT_TRUE(SetFileAttributesA(At("ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileA(At("ro.txt").c_str()));
}

TEST_F(ContractTest, FilesHeldOpenResistDeleteAndCopy) {
    Make("held.txt", "held");
    Make("src.txt", "new");
    HANDLE hHeld = Open("held.txt", GENERIC_READ, 0, OPEN_EXISTING);
    ASSERT_NE(INVALID_HANDLE_VALUE, hHeld);
    EXPECT_FALSE(DeleteFileA(At("held.txt").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    EXPECT_FALSE(CopyFileA(At("src.txt").c_str(), At("held.txt").c_str(), FALSE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    EXPECT_FALSE(CopyFileA(At("held.txt").c_str(), At("copy.txt").c_str(), FALSE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    CloseHandle(hHeld);
    EXPECT_EQ("held", ReadTextFile(m_dir / "held.txt"));
    EXPECT_TRUE(DeleteFileA(At("held.txt").c_str()));
}

TEST_F(ContractTest, FoldersAreNotOpenedAsFiles) {
    Make("sub/f.txt", "x");
    const struct {
        const char* pszWhat;
        const char* pszName;
        DWORD dwAccess;
        DWORD dwDisposition;
    } kCases[] = {
        {"read a folder", "sub", GENERIC_READ, OPEN_EXISTING},
        {"write a folder", "sub", GENERIC_WRITE, OPEN_EXISTING},
        {"replace a folder", "sub", GENERIC_WRITE, CREATE_ALWAYS},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        HANDLE hFile = Open(c.pszName, c.dwAccess, FILE_SHARE_READ, c.dwDisposition);
        EXPECT_EQ(INVALID_HANDLE_VALUE, hFile);
        EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
        if (hFile != INVALID_HANDLE_VALUE) CloseHandle(hFile);
    }
    EXPECT_FALSE(CopyFileA(At("sub").c_str(), At("copy").c_str(), FALSE));
    EXPECT_FALSE(CopyFileA(At("sub\\f.txt").c_str(), At("sub").c_str(), FALSE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    WIN32_FIND_DATAA data;
    HANDLE hFind = FindFirstFileA(At("sub").c_str(), &data);   // no wildcard: the folder itself
    ASSERT_NE(INVALID_HANDLE_VALUE, hFind);
    EXPECT_STREQ("sub", data.cFileName);
    EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    FindClose(hFind);
}

TEST_F(ContractTest, CopyKeepsDataTimeAndReadOnly) {
    Make("src.txt", "data");
    Make("dst.txt", "old");
    EXPECT_FALSE(CopyFileA(At("src.txt").c_str(), At("dst.txt").c_str(), TRUE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_EXISTS), GetLastError());
    EXPECT_EQ("old", ReadTextFile(m_dir / "dst.txt"));
    EXPECT_FALSE(CopyFileA(At("none.txt").c_str(), At("dst.txt").c_str(), FALSE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());

    HANDLE hFile = Open("src.txt", GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
    FILETIME ftWritten;
    ftWritten.dwLowDateTime = 0x12345600u;   // 2012, whole seconds
    ftWritten.dwHighDateTime = 0x01CD0000u;
    ftWritten.dwLowDateTime -= ftWritten.dwLowDateTime % 10000000u;
    ASSERT_TRUE(SetFileTime(hFile, nullptr, nullptr, &ftWritten));
    CloseHandle(hFile);
    ASSERT_TRUE(SetFileAttributesA(At("src.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CopyFileA(At("src.txt").c_str(), At("fresh.txt").c_str(), TRUE));
    EXPECT_TRUE(GetFileAttributesA(At("fresh.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(CopyFileA(At("src.txt").c_str(), At("dst.txt").c_str(), FALSE));
    EXPECT_EQ("data", ReadTextFile(m_dir / "dst.txt"));
    // Windows gives a replaced file the source's attributes too; Wine keeps the replaced file's own.
    if (!RunningUnderWine()) {
        EXPECT_TRUE(GetFileAttributesA(At("dst.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
    }
    hFile = Open("dst.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
    FILETIME ftCopy;
    ASSERT_TRUE(GetFileTime(hFile, nullptr, nullptr, &ftCopy));
    CloseHandle(hFile);
    EXPECT_EQ(ftWritten.dwLowDateTime, ftCopy.dwLowDateTime);
    EXPECT_EQ(ftWritten.dwHighDateTime, ftCopy.dwHighDateTime);
    SetFileAttributesA(At("src.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesA(At("dst.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesA(At("fresh.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(ContractTest, AttributesOfWhatIsAndIsNot) {
    Make("f.txt", "x");
    Make("sub/g.txt", "y");
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(At("none.txt").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(At("none\\f.txt").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY), GetFileAttributesA(At("sub").c_str()) & 0x1F);
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY), GetFileAttributesA(At("sub\\").c_str()) & 0x1F);
    const DWORD kDosBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    for (const DWORD dwSet : {DWORD(FILE_ATTRIBUTE_HIDDEN), DWORD(FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY),
                              DWORD(FILE_ATTRIBUTE_NORMAL)}) {
        SCOPED_TRACE(dwSet);
        // Wine run as an ordinary user takes write permission away before it stores the hidden and
        // system bits, which it then may no longer do: it cannot set both kinds in one call.
        const bool bBothKinds = (dwSet & FILE_ATTRIBUTE_READONLY) && (dwSet & ~DWORD(FILE_ATTRIBUTE_READONLY) & kDosBits);
        if (bBothKinds && RunningUnderWine() && ReadOnlyRefusesWriting()) continue;
        ASSERT_TRUE(SetFileAttributesA(At("f.txt").c_str(), dwSet));
        EXPECT_EQ(dwSet & kDosBits, GetFileAttributesA(At("f.txt").c_str()) & kDosBits);
    }
}

TEST_F(ContractTest, SearchListsTheFolderAndEndsWithNoMoreFiles) {
    Make("b.txt", "b");
    Make("A.TXT", "a");
    Make("c.dat", "c");
    Make("sub/d.txt", "d");
    const struct {
        const char* pszWhat;
        const char* pszPattern;
        std::vector<std::string> vecNames;   // sorted
        DWORD dwFirstError;                 // when nothing is found
    } kCases[] = {
        {"everything", "*", {".", "..", "A.TXT", "b.txt", "c.dat", "sub"}, 0},
        {"everything, old style", "*.*", {".", "..", "A.TXT", "b.txt", "c.dat", "sub"}, 0},
        {"letters in either case", "*.txt", {"A.TXT", "b.txt"}, 0},
        {"nothing matches", "*.zip", {}, ERROR_FILE_NOT_FOUND},
        {"missing folder", "none\\*", {}, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        WIN32_FIND_DATAA data;
        HANDLE hFind = FindFirstFileA(At(c.pszPattern).c_str(), &data);
        if (c.vecNames.empty()) {
            EXPECT_EQ(INVALID_HANDLE_VALUE, hFind);
            EXPECT_EQ(c.dwFirstError, GetLastError());
            continue;
        }
        ASSERT_NE(INVALID_HANDLE_VALUE, hFind);
        std::vector<std::string> vecNames;
        do {
            vecNames.push_back(data.cFileName);
            const bool bFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            EXPECT_EQ(vecNames.back() == "." || vecNames.back() == ".." || vecNames.back() == "sub", bFolder)
                << vecNames.back();
        } while (FindNextFileA(hFind, &data));
        EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_FILES), GetLastError());
        EXPECT_TRUE(FindClose(hFind));
        // Windows gives no order on every file system: the library must not rely on one.
        std::sort(vecNames.begin(), vecNames.end());
        EXPECT_EQ(c.vecNames, vecNames);
    }
}

TEST_F(ContractTest, TemporaryNamesAndPaths) {
    char szTemp[MAX_PATH];
    const DWORD dwLength = GetTempPathA(MAX_PATH, szTemp);
    ASSERT_GT(dwLength, 0u);
    EXPECT_EQ(std::strlen(szTemp), dwLength);
    EXPECT_TRUE(szTemp[dwLength - 1] == '\\' || szTemp[dwLength - 1] == '/') << szTemp;
    char szTiny[2];
    EXPECT_GT(GetTempPathA(sizeof szTiny, szTiny), static_cast<DWORD>(sizeof szTiny));   // the size it needs

    char szName[MAX_PATH];
    const UINT uUnique = GetTempFileNameA(m_dir.Path().c_str(), "fpk", 0, szName);
    ASSERT_NE(0u, uUnique);
    const std::string strName = szName;
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(szName));   // made, so the name stays unique
    const std::string strLeaf = strName.substr(strName.find_last_of("\\/") + 1);
    EXPECT_EQ("fpk", strLeaf.substr(0, 3)) << strName;
    EXPECT_EQ(".tmp", strLeaf.substr(strLeaf.size() - 4)) << strName;
    EXPECT_TRUE(DeleteFileA(szName));
    EXPECT_EQ(0u, GetTempFileNameA(At("none").c_str(), "fpk", 0, szName));

    char szModule[MAX_PATH];
    const DWORD dwModule = GetModuleFileNameA(nullptr, szModule, MAX_PATH);
    ASSERT_GT(dwModule, 0u);
    EXPECT_EQ(std::strlen(szModule), dwModule);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(szModule));
}

TEST_F(ContractTest, TimesConvertBothWays) {
    SYSTEMTIME st;
    std::memset(&st, 0, sizeof st);
    st.wYear = 2021;
    st.wMonth = 7;
    st.wDay = 15;
    st.wHour = 12;
    st.wMinute = 30;
    st.wSecond = 58;
    st.wMilliseconds = 250;
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    const uint64_t uTicks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    EXPECT_EQ((1626352258ull + 11644473600ull) * 10000000ull + 2500000ull, uTicks);
    SYSTEMTIME back;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(4, back.wDayOfWeek);   // a Thursday
    EXPECT_EQ(st.wHour, back.wHour);
    EXPECT_EQ(st.wMilliseconds, back.wMilliseconds);
    st.wMonth = 13;
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
    st.wMonth = 2;
    st.wDay = 30;
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
}

TEST_F(ContractTest, GuidsDiffer) {
    GUID a, b;
    ASSERT_EQ(S_OK, CoCreateGuid(&a));
    ASSERT_EQ(S_OK, CoCreateGuid(&b));
    EXPECT_NE(0, std::memcmp(&a, &b, sizeof a));
    EXPECT_EQ(4, a.Data3 >> 12);   // random, version 4
}

}  // namespace
