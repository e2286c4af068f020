// LastErrorTest.cpp: the last error is per thread, and system errors arrive as their Win32 codes and words.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>

#include "platform/PlatformTest.h"
#include "platform/posix/PosixLayer.h"
#include "platform/posix/Seam.h"
#include "support/TempDir.h"

namespace {

TEST(LastErrorTest, EachThreadKeepsItsOwn) {
    SetLastError(ERROR_FILE_EXISTS);
    DWORD dwSeenByOther = 1;
    std::thread other([&] {
        dwSeenByOther = GetLastError();
        SetLastError(ERROR_DISK_FULL);
    });
    other.join();
    EXPECT_EQ(NO_ERROR, dwSeenByOther);
    EXPECT_EQ(ERROR_FILE_EXISTS, GetLastError());
}

TEST(LastErrorTest, SuccessfulQueriesLeaveTheErrorAlone) {
    TempDir dir;
    WriteTextFile(dir / "a.txt", "abc");
    CScopedHandle h(OpenFile(dir / "a.txt", GENERIC_READ, FILE_SHARE_READ));
    SetLastError(ERROR_FILE_EXISTS);
    char aBuffer[4];
    DWORD dwRead = 0;
    EXPECT_TRUE(ReadFile(h.Get(), aBuffer, sizeof aBuffer, &dwRead, nullptr));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((dir / "a.txt").c_str()));
    EXPECT_EQ(3u, GetFileSize(h.Get(), nullptr));
    EXPECT_EQ(ERROR_FILE_EXISTS, GetLastError());
}

TEST(LastErrorTest, SystemErrorsTranslateToWin32Codes) {
    const struct {
        int nErrno;
        DWORD dwError;
    } kCases[] = {
        {ENOENT, ERROR_FILE_NOT_FOUND},   {ENOTDIR, ERROR_PATH_NOT_FOUND},      {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},     {EROFS, ERROR_ACCESS_DENIED},         {EEXIST, ERROR_ALREADY_EXISTS},
        {ENOTEMPTY, ERROR_DIR_NOT_EMPTY}, {ENOSPC, ERROR_DISK_FULL},            {EFBIG, ERROR_HANDLE_DISK_FULL},
        {EMFILE, ERROR_TOO_MANY_OPEN_FILES}, {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY}, {EBADF, ERROR_INVALID_HANDLE},       {EINVAL, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.nErrno);
        EXPECT_EQ(c.dwError, PosixLayer::ErrorFromErrno(c.nErrno));
    }
}

// The words GetSystemErrorTextA gives for code dwError when it is the last error.
std::string WordsFor(DWORD dwError) {
    char szWords[256] = "";
    GetSystemErrorTextA(dwError, szWords, sizeof szWords);
    return szWords;
}

constexpr const char* IN_USE_WORDS = "The process cannot access the file because it is being used by another process";

