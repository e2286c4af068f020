// ContractTest.cpp: the Win32 behaviour the library relies on, written once and run against both
// the POSIX layer and the real Win32 (under Wine), so that a difference between the two shows here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Win32.h"
#include "support/PosixCompat.h"
#include "support/TempDir.h"

namespace {

// Makes strLink a link to the folder strTarget; false where links cannot be made: Windows wants a
// privilege or developer mode for them, and Wine 8 reports success while it makes none.
bool MakeFolderLink(const std::string& strTarget, const std::string& strLink) {
#if defined(_WIN32)
    // This is the value of SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE, defined here so that the
    // build does not depend on headers that have the name. With it, developer mode is enough to
    // make a link without the privilege.
    const DWORD ALLOW_UNPRIVILEGED_CREATE = 0x2;
    // A Windows that does not know the unprivileged flag refuses the whole call as an invalid
    // parameter, so a failure is followed by a second attempt without it. That one needs the
    // privilege.
    if (!CreateSymbolicLinkA(strLink.c_str(), strTarget.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | ALLOW_UNPRIVILEGED_CREATE))
        CreateSymbolicLinkA(strLink.c_str(), strTarget.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
    // The outcome is judged by what now lies on disk, not by either call's return value.
    // GetFileAttributesA describes the link itself and does not follow it, so the reparse bit
    // tells a real link from a plain folder or from nothing at all.
    const DWORD dwAttributes = GetFileAttributesA(strLink.c_str());
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
    // symlink takes the target first and the link second, the reverse of CreateSymbolicLinkA
    // above.
    return ::symlink(strTarget.c_str(), strLink.c_str()) == 0;
#endif
}

// The tests build paths with '\', as the library does.
class ContractTest : public ::testing::Test {
protected:
    // The relative part is appended untouched, so a wildcard, a trailing separator or a missing
    // folder reaches the Win32 call exactly as the test spells it: At("sub\\") ends in '\', and
    // At("*.txt") is a search pattern.
    std::string At(const std::string& strRelative) const { return m_dir.Path() + "\\" + strRelative; }
    // The caller owns the returned handle and has to close it. A failure comes back as
    // INVALID_HANDLE_VALUE, not null, and its reason is in GetLastError only until another Win32
    // call replaces it.
    HANDLE Open(const std::string& strRelative, DWORD dwAccess, DWORD dwShare, DWORD dwDisposition) const {
        return CreateFileA(At(strRelative).c_str(), dwAccess, dwShare, nullptr, dwDisposition, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    }
    // strRelative uses '/', since the file is written with the standard library.
    void Make(const std::string& strRelative, const std::string& strData) const {
        // Tests pass names such as "full/inside.txt" without making the folder first, so they
        // count on WriteTextFile to create missing parents.
        WriteTextFile(m_dir / strRelative, strData);
    }

    // GoogleTest builds a new fixture object for each test, so no test sees another's files. The
    // member outlives TearDown, which lets a derived fixture close its handles before this folder
    // object is destroyed.
    TempDir m_dir;
};

// The rows run in order over the same files. "there.txt" has to exist for the create-new row, is
// emptied by the create-always row, and must still be there for the open-always row. An error code
// is expected after successes too: ERROR_ALREADY_EXISTS is how CREATE_ALWAYS and OPEN_ALWAYS tell
// the caller that the file was there before.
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
        // A value that no row expects is planted first. The row for a new file wants NO_ERROR,
        // which can only appear if the successful open clears the last error itself.
        SetLastError(0xDEAD);
        HANDLE hFile = Open(c.pszName, GENERIC_READ | GENERIC_WRITE, 0, c.dwDisposition);
        // The code is saved before the checks, since reporting a failed check may make system
        // calls that overwrite it.
        const DWORD dwError = GetLastError();
        EXPECT_EQ(c.bOpens, hFile != INVALID_HANDLE_VALUE);
        EXPECT_EQ(c.dwError, dwError);
        // The open shares nothing, so a handle left open on "there.txt" in the create-always row
        // would turn the open-always row into a sharing violation.
        if (hFile != INVALID_HANDLE_VALUE) CloseHandle(hFile);
    }
    EXPECT_EQ("", ReadTextFile(m_dir / "there.txt"));   // create-always emptied it
}

// Sharing is checked in both directions: the second open's access must be allowed by the first's
// share mode, and the access the first already holds must be allowed by the second's. The last two
// rows show the second half. A reader sharing only reading is refused because the first handle
// writes; adding FILE_SHARE_WRITE to the reader's own share mode is all that makes it succeed.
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
        // The first open has nothing to compete with and must succeed, or the row would say
        // nothing about sharing. Its handle stays open across the second open, because a share
        // mode lasts only as long as its handle.
        HANDLE hFirst = Open("f.txt", c.dwFirstAccess, c.dwFirstShare, OPEN_EXISTING);
        ASSERT_NE(INVALID_HANDLE_VALUE, hFirst);
        HANDLE hSecond = Open("f.txt", c.dwSecondAccess, c.dwSecondShare, OPEN_EXISTING);
        EXPECT_EQ(c.bSecondOpens, hSecond != INVALID_HANDLE_VALUE);
        if (hSecond == INVALID_HANDLE_VALUE) EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
        else CloseHandle(hSecond);
        // Closing the first handle ends its claim on the file, so the next row starts with nobody
        // holding "f.txt".
        CloseHandle(hFirst);
    }
}

// One handle serves the whole test and each step starts from the position the last one left. From
// 8, a 16-byte read of the 10-byte file yields 2 bytes and stops at 10; the next read succeeds
// with 0 bytes, which is how the end of a file is told apart from an error.
TEST_F(ContractTest, ReadWriteAndPositionAtTheEdges) {
    Make("f.txt", "0123456789");
    HANDLE hFile = Open("f.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
    char buffer[16];
    // A starting value that no read here can return shows that ReadFile really stores its count.
    DWORD dwRead = 99;
    EXPECT_EQ(8u, SetFilePointer(hFile, 8, nullptr, FILE_BEGIN));
    EXPECT_TRUE(ReadFile(hFile, buffer, sizeof buffer, &dwRead, nullptr));
    EXPECT_EQ(2u, dwRead);
    EXPECT_TRUE(ReadFile(hFile, buffer, sizeof buffer, &dwRead, nullptr));   // the end reads as nothing
    EXPECT_EQ(0u, dwRead);
    EXPECT_EQ(100u, SetFilePointer(hFile, 100, nullptr, FILE_BEGIN));        // past the end is allowed
    // The low half 0xFFFFFFFF can be a valid position as well as the failure value, so callers may
    // have to settle the matter by GetLastError. A successful move therefore has to leave NO_ERROR
    // behind.
    EXPECT_EQ(static_cast<DWORD>(NO_ERROR), GetLastError());
    EXPECT_TRUE(ReadFile(hFile, buffer, sizeof buffer, &dwRead, nullptr));
    EXPECT_EQ(0u, dwRead);
    // From position 100 a move by -200 would end at -100, before the start of the file.
    EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(hFile, -200, nullptr, FILE_CURRENT));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NEGATIVE_SEEK), GetLastError());
    EXPECT_EQ(100u, SetFilePointer(hFile, 0, nullptr, FILE_CURRENT));      // a refused move leaves it
    // With a pointer to a high half, the distance is one 64-bit number: 1 * 4294967296 + 4 =
    // 4294967300. The low half of the new position is returned, and the high half is written back
    // over nHigh.
    LONG nHigh = 1;
    EXPECT_EQ(4u, SetFilePointer(hFile, 4, &nHigh, FILE_BEGIN));             // high half 1: 4 GiB + 4
    EXPECT_EQ(1, nHigh);
    // The 7 must be overwritten by 0, since the file is far below 4 GiB. The size is still 10
    // although the position now lies beyond 4 GiB: moving the pointer does not make the file grow,
    // only a write there would.
    DWORD dwHigh = 7;
    EXPECT_EQ(10u, GetFileSize(hFile, &dwHigh));
    EXPECT_EQ(0u, dwHigh);
    DWORD dwWritten = 99;
    EXPECT_FALSE(WriteFile(hFile, "x", 1, &dwWritten, nullptr));             // opened for reading only
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    CloseHandle(hFile);
    EXPECT_EQ("0123456789", ReadTextFile(m_dir / "f.txt"));
}

