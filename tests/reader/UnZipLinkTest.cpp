// UnZipLinkTest.cpp: the folder extractor and links: those leading out are never passed, also when
// one is swapped in while the extraction runs; those that stay inside are followed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include "support/PosixCompat.h"

#include "foundation/PendingFile.h"
#include "platform/Win32.h"
#include "support/RecordingObserver.h"
#include "reader/UnZipFixture.h"
#include "support/TestSeam.h"
#include "support/ZipBuilder.h"

namespace fs = std::filesystem;

namespace {

// True when the beneath calls follow a relative link that stays inside their root: the kernel
// resolves the levels (openat2). Without it each level is walked and every link refused.
bool BeneathCallsFollowInsideLinks() {
    TempDir probe;
    fs::create_directory(probe / "real");
    fs::create_directory_symlink("real", probe / "link");
    CFolderHandle root;
    if (!root.Open(probe.Path())) return false;
    return GetFileAttributesBeneathA(root.Get(), "link\\x") == INVALID_FILE_ATTRIBUTES &&
           GetLastError() != ERROR_STOPPED_ON_SYMLINK;
}

// The seam's switch exists in the POSIX layer alone; the tests that use it skip elsewhere.
void ForceLevelWalk(bool bForce) {
#if defined(_WIN32)
    static_cast<void>(bForce);
#else
    SeamForceLevelWalk(bForce);
#endif
}

}  // namespace

TEST_F(UnZipTest, LinksLeadingOutsideAreNeverWrittenThrough) {
    SKIP_WITHOUT_SYMLINKS();
    TempDir outside;
    WriteTextFile(outside / "target.txt", "original");
    fs::create_directory_symlink(outside.Path(), m_strDest + "/dirlink");
    fs::create_directory_symlink("../..", m_strDest + "/uplink");   // relative, to d1
    fs::create_symlink(outside / "target.txt", m_strDest + "/filelink");
    fs::create_symlink(outside / "nothere.txt", m_strDest + "/dangling");
    fs::create_directories(m_strDest + "/real");
    fs::create_directory_symlink(m_strDest + "/real", m_strDest + "/absinlink");   // absolute: the kernel refuses it
    WriteTextFile(m_strDest + "/real/own.txt", "old");
    fs::create_symlink("own.txt", m_strDest + "/real/ownlink");

    const std::string strZip = ZipBuilder()
                                   .Stored("dirlink/evil.txt", "evil")
                                   .Stored("dirlink\\sub\\evil.txt", "evil")
                                   .Directory("dirlink/newdir/")
                                   .Stored("uplink/evil.txt", "evil")
                                   .Stored("uplink/d2/evil2.txt", "evil")
                                   .Stored("absinlink/via-absolute.txt", "evil")
                                   .Stored("filelink", "replaces the link")
                                   .Stored("dangling", "replaces the dangling link")
                                   .Stored("real/ownlink", "replaces the inner link")
                                   .Stored("after.txt", "after")
                                   .Build();
    ASSERT_EQ(kOk, Extract(strZip));
    EXPECT_EQ((std::set<std::string>{"target.txt"}), TreeOf(outside.Path()));
    EXPECT_EQ("original", ReadTextFile(outside / "target.txt"));
    EXPECT_EQ(std::set<std::string>(), OutsideTheDestination());
    EXPECT_FALSE(fs::exists(m_strDest + "/real/via-absolute.txt"));
    // A link in an entry's last level is replaced itself, never written through.
    for (const char* pszLink : {"filelink", "dangling", "real/ownlink"}) {
        SCOPED_TRACE(pszLink);
        EXPECT_FALSE(fs::is_symlink(m_strDest + "/" + pszLink));
        EXPECT_TRUE(fs::is_regular_file(m_strDest + "/" + pszLink));
    }
    EXPECT_EQ("replaces the link", ReadTextFile(m_strDest + "/filelink"));
    EXPECT_EQ("old", ReadTextFile(m_strDest + "/real/own.txt"));
    EXPECT_EQ("after", ReadTextFile(m_strDest + "/after.txt"));
    EXPECT_EQ(std::set<std::string>(), TemporariesIn(m_root.Path()));
}

