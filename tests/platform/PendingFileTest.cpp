// PendingFileTest.cpp: pending files on POSIX: without a name (O_TMPFILE) and named, replacing, links, the seam,
// and the names gone processes left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/PendingName.h"
#include "platform/PlatformTest.h"
#include "platform/posix/Seam.h"
#include "support/TempDir.h"

namespace {

bool Exists(const std::string& strPath) {
    struct stat st;
    return ::lstat(strPath.c_str(), &st) == 0;
}

// The names in a folder but "." and "..", sorted.
std::vector<std::string> Listing(const std::string& strFolder) {
    std::vector<std::string> vecNames;
    if (DIR* pDir = ::opendir(strFolder.c_str())) {
        while (const struct dirent* pEntry = ::readdir(pDir)) {
            const std::string strName = pEntry->d_name;
            if (strName != "." && strName != "..") vecNames.push_back(strName);
        }
        ::closedir(pDir);
    }
    std::sort(vecNames.begin(), vecNames.end());
    return vecNames;
}

bool IsTemporaryName(const std::string& strName) {
    PendingName::COwner owner;
    return PendingName::Parse(strName.c_str(), &owner);
}

// The start of process nPid, field 22 of its stat line, cut to 32 bits as names carry it.
uint32_t StartOf(pid_t nPid) {
    std::ifstream in("/proc/" + std::to_string(nPid) + "/stat");
    const std::string strLine((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(strLine.substr(strLine.rfind(')') + 1));   // from field 3 on
    std::string strField;
    for (int nField = 3; nField <= 22; ++nField) fields >> strField;
    return static_cast<uint32_t>(std::stoull(strField));
}

// The id of a process that has ended and been reaped.
pid_t GonePid() {
    const pid_t nPid = ::fork();
    if (nPid == 0) ::_exit(0);
    int nStatus = 0;
    ::waitpid(nPid, &nStatus, 0);
    return nPid;
}

std::string LowerCase(std::string str) {
    std::transform(str.begin(), str.end(), str.begin(), [](char c) { return c >= 'A' && c <= 'F' ? char(c - 'A' + 'a') : c; });
    return str;
}

std::string NameOf(uint32_t uProcess, uint32_t uStart, uint32_t uCount) {
    char szName[PendingName::NAME_CHARS];
    PendingName::Format(szName, PendingName::COwner{uProcess, uStart}, uCount);
    return szName;
}

TEST(PendingNameTest, OnlyTheExactFormIsRecognisedAndTellsItsMaker) {
    const struct {
        const char* pszName;
        bool bOurs;
        uint32_t uProcess, uStart;
    } kNames[] = {
        {"~fp00001A2B0012D6870000002A.tmp", true, 0x1A2B, 0x12D687},
        {"~fpFFFFFFFF00000000FFFFFFFF.tmp", true, 0xFFFFFFFF, 0},
        {"~fp00001a2b0012D6870000002A.tmp", false, 0, 0},    // lower-case hex
        {"~fp00001A2B0012D6870000002.tmp", false, 0, 0},     // a digit short
        {"~fp00001A2B0012D6870000002AB.tmp", false, 0, 0},   // a digit more
        {"~fp00001A2B0012D6870000002A.tmpx", false, 0, 0},
        {"~fp00001A2B0012D6870000002A.TMP", false, 0, 0},
        {"~fp00001A2B0012D6870000002A", false, 0, 0},
        {"x~fp00001A2B0012D6870000002A.tmp", false, 0, 0},
        {"~FP00001A2B0012D6870000002A.tmp", false, 0, 0},
        {"~fp00001A2B 012D6870000002A.tmp", false, 0, 0},
        {"~fp00001G2B0012D6870000002A.tmp", false, 0, 0},
        {"~fp1A2B3C4D00000001.tmp", false, 0, 0},             // the shorter form of other versions
        {"", false, 0, 0},
    };
    for (const auto& c : kNames) {
        SCOPED_TRACE(c.pszName);
        PendingName::COwner owner = {7, 7};
        EXPECT_EQ(c.bOurs, PendingName::Parse(c.pszName, &owner));
        if (c.bOurs) {
            EXPECT_EQ(c.uProcess, owner.uProcess);
            EXPECT_EQ(c.uStart, owner.uStart);
        }
    }
    // This process's own names carry its id and start, as /proc tells them.
    char szName[PendingName::NAME_CHARS];
    PendingName::Next(szName);
    PendingName::COwner owner = {};
    ASSERT_TRUE(PendingName::Parse(szName, &owner)) << szName;
    EXPECT_EQ(static_cast<uint32_t>(::getpid()), owner.uProcess);
    EXPECT_EQ(StartOf(::getpid()), owner.uStart);
}

size_t OpenDescriptors() { return Listing("/proc/self/fd").size(); }

// Every test runs on both forms: without a name, the layer's own choice here, and named, as on a
// file system without O_TMPFILE and on Windows.
class PendingFileTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        SeamReset();
        SeamForceNamedPendingFiles(GetParam());
        ASSERT_EQ(0, ::mkdir(m_strRoot.c_str(), 0755));
        m_root.Reset(OpenFile(m_strRoot, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS));
        ASSERT_TRUE(m_root.IsValid());
    }
    void TearDown() override { SeamReset(); }
    bool Named() const { return GetParam(); }
    std::string In(const std::string& strRelative) const { return m_strRoot + "/" + strRelative; }
    HANDLE Pending(const char* pszTarget, const std::string& strData) const {
        HANDLE hFile = CreatePendingFileBeneathA(m_root.Get(), pszTarget);
        if (hFile != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(WriteFile(hFile, strData.data(), static_cast<DWORD>(strData.size()), nullptr, nullptr));
        }
        return hFile;
    }

    TempDir m_dir;
    TempDir m_outside;
    std::string m_strRoot = m_dir / "root";
    CScopedHandle m_root;
};

INSTANTIATE_TEST_SUITE_P(UnnamedAndNamed, PendingFileTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& paramInfo) { return paramInfo.param ? "Named" : "Unnamed"; });