// The rows depend on their order. "new" is made by the first, found existing by the second and
// removed by the one with the trailing separator; "file.txt" must last until the final row deletes
// it, and "full" keeps its file so that both its removal and its deletion are refused.
TEST_F(ContractTest, FolderCallsAndTheirErrors) {
    Make("full/inside.txt", "x");
    Make("file.txt", "x");
    const struct {
        const char* pszWhat;
        // The lambdas capture nothing, so each converts to this plain function pointer. That gives
        // CreateDirectoryA, RemoveDirectoryA and DeleteFileA one common shape despite their
        // different parameters.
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
        // The error is compared for refused calls only. The 0 in the successful rows is a filler,
        // because these calls do not promise to reset the last error when they succeed.
        if (!c.bSucceeds) {
            EXPECT_EQ(c.dwError, dwError);
        }
    }
}

// Three ways of destroying a read-only file are tried: deleting it, copying over it and opening it
// with CREATE_ALWAYS. Each must fail with ERROR_ACCESS_DENIED and leave the content alone. The
// final delete, after the attribute is cleared, shows that nothing but the attribute stood in the
// way.
TEST_F(ContractTest, ReadOnlyFilesResistDeleteAndOverwrite) {
    Make("ro.txt", "keep");
    Make("src.txt", "new");
    // The check comes before any attribute is set, so a skipped test leaves no read-only file
    // behind.
    SKIP_UNLESS_READ_ONLY_REFUSES_WRITING();
    ASSERT_TRUE(SetFileAttributesA(At("ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(DeleteFileA(At("ro.txt").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    // The last argument FALSE permits overwriting, so the refusal can come only from the attribute
    // and not from the target being there already.
    EXPECT_FALSE(CopyFileA(At("src.txt").c_str(), At("ro.txt").c_str(), FALSE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open("ro.txt", GENERIC_WRITE, 0, CREATE_ALWAYS));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_EQ("keep", ReadTextFile(m_dir / "ro.txt"));
    ASSERT_TRUE(SetFileAttributesA(At("ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileA(At("ro.txt").c_str()));
}

// A share mode of 0 denies reading, writing and deleting to everyone else. The held file is
// therefore tried in three roles: deleted, overwritten as a copy's target, and read as a copy's
// source. Here the error is ERROR_SHARING_VIOLATION, while a read-only file gives
// ERROR_ACCESS_DENIED, so callers can tell a temporary obstacle from a lasting one.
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
    // The same delete that failed above succeeds once the holder has closed its handle.
    EXPECT_TRUE(DeleteFileA(At("held.txt").c_str()));
}

// CreateFileA opens a folder only with FILE_FLAG_BACKUP_SEMANTICS, which Open does not pass. The
// refusal is ERROR_ACCESS_DENIED, not a "not found" code, so a caller cannot read it as a free
// name. POSIX open would let a folder be opened for reading, so the layer has to refuse that case
// itself.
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
    // With a folder as the source only the failure is required; the error code is checked just for
    // the copy onto a folder in the next line.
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

// A copy carries over the data, the last write time and the read-only attribute. The test covers a
// new target and a replaced one, and first the two refusals: a taken name with bFailIfExists set,
// and a missing source.
TEST_F(ContractTest, CopyKeepsDataTimeAndReadOnly) {
    Make("src.txt", "data");
    Make("dst.txt", "old");
    EXPECT_FALSE(CopyFileA(At("src.txt").c_str(), At("dst.txt").c_str(), TRUE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_EXISTS), GetLastError());
    EXPECT_EQ("old", ReadTextFile(m_dir / "dst.txt"));
    EXPECT_FALSE(CopyFileA(At("none.txt").c_str(), At("dst.txt").c_str(), FALSE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());

    // SetFileTime needs a handle with write access, so the time is set before the file becomes
    // read-only; afterwards this open would be refused. The handle shares nothing and must be
    // closed again before CopyFileA can read the file.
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
    // "dst.txt" itself is not read-only at this point, which is why it may be replaced. Copying to
    // it a second time would be refused on Windows, since it takes over the attribute here.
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
    // Windows does not delete read-only files, so the attribute is taken off all three before the
    // folder object goes. The results are not checked, as "dst.txt" may never have received it.
    SetFileAttributesA(At("src.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesA(At("dst.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesA(At("fresh.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A missing last level gives ERROR_FILE_NOT_FOUND and a missing folder before it gives
// ERROR_PATH_NOT_FOUND, the same split the open and delete calls make.
TEST_F(ContractTest, AttributesOfWhatIsAndIsNot) {
    Make("f.txt", "x");
    Make("sub/g.txt", "y");
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(At("none.txt").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(At("none\\f.txt").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
    // The mask 0x1F keeps the read-only, hidden, system and directory bits and drops the archive
    // bit (0x20) and those above it, which may differ between systems without meaning anything
    // here. A trailing separator must not change the answer, as the next line checks.
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY), GetFileAttributesA(At("sub").c_str()) & 0x1F);
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY), GetFileAttributesA(At("sub\\").c_str()) & 0x1F);
    const DWORD kDosBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    // SetFileAttributesA replaces the attributes and adds nothing to the old ones, so the hidden
    // bit of the first round must be gone in the second. FILE_ATTRIBUTE_NORMAL (0x80) lies outside
    // kDosBits: the last round expects 0 and leaves the file writable again.
    for (const DWORD dwSet : {DWORD(FILE_ATTRIBUTE_HIDDEN), DWORD(FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY),
                              DWORD(FILE_ATTRIBUTE_NORMAL)}) {
        SCOPED_TRACE(dwSet);
        // Wine run as an ordinary user takes write permission away before it stores the hidden and
        // system bits, which it then may no longer do: it cannot set both kinds in one call.
        const bool bBothKinds = (dwSet & FILE_ATTRIBUTE_READONLY) && (dwSet & ~DWORD(FILE_ATTRIBUTE_READONLY) & kDosBits);
        // For system plus read-only, 4 | 1 = 5, both halves of bBothKinds are non-zero and the
        // round may be passed over. Hidden alone has no read-only half and is tested everywhere.
        if (bBothKinds && RunningUnderWine() && ReadOnlyRefusesWriting()) continue;
        ASSERT_TRUE(SetFileAttributesA(At("f.txt").c_str(), dwSet));
        EXPECT_EQ(dwSet & kDosBits, GetFileAttributesA(At("f.txt").c_str()) & kDosBits);
    }
}

// "sub/d.txt" appears in no expected list because a search does not descend into folders. "*.*"
// must list "sub" as well, although that name has no dot, and "*.txt" must find "A.TXT".
TEST_F(ContractTest, SearchListsTheFolderAndEndsWithNoMoreFiles) {
    Make("b.txt", "b");
    Make("A.TXT", "a");
    Make("c.dat", "c");
    Make("sub/d.txt", "d");
    const struct {
        const char* pszWhat;
        const char* pszPattern;
        // The order is by byte value, as std::sort gives it: '.' (0x2E) comes before 'A' (0x41),
        // and that before 'b' (0x62). An empty list also tells the loop that FindFirstFileA itself
        // has to fail.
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
        // A search without a match yields no handle at all, so there is nothing to walk or close,
        // and the reason is in the error of the first call.
        if (c.vecNames.empty()) {
            EXPECT_EQ(INVALID_HANDLE_VALUE, hFind);
            EXPECT_EQ(c.dwFirstError, GetLastError());
            continue;
        }
        ASSERT_NE(INVALID_HANDLE_VALUE, hFind);
        std::vector<std::string> vecNames;
        // FindFirstFileA has already filled data with the first entry, so the body must run once
        // before FindNextFileA is asked; a plain while loop would lose that entry.
        do {
            vecNames.push_back(data.cFileName);
            const bool bFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            EXPECT_EQ(vecNames.back() == "." || vecNames.back() == ".." || vecNames.back() == "sub", bFolder)
                << vecNames.back();
        } while (FindNextFileA(hFind, &data));
        // The same FALSE ends the loop at the end of the list and on a real error, and only this
        // code tells them apart. It has to be read before FindClose, which may change it.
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
    // The returned length leaves out the terminating null. The path ends in a separator, so a file
    // name can be appended directly.
    EXPECT_EQ(std::strlen(szTemp), dwLength);
    EXPECT_TRUE(szTemp[dwLength - 1] == '\\' || szTemp[dwLength - 1] == '/') << szTemp;
    char szTiny[2];
    // When the buffer is too small the return value is the size required, so a result larger than
    // the size passed in means that nothing usable was written.
    EXPECT_GT(GetTempPathA(sizeof szTiny, szTiny), static_cast<DWORD>(sizeof szTiny));   // the size it needs

    char szName[MAX_PATH];
    // With 0 as the number, the function picks one itself and creates the file to claim the name;
    // a return of 0 would mean failure. The file belongs to the caller, who deletes it below.
    const UINT uUnique = GetTempFileNameA(m_dir.Path().c_str(), "fpk", 0, szName);
    ASSERT_NE(0u, uUnique);
    const std::string strName = szName;
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(szName));   // made, so the name stays unique
    // The leaf is cut after the last separator of either kind, because the test leaves open how
    // the path is spelled. For a leaf "fpkXXXX.tmp" the first three and the last four characters
    // are then compared.
    const std::string strLeaf = strName.substr(strName.find_last_of("\\/") + 1);
    EXPECT_EQ("fpk", strLeaf.substr(0, 3)) << strName;
    EXPECT_EQ(".tmp", strLeaf.substr(strLeaf.size() - 4)) << strName;
    EXPECT_TRUE(DeleteFileA(szName));
    EXPECT_EQ(0u, GetTempFileNameA(At("none").c_str(), "fpk", 0, szName));

    char szModule[MAX_PATH];
    // A null module stands for the running program, whose path must be complete enough for its
    // attributes to be found.
    const DWORD dwModule = GetModuleFileNameA(nullptr, szModule, MAX_PATH);
    ASSERT_GT(dwModule, 0u);
    EXPECT_EQ(std::strlen(szModule), dwModule);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(szModule));
}

TEST_F(ContractTest, TimesConvertBothWays) {
    SYSTEMTIME st;
    // wDayOfWeek stays 0 here, which would be a Sunday. SystemTimeToFileTime ignores that field
    // and FileTimeToSystemTime works it out from the date, hence the 4 expected below.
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
    // 1626352258 is 2021-07-15 12:30:58 UTC in seconds since 1970, and 11644473600 seconds lie
    // between 1601, where FILETIME begins, and 1970. One tick is 100 ns, so a second has 10000000
    // ticks and the 250 ms add 2500000.
    EXPECT_EQ((1626352258ull + 11644473600ull) * 10000000ull + 2500000ull, uTicks);
    SYSTEMTIME back;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(4, back.wDayOfWeek);   // a Thursday
    EXPECT_EQ(st.wHour, back.wHour);
    EXPECT_EQ(st.wMilliseconds, back.wMilliseconds);
    // Values out of range are refused and not carried over: month 13 does not become January, nor
    // does 30 February become a day in March.
    st.wMonth = 13;
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
    st.wMonth = 2;
    st.wDay = 30;
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
}

// Each refused move must leave the source where it was, and the rows rely on that by using
// "src.txt" again and again. A taken name is ERROR_ALREADY_EXISTS here, whereas CreateFileA with
// CREATE_NEW and CopyFileA report ERROR_FILE_EXISTS. MOVEFILE_REPLACE_EXISTING does not extend to
// a folder as the target.
TEST_F(ContractTest, MoveRefusesWhatWindowsRefuses) {
    Make("src.txt", "new");
    Make("taken.txt", "old");
    Make("folder/inside.txt", "x");
    Make("held.txt", "held");
    const struct {
        const char* pszWhat;
        const char* pszFrom;
        const char* pszTo;
        DWORD dwFlags;
        DWORD dwError;
    } kCases[] = {
        {"a taken name without replacing", "src.txt", "taken.txt", 0, ERROR_ALREADY_EXISTS},
        {"a folder as the target", "src.txt", "folder", MOVEFILE_REPLACE_EXISTING, ERROR_ACCESS_DENIED},
        {"a missing source", "none.txt", "new.txt", 0, ERROR_FILE_NOT_FOUND},
        {"a source below a missing folder", "none\\a.txt", "new.txt", 0, ERROR_PATH_NOT_FOUND},
        {"a target below a missing folder", "src.txt", "none\\new.txt", 0, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_FALSE(MoveFileExA(At(c.pszFrom).c_str(), At(c.pszTo).c_str(), c.dwFlags));
        EXPECT_EQ(c.dwError, GetLastError());
    }
    // Held open without delete sharing, neither a target nor a source may go; Windows refuses
    // such a target as access, not as sharing.
    HANDLE hHeld = Open("held.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    ASSERT_NE(INVALID_HANDLE_VALUE, hHeld);
    EXPECT_FALSE(MoveFileExA(At("src.txt").c_str(), At("held.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    // The handle shares reading and writing but not deletion, and renaming a file counts as
    // deleting its old name. As a source the held file therefore gives ERROR_SHARING_VIOLATION, in
    // contrast to the access error it gave as a target.
    EXPECT_FALSE(MoveFileExA(At("held.txt").c_str(), At("moved.txt").c_str(), 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    CloseHandle(hHeld);
    EXPECT_EQ("new", ReadTextFile(m_dir / "src.txt"));
    EXPECT_EQ("old", ReadTextFile(m_dir / "taken.txt"));
    EXPECT_EQ("held", ReadTextFile(m_dir / "held.txt"));
}

// MOVEFILE_REPLACE_EXISTING does not override the read-only attribute. POSIX rename looks at the
// folder's permissions and not at the target file's, so a layer built on it has to test for this
// before it renames.
TEST_F(ContractTest, MoveRefusesToReplaceAReadOnlyFile) {
    Make("src.txt", "new");
    Make("ro.txt", "keep");
    SKIP_UNLESS_READ_ONLY_REFUSES_WRITING();
    ASSERT_TRUE(SetFileAttributesA(At("ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(MoveFileExA(At("src.txt").c_str(), At("ro.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_EQ("keep", ReadTextFile(m_dir / "ro.txt"));
    ASSERT_TRUE(SetFileAttributesA(At("ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL));
}

// The files pass through a chain of moves. "first" becomes renamed.txt, "second" replaces it, goes
// into the folder as d.txt, and travels on with the folder to "moved", where it is found beside
// the "third" that was there from the start.
TEST_F(ContractTest, MoveRenamesAndReplacesWhenAsked) {
    Make("a.txt", "first");
    Make("b.txt", "second");
    Make("folder/c.txt", "third");
    ASSERT_TRUE(MoveFileExA(At("a.txt").c_str(), At("renamed.txt").c_str(), 0));
    EXPECT_EQ("first", ReadTextFile(m_dir / "renamed.txt"));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(At("a.txt").c_str()));
    ASSERT_TRUE(MoveFileExA(At("b.txt").c_str(), At("renamed.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ("second", ReadTextFile(m_dir / "renamed.txt"));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(At("b.txt").c_str()));
    // Into another folder, and a whole folder to a new name.
    ASSERT_TRUE(MoveFileExA(At("renamed.txt").c_str(), At("folder\\d.txt").c_str(), 0));
    ASSERT_TRUE(MoveFileExA(At("folder").c_str(), At("moved").c_str(), 0));
    EXPECT_EQ("second", ReadTextFile(m_dir / "moved/d.txt"));
    EXPECT_EQ("third", ReadTextFile(m_dir / "moved/c.txt"));
    // A file whose delete sharing allows it may go while open.
    Make("e.txt", "fifth");
    HANDLE hShared = Open("e.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
    ASSERT_NE(INVALID_HANDLE_VALUE, hShared);
    EXPECT_TRUE(MoveFileExA(At("e.txt").c_str(), At("f.txt").c_str(), 0));
    CloseHandle(hShared);
    EXPECT_EQ("fifth", ReadTextFile(m_dir / "f.txt"));
}

// The handle is opened before the file becomes read-only, and that order matters: a new open for
// writing would be refused afterwards, while the one already granted goes on working and extends
// "ab" to "abcd".
TEST_F(ContractTest, BasicInfoSetsTimesAndReadOnlyThroughAWriteHandle) {
    Make("f.txt", "ab");
    HANDLE hFile = Open("f.txt", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
    FILE_BASIC_INFO info;
    // In FILE_BASIC_INFO a time of 0 means "leave this one alone", so clearing the structure keeps
    // the creation, access and change times out of the call. Uninitialised fields would be taken
    // for times to set.
    std::memset(&info, 0, sizeof info);
    info.LastWriteTime.QuadPart = 129788352000000000LL;   // 2012-04-14 00:00:00 UTC, whole seconds
    info.FileAttributes = FILE_ATTRIBUTE_READONLY;
    ASSERT_TRUE(SetFileInformationByHandle(hFile, FileBasicInfo, &info, sizeof info));
    // Access was granted at the open: the handle still writes.
    DWORD dwWritten = 0;
    EXPECT_EQ(2u, SetFilePointer(hFile, 0, nullptr, FILE_END));
    EXPECT_TRUE(WriteFile(hFile, "cd", 2, &dwWritten, nullptr));
    EXPECT_EQ(2u, dwWritten);
    // Zero leaves times and attributes as they are; a set time survives the write after it.
    std::memset(&info, 0, sizeof info);
    info.LastWriteTime.QuadPart = 129788352000000000LL;
    ASSERT_TRUE(SetFileInformationByHandle(hFile, FileBasicInfo, &info, sizeof info));
    // Both the time and the attributes are now 0, which asks for no change. Taken literally, the 0
    // would put the time at 1601 and drop the read-only attribute; the checks below expect the
    // 2012 time and the attribute still in place.
    info.LastWriteTime.QuadPart = 0;
    ASSERT_TRUE(SetFileInformationByHandle(hFile, FileBasicInfo, &info, sizeof info));
    FILETIME ftWrite;
    ASSERT_TRUE(GetFileTime(hFile, nullptr, nullptr, &ftWrite));
    EXPECT_EQ(129788352000000000ull, (static_cast<uint64_t>(ftWrite.dwHighDateTime) << 32) | ftWrite.dwLowDateTime);
    CloseHandle(hFile);
    EXPECT_EQ("abcd", ReadTextFile(m_dir / "f.txt"));
    EXPECT_TRUE(GetFileAttributesA(At("f.txt").c_str()) & FILE_ATTRIBUTE_READONLY);

    // A handle that may only read changes nothing on Windows; Wine does not check the access.
    if (!RunningUnderWine()) {
        HANDLE hReader = Open("f.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        ASSERT_NE(INVALID_HANDLE_VALUE, hReader);
        // The structure's times are still 0 from above, so clearing the read-only attribute is the
        // one change this call asks for, and the attribute read afterwards shows whether it was
        // carried out.
        info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        EXPECT_FALSE(SetFileInformationByHandle(hReader, FileBasicInfo, &info, sizeof info));
        EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
        CloseHandle(hReader);
        EXPECT_TRUE(GetFileAttributesA(At("f.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
    }
    ASSERT_TRUE(SetFileAttributesA(At("f.txt").c_str(), FILE_ATTRIBUTE_NORMAL));
}

// The beneath calls, on a root opened as the library opens one.
class ContractBeneathTest : public ContractTest {
protected:
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileA open a folder. The access of 0 asks for
    // neither reading nor writing of data, and sharing everything keeps the open root from getting
    // in the way of other opens of the folder.
    void SetUp() override {
        m_hRoot = CreateFileA(m_dir.Path().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, m_hRoot);
    }
    // GoogleTest calls this even when the assertion in SetUp has failed, hence the test for a
    // valid handle. It runs before m_dir is destroyed, so the root is no longer held open by then.
    void TearDown() override {
        if (m_hRoot != INVALID_HANDLE_VALUE) CloseHandle(m_hRoot);
    }
    HANDLE m_hRoot = INVALID_HANDLE_VALUE;
};

// Names are given relative to the root handle, with '\' and '/' mixed and once with a separator at
// the end, and all spellings must reach the same files. Results are checked through the plain
// calls and the standard library too, so that the beneath calls are not merely consistent with
// themselves.
TEST_F(ContractBeneathTest, CreateMoveAttributesAndDeleteBelowTheRoot) {
    ASSERT_TRUE(CreateDirectoryBeneathA(m_hRoot, "sub"));
    ASSERT_TRUE(CreateDirectoryBeneathA(m_hRoot, "sub/deeper\\"));
    EXPECT_FALSE(CreateDirectoryBeneathA(m_hRoot, "sub"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    HANDLE hFile = CreateFileBeneathA(m_hRoot, "sub\\deeper\\f.tmp", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
    DWORD dwWritten = 0;
    EXPECT_TRUE(WriteFile(hFile, "data", 4, &dwWritten, nullptr));
    CloseHandle(hFile);
    EXPECT_EQ(INVALID_HANDLE_VALUE,
              CreateFileBeneathA(m_hRoot, "sub\\deeper\\f.tmp", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_EXISTS), GetLastError());

    ASSERT_TRUE(MoveFileBeneathA(m_hRoot, "sub\\deeper\\f.tmp", "sub\\deeper\\f.txt", 0));
    Make("other.txt", "other");
    EXPECT_FALSE(MoveFileBeneathA(m_hRoot, "other.txt", "sub\\deeper\\f.txt", 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    // The target name is still free: MOVEFILE_REPLACE_EXISTING allows a replacement but does not
    // require one. Two files named "f.txt" now exist at different depths, and their contents show
    // that neither move hit the wrong one.
    ASSERT_TRUE(MoveFileBeneathA(m_hRoot, "other.txt", "sub/f.txt", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ("data", ReadTextFile(m_dir / "sub/deeper/f.txt"));
    EXPECT_EQ("other", ReadTextFile(m_dir / "sub/f.txt"));

    ASSERT_TRUE(SetFileAttributesBeneathA(m_hRoot, "sub\\deeper\\f.txt", FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(GetFileAttributesBeneathA(m_hRoot, "sub\\deeper\\f.txt") & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(GetFileAttributesA(At("sub\\deeper\\f.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(GetFileAttributesBeneathA(m_hRoot, "sub\\deeper") & FILE_ATTRIBUTE_DIRECTORY);
    if (ReadOnlyRefusesWriting()) {
        EXPECT_FALSE(DeleteFileBeneathA(m_hRoot, "sub\\deeper\\f.txt"));
        EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    }
    // The attribute has to come off first, or the delete below would be refused as it was just
    // above.
    ASSERT_TRUE(SetFileAttributesBeneathA(m_hRoot, "sub\\deeper\\f.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileBeneathA(m_hRoot, "sub\\deeper\\f.txt"));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesBeneathA(m_hRoot, "sub\\deeper\\f.txt"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());

    // A folder goes once it is empty; a file is no folder to remove.
    EXPECT_FALSE(RemoveDirectoryBeneathA(m_hRoot, "sub"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_DIR_NOT_EMPTY), GetLastError());
    // ERROR_DIRECTORY says that the name exists but is no folder, so it differs from both the
    // missing and the non-empty case.
    EXPECT_FALSE(RemoveDirectoryBeneathA(m_hRoot, "sub\\f.txt"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_DIRECTORY), GetLastError());
    ASSERT_TRUE(DeleteFileBeneathA(m_hRoot, "sub/f.txt"));
    // The folders go from the inside out, since "sub" is not empty while "deeper" is in it.
    EXPECT_TRUE(RemoveDirectoryBeneathA(m_hRoot, "sub\\deeper"));
    EXPECT_TRUE(RemoveDirectoryBeneathA(m_hRoot, "sub"));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesBeneathA(m_hRoot, "sub"));
}

TEST_F(ContractBeneathTest, NamesInAnyScriptArePassedAndListedExactly) {
    // A level of 255 bytes in UTF-8, the most Linux holds (Windows would hold 255 UTF-16 units, 765
    // bytes, but not under Wine, whose files lie on Linux's file systems).
    const std::string strCjk = "\xE6\x97\xA5";   // U+65E5, 3 bytes, 1 unit
    // 85 characters of 3 bytes make exactly 255 bytes. One more would go beyond what a Linux file
    // name can hold.
    std::string strLongest;
    for (int i = 0; i < 85; ++i) strLongest += strCjk;
    const std::string strFolder = "\xCE\xB1\xCE\xB2\xCE\xB3 \xF0\x9F\x98\x80";   // Greek and U+1F600
    const std::vector<std::string> vecNames = {"caf\xC3\xA9 \xE2\x82\xAC.txt", "\xD0\xB4\xD0\xB0.txt", strLongest};
    ASSERT_TRUE(CreateDirectoryBeneathA(m_hRoot, strFolder.c_str()));
    for (const std::string& strName : vecNames) {
        // The trace shows the length in place of the name, which keeps a 255-byte name out of the
        // output and still tells the three apart.
        SCOPED_TRACE(strName.size());
        const std::string strPath = strFolder + "\\" + strName;
        HANDLE hFile =
            CreateFileBeneathA(m_hRoot, strPath.c_str(), GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
        ASSERT_NE(INVALID_HANDLE_VALUE, hFile) << GetLastError();
        CloseHandle(hFile);
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesBeneathA(m_hRoot, strPath.c_str()));
    }
    std::vector<std::string> vecListed;
    FIND_BENEATH_DATA data;
    // The search takes the folder itself and no pattern, unlike FindFirstFileA, and lists "." and
    // ".." too, or may do so; the loop leaves both out.
    const HANDLE hFind = FindFirstFileBeneathA(m_hRoot, strFolder.c_str(), &data);
    ASSERT_NE(INVALID_HANDLE_VALUE, hFind);
    do {
        if (std::strcmp(data.cFileName, ".") != 0 && std::strcmp(data.cFileName, "..") != 0)
            vecListed.push_back(data.cFileName);
    } while (FindNextFileBeneathA(hFind, &data));
    FindClose(hFind);
    std::sort(vecListed.begin(), vecListed.end());
    // Both lists are sorted by bytes before the comparison, since a folder promises no order.
    // Equality then means that each name came back byte for byte, neither re-encoded nor
    // normalised.
    std::vector<std::string> vecSorted = vecNames;
    std::sort(vecSorted.begin(), vecSorted.end());
    EXPECT_EQ(vecSorted, vecListed);
    // A pending file takes such a name, and moves and deletes find it by it.
    const std::string strTarget = strFolder + "/" + strCjk + ".txt";
    HANDLE hPending = CreatePendingFileBeneathA(m_hRoot, strTarget.c_str());
    ASSERT_NE(INVALID_HANDLE_VALUE, hPending);
    // The pending file is committed without any data, as only its name matters here. The commit
    // also ends the handle, so no CloseHandle follows.
    ASSERT_TRUE(CommitPendingFileA(hPending));
    const std::string strMoved = strFolder + "/" + strCjk + strCjk + ".txt";
    EXPECT_TRUE(MoveFileBeneathA(m_hRoot, strTarget.c_str(), strMoved.c_str(), 0));
    EXPECT_TRUE(DeleteFileBeneathA(m_hRoot, strMoved.c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesBeneathA(m_hRoot, strMoved.c_str()));
#if defined(_WIN32)
    // Bytes that are no UTF-8 name nothing there.
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileBeneathA(m_hRoot, "caf\xE9.txt", GENERIC_WRITE, 0, CREATE_NEW, 0));
    // In UTF-8 the byte 0xE9 opens a three-byte sequence, but a '.' follows it, so the name cannot
    // be converted to UTF-16. It has to be refused rather than created with a substitute
    // character. Linux file names are plain bytes, which is why this is asked of Windows only.
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME), GetLastError());
#endif
}

// As with the plain calls, ERROR_FILE_NOT_FOUND means that only the last level is missing, and
// ERROR_PATH_NOT_FOUND that the way to it fails. A file in the place of a folder, as in
// "file.txt\\f.txt", counts as the second.
TEST_F(ContractBeneathTest, MissingFoldersAndFilesAreTold) {
    Make("file.txt", "x");
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesBeneathA(m_hRoot, "none.txt"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesBeneathA(m_hRoot, "none\\f.txt"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
    EXPECT_FALSE(CreateDirectoryBeneathA(m_hRoot, "none\\sub"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
    EXPECT_EQ(INVALID_HANDLE_VALUE,
              CreateFileBeneathA(m_hRoot, "file.txt\\f.txt", GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
    EXPECT_FALSE(DeleteFileBeneathA(m_hRoot, "none.txt"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST_F(ContractBeneathTest, NamesThatLeaveTheRootAreRefused) {
    Make("sub/f.txt", "x");
    // "sub\\..\\..\\f.txt" ends one level above the root, but "sub/../f.txt" would come back to
    // the root itself and is refused all the same: a ".." level is not worked out, it makes the
    // name invalid. A leading separator or a server name would not start at the root handle at
    // all.
    for (const char* pszName : {"..\\f.txt", "sub\\..\\..\\f.txt", "sub/../f.txt", "\\f.txt", "/f.txt",
                                "\\\\server\\share\\f.txt"}) {
        SCOPED_TRACE(pszName);
        EXPECT_EQ(INVALID_HANDLE_VALUE,
                  CreateFileBeneathA(m_hRoot, pszName, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL));
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME), GetLastError());
        EXPECT_FALSE(CreateDirectoryBeneathA(m_hRoot, pszName));
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME), GetLastError());
        // The source is valid, so the error can come only from the target. The file must survive
        // all the rounds, which the read after the loop confirms.
        EXPECT_FALSE(MoveFileBeneathA(m_hRoot, "sub\\f.txt", pszName, 0));
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME), GetLastError());
        EXPECT_FALSE(DeleteFileBeneathA(m_hRoot, pszName));
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME), GetLastError());
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesBeneathA(m_hRoot, pszName));
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME), GetLastError());
        EXPECT_FALSE(SetFileAttributesBeneathA(m_hRoot, pszName, FILE_ATTRIBUTE_NORMAL));
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME), GetLastError());
    }
    EXPECT_EQ("x", ReadTextFile(m_dir / "sub/f.txt"));
}

// The link sits inside the root but leads to a folder outside it. Each call must stop at the link
// with ERROR_STOPPED_ON_SYMLINK, even though the name has no ".." in it and the file "there.txt"
// really exists behind it.
TEST_F(ContractBeneathTest, FolderLinkLeadingOutIsNotPassed) {
    TempDir outside;
    WriteTextFile(outside / "there.txt", "outside");
    Make("here.txt", "inside");
    if (!MakeFolderLink(outside.Path(), m_dir / "exit")) GTEST_SKIP() << "links cannot be made here";
    EXPECT_EQ(INVALID_HANDLE_VALUE,
              CreateFileBeneathA(m_hRoot, "exit\\new.txt", GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(static_cast<DWORD>(ERROR_STOPPED_ON_SYMLINK), GetLastError());
    EXPECT_EQ(INVALID_HANDLE_VALUE,
              CreateFileBeneathA(m_hRoot, "exit\\there.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_STOPPED_ON_SYMLINK), GetLastError());
    EXPECT_FALSE(CreateDirectoryBeneathA(m_hRoot, "exit\\sub"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_STOPPED_ON_SYMLINK), GetLastError());
    EXPECT_FALSE(MoveFileBeneathA(m_hRoot, "here.txt", "exit\\moved.txt", 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_STOPPED_ON_SYMLINK), GetLastError());
    EXPECT_FALSE(DeleteFileBeneathA(m_hRoot, "exit\\there.txt"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_STOPPED_ON_SYMLINK), GetLastError());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesBeneathA(m_hRoot, "exit\\there.txt"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_STOPPED_ON_SYMLINK), GetLastError());
    EXPECT_FALSE(SetFileAttributesBeneathA(m_hRoot, "exit\\there.txt", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(static_cast<DWORD>(ERROR_STOPPED_ON_SYMLINK), GetLastError());
    // An error code alone does not prove that nothing happened, so both sides are looked at again:
    // the outer file keeps its content and attributes, nothing new appeared beside it, and the
    // file to be moved is still inside.
    EXPECT_EQ("outside", ReadTextFile(outside / "there.txt"));
    EXPECT_FALSE(GetFileAttributesA((outside / "there.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((outside / "new.txt").c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((outside / "moved.txt").c_str()));
    EXPECT_EQ("inside", ReadTextFile(m_dir / "here.txt"));
}

// Pending files, on a root opened as the library opens one.
class ContractPendingTest : public ContractBeneathTest {
protected:
    // The names in a folder below the test's folder ('/' separated), sorted.
    std::vector<std::string> Listing(const std::string& strRelative) const {
        std::vector<std::string> vecNames;
        // directory_iterator gives no fixed order and leaves out "." and "..", so after sorting
        // the result can be compared directly with a list of the expected names. An empty
        // strRelative lists the root itself.
        for (const auto& entry : std::filesystem::directory_iterator(m_dir / strRelative))
            vecNames.push_back(entry.path().filename().string());
        std::sort(vecNames.begin(), vecNames.end());
        return vecNames;
    }
    // A pending file for pszTarget that holds strData, or INVALID_HANDLE_VALUE.
    HANDLE Pending(const char* pszTarget, const std::string& strData) const {
        // The caller receives an open pending file and must end it with CommitPendingFileA or
        // DiscardPendingFileA. If creation fails nothing is written, so GetLastError still holds
        // the reason. The write is checked with EXPECT because ASSERT works only in functions that
        // return void.
        HANDLE hFile = CreatePendingFileBeneathA(m_hRoot, pszTarget);
        DWORD dwWritten = 0;
        if (hFile != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(WriteFile(hFile, strData.data(), static_cast<DWORD>(strData.size()), &dwWritten, nullptr));
        }
        return hFile;
    }
};

TEST_F(ContractPendingTest, CommitGivesTheTargetsNameNewOrReplaced) {
    Make("sub/old.txt", "old");
    const struct {
        const char* pszWhat;
        const char* pszTarget;
        const char* pszFile;   // the target, '/' separated
    } kCases[] = {
        {"a new name", "sub\\new.txt", "sub/new.txt"},
        {"an existing file", "sub/old.txt", "sub/old.txt"},
        {"a new name in the root itself", "top.txt", "top.txt"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        // As in the disposition test, a planted value shows that a successful creation clears the
        // last error: Pending does not do so itself, yet NO_ERROR is expected after it.
        SetLastError(0xDEAD);
        HANDLE hFile = Pending(c.pszTarget, "fresh");
        ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
        EXPECT_EQ(static_cast<DWORD>(NO_ERROR), GetLastError());
        ASSERT_TRUE(CommitPendingFileA(hFile));
        EXPECT_EQ("fresh", ReadTextFile(m_dir / c.pszFile));
    }
    // The listings are complete, so they also prove that a commit leaves no temporary file beside
    // the target, neither in a subfolder nor in the root.
    EXPECT_EQ((std::vector<std::string>{"new.txt", "old.txt"}), Listing("sub"));
    EXPECT_EQ((std::vector<std::string>{"sub", "top.txt"}), Listing(""));
}

// The target's state is not held against the caller when the pending file is created; the refusal
// comes at the commit. The failed commit ends the pending file as well: the test neither discards
// nor closes it afterwards, and yet the folder's listing must equal the one taken before.
TEST_F(ContractPendingTest, RefusedCommitLeavesTheTargetAndNoOtherFile) {
    Make("sub/ro.txt", "read-only");
    Make("sub/held.txt", "held");
    Make("sub/folder/inside.txt", "inside");
    const bool bReadOnlyHolds = ReadOnlyRefusesWriting();
    if (bReadOnlyHolds) {
        ASSERT_TRUE(SetFileAttributesA(At("sub\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    }
    HANDLE hHeld = Open("sub\\held.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    ASSERT_NE(INVALID_HANDLE_VALUE, hHeld);
    const std::vector<std::string> vecBefore = Listing("sub");
    const struct {
        const char* pszWhat;
        const char* pszTarget;
        bool bNeedsReadOnly;
    } kCases[] = {
        {"a read-only file", "sub\\ro.txt", true},
        {"a folder", "sub\\folder", false},
        {"a file held open without delete sharing", "sub\\held.txt", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        if (c.bNeedsReadOnly && !bReadOnlyHolds) continue;   // Wine run as root
        HANDLE hFile = Pending(c.pszTarget, "fresh");
        ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
        EXPECT_FALSE(CommitPendingFileA(hFile));
        // All three obstacles give the same code. For the held file this matches MoveFileExA,
        // which also reports a target held open as denied access and not as a sharing violation.
        EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
        EXPECT_EQ(vecBefore, Listing("sub"));
    }
    CloseHandle(hHeld);
    EXPECT_EQ("read-only", ReadTextFile(m_dir / "sub/ro.txt"));
    EXPECT_EQ("held", ReadTextFile(m_dir / "sub/held.txt"));
    EXPECT_EQ((std::vector<std::string>{"inside.txt"}), Listing("sub/folder"));
    SetFileAttributesA(At("sub\\ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(ContractPendingTest, DiscardLeavesNothingAndKeepsTheTarget) {
    Make("sub/old.txt", "old");
    // One target is new and the other exists, and after either discard the folder must hold just
    // "old.txt": no new name, no leftover and no loss.
    for (const char* pszTarget : {"sub\\new.txt", "sub\\old.txt"}) {
        SCOPED_TRACE(pszTarget);
        HANDLE hFile = Pending(pszTarget, "fresh");
        ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
        EXPECT_TRUE(DiscardPendingFileA(hFile));
        EXPECT_EQ((std::vector<std::string>{"old.txt"}), Listing("sub"));
    }
    EXPECT_EQ("old", ReadTextFile(m_dir / "sub/old.txt"));
}

TEST_F(ContractPendingTest, TheHandleWorksAsAFileHandle) {
    HANDLE hFile = Pending("f.txt", "0123456789");
    ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
    // Writing "ab" at position 2 replaces the digits 2 and 3, so "0123456789" becomes "01ab456789"
    // and the size stays 10.
    EXPECT_EQ(2u, SetFilePointer(hFile, 2, nullptr, FILE_BEGIN));
    DWORD dwWritten = 0;
    EXPECT_TRUE(WriteFile(hFile, "ab", 2, &dwWritten, nullptr));
    DWORD dwHigh = 7;
    EXPECT_EQ(10u, GetFileSize(hFile, &dwHigh));
    EXPECT_EQ(0u, dwHigh);
    // Written alone: reading is not among its access.
    char szBuffer[4];
    DWORD dwRead = 0;
    EXPECT_FALSE(ReadFile(hFile, szBuffer, sizeof szBuffer, &dwRead, nullptr));
    FILE_BASIC_INFO info;
    std::memset(&info, 0, sizeof info);
    info.LastWriteTime.QuadPart = 129788352000000000LL;   // 2012-04-14 00:00:00 UTC, whole seconds
    info.FileAttributes = FILE_ATTRIBUTE_READONLY;
    // The time and the read-only attribute are set on the pending file before it gets its final
    // name, so the target appears with them already in place. A pending file that is itself
    // read-only can still be committed; only a read-only target stands in the way.
    ASSERT_TRUE(SetFileInformationByHandle(hFile, FileBasicInfo, &info, sizeof info));
    BY_HANDLE_FILE_INFORMATION byHandle;
    ASSERT_TRUE(GetFileInformationByHandle(hFile, &byHandle));
    EXPECT_TRUE(byHandle.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(10u, byHandle.nFileSizeLow);
    ASSERT_TRUE(CommitPendingFileA(hFile));
    EXPECT_EQ("01ab456789", ReadTextFile(m_dir / "f.txt"));
    EXPECT_TRUE(GetFileAttributesA(At("f.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
    // The file is read-only by now, so it is opened for reading only, which is enough for
    // GetFileTime.
    HANDLE hReader = Open("f.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(INVALID_HANDLE_VALUE, hReader);
    FILETIME ftWrite;
    ASSERT_TRUE(GetFileTime(hReader, nullptr, nullptr, &ftWrite));
    CloseHandle(hReader);
    EXPECT_EQ(129788352000000000ull, (static_cast<uint64_t>(ftWrite.dwHighDateTime) << 32) | ftWrite.dwLowDateTime);
    ASSERT_TRUE(SetFileAttributesA(At("f.txt").c_str(), FILE_ATTRIBUTE_NORMAL));
}

TEST_F(ContractPendingTest, NamesAreResolvedAsByTheOtherBeneathCalls) {
    Make("file.txt", "x");
    const struct {
        const char* pszTarget;
        DWORD dwError;
    } kCases[] = {
        {"..\\f.txt", ERROR_INVALID_NAME},
        {"sub\\..\\..\\f.txt", ERROR_INVALID_NAME},
        {"\\f.txt", ERROR_INVALID_NAME},
        {"/f.txt", ERROR_INVALID_NAME},
        {"none\\f.txt", ERROR_PATH_NOT_FOUND},
        {"file.txt\\f.txt", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszTarget);
        // A bad name is refused when the pending file is created, before any data is written, and
        // with the same codes as CreateFileBeneathA. The listing after the loop shows that the
        // refused attempts left nothing in the root.
        EXPECT_EQ(INVALID_HANDLE_VALUE, CreatePendingFileBeneathA(m_hRoot, c.pszTarget));
        EXPECT_EQ(c.dwError, GetLastError());
    }
    EXPECT_EQ((std::vector<std::string>{"file.txt"}), Listing(""));
    TempDir outside;
    // This returns instead of skipping, since the cases above have already been checked and should
    // count as a passed test.
    if (!MakeFolderLink(outside.Path(), m_dir / "exit")) return;   // links cannot be made here
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreatePendingFileBeneathA(m_hRoot, "exit\\new.txt"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_STOPPED_ON_SYMLINK), GetLastError());
    EXPECT_TRUE(std::filesystem::is_empty(outside.Path()));
}

// A refused handle still belongs to the caller. Were it closed by the failed commit or discard,
// the write below would fail and CloseHandle would act on a handle no longer valid.
TEST_F(ContractPendingTest, AHandleThatIsNoPendingFileIsRefusedAndStaysOpen) {
    Make("f.txt", "plain");
    HANDLE hPlain = Open("f.txt", GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NE(INVALID_HANDLE_VALUE, hPlain);
    EXPECT_FALSE(CommitPendingFileA(hPlain));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_FALSE(DiscardPendingFileA(hPlain));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    DWORD dwWritten = 0;
    // "still" has the same 5 bytes as "plain" and so covers it completely, without any old text
    // left at the end.
    EXPECT_TRUE(WriteFile(hPlain, "still", 5, &dwWritten, nullptr));
    EXPECT_TRUE(CloseHandle(hPlain));
    EXPECT_EQ("still", ReadTextFile(m_dir / "f.txt"));
}

#if !defined(_WIN32)
// Where the layer makes them, pending files have no name until committed, and a handle closed
// without a commit takes its file along.
TEST_F(ContractPendingTest, OnPosixThePendingFileIsUnseenAndCloseHandleDiscards) {
    Make("sub/old.txt", "old");
    HANDLE hFile = Pending("sub\\new.txt", "fresh");
    ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
    // While the pending file is open the listing shows only the old file, so another program never
    // sees a half-written one. The listing after CloseHandle shows that closing does not give it a
    // name either.
    EXPECT_EQ((std::vector<std::string>{"old.txt"}), Listing("sub"));
    EXPECT_TRUE(CloseHandle(hFile));
    EXPECT_EQ((std::vector<std::string>{"old.txt"}), Listing("sub"));
}
#endif

TEST_F(ContractTest, ReservedNameLevelsAreThoseOfTheSystem) {
    // Ordinary names mean nothing of their own on any system.
    for (const char* pszName : {"a.txt", "console", "COM0", "LPT10", "nul_", ".", ".hidden"}) {
        SCOPED_TRACE(pszName);
        // Several of these come close to a reserved name without being one: "COM0" and "LPT10"
        // fall outside the digits 1 to 9, "console" and "nul_" merely begin with a device name,
        // and a single "." is the folder itself.
        EXPECT_FALSE(IsReservedNameLevel(pszName, false));
    }
#if defined(_WIN32)
    // Device names count in either case and also with an extension: what decides is the part
    // before the first dot, without its trailing spaces, so "nul.tar.gz" is NUL and "con .txt" is
    // CON. Levels made of dots and spaces, such as "..." or " .", are reserved too.
    const struct {
        const char* pszName;
        // True when the level is the first of a path, the only place where a letter and ':' can
        // name a drive.
        bool bFirstLevel;
    } kReserved[] = {
        {"CON", false}, {"prn", false}, {"Aux", false}, {"NUL", false}, {"conin$", false}, {"CONOUT$", false},
        {"COM1", false}, {"com9", false}, {"LPT1", false}, {"lpt9", false}, {"aux.c", false}, {"COM1.log", false},
        {"con .txt", false}, {"nul.tar.gz", false}, {"...", false}, {"..", false}, {".. ", false}, {" .", false},
        {"c:notes.txt", true}, {"C:", true},
        // Windows would drop the dots and spaces at the end, or refuses the character.
        {"notes.", false}, {"notes ", false}, {"a<b", false}, {"a>b", false}, {"a:b", false}, {"a\"b", false},
        {"a|b", false}, {"a?b", false}, {"a*b", false}, {"a\x01b", false}, {"tab\t", false}, {"\x1f", false},
    };
    for (const auto& c : kReserved) {
        SCOPED_TRACE(c.pszName);
        EXPECT_TRUE(IsReservedNameLevel(c.pszName, c.bFirstLevel));
    }
    // Past the first level a ':' names another stream of a file, no drive, and is refused as such.
    EXPECT_TRUE(IsReservedNameLevel("c:notes.txt", false));
    // Names beyond ASCII, in UTF-8 as the layer spells them, are ordinary.
    for (const char* pszName : {"caf\xC3\xA9 \xE2\x82\xAC.txt", "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x98\x80.txt"}) {
        SCOPED_TRACE(pszName);
        // The bytes of these names are 0x80 and above apart from plain letters, a space and
        // ".txt". A check that compared signed chars with 0x20 would see them as negative and take
        // them for control characters.
        EXPECT_FALSE(IsReservedNameLevel(pszName, true));
    }
#endif
}

TEST_F(ContractTest, GuidsDiffer) {
    GUID a, b;
    ASSERT_EQ(S_OK, CoCreateGuid(&a));
    ASSERT_EQ(S_OK, CoCreateGuid(&b));
    EXPECT_NE(0, std::memcmp(&a, &b, sizeof a));
    // The top four bits of Data3 hold the GUID's version; shifting the 16-bit field right by 12
    // leaves just those. The comparison above covers all 16 bytes, so two GUIDs count as different
    // if even one byte differs.
    EXPECT_EQ(4, a.Data3 >> 12);   // random, version 4
}

}  // namespace
