// BeneathTest.cpp: the *BeneathA calls on POSIX: openat2 and the level walk, links, swaps and the seam.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <linux/openat2.h>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/PlatformTest.h"
#include "platform/posix/Seam.h"
#include "support/TempDir.h"

namespace {

bool Exists(const std::string& strPath) {
    struct stat st;
    return ::lstat(strPath.c_str(), &st) == 0;
}

// False also under valgrind, which does not know the call: the layer then walks by itself.
bool KernelHasOpenat2() {
    struct open_how how = {};
    how.flags = O_PATH | O_CLOEXEC;
    const long nFd = ::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how);
    if (nFd >= 0) ::close(static_cast<int>(nFd));
    return nFd >= 0;
}

// Each beneath call on one relative path, reduced to success and the last error.
struct CBeneathCall {
    const char* pszWhat;
    std::function<bool(HANDLE, const char*)> fnCall;
};

const CBeneathCall kCalls[] = {
    {"create a file",
     [](HANDLE hRoot, const char* pszPath) {
         CScopedHandle h(CreateFileBeneathA(hRoot, pszPath, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL));
         return h.IsValid();
     }},
    {"open a file",
     [](HANDLE hRoot, const char* pszPath) {
         CScopedHandle h(CreateFileBeneathA(hRoot, pszPath, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0));
         return h.IsValid();
     }},
    {"create a folder", [](HANDLE hRoot, const char* pszPath) { return CreateDirectoryBeneathA(hRoot, pszPath) != FALSE; }},
    {"move into", [](HANDLE hRoot, const char* pszPath) { return MoveFileBeneathA(hRoot, "mover.txt", pszPath, 0) != FALSE; }},
    {"delete", [](HANDLE hRoot, const char* pszPath) { return DeleteFileBeneathA(hRoot, pszPath) != FALSE; }},
    {"remove a folder", [](HANDLE hRoot, const char* pszPath) { return RemoveDirectoryBeneathA(hRoot, pszPath) != FALSE; }},
    {"get attributes",
     [](HANDLE hRoot, const char* pszPath) { return GetFileAttributesBeneathA(hRoot, pszPath) != INVALID_FILE_ATTRIBUTES; }},
    {"set attributes",
     [](HANDLE hRoot, const char* pszPath) {
         return SetFileAttributesBeneathA(hRoot, pszPath, FILE_ATTRIBUTE_READONLY) != FALSE;
     }},
    {"commit a pending file",
     [](HANDLE hRoot, const char* pszPath) {
         HANDLE hFile = CreatePendingFileBeneathA(hRoot, pszPath);
         return hFile != INVALID_HANDLE_VALUE && CommitPendingFileA(hFile) != FALSE;
     }},
    {"open following the last link",
     [](HANDLE hRoot, const char* pszPath) {
         CScopedHandle h(CreateFileBeneathFollowingA(hRoot, pszPath, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0));
         return h.IsValid();
     }},
    {"list a folder",
     [](HANDLE hRoot, const char* pszPath) {
         FIND_BENEATH_DATA data;
         const HANDLE hFind = FindFirstFileBeneathA(hRoot, pszPath, &data);
         return hFind != INVALID_HANDLE_VALUE && FindClose(hFind) != FALSE;
     }},
};

// The names a search beneath the root delivers, or the last error of its first call.
struct CListed {
    std::vector<std::string> vecNames;
    std::vector<DWORD> vecSizes;   // the low halves of their sizes
    DWORD dwError = NO_ERROR;
};

CListed ListBeneath(HANDLE hRoot, const char* pszFolder, const std::function<void()>& fnAfterFirst = nullptr) {
    CListed listed;
    FIND_BENEATH_DATA data;
    const HANDLE hFind = FindFirstFileBeneathA(hRoot, pszFolder, &data);
    if (hFind == INVALID_HANDLE_VALUE) {
        listed.dwError = GetLastError();
        return listed;
    }
    if (fnAfterFirst) fnAfterFirst();
    do {
        listed.vecNames.push_back(data.cFileName);
        listed.vecSizes.push_back(data.nFileSizeLow);
    } while (FindNextFileBeneathA(hFind, &data));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_FILES), GetLastError());
    EXPECT_TRUE(FindClose(hFind));
    return listed;
}

class BeneathTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        SeamReset();
        SeamForceLevelWalk(GetParam());
        WriteTextFile(m_outside / "there.txt", "outside");
        ASSERT_EQ(0, ::mkdir(m_strRoot.c_str(), 0755));
        m_root.Reset(OpenFile(m_strRoot, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS));
        ASSERT_TRUE(m_root.IsValid());
    }
    void TearDown() override { SeamReset(); }
    bool Walks() const { return GetParam(); }
    std::string In(const std::string& strRelative) const { return m_strRoot + "/" + strRelative; }
    void ExpectNothingOutsideChanged() const {
        EXPECT_EQ("outside", ReadTextFile(m_outside / "there.txt"));
        EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, GetFileAttributesA((m_outside / "there.txt").c_str()));
        for (const char* pszName : {"new", "mover.txt"}) EXPECT_FALSE(Exists(m_outside / pszName)) << pszName;
    }

    TempDir m_dir;
    TempDir m_outside;
    std::string m_strRoot = m_dir / "root";
    CScopedHandle m_root;
};

INSTANTIATE_TEST_SUITE_P(ByKernelAndByWalk, BeneathTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& paramInfo) { return paramInfo.param ? "Walk" : "Openat2"; });

TEST_P(BeneathTest, LinksLeadingOutStopEveryCall) {
    if (!Walks() && !KernelHasOpenat2()) GTEST_SKIP() << "no openat2 in this kernel";
    ASSERT_EQ(0, ::symlink(m_outside.Path().c_str(), In("absolute").c_str()));
    ASSERT_EQ(0, ::mkdir(In("sub").c_str(), 0755));
    const std::string strUp = "../../" + m_outside.Path().substr(m_outside.Path().rfind('/') + 1);
    ASSERT_EQ(0, ::symlink(("../" + strUp).c_str(), In("sub/up").c_str()));
    for (const char* pszPath : {"absolute/there.txt", "sub\\up\\there.txt", "absolute/new"}) {
        for (const CBeneathCall& call : kCalls) {
            SCOPED_TRACE(std::string(call.pszWhat) + " " + pszPath);
            WriteTextFile(In("mover.txt"), "mover");
            EXPECT_FALSE(call.fnCall(m_root.Get(), pszPath));
            EXPECT_EQ(ERROR_STOPPED_ON_SYMLINK, GetLastError());
        }
    }
    ExpectNothingOutsideChanged();
}

// The kernel lets a link pass that stays below the root; the walk, which cannot tell, refuses it.
TEST_P(BeneathTest, LinkStayingInsidePassesTheKernelOnly) {
    if (!Walks() && !KernelHasOpenat2()) GTEST_SKIP() << "no openat2 in this kernel";
    WriteTextFile(In("real/f.txt"), "inside");
    ASSERT_EQ(0, ::mkdir(In("sub").c_str(), 0755));
    ASSERT_EQ(0, ::symlink("../real", In("sub/near").c_str()));
    const DWORD dwAttributes = GetFileAttributesBeneathA(m_root.Get(), "sub/near/f.txt");
    if (Walks()) {
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, dwAttributes);
        EXPECT_EQ(ERROR_STOPPED_ON_SYMLINK, GetLastError());
    } else {
        EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, dwAttributes);
        CScopedHandle h(CreateFileBeneathA(m_root.Get(), "sub\\near\\g.txt", GENERIC_WRITE, 0, CREATE_NEW, 0));
        EXPECT_TRUE(h.IsValid());
        EXPECT_TRUE(Exists(In("real/g.txt")));
    }
}