TEST_P(PendingFileTest, WhilePendingOnlyTheNamedFormIsSeen) {
    ASSERT_EQ(0, ::mkdir(In("sub").c_str(), 0755));
    HANDLE hFile = Pending("sub\\f.txt", "data");
    ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
    const std::vector<std::string> vecPending = Listing(In("sub"));
    BY_HANDLE_FILE_INFORMATION info;
    ASSERT_TRUE(GetFileInformationByHandle(hFile, &info));
    if (Named()) {
        ASSERT_EQ(1u, vecPending.size());
        EXPECT_TRUE(IsTemporaryName(vecPending[0])) << vecPending[0];
        EXPECT_EQ(1u, info.nNumberOfLinks);
    } else {
        EXPECT_TRUE(vecPending.empty());
        EXPECT_EQ(0u, info.nNumberOfLinks);
    }
    ASSERT_TRUE(CommitPendingFileA(hFile));
    EXPECT_EQ(std::vector<std::string>{"f.txt"}, Listing(In("sub")));
    EXPECT_EQ("data", ReadTextFile(In("sub/f.txt")));
    // A clean run costs one call each, and none of the path or beneath calls the foundation used to make.
    EXPECT_EQ(1u, SeamCallCount(SeamCall::CreatePendingFileBeneathA));
    EXPECT_EQ(1u, SeamCallCount(SeamCall::CommitPendingFileA));
    EXPECT_EQ(0u, SeamCallCount(SeamCall::CreateFileBeneathA) + SeamCallCount(SeamCall::MoveFileBeneathA) +
                      SeamCallCount(SeamCall::DeleteFileBeneathA) + SeamCallCount(SeamCall::CloseHandle));
}

