// ArchivePathTest.cpp: what Zip does with what already lies at the archive's path: devices, pipes
// and sockets refused untouched, links followed to their end, hard links replaced by name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "FolderPack.h"
#include "platform/Win32.h"
#include "support/ArchiveView.h"
#include "support/RecordingObserver.h"
#include "support/TempDir.h"
#include "writer/TemporaryFiles.h"

namespace fs = std::filesystem;
using ZipInterface::CFolderPack;

namespace {

// The cause Zip raised, 0 when it returned true, -1 when it returned false.
int ZipCause(CFolderPack& pack, const std::string& strSource, const std::string& strArchive) {
    try {
        return pack.Zip(strSource.c_str(), strArchive.c_str()) ? 0 : -1;
    } catch (CZipException* pEx) {
        const int nCause = pEx->m_nCause;
        delete pEx;
        return nCause;
    }
}

std::string LinkText(const std::string& strPath) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(strPath, ec);
    return ec ? std::string() : target.string();
}

bool BindSocket(const std::string& strPath) {
    sockaddr_un address = sockaddr_un();
    if (strPath.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    strPath.copy(address.sun_path, strPath.size());
    const int nFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (nFd < 0) return false;
    const bool bBound = ::bind(nFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(nFd);   // the socket file stays
    return bBound;
}

class ArchivePathTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteTextFile(m_dir / "src/a.txt", "alpha");
        WriteTextFile(m_dir / "src/sub/b.txt", "bravo");
        m_pPack = CFolderPack::CreateInstance();
        ASSERT_NE(nullptr, m_pPack);
        m_pPack->SetObserver(&m_recorder);
    }
    void TearDown() override { CFolderPack::ReleaseInstance(); }

    // True when strPath holds an archive of the source tree that unzip finds sound.
    bool HoldsTheSource(const std::string& strPath) const {
        ArchiveView view(ReadTextFile(strPath));
        EXPECT_TRUE(view.vecProblems.empty()) << strPath;
        EXPECT_EQ((std::vector<std::string>{"a.txt", "sub/", "sub/b.txt"}), view.Names()) << strPath;
        return std::system(("unzip -tqq '" + strPath + "' >/dev/null").c_str()) == 0;
    }

    TempDir m_dir;
    CFolderPack* m_pPack = nullptr;
    CRecordingObserver m_recorder;
};