TEST_F(UnZipTest, RelativeLinkThatStaysInsideIsFollowed) {
    SKIP_WITHOUT_SYMLINKS();
    SKIP_WITHOUT_SEAM();
    fs::create_directories(m_strDest + "/real/deeper");
    fs::create_directory_symlink("real", m_strDest + "/inlink");
    fs::create_directory_symlink("..", m_strDest + "/real/deeper/back");
    const std::string strZip = ZipBuilder()
                                   .Stored("inlink/x/inside.txt", "in")
                                   .Stored("real/deeper/back/y.txt", "back")
                                   .Stored("after.txt", "after")
                                   .Build();
    // Walking the levels one by one (no openat2) refuses every link: stricter, never looser.
    const struct {
        const char* pszWhat;
        bool bWalk;
    } kModes[] = {
        {"levels resolved by the kernel", false},
        {"levels walked one by one", true},
    };
    for (const auto& m : kModes) {
        SCOPED_TRACE(m.pszWhat);
        SeamReset();
        ForceLevelWalk(m.bWalk);
        const bool bFollowed = BeneathCallsFollowInsideLinks();
        if (!m.bWalk && !bFollowed) {
            SeamReset();
            continue;   // no openat2 here (valgrind, an old kernel): the walk is all there is
        }
        EXPECT_EQ(!m.bWalk, bFollowed);
        EXPECT_EQ(kOk, Extract(strZip));
        SeamReset();
        EXPECT_EQ(bFollowed, fs::exists(m_strDest + "/real/x/inside.txt"));
        if (bFollowed) {
            EXPECT_EQ("in", ReadTextFile(m_strDest + "/real/x/inside.txt"));
            EXPECT_EQ("back", ReadTextFile(m_strDest + "/real/y.txt"));
        }
        EXPECT_EQ(bFollowed, fs::exists(m_strDest + "/real/y.txt"));
        EXPECT_TRUE(fs::is_symlink(m_strDest + "/inlink"));
        EXPECT_EQ("after", ReadTextFile(m_strDest + "/after.txt"));
        EXPECT_EQ(std::set<std::string>(), OutsideTheDestination());
        fs::remove_all(m_strDest + "/real/x");
        fs::remove(m_strDest + "/real/y.txt");
    }
}

TEST_F(UnZipTest, FolderSwappedForALinkWhileItsFileIsWrittenLetsNothingOut) {
    SKIP_WITHOUT_SYMLINKS();
    TempDir outside;
    // Large enough that the swap comes while the file is still written, most of the time; the
    // assertions hold whenever it comes.
    const std::string strBig(16 << 20, 'b');
    const std::string strZip = ZipBuilder()
                                   .Directory("d/")
                                   .Deflated("d/big.bin", strBig, 1)
                                   .Stored("d/b.txt", "later")
                                   .Stored("top.txt", "top")
                                   .Build();
    const std::string strDir = m_strDest + "/d";
    std::atomic<bool> bDone(false);
    std::atomic<bool> bSwapped(false);
    // Another actor on the file system: waits for the big file's temporary, then moves the folder
    // away (still inside) and puts a link to the outside folder in its place.
    std::thread swapper([&] {
        while (!bDone && !bSwapped) {
            if (!TemporariesIn(strDir).empty()) {
                std::error_code ec;
                fs::rename(strDir, m_strDest + "/moved", ec);
                if (!ec) fs::create_directory_symlink(outside.Path(), strDir, ec);
                bSwapped = !ec;
            }
            std::this_thread::yield();
        }
    });
    const int nCause = Extract(strZip);
    bDone = true;
    swapper.join();
    // Whatever the result: the entries behind the link are left out as for any link leading out,
    // and a swap caught half-way (the folder gone, no link yet) fails the extraction.
    EXPECT_EQ(std::set<std::string>(), TreeOf(outside.Path())) << "cause " << nCause;
    EXPECT_EQ(std::set<std::string>(), OutsideTheDestination());
    EXPECT_TRUE(nCause == kOk || nCause == CZipException::CauseErrno) << nCause;
    if (!bSwapped) std::printf("the extraction ended before the swap came\n");
}

// A level that cannot be resolved because of links (a loop, a dangling link) is left out as a
// link leading out is, whether the kernel resolves the levels or they are walked one by one; the
// rest unpacks.
TEST_F(UnZipTest, LinksThatLoopOrLeadNowhereLeaveTheirEntriesOut) {
    SKIP_WITHOUT_SYMLINKS();
    SKIP_WITHOUT_SEAM();
    fs::create_directory_symlink("loop", m_strDest + "/loop");   // itself
    fs::create_directory_symlink("ping", m_strDest + "/pong");
    fs::create_directory_symlink("pong", m_strDest + "/ping");
    fs::create_directory_symlink("nothere", m_strDest + "/dangling");
    const std::string strZip = ZipBuilder()
                                   .Stored("loop/a.txt", "a")
                                   .Stored("ping/deeper/b.txt", "b")
                                   .Directory("pong/")
                                   .Directory("dangling/sub/")
                                   .Stored("dangling/c.txt", "c")
                                   .Directory("dangling/")
                                   .Stored("after.txt", "after")
                                   .Build();
    for (const bool bWalk : {false, true}) {
        SCOPED_TRACE(bWalk ? "levels walked one by one" : "levels resolved by the kernel");
        SeamReset();
        ForceLevelWalk(bWalk);
        CRecordingObserver observer;
        const std::string strPath = WriteArchive(m_archiveDir, strZip);
        const int nCause = CauseOf([&] {
            CUnZip unzip(strPath, m_strDest, &observer);
            unzip.Extract();
        });
        SeamReset();
        EXPECT_EQ(kOk, nCause);
        EXPECT_EQ("after", ReadTextFile(m_strDest + "/after.txt"));
        EXPECT_EQ((std::set<std::string>{"loop/a.txt", "ping/deeper/b.txt", "pong/", "dangling/sub/", "dangling/c.txt",
                                         "dangling/"}),
                  observer.LeftOutAs(ZipInterface::LeftOutReason::LinkLeadsOut));
        EXPECT_EQ((std::set<std::string>{"after.txt", "dangling", "loop", "ping", "pong"}), TreeOf(m_strDest));
        EXPECT_EQ(std::set<std::string>(), OutsideTheDestination());
        fs::remove(m_strDest + "/after.txt");
    }
}
