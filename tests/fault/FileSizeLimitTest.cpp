// FileSizeLimitTest.cpp: a real limit on file size (RLIMIT_FSIZE) in a child process: Zip and
// UnZip meet a write that the kernel refuses part-way.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FaultFixture.h"
#include "support/ZipBuilder.h"
#include "writer/TemporaryFiles.h"

#if defined(__SANITIZE_ADDRESS__)
#  include <sanitizer/lsan_interface.h>
#endif

namespace {

// The child's exit codes; valgrind's error exit (1) and a crash are neither.
const int kSucceeded = 20;        // Zip or UnZip returned true
const int kFailedAsDue = 21;      // Zip raised CauseErrno naming the archive; UnZip returned false
const int kFailedOtherwise = 22;  // another cause, another exception, or Zip returned false
const int kLeaked = 23;

// Runs fnChild in a forked child whose files may not grow beyond uLimit bytes; SIGXFSZ is
// ignored, so the write that crosses the limit fails with EFBIG. Gives the child's exit code,
// or 128 + the signal that ended it.
int RunLimited(rlim_t uLimit, const std::function<int()>& fnChild) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {uLimit, uLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(kFailedOtherwise);
        int nCode = fnChild();
#if defined(__SANITIZE_ADDRESS__)
        // _exit skips the leak check at exit, so the child asks for it here.
        if (__lsan_do_recoverable_leak_check() != 0) nCode = kLeaked;
#endif
        ::_exit(nCode);
    }
    int nStatus = 0;
    if (::waitpid(pid, &nStatus, 0) != pid) return -1;
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
}

off_t SizeOf(const std::string& strPath) {
    struct stat st;
    return ::stat(strPath.c_str(), &st) == 0 ? st.st_size : -1;
}

class FileSizeLimitTest : public FaultTest {
protected:
    // Packs in the child with the instance of the fork.
    int ZipLimited(rlim_t uLimit) {
        return RunLimited(uLimit, [&] {
            const ZipOutcome outcome = ZipAndCatch(*m_pPack, m_strSource, m_strZip);
            ZipInterface::CFolderPack::ReleaseInstance();
            if (outcome.bReturned) return outcome.bResult ? kSucceeded : kFailedOtherwise;
            return outcome.nCause == CZipException::CauseErrno && outcome.bWriter && outcome.strPath == m_strZip
                       ? kFailedAsDue
                       : kFailedOtherwise;
        });
    }
    int UnZipLimited(rlim_t uLimit, const std::string& strArchive, const std::string& strDest) {
        return RunLimited(uLimit, [&] {
            bool bResult = false;
            try {
                bResult = m_pPack->UnZip(strArchive.c_str(), strDest.c_str());
            } catch (...) {
                return kFailedOtherwise;
            }
            ZipInterface::CFolderPack::ReleaseInstance();
            return bResult ? kSucceeded : kFailedAsDue;
        });
    }
};

TEST_F(FileSizeLimitTest, ZipThatOutgrowsTheLimitRaisesAndLeavesThePathAsItWas) {
    MakeSourceFolder();
    ASSERT_EQ(kSucceeded, ZipLimited(RLIM_INFINITY));
    ExpectCompleteArchive();
    const std::string strWhole = ReadTextFile(m_strZip);
    const rlim_t uSize = strWhole.size();
    ASSERT_GT(uSize, BIG_FILE_BYTES);

    // The end record (22 bytes, no comment) gives the central directory's offset.
    const rlim_t uCentral = Le32(strWhole, strWhole.size() - 22 + 16);
    ASSERT_LT(uCentral, uSize - 22);

    const struct { const char* pszWhat; rlim_t uLimit; int nCode; } kCases[] = {
        {"within the first local header", 10, kFailedAsDue},
        {"within the big entry's data", uSize / 2, kFailedAsDue},
        {"within the central directory", uCentral + 10, kFailedAsDue},
        {"within the end record", uSize - 1, kFailedAsDue},
        {"exactly the archive's size", uSize, kSucceeded},
    };
    // A file already at the path is never written to, so the limit does not reach it.
    const std::string strOld = RandomBytes(100, 9);
    for (const auto& c : kCases) {
        for (const bool bOld : {false, true}) {
            SCOPED_TRACE(std::string(c.pszWhat) + (bOld ? ", over an old archive" : ", no archive at the path"));
            ::unlink(m_strZip.c_str());
            if (bOld) WriteTextFile(m_strZip, strOld);
            EXPECT_EQ(c.nCode, ZipLimited(c.uLimit));
            EXPECT_EQ(std::vector<std::string>{}, TemporaryFilesIn(m_root.Path()));
            if (c.nCode == kSucceeded) {
                EXPECT_TRUE(ReadTextFile(m_strZip) == strWhole);
            } else {
                // The archive is written under another name: the path keeps what it had.
                EXPECT_EQ(bOld, Exists(m_strZip));
                if (bOld) {
                    EXPECT_TRUE(ReadTextFile(m_strZip) == strOld);
                }
            }
        }
    }
}

TEST_F(FileSizeLimitTest, UnZipFailsWhenAnOutputFileOutgrowsTheLimit) {
    const size_t uBig = 300000;
    const std::string strBig = RandomBytes(uBig, 4);
    const struct { const char* pszWhat; bool bDeflated; rlim_t uLimit; int nCode; } kCases[] = {
        {"stored, limit below the big file", false, 1000, kFailedAsDue},
        {"stored, one byte short", false, uBig - 1, kFailedAsDue},
        {"stored, exactly its size", false, uBig, kSucceeded},
        {"deflated, limit below the big file", true, 1000, kFailedAsDue},
        {"deflated, one byte short", true, uBig - 1, kFailedAsDue},
        {"deflated, exactly its size", true, uBig, kSucceeded},
    };
    int nCase = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        ZipBuilder builder;
        builder.Stored("a.txt", "alpha");
        if (c.bDeflated) builder.Deflated("big.bin", strBig);
        else builder.Stored("big.bin", strBig);
        builder.Stored("z.txt", "zulu");
        // The archive itself is larger than the limit: only writing is limited.
        const std::string strArchive = m_root / "in.zip";
        WriteTextFile(strArchive, builder.Build());
        const std::string strDest = m_strDest + std::to_string(nCase++);
        EXPECT_EQ(c.nCode, UnZipLimited(c.uLimit, strArchive, strDest));
        EXPECT_EQ("alpha", ReadTextFile(strDest + "/a.txt"));
        if (c.nCode == kSucceeded) {
            EXPECT_TRUE(ReadTextFile(strDest + "/big.bin") == strBig);
            EXPECT_EQ("zulu", ReadTextFile(strDest + "/z.txt"));
        } else {
            EXPECT_LE(SizeOf(strDest + "/big.bin"), static_cast<off_t>(c.uLimit));
            EXPECT_FALSE(Exists(strDest + "/z.txt"));
        }
    }
}

}  // namespace