TEST_P(BeneathTest, FolderSwappedForALinkBetweenCallsIsRefused) {
    ASSERT_EQ(0, ::mkdir(In("dir").c_str(), 0755));
    CScopedHandle first(CreateFileBeneathA(m_root.Get(), "dir/a.txt", GENERIC_WRITE, 0, CREATE_NEW, 0));
    ASSERT_TRUE(first.IsValid());
    first.Reset();
    // Another program replaces the folder with a link leading out.
    ASSERT_EQ(0, ::rename(In("dir").c_str(), In("old-dir").c_str()));
    ASSERT_EQ(0, ::symlink(m_outside.Path().c_str(), In("dir").c_str()));
    EXPECT_FALSE(CScopedHandle(CreateFileBeneathA(m_root.Get(), "dir/new", GENERIC_WRITE, 0, CREATE_NEW, 0)).IsValid());
    EXPECT_EQ(ERROR_STOPPED_ON_SYMLINK, GetLastError());
    EXPECT_FALSE(SetFileAttributesBeneathA(m_root.Get(), "dir/there.txt", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(ERROR_STOPPED_ON_SYMLINK, GetLastError());
    ExpectNothingOutsideChanged();
    EXPECT_TRUE(Exists(In("old-dir/a.txt")));
}

// The last level is never followed: the link itself is met, never what it leads to.
TEST_P(BeneathTest, LastLevelLinkIsTheLinkItself) {
    ASSERT_EQ(0, ::symlink((m_outside / "there.txt").c_str(), In("link").c_str()));
    for (const DWORD dwDisposition : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
        SCOPED_TRACE(dwDisposition);
        EXPECT_FALSE(
            CScopedHandle(CreateFileBeneathA(m_root.Get(), "link", GENERIC_WRITE, 0, dwDisposition, 0)).IsValid());
        EXPECT_EQ(ERROR_STOPPED_ON_SYMLINK, GetLastError());
    }
    EXPECT_FALSE(CScopedHandle(CreateFileBeneathA(m_root.Get(), "link", 0, 0, OPEN_EXISTING, 0)).IsValid());
    EXPECT_EQ(ERROR_STOPPED_ON_SYMLINK, GetLastError());
    EXPECT_FALSE(CScopedHandle(CreateFileBeneathA(m_root.Get(), "link", GENERIC_WRITE, 0, CREATE_NEW, 0)).IsValid());
    EXPECT_EQ(ERROR_FILE_EXISTS, GetLastError());
    EXPECT_FALSE(SetFileAttributesBeneathA(m_root.Get(), "link", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(ERROR_STOPPED_ON_SYMLINK, GetLastError());
    EXPECT_FALSE(CreateDirectoryBeneathA(m_root.Get(), "link"));
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    EXPECT_EQ(FILE_ATTRIBUTE_REPARSE_POINT, GetFileAttributesBeneathA(m_root.Get(), "link"));
    ExpectNothingOutsideChanged();

    ASSERT_TRUE(MoveFileBeneathA(m_root.Get(), "link", "moved", 0));
    struct stat st;
    ASSERT_EQ(0, ::lstat(In("moved").c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    WriteTextFile(In("new.txt"), "new");
    ASSERT_TRUE(MoveFileBeneathA(m_root.Get(), "new.txt", "moved", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ("new", ReadTextFile(In("moved")));
    ASSERT_EQ(0, ::symlink((m_outside / "there.txt").c_str(), In("link").c_str()));
    EXPECT_TRUE(DeleteFileBeneathA(m_root.Get(), "link"));
    EXPECT_FALSE(Exists(In("link")));
    ExpectNothingOutsideChanged();
}

// The kernel refuses a folder part of PATH_MAX bytes or more before it looks at a level; the walk
// answers alike, though it never passes more than one level at a time.
TEST_P(BeneathTest, FolderPartsOfPathMaxBytesAreRefusedEitherWay) {
    const struct {
        size_t uLevels;   // of 199 bytes each, with their separators 200
        DWORD dwError;
    } kCases[] = {
        {20, ERROR_PATH_NOT_FOUND},         // 3999 bytes: looked up, and missing
        {21, ERROR_FILENAME_EXCED_RANGE},   // 4199 bytes
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.uLevels);
        std::string strPath;
        for (size_t i = 0; i < c.uLevels; ++i) strPath += std::string(199, 'a') + "/";
        strPath += "f.txt";
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesBeneathA(m_root.Get(), strPath.c_str()));
        EXPECT_EQ(c.dwError, GetLastError());
        EXPECT_FALSE(CreateDirectoryBeneathA(m_root.Get(), strPath.c_str()));
        EXPECT_EQ(c.dwError, GetLastError());
    }
}

TEST_P(BeneathTest, FolderLevelsThatAreNoFoldersAreMissingPaths) {
    WriteTextFile(In("file.txt"), "x");
    ASSERT_EQ(0, ::symlink("file.txt", In("file-link").c_str()));
    for (const char* pszPath : {"none/a.txt", "file.txt/a.txt", "none/deeper/a.txt"}) {
        SCOPED_TRACE(pszPath);
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesBeneathA(m_root.Get(), pszPath));
        EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
    }
    // A link to a file is no folder by the kernel's account; the walk stops at the link first.
    const bool bByKernel = !Walks() && KernelHasOpenat2();
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesBeneathA(m_root.Get(), "file-link/a.txt"));
    EXPECT_EQ(bByKernel ? ERROR_PATH_NOT_FOUND : ERROR_STOPPED_ON_SYMLINK, GetLastError());
}

TEST_P(BeneathTest, OpenKeepsTheRulesOfCreateFile) {
    WriteTextFile(In("sub/ro.txt"), "keep");
    ASSERT_TRUE(SetFileAttributesA(In("sub/ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(CScopedHandle(CreateFileBeneathA(m_root.Get(), "sub/ro.txt", GENERIC_WRITE, 0, OPEN_EXISTING, 0)).IsValid());
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    EXPECT_FALSE(DeleteFileBeneathA(m_root.Get(), "sub/ro.txt"));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());

    WriteTextFile(In("sub/held.txt"), "held");
    CScopedHandle held(CreateFileBeneathA(m_root.Get(), "sub//held.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0));
    ASSERT_TRUE(held.IsValid());
    EXPECT_FALSE(CScopedHandle(CreateFileA(In("sub/held.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                           OPEN_EXISTING, 0, nullptr))
                     .IsValid());
    EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
    EXPECT_FALSE(DeleteFileBeneathA(m_root.Get(), "sub/held.txt"));
    EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
    EXPECT_FALSE(MoveFileBeneathA(m_root.Get(), "sub/held.txt", "elsewhere.txt", 0));
    EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());

    CScopedHandle created(CreateFileBeneathA(m_root.Get(), "sub\\new.txt", GENERIC_WRITE, 0, OPEN_ALWAYS,
                                             FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(created.IsValid());
    EXPECT_EQ(NO_ERROR, GetLastError());
    EXPECT_TRUE(WriteFile(created.Get(), "abc", 3, nullptr, nullptr));
    EXPECT_EQ(FILE_ATTRIBUTE_READONLY, GetFileAttributesA(In("sub/new.txt").c_str()));
    EXPECT_FALSE(CScopedHandle(CreateFileBeneathA(m_root.Get(), "sub", GENERIC_READ, 0, OPEN_EXISTING, 0)).IsValid());
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    EXPECT_TRUE(CScopedHandle(CreateFileBeneathA(m_root.Get(), "sub", 0, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS))
                    .IsValid());
}

TEST_P(BeneathTest, AttributesAreThoseOfThePathCalls) {
    WriteTextFile(In("sub/f.txt"), "x");
    ASSERT_EQ(0, ::chmod(In("sub/f.txt").c_str(), 0666));
    const bool bXattrs = HasUserXattrs(In("sub/f.txt"));
    const DWORD dwDos = bXattrs ? FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM : 0;
    ASSERT_TRUE(SetFileAttributesBeneathA(m_root.Get(), "sub/f.txt", FILE_ATTRIBUTE_READONLY | dwDos));
    EXPECT_EQ(FILE_ATTRIBUTE_READONLY | dwDos, GetFileAttributesA(In("sub/f.txt").c_str()));
    EXPECT_EQ(FILE_ATTRIBUTE_READONLY | dwDos, GetFileAttributesBeneathA(m_root.Get(), "sub\\f.txt"));
    struct stat st;
    ASSERT_EQ(0, ::stat(In("sub/f.txt").c_str(), &st));
    EXPECT_EQ(0444u, st.st_mode & 07777);
    ASSERT_TRUE(SetFileAttributesBeneathA(m_root.Get(), "sub/f.txt", FILE_ATTRIBUTE_NORMAL));
    ASSERT_EQ(0, ::stat(In("sub/f.txt").c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 07777);
    EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, GetFileAttributesBeneathA(m_root.Get(), "sub/f.txt"));
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesBeneathA(m_root.Get(), "sub"));
    if (bXattrs) {
        char szValue[8];
        EXPECT_GT(0, ::getxattr(In("sub/f.txt").c_str(), "user.DOSATTRIB", szValue, sizeof szValue));
    }
}

TEST_P(BeneathTest, MoveBetweenFoldersKeepsMoveFileExRules) {
    WriteTextFile(In("a/one.txt"), "one");
    WriteTextFile(In("b/two.txt"), "two");
    EXPECT_FALSE(MoveFileBeneathA(m_root.Get(), "a/one.txt", "b/two.txt", 0));
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    EXPECT_FALSE(MoveFileBeneathA(m_root.Get(), "a/one.txt", "b", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    EXPECT_FALSE(MoveFileBeneathA(m_root.Get(), "a/none.txt", "b/x.txt", 0));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    EXPECT_FALSE(MoveFileBeneathA(m_root.Get(), "a/one.txt", "c/x.txt", 0));
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
    ASSERT_TRUE(MoveFileBeneathA(m_root.Get(), "a/one.txt", "b/two.txt", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ("one", ReadTextFile(In("b/two.txt")));
    ASSERT_TRUE(MoveFileBeneathA(m_root.Get(), "b/two.txt", "top.txt", 0));
    EXPECT_EQ("one", ReadTextFile(In("top.txt")));
}

// Refused names are told without a look at the root: a handle that names nothing changes nothing.
TEST_P(BeneathTest, NamesAreCheckedBeforeTheRoot) {
    const HANDLE hNone = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7FFF0004));
    EXPECT_FALSE(CreateDirectoryBeneathA(hNone, "a/../b"));
    EXPECT_EQ(ERROR_INVALID_NAME, GetLastError());
    EXPECT_FALSE(MoveFileBeneathA(hNone, "a", "/b", 0));
    EXPECT_EQ(ERROR_INVALID_NAME, GetLastError());
    EXPECT_FALSE(CreateDirectoryBeneathA(hNone, "a"));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    EXPECT_FALSE(CreateDirectoryBeneathA(m_root.Get(), ""));
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
    // A file handle is no root.
    WriteTextFile(In("f.txt"), "x");
    CScopedHandle file(OpenFile(In("f.txt"), GENERIC_READ, FILE_SHARE_READ));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesBeneathA(file.Get(), "x"));
    EXPECT_EQ(ERROR_DIRECTORY, GetLastError());
    // "." levels and runs of separators name the same entry.
    EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, GetFileAttributesBeneathA(m_root.Get(), "./f.txt"));
    EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, GetFileAttributesBeneathA(m_root.Get(), ".\\\\.//f.txt"));
    // Windows' reserved names are plain names here.
    CScopedHandle aux(CreateFileBeneathA(m_root.Get(), "aux.c", GENERIC_WRITE, 0, CREATE_NEW, 0));
    EXPECT_TRUE(aux.IsValid());
    EXPECT_TRUE(Exists(In("aux.c")));
}

TEST_P(BeneathTest, EveryCallPassesTheSeam) {
    WriteTextFile(In("mover.txt"), "x");
    const SeamCall kIds[] = {SeamCall::CreateFileBeneathA, SeamCall::CreateFileBeneathA,
                             SeamCall::CreateDirectoryBeneathA, SeamCall::MoveFileBeneathA,
                             SeamCall::DeleteFileBeneathA, SeamCall::RemoveDirectoryBeneathA,
                             SeamCall::GetFileAttributesBeneathA,
                             SeamCall::SetFileAttributesBeneathA, SeamCall::CreatePendingFileBeneathA,
                             SeamCall::CreateFileBeneathFollowingA, SeamCall::FindFirstFileBeneathA};
    static_assert(sizeof kIds / sizeof kIds[0] == sizeof kCalls / sizeof kCalls[0], "one id per call");
    for (size_t i = 0; i < sizeof kIds / sizeof kIds[0]; ++i) {
        SCOPED_TRACE(kCalls[i].pszWhat);
        SeamReset();
        SeamForceLevelWalk(GetParam());
        SeamFailAfter(kIds[i], 0, ERROR_IO_DEVICE);
        EXPECT_FALSE(kCalls[i].fnCall(m_root.Get(), "new"));
        EXPECT_EQ(ERROR_IO_DEVICE, GetLastError());
        EXPECT_EQ(1u, SeamCallCount(kIds[i]));
        // Each is one call of its own: none passes through the path calls' ids.
        EXPECT_EQ(0u, SeamCallCount(SeamCall::CreateFileA) + SeamCallCount(SeamCall::GetFileAttributesA));
    }
    EXPECT_FALSE(Exists(In("new")));
    EXPECT_TRUE(Exists(In("mover.txt")));
}

// A search lists a plain folder; the listed folder is a level that is never followed, the levels
// above it are resolved as every beneath call resolves them.
TEST_P(BeneathTest, FindListsAFolderBeneathTheRootButNoLink) {
    WriteTextFile(In("real/b.txt"), "b");
    ASSERT_EQ(0, ::mkdir(In("real/sub").c_str(), 0755));
    WriteTextFile(In("f.txt"), "f");
    ASSERT_EQ(0, ::symlink("real", In("near").c_str()));
    ASSERT_EQ(0, ::symlink(m_outside.Path().c_str(), In("out").c_str()));
    using Names = std::vector<std::string>;
    const struct { const char* pszFolder; Names vecNames; DWORD dwError; } kCases[] = {
        {"real", {".", "..", "b.txt", "sub"}, NO_ERROR},
        {"real\\sub", {".", ".."}, NO_ERROR},
        {"", {".", "..", "f.txt", "near", "out", "real"}, NO_ERROR},
        {".", {".", "..", "f.txt", "near", "out", "real"}, NO_ERROR},
        {"near", {}, ERROR_STOPPED_ON_SYMLINK},   // inside, but a link all the same
        {"out", {}, ERROR_STOPPED_ON_SYMLINK},
        {"out/deeper", {}, ERROR_STOPPED_ON_SYMLINK},
        {"real/..", {}, ERROR_INVALID_NAME},
        {"..", {}, ERROR_INVALID_NAME},
        {"/", {}, ERROR_INVALID_NAME},
        {"f.txt", {}, ERROR_PATH_NOT_FOUND},
        {"missing", {}, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszFolder);
        const CListed listed = ListBeneath(m_root.Get(), c.pszFolder);
        EXPECT_EQ(c.vecNames, listed.vecNames);
        EXPECT_EQ(c.dwError, listed.dwError);
    }
    FIND_BENEATH_DATA data;
    EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileBeneathA(m_root.Get(), nullptr, &data));
    EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileBeneathA(m_root.Get(), "real", nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

// What a search delivers after its start is described through the folder it opened: a swap of
// that folder for a link leading out changes none of it.
TEST_P(BeneathTest, FindDescribesThroughTheFolderItOpened) {
    WriteTextFile(In("dir/a.txt"), "a");
    WriteTextFile(In("dir/b.txt"), "bb");
    WriteTextFile(m_outside / "b.txt", "outside and longer");
    const CListed listed = ListBeneath(m_root.Get(), "dir", [&] {
        ASSERT_EQ(0, ::rename(In("dir").c_str(), In("old-dir").c_str()));
        ASSERT_EQ(0, ::symlink(m_outside.Path().c_str(), In("dir").c_str()));
    });
    EXPECT_EQ((std::vector<std::string>{".", "..", "a.txt", "b.txt"}), listed.vecNames);
    EXPECT_EQ((std::vector<DWORD>{0, 0, 1, 2}), listed.vecSizes);
    // A search started now meets the link.
    EXPECT_EQ(ERROR_STOPPED_ON_SYMLINK, ListBeneath(m_root.Get(), "dir").dwError);
}

// The following open reaches a file through a link at its last level, wherever it leads; a link
// among the folder levels still stops it.
TEST_P(BeneathTest, FollowingOpenFollowsTheLastLevelOnly) {
    ASSERT_EQ(0, ::mkdir(In("sub").c_str(), 0755));
    ASSERT_EQ(0, ::symlink((m_outside / "there.txt").c_str(), In("sub/link").c_str()));
    CScopedHandle plain(CreateFileBeneathA(m_root.Get(), "sub/link", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0));
    EXPECT_FALSE(plain.IsValid());
    EXPECT_EQ(ERROR_STOPPED_ON_SYMLINK, GetLastError());
    CScopedHandle followed(
        CreateFileBeneathFollowingA(m_root.Get(), "sub/link", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0));
    ASSERT_TRUE(followed.IsValid());
    char szData[16] = {};
    DWORD dwRead = 0;
    EXPECT_TRUE(ReadFile(followed.Get(), szData, sizeof szData, &dwRead, nullptr));
    EXPECT_EQ("outside", std::string(szData, dwRead));
}

}  // namespace
