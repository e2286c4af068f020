// LastErrorTest.cpp: the last error is per thread, and system errors arrive as their Win32 codes.
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "platform/PlatformTest.h"
#include "platform/posix/PosixLayer.h"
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

}  // namespace
