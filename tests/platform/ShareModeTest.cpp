// ShareModeTest.cpp: Windows share modes between handles of one process and of two processes.
#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/PlatformTest.h"
#include "support/TempDir.h"

namespace {

// Checks that a second open, a delete or a copy is refused with a sharing violation when it
// conflicts with a handle that is already open. The table kPairs drives the same cases twice: once
// with both handles in this process, once with the first handle held by CChildHolder in a forked
// child. The remaining tests cover what surrounds a refusal: it ends when the handle is closed,
// and it leaves the file's content as it was. Handles are scoped, so each case must release its
// own before the next one opens the file.
constexpr DWORD R = GENERIC_READ;
constexpr DWORD W = GENERIC_WRITE;
constexpr DWORD RW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD SR = FILE_SHARE_READ;
constexpr DWORD SW = FILE_SHARE_WRITE;
constexpr DWORD SRW = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Holds a handle in a child process until the test is done with it, so that the second open is
// checked against a handle of another process.
class CChildHolder {
public:
    CChildHolder(const std::string& strPath, DWORD dwAccess, DWORD dwShare) {
        int aReady[2];
        int aDone[2];
        // Returning here leaves the member defaults in place: Opened() is false and the destructor
        // has nothing to close or wait for.
        if (::pipe(aReady) != 0 || ::pipe(aDone) != 0) return;
        m_nPid = ::fork();
        if (m_nPid == 0) {
            ::close(aReady[0]);
            ::close(aDone[1]);
            // Opened after the fork, so the handle belongs to the child alone.
            const HANDLE h = OpenFile(strPath, dwAccess, dwShare);
            const char cOpened = h != INVALID_HANDLE_VALUE ? '1' : '0';
            (void)!::write(aReady[1], &cOpened, 1);
            // Blocks until the parent closes its end of the pipe, which keeps the handle open
            // meanwhile. The child then leaves through _exit, so it never runs on into the
            // parent's tests.
            char c;
            (void)!::read(aDone[0], &c, 1);
            ::_exit(0);
        }
        ::close(aReady[1]);
        ::close(aDone[0]);
        // Holding this write end open is what keeps the child, and so its handle, alive.
        m_nDoneFd = aDone[1];
        char c = '0';
        // Waits until the child has tried its open, so the caller cannot race it. The parent has
        // closed its own copy of the write end, so a child that dies early, or a failed fork, ends
        // the read with 0 bytes and counts as not opened.
        m_bOpened = ::read(aReady[0], &c, 1) == 1 && c == '1';
        ::close(aReady[0]);
    }
    ~CChildHolder() {
        if (m_nDoneFd >= 0) ::close(m_nDoneFd);  // the child's read returns and it exits
        // Must follow the close above, or both processes would wait for each other. Once it
        // returns, the child's handle is gone and the next case starts clear.
        if (m_nPid > 0) ::waitpid(m_nPid, nullptr, 0);
    }
    CChildHolder(const CChildHolder&) = delete;
    CChildHolder& operator=(const CChildHolder&) = delete;
    bool Opened() const { return m_bOpened; }

private:
    pid_t m_nPid = -1;
    int m_nDoneFd = -1;
    bool m_bOpened = false;
};

// (first access, first share) then (second access, second share), and whether Windows lets the
// second open through.
const struct {
    const char* pszWhat;
    // Each side's share mode must cover the other side's access. With a first open of W, SR, a
    // second of R, SRW passes; R, SR fails because the second does not share the writing already
    // under way. An access of 0 conflicts with nothing, even where the share mode is 0.
    DWORD dwFirstAccess, dwFirstShare, dwSecondAccess, dwSecondShare;
    bool bAllowed;
} kPairs[] = {
    {"readers sharing reading", R, SR, R, SR, true},
    {"writer refused by reader sharing only reading", R, SR, W, SRW, false},
    {"reader refused by exclusive reader", R, 0, R, SRW, false},
    {"reader beside writer that shares reading", W, SR, R, SRW, true},
    {"reader refusing writes beside a writer", W, SR, R, SR, false},
    {"writers sharing both", W, SRW, W, SRW, true},
    {"writer refused by writer sharing only reading", W, SR, W, SRW, false},
    {"no data access neither refuses nor is refused", 0, 0, R, 0, true},
    {"no data access opens beside an exclusive reader", R, 0, 0, 0, true},
    {"read-write sharing reading, then a sharing reader", RW, SR, R, SRW, true},
    {"reader sharing only writing refuses readers", R, SW, R, SRW, false},
    {"reader sharing only writing lets a writer in", R, SW, W, SR, true},
    {"exclusive writer refuses readers", W, 0, R, SRW, false},
};

class ShareModeTest : public ::testing::Test {
protected:
    void SetUp() override { WriteTextFile(m_strFile, "hello"); }
    TempDir m_dir;
    // Built from m_dir, which therefore has to be declared first.
    std::string m_strFile = m_dir / "shared.txt";
};

TEST_F(ShareModeTest, SecondOpenInSameProcessFollowsWindowsRules) {
    for (const auto& c : kPairs) {
        SCOPED_TRACE(c.pszWhat);
        CScopedHandle first(OpenFile(m_strFile, c.dwFirstAccess, c.dwFirstShare));
        // Without a first handle, the rows that expect success would prove nothing.
        ASSERT_TRUE(first.IsValid());
        // Destroyed before first, and both at the end of the pass, so no handle reaches the next
        // row.
        CScopedHandle second(OpenFile(m_strFile, c.dwSecondAccess, c.dwSecondShare));
        EXPECT_EQ(c.bAllowed, second.IsValid());
        if (!c.bAllowed) {
            EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
        }
    }
}

TEST_F(ShareModeTest, SecondOpenAgainstAnotherProcessFollowsWindowsRules) {
    for (const auto& c : kPairs) {
        SCOPED_TRACE(c.pszWhat);
        CChildHolder first(m_strFile, c.dwFirstAccess, c.dwFirstShare);
        ASSERT_TRUE(first.Opened());
        CScopedHandle second(OpenFile(m_strFile, c.dwSecondAccess, c.dwSecondShare));
        EXPECT_EQ(c.bAllowed, second.IsValid());
        if (!c.bAllowed) {
            EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
        }
    }
}

TEST_F(ShareModeTest, ClosingTheHandleLiftsItsRefusal) {
    CScopedHandle first(OpenFile(m_strFile, R, 0));
    ASSERT_TRUE(first.IsValid());
    EXPECT_FALSE(CScopedHandle(OpenFile(m_strFile, R, SRW)).IsValid());
    first.Reset();
    EXPECT_TRUE(CScopedHandle(OpenFile(m_strFile, R, SRW)).IsValid());
}

TEST_F(ShareModeTest, RefusedCreateAlwaysLeavesTheContent) {
    {
        CScopedHandle reader(OpenFile(m_strFile, R, SR));
        ASSERT_TRUE(reader.IsValid());
        // Both dispositions empty an existing file, so the refusal has to come before any
        // truncation; the content check at the end shows whether it did.
        EXPECT_FALSE(CScopedHandle(OpenFile(m_strFile, W, SRW, CREATE_ALWAYS)).IsValid());
        EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
        EXPECT_FALSE(CScopedHandle(OpenFile(m_strFile, W, SRW, TRUNCATE_EXISTING)).IsValid());
    }
    {
        CChildHolder reader(m_strFile, R, SR);
        ASSERT_TRUE(reader.Opened());
        EXPECT_FALSE(CScopedHandle(OpenFile(m_strFile, W, SRW, CREATE_ALWAYS)).IsValid());
        EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
    }
    EXPECT_EQ("hello", ReadTextFile(m_strFile));
}

TEST_F(ShareModeTest, DeleteNeedsDeleteSharingOfEveryOpenHandle) {
    {
        // Reading and writing are shared but deletion is not, and that alone must block the
        // delete.
        CScopedHandle reader(OpenFile(m_strFile, R, SRW));
        EXPECT_FALSE(DeleteFileA(m_strFile.c_str()));
        EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
    }
    {
        CChildHolder reader(m_strFile, R, SRW);
        ASSERT_TRUE(reader.Opened());
        EXPECT_FALSE(DeleteFileA(m_strFile.c_str()));
        EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
    }
    EXPECT_EQ("hello", ReadTextFile(m_strFile));
    // Stays open through the delete, and the name must be gone even so.
    CScopedHandle sharing(OpenFile(m_strFile, R, SRW | FILE_SHARE_DELETE));
    EXPECT_TRUE(DeleteFileA(m_strFile.c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(m_strFile.c_str()));
}

TEST_F(ShareModeTest, CopyOntoAFileOpenForReadingIsRefused) {
    const std::string strSource = m_dir / "source.txt";
    WriteTextFile(strSource, "new content");
    CScopedHandle reader(OpenFile(m_strFile, R, SR));
    // FALSE permits overwriting, so the refusal stems from the reader, which does not share
    // writing.
    EXPECT_FALSE(CopyFileA(strSource.c_str(), m_strFile.c_str(), FALSE));
    EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
    // Closed before the copy onto itself, so that the reader can no longer be the cause of that
    // refusal.
    reader.Reset();
    EXPECT_EQ("hello", ReadTextFile(m_strFile));
    EXPECT_FALSE(CopyFileA(m_strFile.c_str(), m_strFile.c_str(), FALSE));  // onto itself
    EXPECT_EQ("hello", ReadTextFile(m_strFile));
}

}  // namespace
