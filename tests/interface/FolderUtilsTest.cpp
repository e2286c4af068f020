// FolderUtilsTest.cpp: IsFileExists, CopyFolder and DeleteDirAndFile on real folders.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include "support/PosixCompat.h"

#include "InterfaceFixture.h"
#include "platform/Win32.h"

using ZipInterface::CFolderPack;

namespace {

// Fetches the CFolderPack instance for each test. IsFileExists is static and needs none, while
// CopyFolder and DeleteDirAndFile are called through m_pPack.
class FolderUtilsTest : public InterfaceTest {
protected:
    void SetUp() override {
        InterfaceTest::SetUp();
        m_pPack = CFolderPack::CreateInstance();
        ASSERT_NE(nullptr, m_pPack);
    }
    CFolderPack* m_pPack = nullptr;
};

// Hidden, system and read-only attributes must not hide a file from the check, and a folder must
// not pass for one. In the last case a backslash has to work as a separator, even on POSIX, where
// it is an ordinary character in a name.
TEST_F(FolderUtilsTest, IsFileExistsOnlyForFiles) {
    WriteTextFile(m_root / "plain.txt", "x");
    WriteTextFile(m_root / "hidden.txt", "x");
    WriteTextFile(m_root / "system.txt", "x");
    WriteTextFile(m_root / "readonly.txt", "x");
    ::mkdir((m_root / "folder").c_str(), 0700);
    SetFileAttributesA((m_root / "hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesA((m_root / "system.txt").c_str(), FILE_ATTRIBUTE_SYSTEM);
    SetFileAttributesA((m_root / "readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    // The paths are held as std::string because m_root / "..." yields temporaries; bare pointers
    // to them would dangle once the table is built.
    const struct {
        const char* pszWhat;
        std::string strPath;
        bool bExists;
    } kCases[] = {
        {"empty string", "", false},
        {"missing path", m_root / "missing.txt", false},
        {"existing folder", m_root / "folder", false},
        {"existing file", m_root / "plain.txt", true},
        {"hidden file", m_root / "hidden.txt", true},
        {"system file", m_root / "system.txt", true},
        {"read-only file", m_root / "readonly.txt", true},
        {"backslash separators", m_root.Path() + "\\plain.txt", true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_EQ(c.bExists, CFolderPack::IsFileExists(c.strPath));
    }
}

// Three rules are checked together: a file of the same name is overwritten, other files in the
// destination stay, and subfolders are neither copied nor created.
TEST_F(FolderUtilsTest, CopyFolderCopiesTheFilesLyingDirectlyInIt) {
    const std::string strSource = m_root / "src";
    const std::string strDest = m_root / "dst";
    WriteTextFile(strSource + "/a.txt", "new a");
    WriteTextFile(strSource + "/hidden.txt", "h");
    WriteTextFile(strSource + "/system.txt", "s");
    WriteTextFile(strSource + "/sub/inner.txt", "inner");
    SetFileAttributesA((strSource + "/hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesA((strSource + "/system.txt").c_str(), FILE_ATTRIBUTE_SYSTEM);
    // Writing these files also creates the destination. It has to exist beforehand, because
    // CopyFolder does not make a missing one.
    WriteTextFile(strDest + "/a.txt", "old a");
    WriteTextFile(strDest + "/kept.txt", "kept");

    EXPECT_TRUE(m_pPack->CopyFolder(strSource.c_str(), strDest.c_str()));
    // The missing "sub" shows that the copy does not descend.
    EXPECT_EQ((std::vector<std::string>{"a.txt", "hidden.txt", "kept.txt", "system.txt"}), Entries(strDest));
    EXPECT_EQ("new a", ReadTextFile(strDest + "/a.txt"));
    EXPECT_EQ("h", ReadTextFile(strDest + "/hidden.txt"));
    EXPECT_EQ("kept", ReadTextFile(strDest + "/kept.txt"));
}

// A device reached through a link would hang the copy or fill the disk; it is never read.
TEST_F(FolderUtilsTest, CopyFolderLeavesDevicesOut) {
#if defined(_WIN32)
    GTEST_SKIP() << "device nodes are a POSIX matter";
#else
    const std::string strSource = m_root / "src";
    const std::string strDest = m_root / "dst";
    WriteTextFile(strSource + "/a.txt", "a");
    ::mkdir(strDest.c_str(), 0700);
    // Adding 5 steps over "/dev/", so the link to /dev/zero is named "zero" in the source folder.
    for (const char* pszDevice : {"/dev/zero", "/dev/urandom", "/dev/null"})
        ASSERT_EQ(0, ::symlink(pszDevice, (strSource + "/" + (pszDevice + 5)).c_str()));
    // Leaving the devices out does not count as a failure.
    EXPECT_TRUE(m_pPack->CopyFolder(strSource.c_str(), strDest.c_str()));
    EXPECT_EQ(std::vector<std::string>{"a.txt"}, Entries(strDest));
#endif
}

TEST_F(FolderUtilsTest, CopyFolderWithNothingToCopyStillSucceeds) {
    const std::string strSource = m_root / "src";
    WriteTextFile(strSource + "/a.txt", "a");
    // Empty arguments must not be joined into the root of the file system; work from a folder
    // that shows anything landing beside it.
    const std::string strCwd = m_root / "cwd";
    ::mkdir(strCwd.c_str(), 0700);
    // From here on a path taken as relative would land in this folder, which is also the
    // destination in the cases with an unusable source. One check of it at the end covers both.
    std::filesystem::current_path(strCwd);
    // The process id sets the probe apart from files of other runs. If an empty destination were
    // joined as "" + "/" + name, the probe would appear in the root of the file system, where the
    // last check looks for it.
    const std::string strProbe = "fp-copy-probe-" + std::to_string(::getpid()) + ".txt";
    WriteTextFile(strSource + "/" + strProbe, "p");

    // These strings are named because the table below holds plain pointers into them.
    const std::string strNowhere = m_root / "nowhere";
    const std::string strNothing = m_root / "nothing";
    const struct {
        const char* pszWhat;
        const char* pszSource;
        const char* pszDest;
    } kCases[] = {
        {"missing destination", strSource.c_str(), strNowhere.c_str()},
        {"missing source", strNothing.c_str(), strCwd.c_str()},
        {"empty destination", strSource.c_str(), ""},
        {"empty source", "", strCwd.c_str()},
        {"null destination", strSource.c_str(), nullptr},
        {"null source", nullptr, strCwd.c_str()},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        // Null, empty and missing arguments all return true, so callers cannot learn from the
        // result whether anything was copied.
        EXPECT_TRUE(m_pPack->CopyFolder(c.pszSource, c.pszDest));
    }
    EXPECT_TRUE(Entries(strCwd).empty());
    EXPECT_FALSE(Exists(m_root / "nowhere"));
    EXPECT_FALSE(Exists("/" + strProbe));
}

// The tree holds nested folders, an empty one and a hidden file. The given folder goes too, not
// just its contents, so the test folder ends up empty.
TEST_F(FolderUtilsTest, DeleteDirAndFileRemovesANestedTree) {
    const std::string strTree = m_root / "tree";
    WriteTextFile(strTree + "/a.txt", "a");
    WriteTextFile(strTree + "/one/b.txt", "b");
    WriteTextFile(strTree + "/one/two/three/c.txt", "c");
    ::mkdir((strTree + "/empty").c_str(), 0700);
    WriteTextFile(strTree + "/hidden.txt", "h");
    SetFileAttributesA((strTree + "/hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
    m_pPack->DeleteDirAndFile(strTree.c_str());
    EXPECT_FALSE(Exists(strTree));
    EXPECT_TRUE(Entries(m_root.Path()).empty());
}

// One file that cannot be deleted must not end the removal. locked.txt stays and with it the
// folders b, a and tree that lead to it, while its neighbour free.txt, a/other.txt, the branch c/d
// and top.txt are all removed.
TEST_F(FolderUtilsTest, ReadOnlyFileKeepsItsFolderChain) {
    const std::string strTree = m_root / "tree";
    WriteTextFile(strTree + "/a/b/locked.txt", "locked");
    WriteTextFile(strTree + "/a/b/free.txt", "free");
    WriteTextFile(strTree + "/a/other.txt", "other");
    WriteTextFile(strTree + "/c/d/x.txt", "x");
    WriteTextFile(strTree + "/top.txt", "top");
    // Should the attribute not take hold, the whole tree would go and the checks below would
    // mislead, so the test stops here.
    ASSERT_TRUE(SetFileAttributesA((strTree + "/a/b/locked.txt").c_str(), FILE_ATTRIBUTE_READONLY));

    m_pPack->DeleteDirAndFile(strTree.c_str());
    EXPECT_EQ(std::vector<std::string>{"a"}, Entries(strTree));
    EXPECT_EQ(std::vector<std::string>{"b"}, Entries(strTree + "/a"));
    EXPECT_EQ(std::vector<std::string>{"locked.txt"}, Entries(strTree + "/a/b"));
    EXPECT_EQ("locked", ReadTextFile(strTree + "/a/b/locked.txt"));
}

TEST_F(FolderUtilsTest, FolderLinksAreRemovedWithoutBeingEntered) {
    SKIP_WITHOUT_SYMLINKS();
    const std::string strOutside = m_root / "outside";
    WriteTextFile(strOutside + "/keep.txt", "keep");
    WriteTextFile(strOutside + "/deeper/keep2.txt", "keep2");
    const std::string strTree = m_root / "tree";
    WriteTextFile(strTree + "/own.txt", "own");
    ASSERT_EQ(0, ::symlink(strOutside.c_str(), (strTree + "/link").c_str()));
    ::mkdir((strTree + "/sub").c_str(), 0700);
    // A relative link is resolved from the folder that holds it: from tree/sub two steps up lead
    // to the test folder, and so to the same outside folder as the absolute link.
    ASSERT_EQ(0, ::symlink("../../outside", (strTree + "/sub/relative").c_str()));
    // The given folder itself may be a link too.
    const std::string strTopLink = m_root / "toplink";
    ASSERT_EQ(0, ::symlink(strOutside.c_str(), strTopLink.c_str()));

    m_pPack->DeleteDirAndFile(strTree.c_str());
    m_pPack->DeleteDirAndFile(strTopLink.c_str());
    m_pPack->DeleteDirAndFile((strTopLink + "/").c_str());
    EXPECT_FALSE(Exists(strTree));
    EXPECT_FALSE(Exists(strTopLink));
    // Removing a link must take the link alone. Had either link been entered, these files, one of
    // them a level deeper, would be gone.
    EXPECT_EQ("keep", ReadTextFile(strOutside + "/keep.txt"));
    EXPECT_EQ("keep2", ReadTextFile(strOutside + "/deeper/keep2.txt"));
}

// Names are reached through the folder being emptied, never through its path again: a folder
// swapped for a link while it is emptied is not followed out.
TEST_F(FolderUtilsTest, AFolderSwappedForALinkWhileItIsEmptiedKeepsTheOutsideWhole) {
    SKIP_WITHOUT_SYMLINKS();
    // The number is large so that the removal lasts long enough for the other thread to step in.
    constexpr int kFiles = 3000;
    const std::string strOutside = m_root / "outside";
    const std::string strTree = m_root / "tree";
    for (int i = 0; i < kFiles; ++i) {
        // Both folders hold the same names, so a removal that went back through the path after the
        // swap would find outside files to delete.
        const std::string strName = "/f" + std::to_string(i);
        WriteTextFile(strOutside + strName, "keep");
        WriteTextFile(strTree + "/sub" + strName, "own");
    }
    // Both flags are shared between the two threads without a lock, hence atomic.
    std::atomic<bool> bDone(false);
    std::atomic<bool> bSwapped(false);
    // Another actor: once the removal has begun in the folder, moves it away and puts a link to
    // the outside folder, holding the same names, in its place.
    std::thread swapper([&] {
        while (!bDone && !bSwapped) {
            std::error_code ec;
            // The order in which a folder hands out its names is not fixed. Both the first and the
            // last file are watched, so a removal starting at either end is noticed early.
            if (!Exists(strTree + "/sub/f0") || !Exists(strTree + "/sub/f" + std::to_string(kFiles - 1))) {
                // The error_code forms are used because an exception escaping a thread ends the
                // program. When the rename fails, for instance because the folder is already gone,
                // no link is made and the loop goes on until bDone.
                std::filesystem::rename(strTree + "/sub", strTree + "/moved", ec);
                if (!ec) std::filesystem::create_directory_symlink(strOutside, strTree + "/sub", ec);
                bSwapped = !ec;
            }
            std::this_thread::yield();
        }
    });
    m_pPack->DeleteDirAndFile(strTree.c_str());
    // This has to be set before the join: if no swap came about, the loop in the thread has no
    // other way to end.
    bDone = true;
    swapper.join();
    // The count is taken after the join, when neither thread can change the folders any more.
    EXPECT_EQ(static_cast<size_t>(kFiles), Entries(strOutside).size());
    // Without a swap the check above holds in any case, so the output tells that this run did not
    // meet the race.
    if (!bSwapped) std::printf("the removal ended before the swap came\n");
}

// Names the host's code page cannot spell (on Windows) go too.
TEST_F(FolderUtilsTest, DeleteDirAndFileRemovesNamesOfAnyScript) {
    const std::filesystem::path tree = std::filesystem::path(m_root.Path()) / "tree";
    // u8path reads the bytes as UTF-8 whatever the host's code page is, so the same names are made
    // on each platform.
    const std::filesystem::path sub = tree / std::filesystem::u8path("\xE6\x97\xA5\xE6\x9C\xAC");
    std::filesystem::create_directories(sub);
    // The stream is a temporary and closes at the end of the statement, so the file is written and
    // no longer open when the removal starts.
    std::ofstream(sub / std::filesystem::u8path("\xF0\x9F\x98\x80.txt")) << "x";
    std::ofstream(tree / std::filesystem::u8path("\xCE\xB1.txt")) << "y";
    // A stream that could not open its file stays silent. This makes sure that there is something
    // to remove.
    ASSERT_TRUE(std::filesystem::exists(sub / std::filesystem::u8path("\xF0\x9F\x98\x80.txt")));
    m_pPack->DeleteDirAndFile((m_root / "tree").c_str());
    EXPECT_FALSE(std::filesystem::exists(tree));
}

TEST_F(FolderUtilsTest, DeleteDirAndFileLeavesFilesAndMissingPathsAlone) {
    const std::string strFile = m_root / "file.txt";
    WriteTextFile(strFile, "x");
    // If an empty path were taken as the current folder, the test folder would be emptied, and the
    // checks below would show it.
    std::filesystem::current_path(m_root.Path());
    // A path naming a file is not deleted, although the method deletes files it finds inside a
    // folder.
    m_pPack->DeleteDirAndFile(strFile.c_str());
    m_pPack->DeleteDirAndFile((m_root / "missing").c_str());
    m_pPack->DeleteDirAndFile("");
    m_pPack->DeleteDirAndFile(nullptr);
    EXPECT_EQ("x", ReadTextFile(strFile));
    EXPECT_EQ(std::vector<std::string>{"file.txt"}, Entries(m_root.Path()));
}

TEST_F(FolderUtilsTest, SearchFailureEndsTheWalk) {
    SKIP_WITHOUT_SEAM();
    const std::string strTree = m_root / "tree";
    for (int i = 0; i < 5; ++i) WriteTextFile(strTree + "/f" + std::to_string(i), "x");
    SeamReset();
    // "." and ".." come first; the search then breaks for good.
    SeamFailAfter(SeamCall::FindNextFileA, 1, ERROR_IO_DEVICE);
    // The search itself yields ".", the first FindNextFileA yields "..", and the second fails. No
    // file was reached, so all five remain, and the count of 2 shows that the failed call is not
    // repeated.
    m_pPack->DeleteDirAndFile(strTree.c_str());
    EXPECT_EQ(2u, SeamCallCount(SeamCall::FindNextFileA));
    EXPECT_EQ(5u, Entries(strTree).size());

    // Also sets the call count back, so the 4 expected below belong to CopyFolder alone.
    SeamReset();
    // Three calls succeed and yield "..", f0 and f1; the fourth fails. Those two files are copied
    // next to "tree".
    SeamFailAfter(SeamCall::FindNextFileA, 3, ERROR_IO_DEVICE);
    // A search that breaks off is not reported: CopyFolder returns true with only part of the
    // files copied.
    EXPECT_TRUE(m_pPack->CopyFolder(strTree.c_str(), m_root.Path().c_str()));
    EXPECT_EQ(4u, SeamCallCount(SeamCall::FindNextFileA));
    EXPECT_EQ((std::vector<std::string>{"f0", "f1", "tree"}), Entries(m_root.Path()));
}

}  // namespace