TEST_P(PendingFileTest, ReplacingTheTargetFollowsMoveFileExRules) {
    WriteTextFile(In("plain.txt"), "old");
    WriteTextFile(In("ro.txt"), "old");
    ASSERT_TRUE(SetFileAttributesA(In("ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    WriteTextFile(In("held.txt"), "old");
    WriteTextFile(In("shared.txt"), "old");
    WriteTextFile(In("folder/inside.txt"), "old");
    WriteTextFile(m_outside / "there.txt", "outside");
    ASSERT_EQ(0, ::symlink((m_outside / "there.txt").c_str(), In("file-link").c_str()));
    ASSERT_EQ(0, ::symlink((m_outside / "none").c_str(), In("dangling").c_str()));
    ASSERT_EQ(0, ::symlink(m_outside.Path().c_str(), In("folder-link").c_str()));
    CScopedHandle held(OpenFile(In("held.txt"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE));
    CScopedHandle shared(OpenFile(In("shared.txt"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE));
    ASSERT_TRUE(held.IsValid() && shared.IsValid());
    const struct {
        const char* pszWhat;
        const char* pszTarget;
        DWORD dwError;   // NO_ERROR: replaced
    } kCases[] = {
        {"a plain file", "plain.txt", NO_ERROR},
        {"a read-only file", "ro.txt", ERROR_ACCESS_DENIED},
        {"a file held open without delete sharing", "held.txt", ERROR_ACCESS_DENIED},
        {"a file held open with delete sharing", "shared.txt", NO_ERROR},
        {"a folder", "folder", ERROR_ACCESS_DENIED},
        {"a link to a folder", "folder-link", ERROR_ACCESS_DENIED},
        {"a link to a file, replaced as the link", "file-link", NO_ERROR},
        {"a dangling link, replaced as the link", "dangling", NO_ERROR},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        const std::vector<std::string> vecBefore = Listing(m_strRoot);
        HANDLE hFile = Pending(c.pszTarget, "new");
        ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
        SetLastError(0xDEAD);
        EXPECT_EQ(c.dwError == NO_ERROR, CommitPendingFileA(hFile) != FALSE);
        if (c.dwError != NO_ERROR) {
            EXPECT_EQ(c.dwError, GetLastError());
        } else {
            EXPECT_EQ("new", ReadTextFile(In(c.pszTarget)));
        }
        EXPECT_EQ(vecBefore, Listing(m_strRoot));
    }
    EXPECT_EQ("old", ReadTextFile(In("ro.txt")));
    EXPECT_EQ("old", ReadTextFile(In("held.txt")));
    // The handle open with delete sharing keeps the old data, as the layer's MoveFileExA does.
    char szOld[4] = {};
    DWORD dwRead = 0;
    EXPECT_TRUE(ReadFile(shared.Get(), szOld, 3, &dwRead, nullptr));
    EXPECT_STREQ("old", szOld);
    EXPECT_EQ(std::vector<std::string>{"inside.txt"}, Listing(In("folder")));
    EXPECT_EQ("outside", ReadTextFile(m_outside / "there.txt"));
    EXPECT_EQ(std::vector<std::string>{"there.txt"}, Listing(m_outside.Path()));
    struct stat st;
    ASSERT_EQ(0, ::lstat(In("file-link").c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ASSERT_EQ(0, ::lstat(In("folder-link").c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    SetFileAttributesA(In("ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// An existing file with other names gets a file of its own; the other names keep the old bytes.
TEST_P(PendingFileTest, ReplacingAHardLinkedFileLeavesItsOtherNames) {
    WriteTextFile(In("f.txt"), "old");
    ASSERT_EQ(0, ::link(In("f.txt").c_str(), In("other.txt").c_str()));
    HANDLE hFile = Pending("f.txt", "new");
    ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
    ASSERT_TRUE(CommitPendingFileA(hFile));
    EXPECT_EQ("new", ReadTextFile(In("f.txt")));
    EXPECT_EQ("old", ReadTextFile(In("other.txt")));
}

// Attributes and times set through the handle (fchmod, fsetxattr, futimens on the descriptor) hold
// on a file without a name as on any, and travel with it.
TEST_P(PendingFileTest, AttributesAndTimesSetThroughTheHandleSurviveTheCommit) {
    WriteTextFile(In("probe"), "x");
    const bool bXattrs = HasUserXattrs(In("probe"));
    const DWORD dwSet = FILE_ATTRIBUTE_READONLY | (bXattrs ? FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM : 0);
    HANDLE hFile = Pending("f.txt", "data");
    ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
    FILE_BASIC_INFO info = {};
    info.LastWriteTime.QuadPart = 129788352000000000LL;   // 2012-04-14 00:00:00 UTC
    info.FileAttributes = dwSet;
    ASSERT_TRUE(SetFileInformationByHandle(hFile, FileBasicInfo, &info, sizeof info));
    ASSERT_TRUE(CommitPendingFileA(hFile));
    EXPECT_EQ(dwSet, GetFileAttributesA(In("f.txt").c_str()));
    struct stat st;
    ASSERT_EQ(0, ::stat(In("f.txt").c_str(), &st));
    EXPECT_EQ(0u, st.st_mode & 0222);
    EXPECT_EQ(1334361600, st.st_mtime);
    ASSERT_TRUE(SetFileAttributesA(In("f.txt").c_str(), FILE_ATTRIBUTE_NORMAL));
}

// The target's folder is resolved once, at the creation: the commit lands in that folder even when
// a link leading out has taken its name since, and POSIX needs the root handle no longer.
TEST_P(PendingFileTest, TheFolderResolvedAtTheCreationReceivesTheFile) {
    ASSERT_EQ(0, ::mkdir(In("dir").c_str(), 0755));
    HANDLE hFile = Pending("dir/f.txt", "data");
    ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
    ASSERT_EQ(0, ::rename(In("dir").c_str(), In("moved").c_str()));
    ASSERT_EQ(0, ::symlink(m_outside.Path().c_str(), In("dir").c_str()));
    m_root.Reset();
    ASSERT_TRUE(CommitPendingFileA(hFile));
    EXPECT_EQ("data", ReadTextFile(In("moved/f.txt")));
    EXPECT_TRUE(Listing(m_outside.Path()).empty());
}

TEST_P(PendingFileTest, EveryEndingGivesBackItsDescriptorsAndLeavesNoOtherFile) {
    WriteTextFile(In("old.txt"), "old");
    WriteTextFile(In("folder/inside.txt"), "x");
    const size_t uDescriptors = OpenDescriptors();
    const struct {
        const char* pszWhat;
        const char* pszTarget;
        BOOL (*pfnEnd)(HANDLE);
        bool bSucceeds;
        const char* pszAfter;   // the target's content afterwards; null when it is no file
    } kCases[] = {
        {"commit to a new name", "new.txt", CommitPendingFileA, true, "fresh"},
        {"commit over a file", "old.txt", CommitPendingFileA, true, "fresh"},
        {"commit refused by a folder", "folder", CommitPendingFileA, false, nullptr},
        {"discard", "gone.txt", DiscardPendingFileA, true, nullptr},
        {"close without a commit", "closed.txt", CloseHandle, true, nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        HANDLE hFile = Pending(c.pszTarget, "fresh");
        ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
        EXPECT_EQ(c.bSucceeds, c.pfnEnd(hFile) != FALSE);
        EXPECT_EQ(uDescriptors, OpenDescriptors());
        if (c.pszAfter) {
            EXPECT_EQ(c.pszAfter, ReadTextFile(In(c.pszTarget)));
        }
        for (const std::string& strName : Listing(m_strRoot)) EXPECT_FALSE(IsTemporaryName(strName)) << strName;
        // The handle is gone whatever the result.
        EXPECT_FALSE(CloseHandle(hFile));
    }
    EXPECT_FALSE(Exists(In("gone.txt")));
    EXPECT_FALSE(Exists(In("closed.txt")));
}

TEST_P(PendingFileTest, ArmedCallsFailAsTheirCallsWouldAndLeaveNothing) {
    WriteTextFile(In("f.txt"), "old");
    SeamFailAfter(SeamCall::CreatePendingFileBeneathA, 0, ERROR_ACCESS_DENIED);
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreatePendingFileBeneathA(m_root.Get(), "f.txt"));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    EXPECT_EQ(1u, SeamCallCount(SeamCall::CreatePendingFileBeneathA));
    const struct {
        const char* pszWhat;
        SeamCall call;
        BOOL (*pfnEnd)(HANDLE);
    } kCases[] = {
        {"commit", SeamCall::CommitPendingFileA, CommitPendingFileA},
        {"discard", SeamCall::DiscardPendingFileA, DiscardPendingFileA},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        SeamReset();
        SeamForceNamedPendingFiles(Named());
        HANDLE hFile = Pending("f.txt", "new");
        ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
        SeamFailAfter(c.call, 0, ERROR_IO_DEVICE);
        EXPECT_FALSE(c.pfnEnd(hFile));
        EXPECT_EQ(ERROR_IO_DEVICE, GetLastError());
        EXPECT_EQ(std::vector<std::string>{"f.txt"}, Listing(m_strRoot));
        EXPECT_EQ("old", ReadTextFile(In("f.txt")));
        EXPECT_FALSE(CloseHandle(hFile));
    }
}

// Threads making pending files in one folder at once each get a name of their own.
TEST_P(PendingFileTest, ThreadsInOneFolderNeverShareAName) {
    constexpr int THREADS = 4;
    constexpr int FILES_PER_THREAD = 50;
    std::vector<std::thread> vecThreads;
    std::vector<int> vecCommitted(THREADS, 0);
    for (int nThread = 0; nThread < THREADS; ++nThread) {
        vecThreads.emplace_back([this, nThread, &vecCommitted] {
            for (int i = 0; i < FILES_PER_THREAD; ++i) {
                const std::string strName = std::to_string(nThread) + "-" + std::to_string(i) + ".txt";
                HANDLE hFile = CreatePendingFileBeneathA(m_root.Get(), strName.c_str());
                if (hFile != INVALID_HANDLE_VALUE && CommitPendingFileA(hFile)) ++vecCommitted[nThread];
            }
        });
    }
    for (std::thread& thread : vecThreads) thread.join();
    EXPECT_EQ(std::vector<int>(THREADS, FILES_PER_THREAD), vecCommitted);
    EXPECT_EQ(static_cast<size_t>(THREADS * FILES_PER_THREAD), Listing(m_strRoot).size());
}

// A kill between the link and the rename leaves a whole file under its temporary name; the next
// pending file that takes such a name in the folder (the named form always, the one without a
// name when its target exists) removes the leftovers of gone makers, and nothing else.
TEST_P(PendingFileTest, LeftoversOfGoneProcessesGoAndAllElseStays) {
    const uint32_t uParent = static_cast<uint32_t>(::getppid());
    const uint32_t uGone = static_cast<uint32_t>(GonePid());
    const struct {
        const char* pszWhat;
        std::string strName;
        char cKind;   // 'f' file, 'd' folder, 'l' link
        bool bStays;
    } kEntries[] = {
        {"a file of a gone process", NameOf(uGone, 1234, 1), 'f', false},
        {"a file of an id now a later process's", NameOf(uParent, StartOf(::getppid()) + 1, 2), 'f', false},
        {"a file of a live process", NameOf(uParent, StartOf(::getppid()), 3), 'f', true},
        {"a file of this process", NameOf(static_cast<uint32_t>(::getpid()), StartOf(::getpid()), 0xFFFF), 'f', true},
        {"a folder named as a gone process's file", NameOf(uGone, 1234, 4), 'd', true},
        {"a link named as a gone process's file", NameOf(uGone, 1234, 5), 'l', true},
        {"a look-alike in lower case", LowerCase(NameOf(uGone, 0xABCDEF, 6)), 'f', true},
        {"the shorter form of other versions", "~fp1A2B3C4D00000001.tmp", 'f', true},
    };
    WriteTextFile(In("old.txt"), "old");
    for (const auto& c : kEntries) {
        if (c.cKind == 'f') WriteTextFile(In(c.strName), "left");
        if (c.cKind == 'd') {
            ASSERT_EQ(0, ::mkdir(In(c.strName).c_str(), 0755));
        }
        if (c.cKind == 'l') {
            ASSERT_EQ(0, ::symlink("old.txt", In(c.strName).c_str()));
        }
    }
    HANDLE hFile = Pending("old.txt", "new");
    ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
    ASSERT_TRUE(CommitPendingFileA(hFile));
    EXPECT_EQ("new", ReadTextFile(In("old.txt")));
    for (const auto& c : kEntries) {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_EQ(c.bStays, Exists(In(c.strName)));
    }
    // A folder is looked at once per process: a leftover that comes later stays, so that unpacking
    // many files into one folder lists it only once.
    const std::string strLater = NameOf(uGone, 1234, 7);
    WriteTextFile(In(strLater), "left");
    hFile = Pending("old.txt", "newer");
    ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
    ASSERT_TRUE(CommitPendingFileA(hFile));
    EXPECT_TRUE(Exists(In(strLater)));
}

}  // namespace
