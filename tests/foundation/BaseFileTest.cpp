// BaseFileTest.cpp: CBaseFile's open-flag decoding, reading, writing, positions and path keeping.
#include "foundation/BaseFile.h"

#include <gtest/gtest.h>

#include <string>
#include "support/PosixCompat.h"

#include "support/TestSeam.h"
#include "support/TempDir.h"

namespace {

// Any stat failure counts as "not there", a bad folder in the path as much as a missing file; a
// folder that exists gives true.
bool Exists(const std::string& strPath) {
    struct stat st;
    return ::stat(strPath.c_str(), &st) == 0;
}

class BaseFileTest : public ::testing::Test {
protected:
    // The seam's call counts and injected failures outlive a test, so they are cleared on both
    // sides of it. The tests that count calls also reset after their own preparations.
    void SetUp() override { SeamReset(); }
    void TearDown() override { SeamReset(); }
    TempDir m_dir;
};

// Bits 0x1000 and 0x2000 together choose the disposition: 0x1000 alone creates or truncates,
// 0x3000 creates a missing file but keeps an existing one, and 0x2000 or neither bit needs an
// existing file. The rows 4097 (0x1001) and 4129 (0x1021) add access and share bits, which must
// not change that choice.
TEST_F(BaseFileTest, CreationDispositionFollowsBitsTwelveAndThirteen) {
    const struct {
        const char* pszWhat;
        uint32_t uFlags;
        bool bExists;
        bool bOpens;
        const char* pszAfter;   // content afterwards, null when no file is there
    } kCases[] = {
        {"0x2000 alone, existing file: opened unchanged", 0x2000, true, true, "hello"},
        {"0x2000 alone, missing file: not created", 0x2000, false, false, nullptr},
        {"0x3000, existing file: opened unchanged", 0x3000, true, true, "hello"},
        {"0x3000, missing file: created", 0x3000, false, true, ""},
        {"0x1000, existing file: truncated", 0x1000, true, true, ""},
        {"0x1000, missing file: created", 0x1000, false, true, ""},
        {"4097 on an existing file truncates", 4097, true, true, ""},
        {"4129 on an existing file truncates", 4129, true, true, ""},
        {"0 on a missing file fails", 0, false, false, nullptr},
        {"0 on an existing file reads it unchanged", 0, true, true, "hello"},
    };
    int nCase = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        // A fresh name per case (f0, f1, ...) keeps a file created by one row from standing in for
        // a "missing" file in a later one.
        const std::string strPath = m_dir / ("f" + std::to_string(nCase++));
        if (c.bExists) WriteTextFile(strPath, "hello");
        {
            // The inner scope destroys the object before the checks on disk, so the content is
            // read back with the handle already released.
            CBaseFile file;
            EXPECT_EQ(c.bOpens ? TRUE : FALSE, file.Open(strPath.c_str(), c.uFlags));
            EXPECT_EQ(c.bOpens, file.IsOpen());
            if (c.bOpens && c.pszAfter) {
                EXPECT_EQ(std::string(c.pszAfter).size(), file.GetLength());
            }
        }
        // A null pszAfter demands that no file exists, which catches an open that fails but still
        // leaves an empty file behind.
        EXPECT_EQ(c.pszAfter != nullptr, Exists(strPath));
        if (c.pszAfter) {
            EXPECT_EQ(c.pszAfter, ReadTextFile(strPath));
        }
    }
}

