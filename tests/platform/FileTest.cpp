// FileTest.cpp: file handles: dispositions, access, read-only, folders, positions, sizes, times.
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/PlatformTest.h"
#include "support/TempDir.h"

namespace {

// Exercises the handle-based file calls against real files, mostly one test for one rule of the
// Windows interface. A test prepares its file, opens it through OpenFile or CreateFileA into a
// CScopedHandle, acts on the handle, and then compares the outcome with the last error or with
// what stat and ReadTextFile see from outside. Many rows set a marker value beforehand, so that a
// call which leaves its output or the last error untouched is noticed. The file-size limit is
// tested in a forked child, as it would otherwise bind the whole test process.
class FileTest : public ::testing::Test {
protected:
    TempDir m_dir;
    // This initializer uses m_dir, so m_dir must stay declared above it: members are built in
    // order of declaration.
    std::string m_strFile = m_dir / "file.txt";
};

TEST_F(FileTest, DispositionsActAsOnWindows) {
    // A successful open can still set an error: CREATE_ALWAYS and OPEN_ALWAYS report
    // ERROR_ALREADY_EXISTS when the file was there before, which is how a caller learns whether it
    // was created.
    const struct {
        const char* pszWhat;
        bool bExists;
        DWORD dwDisposition;
        bool bOpens;
        DWORD dwError;            // last error after the call
        const char* pszContent;   // afterwards; null when there is no file
    } kCases[] = {
        {"create new on a missing file", false, CREATE_NEW, true, NO_ERROR, ""},
        {"create new on an existing file", true, CREATE_NEW, false, ERROR_FILE_EXISTS, "old"},
        {"create always on a missing file", false, CREATE_ALWAYS, true, NO_ERROR, ""},
        {"create always on an existing file truncates", true, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
        {"open existing on a missing file", false, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
        {"open existing keeps the content", true, OPEN_EXISTING, true, NO_ERROR, "old"},
        {"open always on a missing file", false, OPEN_ALWAYS, true, NO_ERROR, ""},
        {"open always on an existing file", true, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "old"},
        {"truncate existing on an existing file", true, TRUNCATE_EXISTING, true, NO_ERROR, ""},
        {"truncate existing on a missing file", false, TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        ::unlink(m_strFile.c_str());
        if (c.bExists) WriteTextFile(m_strFile, "old");
        // No row expects 12345, so a success that forgot to set NO_ERROR would show up.
        SetLastError(12345);
        CScopedHandle h(OpenFile(m_strFile, GENERIC_WRITE, 0, c.dwDisposition));
        EXPECT_EQ(c.bOpens, h.IsValid());
        EXPECT_EQ(c.dwError, GetLastError());
        // The last error has been read by now, so closing may change it. The file is closed before
        // its content is examined.
        h.Reset();
        struct stat st;
        EXPECT_EQ(c.pszContent != nullptr, ::stat(m_strFile.c_str(), &st) == 0);
        if (c.pszContent) {
            EXPECT_EQ(c.pszContent, ReadTextFile(m_strFile));
        }
    }
}

TEST_F(FileTest, MissingFileAndMissingFolderAreTold) {
    // The temporary CScopedHandle is destroyed at the end of this statement, before GetLastError
    // is read, so its destructor must not disturb the last error of a failed open.
    EXPECT_FALSE(CScopedHandle(OpenFile(m_dir / "none.txt", GENERIC_READ, 0)).IsValid());
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    EXPECT_FALSE(CScopedHandle(OpenFile(m_dir / "nodir\\none.txt", GENERIC_READ, 0)).IsValid());
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
    // CREATE_ALWAYS creates a file but not the folders on the way to it.
    EXPECT_FALSE(CScopedHandle(OpenFile(m_dir / "nodir/none.txt", GENERIC_WRITE, 0, CREATE_ALWAYS)).IsValid());
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
}

TEST_F(FileTest, BackslashesAndRepeatedSeparatorsReachTheSameFile) {
    ASSERT_TRUE(CreateDirectoryA((m_dir.Path() + "\\sub").c_str(), nullptr));
    WriteTextFile(m_dir / "sub/a.txt", "abc");
    // The second spelling doubles the separators and mixes both kinds, so it must be reduced to
    // the same path as the first.
    for (const std::string& strPath : {m_dir.Path() + "\\sub\\a.txt", m_dir.Path() + "\\\\sub//\\a.txt"}) {
        SCOPED_TRACE(strPath);
        CScopedHandle h(OpenFile(strPath, GENERIC_READ, FILE_SHARE_READ));
        ASSERT_TRUE(h.IsValid());
        char aBuffer[8];
        DWORD dwRead = 0;
        EXPECT_TRUE(ReadFile(h.Get(), aBuffer, sizeof aBuffer, &dwRead, nullptr));
        EXPECT_EQ("abc", std::string(aBuffer, dwRead));
    }
}

TEST_F(FileTest, DanglingLinkIsNeverFollowedToCreateItsTarget) {
    const std::string strTarget = m_dir / "outside.txt";
    // The target does not exist. A plain open with O_CREAT would follow the link and create
    // outside.txt, which the last check rules out.
    ASSERT_EQ(0, ::symlink(strTarget.c_str(), m_strFile.c_str()));
    for (const DWORD dwDisposition : {CREATE_ALWAYS, OPEN_ALWAYS, CREATE_NEW}) {
        SCOPED_TRACE(dwDisposition);
        EXPECT_FALSE(CScopedHandle(OpenFile(m_strFile, GENERIC_WRITE, 0, dwDisposition)).IsValid());
        // CREATE_NEW sees that the name is taken, by the link itself, and reports an existing
        // file; the other two would have to follow the link and are denied.
        EXPECT_EQ(dwDisposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED, GetLastError());
    }
    struct stat st;
    EXPECT_NE(0, ::stat(strTarget.c_str(), &st));
}

TEST_F(FileTest, NamedPipeIsRefusedInsteadOfWaitedOn) {
    // Opening a pipe for reading normally blocks until a writer comes, so without the refusal this
    // test would hang.
    ASSERT_EQ(0, ::mkfifo(m_strFile.c_str(), 0666));
    EXPECT_FALSE(CScopedHandle(OpenFile(m_strFile, GENERIC_READ, 0)).IsValid());
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
}

// Tests run as root, for whom permission bits stop nothing: the layer must refuse by itself.
TEST_F(FileTest, ReadOnlyFileRefusesWritingAndReplacingEvenForRoot) {
    WriteTextFile(m_strFile, "keep");
    ASSERT_TRUE(SetFileAttributesA(m_strFile.c_str(), FILE_ATTRIBUTE_READONLY));
    // CREATE_ALWAYS is refused even with read access because it would empty the file.
    const struct {
        const char* pszWhat;
        DWORD dwAccess;
        DWORD dwDisposition;
    } kRefused[] = {
        {"write access", GENERIC_WRITE, OPEN_EXISTING},
        {"read-write access", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS},
        {"create always even for reading", GENERIC_READ, CREATE_ALWAYS},
        {"truncate existing", GENERIC_WRITE, TRUNCATE_EXISTING},
    };
    for (const auto& c : kRefused) {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_FALSE(CScopedHandle(OpenFile(m_strFile, c.dwAccess, FILE_SHARE_READ, c.dwDisposition)).IsValid());
        EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    }
    EXPECT_TRUE(CScopedHandle(OpenFile(m_strFile, GENERIC_READ, FILE_SHARE_READ)).IsValid());
    // The unchanged content shows that no refused open truncated the file before noticing the
    // attribute.
    EXPECT_EQ("keep", ReadTextFile(m_strFile));
}

TEST_F(FileTest, HandleDoesOnlyWhatItsAccessGrants) {
    WriteTextFile(m_strFile, "data");
    char aBuffer[4];
    // The marker 99 shows that a refused write sets the count to 0 instead of leaving it alone.
    DWORD dwDone = 99;
    CScopedHandle reader(OpenFile(m_strFile, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE));
    EXPECT_FALSE(WriteFile(reader.Get(), "x", 1, &dwDone, nullptr));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    EXPECT_EQ(0u, dwDone);
    CScopedHandle writer(OpenFile(m_strFile, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE));
    EXPECT_FALSE(ReadFile(writer.Get(), aBuffer, sizeof aBuffer, &dwDone, nullptr));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    // An access of 0 gives a valid handle that can be queried but neither read nor written.
    CScopedHandle none(OpenFile(m_strFile, 0, 0));
    ASSERT_TRUE(none.IsValid());
    EXPECT_FALSE(ReadFile(none.Get(), aBuffer, sizeof aBuffer, &dwDone, nullptr));
    EXPECT_FALSE(WriteFile(none.Get(), "x", 1, &dwDone, nullptr));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    EXPECT_EQ("data", ReadTextFile(m_strFile));
}

TEST_F(FileTest, ReadDeliversUpToTheEndThenZeroWithSuccess) {
    WriteTextFile(m_strFile, "0123456789");
    CScopedHandle h(OpenFile(m_strFile, GENERIC_READ, FILE_SHARE_READ));
    char aBuffer[16];
    DWORD dwRead = 0;
    // The reads share one file pointer: 4 bytes are taken, then the remaining 6 although 16 were
    // asked for, then none. End of file is therefore success with a count of 0, not an error.
    EXPECT_TRUE(ReadFile(h.Get(), aBuffer, 4, &dwRead, nullptr));
    EXPECT_EQ("0123", std::string(aBuffer, dwRead));
    EXPECT_TRUE(ReadFile(h.Get(), aBuffer, sizeof aBuffer, &dwRead, nullptr));
    EXPECT_EQ("456789", std::string(aBuffer, dwRead));
    EXPECT_TRUE(ReadFile(h.Get(), aBuffer, sizeof aBuffer, &dwRead, nullptr));
    EXPECT_EQ(0u, dwRead);
}

TEST_F(FileTest, FolderOpensOnlyWithBackupSemantics) {
    EXPECT_FALSE(CScopedHandle(OpenFile(m_dir.Path(), GENERIC_READ, FILE_SHARE_READ)).IsValid());
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    // Backup semantics is the flag by which Windows lets a folder be opened, here with no data
    // access.
    CScopedHandle h(OpenFile(m_dir.Path(), 0, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
    ASSERT_TRUE(h.IsValid());
    BY_HANDLE_FILE_INFORMATION info;
    ASSERT_TRUE(GetFileInformationByHandle(h.Get(), &info));
    // The mask tolerates further attributes on the folder; only the folder bit matters.
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(FileTest, FinalPathResolvesLinksAndFollowsWindowsLengthRule) {
    WriteTextFile(m_dir / "real/target.txt", "x");
    ASSERT_EQ(0, ::symlink((m_dir / "real").c_str(), (m_dir / "link").c_str()));
    // The temporary folder may itself lie behind a link, so the expected path is resolved too.
    // With a null buffer realpath allocates the result, which must be freed.
    char* pszReal = ::realpath((m_dir / "real/target.txt").c_str(), nullptr);
    ASSERT_NE(nullptr, pszReal);
    const std::string strExpected = pszReal;
    std::free(pszReal);
    CScopedHandle h(OpenFile(m_dir.Path() + "\\link\\target.txt", GENERIC_READ, FILE_SHARE_READ));
    ASSERT_TRUE(h.IsValid());
    char szPath[PATH_MAX];
    const DWORD dwNeeded = static_cast<DWORD>(strExpected.size() + 1);
    // The filler shows whether a call that fails for lack of room wrote to the buffer.
    std::memset(szPath, 'z', sizeof szPath);
    // One byte too few: the result is the size needed including the terminator. With enough room,
    // the next call returns the length without it, so a result below the buffer size means
    // success.
    EXPECT_EQ(dwNeeded, GetFinalPathNameByHandleA(h.Get(), szPath, dwNeeded - 1, FILE_NAME_NORMALIZED));
    EXPECT_EQ('z', szPath[0]);
    EXPECT_EQ(dwNeeded - 1, GetFinalPathNameByHandleA(h.Get(), szPath, dwNeeded, FILE_NAME_NORMALIZED));
    EXPECT_EQ(strExpected, szPath);
    CScopedHandle folder(OpenFile(m_dir / "link", 0, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
    ASSERT_TRUE(folder.IsValid());
    ASSERT_NE(0u, GetFinalPathNameByHandleA(folder.Get(), szPath, sizeof szPath, FILE_NAME_NORMALIZED));
    // Cutting the expected path at its last slash leaves the real folder, so the folder link was
    // resolved as well.
    EXPECT_EQ(strExpected.substr(0, strExpected.rfind('/')), szPath);
}

TEST_F(FileTest, SetFilePointerCombinesHalvesAndReportsAsWindowsDoes) {
    CScopedHandle h(OpenFile(m_strFile, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS));
    ASSERT_TRUE(h.IsValid());
    ASSERT_TRUE(WriteFile(h.Get(), "0123456789", 10, nullptr, nullptr));

    // The high half counts units of 4 GiB, so 1 and 16 make position 4294967312. The call returns
    // the low half, 16, and writes the high half back.
    LONG nHigh = 1;  // 4 GiB + 16, in a sparse file
    SetLastError(77);
    EXPECT_EQ(16u, SetFilePointer(h.Get(), 16, &nHigh, FILE_BEGIN));
    EXPECT_EQ(1, nHigh);
    EXPECT_EQ(NO_ERROR, GetLastError());

    // A low half of all ones is a position like any other; NO_ERROR tells it from failure.
    nHigh = 0;
    SetLastError(77);
    // With a high half given, the low half is taken as unsigned: -1 with 0 means position
    // 4294967295, not one byte before the start.
    EXPECT_EQ(0xFFFFFFFFu, SetFilePointer(h.Get(), -1, &nHigh, FILE_BEGIN));
    EXPECT_EQ(0, nHigh);
    EXPECT_EQ(NO_ERROR, GetLastError());

    // Without a high half the distance is a signed 32-bit number. The file still has 10 bytes,
    // since moving the pointer alone does not extend it, so 3 before the end is 7.
    EXPECT_EQ(4u, SetFilePointer(h.Get(), 4, nullptr, FILE_BEGIN));
    EXPECT_EQ(6u, SetFilePointer(h.Get(), 2, nullptr, FILE_CURRENT));
    EXPECT_EQ(7u, SetFilePointer(h.Get(), -3, nullptr, FILE_END));

    // Refused moves leave the pointer where it was.
    EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(h.Get(), -8, nullptr, FILE_CURRENT));
    // The pointer stood at 7, and 8 back from there would be -1.
    EXPECT_EQ(ERROR_NEGATIVE_SEEK, GetLastError());
    // A high half of -1 with a low half of 0 makes -4294967296, a negative position from the
    // start.
    nHigh = -1;
    EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(h.Get(), 0, &nHigh, FILE_BEGIN));
    EXPECT_EQ(ERROR_NEGATIVE_SEEK, GetLastError());
    EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(h.Get(), 0, nullptr, 7));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    char c = 0;
    DWORD dwRead = 0;
    EXPECT_TRUE(ReadFile(h.Get(), &c, 1, &dwRead, nullptr));
    // Byte 7 holds '7', so after all three refused moves the pointer is still where FILE_END put
    // it.
    EXPECT_EQ('7', c);
}

TEST_F(FileTest, FileSizeGivesItsHighHalf) {
    CScopedHandle h(OpenFile(m_strFile, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS));
    DWORD dwHigh = 99;
    EXPECT_EQ(0u, GetFileSize(h.Get(), &dwHigh));
    EXPECT_EQ(0u, dwHigh);
    LONG nHigh = 1;
    // One byte written at 4 GiB + 2 makes the size 4 GiB + 3, reported as 1 and 3. The gap before
    // it is a hole, so little disk space is needed.
    ASSERT_EQ(2u, SetFilePointer(h.Get(), 2, &nHigh, FILE_BEGIN));
    ASSERT_TRUE(WriteFile(h.Get(), "x", 1, nullptr, nullptr));
    EXPECT_EQ(3u, GetFileSize(h.Get(), &dwHigh));
    EXPECT_EQ(1u, dwHigh);
    // Without a place for the high half, only the low half comes back and the 4 GiB go unreported.
    EXPECT_EQ(3u, GetFileSize(h.Get(), nullptr));

    // A low half of all ones is a size like any other; NO_ERROR tells it from failure.
    CScopedHandle big(OpenFile(m_dir / "big", GENERIC_WRITE, 0, CREATE_ALWAYS));
    nHigh = 0;
    // The pointer goes to 0xFFFFFFFE, and the one byte written there makes the size 0xFFFFFFFF,
    // the same value as INVALID_FILE_SIZE.
    ASSERT_EQ(0xFFFFFFFEu, SetFilePointer(big.Get(), -2, &nHigh, FILE_BEGIN));
    ASSERT_TRUE(WriteFile(big.Get(), "x", 1, nullptr, nullptr));
    SetLastError(77);
    EXPECT_EQ(0xFFFFFFFFu, GetFileSize(big.Get(), &dwHigh));
    EXPECT_EQ(0u, dwHigh);
    EXPECT_EQ(NO_ERROR, GetLastError());
}

// A device is no file to pack or copy: /dev/zero never ends, /dev/kmsg waits, so the open refuses
// it for any access, before anything is read.
TEST_F(FileTest, DevicesAreRefusedAsFifosAre) {
    for (const char* pszDevice : {"/dev/null", "/dev/zero", "/dev/full"}) {
        SCOPED_TRACE(pszDevice);
        struct stat st;
        // A system or container without this character device passes over it instead of failing.
        if (::stat(pszDevice, &st) != 0 || !S_ISCHR(st.st_mode)) continue;
        // Access 0 is among the cases because the refusal must not depend on whether data could be
        // read or written.
        for (const DWORD dwAccess : {DWORD(0), DWORD(GENERIC_READ), DWORD(GENERIC_WRITE)}) {
            SCOPED_TRACE(dwAccess);
            EXPECT_FALSE(CScopedHandle(OpenFile(pszDevice, dwAccess, FILE_SHARE_READ | FILE_SHARE_WRITE)).IsValid());
            EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
        }
        const std::string strCopy = m_dir / "copy";
        EXPECT_FALSE(CopyFileA(pszDevice, strCopy.c_str(), FALSE));
        EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
        // lstat also notices a link, so nothing at all may have been created under the destination
        // name.
        EXPECT_NE(0, ::lstat(strCopy.c_str(), &st));
    }
}

// The device's check comes after the open and before the first read: a copy of one that would
// block on reading returns at once.
TEST_F(FileTest, CopyOfADeviceThatWouldBlockReturns) {
    struct stat st;
    if (::stat("/dev/kmsg", &st) != 0 || ::access("/dev/kmsg", R_OK) != 0) GTEST_SKIP() << "no readable /dev/kmsg here";
    // Returning at all is part of the test: a copy that began to read could wait here without end.
    EXPECT_FALSE(CopyFileA("/dev/kmsg", (m_dir / "kmsg").c_str(), FALSE));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
}

TEST_F(FileTest, WriteBeyondTheFileSizeLimitFailsWithHandleDiskFull) {
    // The limit applies to the process that sets it, so a child takes it.
    const pid_t nPid = ::fork();
    ASSERT_GE(nPid, 0);
    // No assertions are used in the child; its exit status carries the verdict. It ends with
    // _exit, so the fixture's destructor does not run there and m_dir is left to the parent.
    if (nPid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Ignoring SIGXFSZ first makes a write beyond 100 bytes fail with EFBIG instead of ending
        // the process.
        struct rlimit limit = {100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const HANDLE h = OpenFile(m_strFile, GENERIC_WRITE, 0, CREATE_ALWAYS);
        const std::string strData(150, 'x');
        DWORD dwWritten = 0;
        // The system first accepts 100 of the 150 bytes and only refuses the next write. The layer
        // must therefore go on after a short write, then fail while still reporting the 100 bytes
        // that arrived.
        const BOOL bOk = WriteFile(h, strData.data(), 150, &dwWritten, nullptr);
        const bool bExpected = !bOk && GetLastError() == ERROR_HANDLE_DISK_FULL && dwWritten == 100;
        ::_exit(bExpected ? 0 : 1);
    }
    int nStatus = 0;
    ASSERT_EQ(nPid, ::waitpid(nPid, &nStatus, 0));
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
}

TEST_F(FileTest, FileTimesRoundTripToTheTick) {
    WriteTextFile(m_strFile, "t");
    CScopedHandle h(OpenFile(m_strFile, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ));
    // 2020-01-02 03:04:05.6789010 and 2024-02-29 12:34:56.789 UTC, counted by an outside tool.
    const FILETIME ftWrite = FromTicks(132224078456789010ull);
    const FILETIME ftAccess = FromTicks(133536836967890000ull);
    ASSERT_TRUE(SetFileTime(h.Get(), nullptr, &ftAccess, &ftWrite));
    FILETIME ftGotCreation, ftGotAccess, ftGotWrite;
    ASSERT_TRUE(GetFileTime(h.Get(), &ftGotCreation, &ftGotAccess, &ftGotWrite));
    EXPECT_EQ(Ticks(ftWrite), Ticks(ftGotWrite));
    EXPECT_EQ(Ticks(ftAccess), Ticks(ftGotAccess));
    struct stat st;
    ASSERT_EQ(0, ::stat(m_strFile.c_str(), &st));
    // FILETIME counts 100 ns ticks from 1601 and Unix time starts 11644473600 seconds later:
    // 13222407845 - 11644473600 = 1577934245. The remaining 6789010 ticks are 678901000 ns.
    EXPECT_EQ(1577934245, st.st_mtim.tv_sec);
    EXPECT_EQ(678901000, st.st_mtim.tv_nsec);

    // Absent and zero times stay as they are.
    const FILETIME ftZero = {0, 0};
    // A null pointer and a zero time both mean "leave it", so this call succeeds without changing
    // either time.
    ASSERT_TRUE(SetFileTime(h.Get(), nullptr, &ftZero, nullptr));
    ASSERT_TRUE(GetFileTime(h.Get(), nullptr, &ftGotAccess, &ftGotWrite));
    EXPECT_EQ(Ticks(ftWrite), Ticks(ftGotWrite));
    EXPECT_EQ(Ticks(ftAccess), Ticks(ftGotAccess));

    CScopedHandle reader(OpenFile(m_strFile, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE));
    // Setting times needs write access, which this second handle on the same file lacks.
    EXPECT_FALSE(SetFileTime(reader.Get(), nullptr, nullptr, &ftAccess));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
}

// FILETIME ticks as FILE_BASIC_INFO carries them.
FILE_BASIC_INFO BasicInfo(int64_t nAccess, int64_t nWrite, DWORD dwAttributes) {
    FILE_BASIC_INFO info;
    // The creation and change times are not parameters; clearing the structure leaves them at 0,
    // which asks for no change.
    std::memset(&info, 0, sizeof info);
    info.LastAccessTime.QuadPart = nAccess;
    info.LastWriteTime.QuadPart = nWrite;
    info.FileAttributes = dwAttributes;
    return info;
}

TEST_F(FileTest, BasicInfoSetsTimesToTheTickAndLeavesZeroAndAllOnes) {
    WriteTextFile(m_strFile, "t");
    CScopedHandle h(OpenFile(m_strFile, GENERIC_WRITE, FILE_SHARE_READ));
    const int64_t nWrite = 132224078456789010;   // 2020-01-02 03:04:05.6789010 UTC
    const int64_t nAccess = 133536836967890000;  // 2024-02-29 12:34:56.789 UTC
    FILE_BASIC_INFO info = BasicInfo(nAccess, nWrite, 0);
    ASSERT_TRUE(SetFileInformationByHandle(h.Get(), FileBasicInfo, &info, sizeof info));
    struct stat st;
    ASSERT_EQ(0, ::stat(m_strFile.c_str(), &st));
    EXPECT_EQ(1577934245, st.st_mtim.tv_sec);
    EXPECT_EQ(678901000, st.st_mtim.tv_nsec);
    // Zero and -1 both stand for "do not change", so the times set above must survive both rounds.
    for (const int64_t nLeave : {int64_t(0), int64_t(-1)}) {
        SCOPED_TRACE(nLeave);
        info = BasicInfo(nLeave, nLeave, 0);
        ASSERT_TRUE(SetFileInformationByHandle(h.Get(), FileBasicInfo, &info, sizeof info));
        FILETIME ftAccess, ftWrite;
        ASSERT_TRUE(GetFileTime(h.Get(), nullptr, &ftAccess, &ftWrite));
        EXPECT_EQ(static_cast<uint64_t>(nWrite), Ticks(ftWrite));
        EXPECT_EQ(static_cast<uint64_t>(nAccess), Ticks(ftAccess));
    }
    EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, GetFileAttributesA(m_strFile.c_str()));  // 0 left the attributes too
}

TEST_F(FileTest, BasicInfoRefusesWhatItCannotSet) {
    WriteTextFile(m_strFile, "t");
    CScopedHandle writer(OpenFile(m_strFile, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE));
    CScopedHandle reader(OpenFile(m_strFile, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE));
    // It carries both a new time and the read-only attribute, so a refused call that applied even
    // one of them would be seen at the end.
    FILE_BASIC_INFO info = BasicInfo(0, 132224078456789010, FILE_ATTRIBUTE_READONLY);
    // -2 is the first negative value with no special meaning, since -1 asks for no change.
    FILE_BASIC_INFO negative = BasicInfo(0, -2, FILE_ATTRIBUTE_READONLY);
    const struct {
        const char* pszWhat;
        HANDLE hFile;
        // Kept as an int so that a row can name a class other than FileBasicInfo; it is cast at
        // the call.
        int nClass;
        FILE_BASIC_INFO* pInfo;
        DWORD dwSize;
        DWORD dwError;
    } kCases[] = {
        {"a handle that only reads", reader.Get(), FileBasicInfo, &info, sizeof info, ERROR_ACCESS_DENIED},
        {"another class", writer.Get(), 1, &info, sizeof info, ERROR_INVALID_PARAMETER},
        {"a short size", writer.Get(), FileBasicInfo, &info, sizeof info - 4, ERROR_INVALID_PARAMETER},
        {"no information", writer.Get(), FileBasicInfo, nullptr, sizeof info, ERROR_INVALID_PARAMETER},
        {"a time before 1601", writer.Get(), FileBasicInfo, &negative, sizeof negative, ERROR_INVALID_PARAMETER},
        {"a closed handle", INVALID_HANDLE_VALUE, FileBasicInfo, &info, sizeof info, ERROR_INVALID_HANDLE},
    };
    // The state before the calls is kept for comparison. The file was just written and the time in
    // the rows lies in 2020, so whole seconds are enough to show a change.
    struct stat stBefore;
    ASSERT_EQ(0, ::stat(m_strFile.c_str(), &stBefore));
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_FALSE(SetFileInformationByHandle(c.hFile, static_cast<FILE_INFO_BY_HANDLE_CLASS>(c.nClass), c.pInfo,
                                                c.dwSize));
        EXPECT_EQ(c.dwError, GetLastError());
    }
    // Refused as a whole: neither the time nor the read-only bit changed.
    struct stat st;
    ASSERT_EQ(0, ::stat(m_strFile.c_str(), &st));
    EXPECT_EQ(stBefore.st_mtim.tv_sec, st.st_mtim.tv_sec);
    EXPECT_EQ(stBefore.st_mode, st.st_mode);
}

TEST_F(FileTest, InformationNamesTheFileItself) {
    WriteTextFile(m_strFile, "12345");
    // A second hard link raises the link count to 2 without making another file.
    ASSERT_EQ(0, ::link(m_strFile.c_str(), (m_dir / "second").c_str()));
    CScopedHandle h(OpenFile(m_strFile, GENERIC_READ, FILE_SHARE_READ));
    BY_HANDLE_FILE_INFORMATION info;
    ASSERT_TRUE(GetFileInformationByHandle(h.Get(), &info));
    struct stat st;
    ASSERT_EQ(0, ::stat(m_strFile.c_str(), &st));
    // The 64-bit inode number is split over the two index halves. Together with the volume number
    // they let a caller tell whether two handles lead to the same file.
    EXPECT_EQ(static_cast<DWORD>(st.st_ino), info.nFileIndexLow);
    EXPECT_EQ(static_cast<DWORD>(static_cast<uint64_t>(st.st_ino) >> 32), info.nFileIndexHigh);
    EXPECT_EQ(static_cast<DWORD>(st.st_dev), info.dwVolumeSerialNumber);
    EXPECT_EQ(2u, info.nNumberOfLinks);
    EXPECT_EQ(5u, info.nFileSizeLow);
    // FILE_ATTRIBUTE_NORMAL is what a file with no other attribute reports; it is not combined
    // with others.
    EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, info.dwFileAttributes);
}

// The descriptor behind the only open handle on strPath, found through /proc.
int DescriptorOf(const std::string& strPath) {
    char* pszReal = ::realpath(strPath.c_str(), nullptr);
    // If the path cannot be resolved the string is empty, and no entry can match it because only
    // targets longer than 0 are compared.
    const std::string strReal = pszReal ? pszReal : "";
    std::free(pszReal);
    DIR* pDir = ::opendir("/proc/self/fd");
    int nFound = -1;
    // The conditional ends the loop at once when opendir failed, so readdir is not called on null.
    while (const struct dirent* pEntry = pDir ? ::readdir(pDir) : nullptr) {
        char szTarget[PATH_MAX];
        const std::string strLink = std::string("/proc/self/fd/") + pEntry->d_name;
        // readlink writes no terminator, so the string is built from the returned length. It gives
        // -1 for "." and "..", which are not links.
        const ssize_t nLength = ::readlink(strLink.c_str(), szTarget, sizeof szTarget - 1);
        if (nLength > 0 && std::string(szTarget, static_cast<size_t>(nLength)) == strReal) nFound = std::atoi(pEntry->d_name);
    }
    if (pDir) ::closedir(pDir);
    return nFound;
}

TEST_F(FileTest, InheritanceFollowsTheSecurityAttributes) {
    WriteTextFile(m_strFile, "x");
    for (const BOOL bInherit : {TRUE, FALSE}) {
        SCOPED_TRACE(bInherit);
        SECURITY_ATTRIBUTES security = {sizeof(SECURITY_ATTRIBUTES), nullptr, bInherit};
        CScopedHandle h(CreateFileA(m_strFile.c_str(), GENERIC_READ, FILE_SHARE_READ, &security, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        // The handle of the round before was closed at the end of its scope, so this is the only
        // descriptor on the file.
        const int nFd = DescriptorOf(m_strFile);
        ASSERT_GE(nFd, 0);
        // FD_CLOEXEC closes the descriptor when a new program starts, so it must be set exactly
        // when inheritance was not asked for.
        EXPECT_EQ(!bInherit, (::fcntl(nFd, F_GETFD) & FD_CLOEXEC) != 0);
    }
    CScopedHandle h(OpenFile(m_strFile, GENERIC_READ, FILE_SHARE_READ));  // no attributes: not inherited
    const int nFd = DescriptorOf(m_strFile);
    ASSERT_GE(nFd, 0);
    EXPECT_NE(0, ::fcntl(nFd, F_GETFD) & FD_CLOEXEC);
}

TEST_F(FileTest, ClosedOrMadeUpHandlesAreRefused) {
    WriteTextFile(m_strFile, "x");
    // A plain HANDLE is used because the test closes it itself; a CScopedHandle would try to close
    // it a second time.
    const HANDLE h = OpenFile(m_strFile, GENERIC_READ, FILE_SHARE_READ);
    ASSERT_TRUE(CloseHandle(h));
    char c;
    DWORD dwRead;
    // The list holds a handle that was valid until just now, the invalid value, null and a number
    // never handed out. Nothing is opened after the close, so the old value cannot have been given
    // to another file.
    for (const HANDLE hBad : {h, INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr),
                              reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7FFF0004))}) {
        EXPECT_FALSE(CloseHandle(hBad));
        EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
        EXPECT_FALSE(ReadFile(hBad, &c, 1, &dwRead, nullptr));
        EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
        // GetFileSize has no BOOL result and signals failure through INVALID_FILE_SIZE.
        EXPECT_EQ(INVALID_FILE_SIZE, GetFileSize(hBad, nullptr));
    }
}

}  // namespace