// A rename would put the archive in the node's place: the node is refused as it is, and the
// observer hears that it is no regular file.
TEST_F(ArchivePathTest, DevicePipeOrSocketIsRefusedAndStaysAsItWas) {
    const std::string strArchive = m_dir / "out.zip";
    const struct {
        const char* pszWhat;
        std::function<bool()> make;   // false when this system will not make it
        fs::file_type type;
    } kNodes[] = {
        {"character device", [&] { return ::mknod(strArchive.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
         fs::file_type::character},
        {"FIFO", [&] { return ::mkfifo(strArchive.c_str(), 0600) == 0; }, fs::file_type::fifo},
        {"socket", [&] { return BindSocket(strArchive); }, fs::file_type::socket},
    };
    for (const auto& c : kNodes) {
        SCOPED_TRACE(c.pszWhat);
        std::error_code ec;
        fs::remove(strArchive, ec);
        // mknod needs root, which CI has; elsewhere that row is skipped.
        if (c.type == fs::file_type::character && ::geteuid() != 0) continue;
        ASSERT_TRUE(c.make());
        m_recorder.vecFailures.clear();
        EXPECT_EQ(CZipException::CauseErrno, ZipCause(*m_pPack, m_dir / "src", strArchive));
        EXPECT_EQ(c.type, fs::symlink_status(strArchive).type());
        ASSERT_EQ(1u, m_recorder.vecFailures.size());
        const ZipInterface::Failure& failure = m_recorder.vecFailures[0];
        EXPECT_EQ(CZipException::CauseErrno, failure.nCause);
        EXPECT_EQ(strArchive, failure.strPath);
        EXPECT_EQ(static_cast<uint32_t>(ERROR_BAD_FILE_TYPE), failure.uSystemError);
        EXPECT_EQ("Not a regular file", failure.strSystemReason);
        EXPECT_TRUE(TemporaryFilesIn(m_dir.Path()).empty());
    }
    if (::geteuid() != 0) GTEST_SKIP() << "the device row needs root";
}

// A link at the archive's path is followed, as the shell's '>' follows it: the archive replaces
// the file at the chain's end (made when missing) and every link keeps its text.
TEST_F(ArchivePathTest, LinkIsFollowedToItsEndAndStaysALink) {
    const std::string strArchive = m_dir / "out/a.zip";
    fs::create_directories(m_dir / "out/far");
    const struct {
        const char* pszWhat;
        std::vector<std::pair<std::string, std::string>> vecLinks;   // path below out/, text
        std::string strOld;      // where an old archive lies (below out/), or empty
        std::string strEnd;      // where the new archive must be (below m_dir)
        bool bInSource;          // the old archive lies in the source, where the walk meets it
    } kLinks[] = {
        {"link to a file", {{"a.zip", "real.zip"}}, "real.zip", "out/real.zip", false},
        {"link to a link", {{"a.zip", "mid.zip"}, {"mid.zip", "far/real.zip"}}, "far/real.zip", "out/far/real.zip", false},
        {"absolute link", {{"a.zip", m_dir / "out/far/abs.zip"}}, "far/abs.zip", "out/far/abs.zip", false},
        {"dangling link", {{"a.zip", "far/made.zip"}}, "", "out/far/made.zip", false},
        // Last: the new archive stays in the source.
        {"link into the source", {{"a.zip", "../src/old.zip"}}, "../src/old.zip", "src/old.zip", true},
    };
    for (const auto& c : kLinks) {
        SCOPED_TRACE(c.pszWhat);
        for (const auto& link : c.vecLinks) {
            std::error_code ec;
            fs::remove(m_dir / ("out/" + link.first), ec);
            fs::create_symlink(link.second, m_dir / ("out/" + link.first));
        }
        if (!c.strOld.empty()) WriteTextFile(m_dir / ("out/" + c.strOld), "the old archive");
        m_recorder.vecLeftOut.clear();
        ASSERT_EQ(0, ZipCause(*m_pPack, m_dir / "src", strArchive));
        for (const auto& link : c.vecLinks) EXPECT_EQ(link.second, LinkText(m_dir / ("out/" + link.first)));
        // The old archive met in the source under its own name is left out of the new one.
        EXPECT_TRUE(HoldsTheSource(m_dir / c.strEnd));
        ASSERT_EQ(c.bInSource ? 1u : 0u, m_recorder.vecLeftOut.size());
        if (c.bInSource) {
            EXPECT_EQ(ZipInterface::LeftOutReason::ArchiveItself, m_recorder.vecLeftOut[0].reason);
            EXPECT_EQ(m_dir / "src/old.zip", m_recorder.vecLeftOut[0].strPath);
        }
        EXPECT_TRUE(TemporaryFilesIn(m_dir / "out").empty());
        EXPECT_TRUE(TemporaryFilesIn(m_dir / "out/far").empty());
        EXPECT_TRUE(TemporaryFilesIn(m_dir / "src").empty());
    }
}

// Links that lead round in a circle name no file: Zip fails in the system's words, links untouched.
TEST_F(ArchivePathTest, LinkLoopFailsAndTheLinksStay) {
    const std::string strArchive = m_dir / "a.zip";
    fs::create_symlink("b.zip", strArchive);
    fs::create_symlink("a.zip", m_dir / "b.zip");
    EXPECT_EQ(CZipException::CauseErrno, ZipCause(*m_pPack, m_dir / "src", strArchive));
    ASSERT_EQ(1u, m_recorder.vecFailures.size());
    EXPECT_EQ(strArchive, m_recorder.vecFailures[0].strPath);
    EXPECT_EQ("Too many levels of symbolic links", m_recorder.vecFailures[0].strSystemReason);
    EXPECT_EQ("b.zip", LinkText(strArchive));
    EXPECT_EQ("a.zip", LinkText(m_dir / "b.zip"));
}

// The archive takes its name by a rename, so only that name gets the new archive; the file's
// other names keep the old bytes.
TEST_F(ArchivePathTest, HardLinkedArchiveIsReplacedByNameAlone) {
    const std::string strArchive = m_dir / "a.zip";
    WriteTextFile(strArchive, "the old archive");
    fs::create_hard_link(strArchive, m_dir / "other.zip");
    ASSERT_EQ(0, ZipCause(*m_pPack, m_dir / "src", strArchive));
    EXPECT_TRUE(HoldsTheSource(strArchive));
    EXPECT_EQ("the old archive", ReadTextFile(m_dir / "other.zip"));
    EXPECT_EQ(1u, fs::hard_link_count(m_dir / "other.zip"));
}

}  // namespace