// The share mode sits in bits 0x10 to 0x40. Among the values in the table, 0x20 and 0x40 admit a
// second reader; 0x30 does not, because sharing writing gives no right to read.
TEST_F(BaseFileTest, OnlyThreeShareValuesLetAnotherReaderIn) {
    const struct {
        const char* pszWhat;
        uint32_t uShare;
        bool bSecondOpens;
    } kCases[] = {
        {"0x00 shares nothing", 0x00, false}, {"0x10 shares nothing", 0x10, false},
        {"0x50 shares nothing", 0x50, false}, {"0x60 shares nothing", 0x60, false},
        {"0x70 shares nothing", 0x70, false}, {"0x30 shares writing only", 0x30, false},
        {"0x20 shares reading", 0x20, true},  {"0x40 shares reading and writing", 0x40, true},
    };
    const std::string strPath = m_dir / "shared.txt";
    WriteTextFile(strPath, "data");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        CBaseFile first;
        ASSERT_TRUE(first.Open(strPath.c_str(), BF_ACCESS_READ | c.uShare));
        CBaseFile second;
        // The second open asks for reading and itself shares both ways, so a refusal can come from
        // the first object's share mode alone.
        const BOOL bOpened = second.Open(strPath.c_str(), BF_ACCESS_READ | BF_SHARE_READ_WRITE);
        // The error is fetched straight after Open, before an assertion or another call can
        // replace the thread's last error.
        const DWORD dwError = GetLastError();
        EXPECT_EQ(c.bSecondOpens ? TRUE : FALSE, bOpened);
        if (!c.bSecondOpens) {
            EXPECT_EQ(ERROR_SHARING_VIOLATION, dwError);
        }
    }
}

// Access value 3 has neither disposition bit, so the file must exist. The open succeeds, yet the
// handle carries no right to the data: Read gives 0, Write gives false and the five bytes stay as
// they were.
TEST_F(BaseFileTest, AccessThreeOpensWithoutDataAccess) {
    const std::string strPath = m_dir / "a.txt";
    WriteTextFile(strPath, "hello");
    CBaseFile file;
    ASSERT_TRUE(file.Open(strPath.c_str(), 3));
    char buffer[8];
    EXPECT_EQ(0u, file.Read(buffer, sizeof(buffer)));
    EXPECT_FALSE(file.Write("xy", 2));
    file.Close();
    EXPECT_EQ("hello", ReadTextFile(strPath));
}

TEST_F(BaseFileTest, WriteReportsWhetherTheBytesWentOut) {
    const std::string strPath = m_dir / "w.txt";
    WriteTextFile(strPath, "hello");
    CBaseFile reader;
    ASSERT_TRUE(reader.Open(strPath.c_str(), BF_ACCESS_READ));
    // Two different refusals give the same false: here the handle is open but lacks write access,
    // and after Close there is no handle at all.
    EXPECT_FALSE(reader.Write("xy", 2));
    reader.Close();
    EXPECT_FALSE(reader.Write("xy", 2));   // closed

    CBaseFile writer;
    ASSERT_TRUE(writer.Open(strPath.c_str(), 4097));
    EXPECT_TRUE(writer.Write("abc", 3));
    EXPECT_EQ(3u, writer.GetPosition());
    // The old file had 5 bytes; a length of 3 shows that 4097 emptied it before the write, rather
    // than overwriting its start.
    EXPECT_EQ(3u, writer.GetLength());
    writer.Close();
    EXPECT_EQ("abc", ReadTextFile(strPath));
}

TEST_F(BaseFileTest, ReadDeliversBytesThenZeroAtTheEnd) {
    const std::string strPath = m_dir / "r.txt";
    WriteTextFile(strPath, "hello world");
    CBaseFile file;
    ASSERT_TRUE(file.Open(strPath.c_str(), 0));
    char buffer[8] = {};
    EXPECT_EQ(8u, file.Read(buffer, 8));
    EXPECT_EQ("hello wo", std::string(buffer, 8));
    // Eleven bytes read through an 8-byte buffer come as 8, 3 and 0. A short count is no error,
    // and after it just the first 3 bytes of the buffer are new.
    EXPECT_EQ(3u, file.Read(buffer, 8));
    EXPECT_EQ("rld", std::string(buffer, 3));
    EXPECT_EQ(0u, file.Read(buffer, 8));
}

TEST_F(BaseFileTest, ZeroCountsMakeNoSystemCall) {
    SKIP_WITHOUT_SEAM();
    const std::string strPath = m_dir / "z.txt";
    WriteTextFile(strPath, "hello");
    CBaseFile file;
    ASSERT_TRUE(file.Open(strPath.c_str(), BF_ACCESS_READ_WRITE));
    // Cleared after Open, so that the counts below cover the two zero-length calls alone. The
    // buffer may stay uninitialised because no byte of it is used.
    SeamReset();
    char buffer[4];
    EXPECT_EQ(0u, file.Read(buffer, 0));
    EXPECT_TRUE(file.Write(buffer, 0));
    EXPECT_EQ(0u, SeamCallCount(SeamCall::ReadFile));
    EXPECT_EQ(0u, SeamCallCount(SeamCall::WriteFile));
}