// A message names the cause, where the code Windows gives is shared by several.
TEST(LastErrorTest, WordsNameTheCauseOfTheLastError) {
    TempDir dir;
    WriteTextFile(dir / "file", "x");
    WriteTextFile(dir / "held", "x");
    WriteTextFile(dir / "ro", "x");
    ASSERT_EQ(0, ::chmod((dir / "ro").c_str(), 0444));
    CScopedHandle root(OpenFile(dir.Path(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS));
    CScopedHandle held(OpenFile(dir / "held", GENERIC_READ, FILE_SHARE_READ));
    ASSERT_TRUE(root.IsValid() && held.IsValid());
    // Commits a pending file over pszTarget, as unpacking over a file and packing over an archive
    // do; with bEarlierWords, after a failure of the same code with other words left them behind.
    const auto commitOver = [&](const char* pszTarget, bool bEarlierWords) {
        HANDLE hFile = CreatePendingFileBeneathA(root.Get(), pszTarget);
        ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
        if (bEarlierWords) PosixLayer::SetLastErrorAs(ERROR_ACCESS_DENIED, EISDIR);
        EXPECT_FALSE(CommitPendingFileA(hFile));
    };
    const struct {
        const char* pszWhat;
        std::function<void()> fail;
        DWORD dwError;
        const char* pszWords;
    } kCases[] = {
        {"a read-only file system", [] { errno = EROFS; PosixLayer::SetLastErrorFromErrno(); }, ERROR_ACCESS_DENIED,
         "Read-only file system"},
        {"a file as a folder level", [] { errno = ENOTDIR; PosixLayer::SetLastErrorFromErrno("a/b"); }, ERROR_PATH_NOT_FOUND,
         "Not a directory"},
        {"a file as a folder level, by the path calls",
         [&] { GetFileAttributesA((dir / "file/b").c_str()); }, ERROR_PATH_NOT_FOUND, "Not a directory"},
        {"a file as a folder level, beneath a root",
         [&] { CreateFileBeneathA(root.Get(), "file/b", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0); },
         ERROR_PATH_NOT_FOUND, "Not a directory"},
        {"a file as a folder level of a new folder, beneath a root",
         [&] { CreateDirectoryBeneathA(root.Get(), "file/b"); }, ERROR_PATH_NOT_FOUND, "Not a directory"},
        {"a move over a file another handle holds",
         [&] { MoveFileExA((dir / "file").c_str(), (dir / "held").c_str(), MOVEFILE_REPLACE_EXISTING); },
         ERROR_ACCESS_DENIED, IN_USE_WORDS},
        {"an open refused by another handle's sharing",
         [&] { CScopedHandle h(OpenFile(dir / "held", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE)); },
         ERROR_SHARING_VIOLATION, IN_USE_WORDS},
        {"a replace refused because another handle holds the file", [&] { commitOver("held", false); }, ERROR_ACCESS_DENIED,
         IN_USE_WORDS},
        {"a replace refused by a read-only file after a folder's refusal", [&] { commitOver("ro", true); },
         ERROR_ACCESS_DENIED, "Permission denied"},
        {"a sharing violation set by code alone", [] { SetLastError(ERROR_SHARING_VIOLATION); }, ERROR_SHARING_VIOLATION,
         IN_USE_WORDS},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        SetLastError(NO_ERROR);
        c.fail();
        EXPECT_EQ(c.dwError, GetLastError());
        EXPECT_EQ(c.pszWords, WordsFor(GetLastError()));
    }
    // Words belong to the last error alone: another code gets its own.
    PosixLayer::SetLastErrorAs(ERROR_ACCESS_DENIED, EROFS);
    EXPECT_EQ("No such file or directory", WordsFor(ERROR_PATH_NOT_FOUND));
    PosixLayer::SetLastErrorInWordsOf(ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION);
    EXPECT_EQ("File exists", WordsFor(ERROR_ALREADY_EXISTS));
    // And a code set anew drops the words it had.
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ("Permission denied", WordsFor(ERROR_ACCESS_DENIED));
}

// A pending file on a read-only mount, both forms: the mount's own words. Mounting needs root.
TEST(LastErrorTest, PendingFileOnAReadOnlyMountSaysSo) {
    TempDir dir;
    const std::string strMount = dir / "ro";
    ASSERT_EQ(0, ::mkdir(strMount.c_str(), 0755));
    if (::mount("folderpack-test", strMount.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
        GTEST_SKIP() << "no tmpfs mount here (needs root)";
    // Unmounted on every way out, before the folder is removed.
    const std::unique_ptr<const std::string, void (*)(const std::string*)> unmount(
        &strMount, [](const std::string* pstrMount) { ::umount(pstrMount->c_str()); });
    {
        CScopedHandle root(OpenFile(strMount, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS));
        ASSERT_TRUE(root.IsValid());
        for (const bool bNamed : {false, true}) {
            SCOPED_TRACE(bNamed ? "named" : "without a name");
            SeamForceNamedPendingFiles(bNamed);
            EXPECT_EQ(INVALID_HANDLE_VALUE, CreatePendingFileBeneathA(root.Get(), "f.txt"));
            EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
            EXPECT_EQ("Read-only file system", WordsFor(GetLastError()));
        }
        SeamReset();
    }
}

}  // namespace
