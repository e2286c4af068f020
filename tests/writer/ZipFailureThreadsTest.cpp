// ZipFailureThreadsTest.cpp: a file that fails to read fails Zip on that file, on any number of threads,
// with what the host heard before it the same as on one, and no thread left behind.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "FolderPack.h"
#include "support/TempDir.h"
#include "writer/TemporaryFiles.h"

namespace fs = std::filesystem;

namespace {

// What the host heard, in order, each on the thread that called Zip.
class CHeard : public ZipInterface::CFolderPackObserver {
public:
    ZipInterface::Answer OnProgress(const ZipInterface::Progress& progress) override {
        return Heard("progress " + std::to_string(progress.uBytesDone));
    }
    ZipInterface::Answer OnEntry(const ZipInterface::ArchiveEntry& entry) override {
        return Heard("entry " + entry.strName + " " + std::to_string(entry.uCompressedSize));
    }
    ZipInterface::Answer OnLeftOut(const ZipInterface::LeftOut& leftOut) override {
        return Heard("left out " + leftOut.strPath + (leftOut.uSystemError != 0 ? ": " + leftOut.strSystemReason : ""));
    }
    void OnFailure(const ZipInterface::Failure& failure) override {
        Heard("failure " + failure.strPath + " " + std::to_string(failure.nCause));
    }

    std::vector<std::string> vecHeard;
    bool bOtherThread = false;

private:
    ZipInterface::Answer Heard(const std::string& strWhat) {
        vecHeard.push_back(strWhat);
        if (std::this_thread::get_id() != m_caller) bOtherThread = true;
        return ZipInterface::Answer::Continue;
    }
    std::thread::id m_caller = std::this_thread::get_id();
};

// A sanitizer runtime may start one helper thread of its own at any moment, and keep it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t RUNTIME_THREADS = 1;
#else
constexpr size_t RUNTIME_THREADS = 0;
#endif

size_t ThreadsOfThisProcess() {
    size_t uCount = 0;
    for (auto it = fs::directory_iterator("/proc/self/task"); it != fs::directory_iterator(); ++it) ++uCount;
    return uCount;
}

TEST(ZipFailureThreadsTest, ReadFailureFailsOnItsFileWhateverRanAhead) {
    TempDir dir;
    const std::string strSource = dir / "src";
    // Listed as a file, opened, and every read of it fails (EIO: address 0 is not mapped).
    for (int i = 1; i <= 12; ++i) {
        const std::string strName = strSource + "/f" + (i < 10 ? "0" : "") + std::to_string(i);
        if (i == 7) {
            fs::create_directories(strSource);
            fs::create_symlink("/proc/self/mem", strName);
        } else {
            // f05 is read in pieces by the calling thread, the others by the workers' jobs.
            const size_t uSize = i == 5 ? 2621440 : static_cast<size_t>(i) * 50000;
            WriteTextFile(strName, std::string(uSize, static_cast<char>('a' + i)));
        }
    }
    const std::string strZip = dir / "out.zip";
    WriteTextFile(strZip, "the old archive");
    std::vector<std::string> vecAlone;
    for (unsigned uThreads : {1u, 4u, 8u}) {
        SCOPED_TRACE(std::to_string(uThreads) + " threads");
        const size_t uThreadsBefore = ThreadsOfThisProcess();
        ZipInterface::CFolderPack* pPack = ZipInterface::CFolderPack::CreateInstance();
        ASSERT_NE(nullptr, pPack);
        CHeard heard;
        pPack->SetObserver(&heard);
        pPack->SetThreads(uThreads);
        bool bRaised = false;
        try {
            pPack->Zip(strSource.c_str(), strZip.c_str());
        } catch (ZipInterface::CZipException* pEx) {
            bRaised = true;
            delete pEx;
        }
        ZipInterface::CFolderPack::ReleaseInstance();
        EXPECT_TRUE(bRaised);
        EXPECT_FALSE(heard.bOtherThread);
        // Three or seven workers left behind would show whatever the runtime does.
        EXPECT_LE(ThreadsOfThisProcess(), uThreadsBefore + RUNTIME_THREADS);
        EXPECT_EQ("the old archive", ReadTextFile(strZip));
        EXPECT_TRUE(TemporaryFilesIn(dir.Path()).empty());
        ASSERT_FALSE(heard.vecHeard.empty());
        // The failure names the file, and comes after f06's entry with nothing of the files after.
        EXPECT_EQ("failure " + strSource + "/f07 " + std::to_string(ZipInterface::CZipException::CauseErrno),
                  heard.vecHeard.back());
        bool bSixth = false;
        for (const std::string& strHeard : heard.vecHeard) {
            if (strHeard.compare(0, 10, "entry f06 ") == 0) bSixth = true;
            for (int i = 8; i <= 12; ++i) EXPECT_EQ(std::string::npos, strHeard.find("f" + std::to_string(i / 10) + std::to_string(i % 10)));
        }
        EXPECT_TRUE(bSixth);
        if (uThreads == 1) vecAlone = heard.vecHeard;
        else EXPECT_EQ(vecAlone, heard.vecHeard);
    }
}

// A socket among small files is opened (and left out) on a worker; the host hears the system's
// own words for it there too, not those of the code it shares with other failures.
TEST(ZipFailureThreadsTest, AFileLeftOutOnAWorkerIsHeardWithTheSystemsWords) {
    TempDir dir;
    const std::string strSource = dir / "src";
    for (int i = 0; i < 20; ++i) WriteTextFile(strSource + "/f" + std::to_string(10 + i), std::string(3000, 'a'));
    const std::string strSocket = strSource + "/f15s";
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(strSocket.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, strSocket.c_str(), strSocket.size() + 1);
    const int nSocket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(nSocket, 0);
    ASSERT_EQ(0, ::bind(nSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address));
    const std::string strHeard = "left out " + strSocket + ": " + std::strerror(ENXIO);
    for (unsigned uThreads : {1u, 4u, 8u}) {
        SCOPED_TRACE(std::to_string(uThreads) + " threads");
        ZipInterface::CFolderPack* pPack = ZipInterface::CFolderPack::CreateInstance();
        ASSERT_NE(nullptr, pPack);
        CHeard heard;
        pPack->SetObserver(&heard);
        pPack->SetThreads(uThreads);
        EXPECT_TRUE(pPack->Zip(strSource.c_str(), (dir / ("out" + std::to_string(uThreads) + ".zip")).c_str()));
        ZipInterface::CFolderPack::ReleaseInstance();
        EXPECT_EQ(1, std::count(heard.vecHeard.begin(), heard.vecHeard.end(), strHeard));
    }
    ::close(nSocket);
}

}  // namespace