TEST_F(BaseFileTest, SeekBeyondTheEndReturnsTheRequestedPosition) {
    const std::string strPath = m_dir / "s.txt";
    WriteTextFile(strPath, "hello");
    CBaseFile file;
    ASSERT_TRUE(file.Open(strPath.c_str(), 0));
    // Moving past the end is allowed and does not grow the file: the position becomes 100 while
    // the length stays 5.
    EXPECT_EQ(100u, file.Seek(100, FILE_BEGIN));
    EXPECT_EQ(100u, file.GetPosition());
    EXPECT_EQ(5u, file.GetLength());
    // A low half of all ones is a position, not a failure.
    EXPECT_EQ(0xFFFFFFFFu, file.Seek(0xFFFFFFFF, FILE_BEGIN));
    EXPECT_EQ(0x100000010u, file.Seek(0x100000010, FILE_BEGIN));
    // 0x100000010 less 16 is 0x100000000, whose low half is 0. The offset must be carried as a
    // signed 64-bit value for the borrow and the high half to survive.
    EXPECT_EQ(0x100000000u, file.Seek(-16, FILE_CURRENT));
    EXPECT_EQ(3u, file.Seek(-2, FILE_END));
    // Failure is reported as 0, the same value as a successful seek to the start, so a caller
    // cannot tell the two apart by the result.
    EXPECT_EQ(0u, file.Seek(-10, FILE_BEGIN));   // before the start: failure
}

TEST_F(BaseFileTest, FailedOpenKeepsPathAndStaysClosed) {
    SKIP_WITHOUT_SEAM();
    const std::string strPath = m_dir / "missing.txt";
    CBaseFile file;
    EXPECT_FALSE(file.Open(strPath.c_str(), 0));
    EXPECT_FALSE(file.IsOpen());
    // The path is stored although the open failed, so it can still be named afterwards; IsOpen,
    // not the path, tells whether there is a file.
    EXPECT_EQ(strPath, file.GetFilePath());
    EXPECT_EQ(0u, file.GetLength());
    SeamReset();
    // Close on an object that never got a handle must still empty the path, but without passing an
    // invalid handle to CloseHandle.
    file.Close();
    EXPECT_EQ(0u, SeamCallCount(SeamCall::CloseHandle));
    EXPECT_STREQ("", file.GetFilePath());
}

TEST_F(BaseFileTest, CloseEmptiesThePath) {
    const std::string strPath = m_dir / "c.txt";
    WriteTextFile(strPath, "x");
    CBaseFile file;
    ASSERT_TRUE(file.Open(strPath.c_str(), 0));
    EXPECT_EQ(strPath, file.GetFilePath());
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_STREQ("", file.GetFilePath());
    // Closing twice is allowed and leaves the same empty state.
    file.Close();
    EXPECT_STREQ("", file.GetFilePath());
}

TEST_F(BaseFileTest, PathsBeyondTheLimitAreRefusedBeforeAnyCopy) {
    SKIP_WITHOUT_SEAM();
    // Folders of 100 characters below the test folder make a real path of exactly the length wanted.
    const size_t uLongest = CBaseFile::PATH_CHARS - 1;
    std::string strFolder = m_dir.Path();
    // A round adds 101 characters and the loop ends within 110 of the limit, so 10 to 110
    // characters remain. Less the slash, that leaves a file name of 9 to 109 characters, never
    // empty and below the usual limit of 255 for one name. This needs a test folder whose own path
    // is well short of the limit.
    while (strFolder.size() < uLongest - 110) {
        strFolder += "/" + std::string(100, 'd');
        ::mkdir(strFolder.c_str(), 0700);
    }
    const std::string strFits = strFolder + "/" + std::string(uLongest - strFolder.size() - 1, 'f');
    ASSERT_EQ(uLongest, strFits.size());
    WriteTextFile(strFits, "fits");
    const std::string strTooLong = strFits + "g";

    CBaseFile file;
    SeamReset();
    // 0x1000 would create the file, so its absence and the zero count for CreateFileA show that
    // the length is checked before the platform is asked. Unlike an open that fails there, this
    // one leaves the path empty, not cut short.
    EXPECT_FALSE(file.Open(strTooLong.c_str(), 0x1000));
    EXPECT_STREQ("", file.GetFilePath());
    EXPECT_EQ(0u, SeamCallCount(SeamCall::CreateFileA));
    EXPECT_FALSE(Exists(strTooLong));

    // The same object is used again: a refused path must not spoil a later open, and a path of
    // exactly the longest length is accepted.
    EXPECT_TRUE(file.Open(strFits.c_str(), 0));
    EXPECT_EQ(strFits, file.GetFilePath());
    EXPECT_EQ(4u, file.GetLength());
}

TEST_F(BaseFileTest, OpeningAnOpenObjectReleasesTheFirstFile) {
    const std::string strFirst = m_dir / "first.txt";
    const std::string strSecond = m_dir / "second.txt";
    WriteTextFile(strFirst, "1");
    WriteTextFile(strSecond, "22");
    CBaseFile file;
    ASSERT_TRUE(file.Open(strFirst.c_str(), BF_SHARE_NONE));
    // Open on an object that is already open has to close the first handle itself; otherwise that
    // handle would be lost and its exclusive hold on the first file would last.
    ASSERT_TRUE(file.Open(strSecond.c_str(), 0));
    EXPECT_EQ(strSecond, file.GetFilePath());
    EXPECT_EQ(2u, file.GetLength());
    // The first file is free again: an exclusive open of it succeeds.
    CBaseFile other;
    EXPECT_TRUE(other.Open(strFirst.c_str(), BF_SHARE_NONE));
}

TEST_F(BaseFileTest, DestructorReleasesTheHandle) {
    const std::string strPath = m_dir / "d.txt";
    WriteTextFile(strPath, "x");
    {
        CBaseFile* pFile = new CBaseFile;
        ASSERT_TRUE(pFile->Open(strPath.c_str(), BF_SHARE_NONE));
        // Deleted without Close, so the destructor alone must give up the exclusive handle; the
        // open below would fail if it did not.
        delete pFile;
    }
    CBaseFile other;
    EXPECT_TRUE(other.Open(strPath.c_str(), BF_SHARE_NONE));
}

TEST_F(BaseFileTest, IdentityNamesTheFileNotThePath) {
    const std::string strPath = m_dir / "i.txt";
    WriteTextFile(strPath, "x");
    WriteTextFile(m_dir / "other.txt", "y");
    ASSERT_EQ(0, ::link(strPath.c_str(), (m_dir / "hard.txt").c_str()));
    ::mkdir((m_dir / "sub").c_str(), 0700);

    CBaseFile a, b, c, closed;
    ASSERT_TRUE(a.Open(strPath.c_str(), BF_SHARE_READ_WRITE));
    // This path differs from the first in two ways, a hard link and a detour through "sub/..", yet
    // reaches the same file. The folder "sub" must exist for the detour to resolve, and both
    // handles share reading and writing so that they can be open together.
    ASSERT_TRUE(b.Open((m_dir / "sub/../hard.txt").c_str(), BF_SHARE_READ_WRITE));
    ASSERT_TRUE(c.Open((m_dir / "other.txt").c_str(), BF_SHARE_READ_WRITE));
    FileIdentity idA{}, idB{}, idC{}, idClosed{};
    ASSERT_TRUE(a.GetIdentity(idA));
    ASSERT_TRUE(b.GetIdentity(idB));
    ASSERT_TRUE(c.GetIdentity(idC));
    EXPECT_TRUE(idA == idB);
    EXPECT_FALSE(idA == idC);
    // Without a handle there is nothing to identify, so the call reports false.
    EXPECT_FALSE(closed.GetIdentity(idClosed));
}

}  // namespace
