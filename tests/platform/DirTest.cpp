// DirTest.cpp: creating and removing folders, deleting and copying files.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/PlatformTest.h"
#include "support/TempDir.h"

namespace {

// Runs the Windows-style folder, delete, copy and move calls on a real POSIX file system and
// checks both the result and what is left on disk. A test builds its files inside the fixture's
// temporary folder, makes the call, and reads GetLastError straight after a refusal, before
// another call can replace it. What remains is then checked through Exists and ReadTextFile.
// Exists uses lstat, so a link counts as present by itself, even when its target is gone.
bool Exists(const std::string& strPath) {
    struct stat st;
    return ::lstat(strPath.c_str(), &st) == 0;
}

// GoogleTest builds a new fixture object for each test, so names such as "file" or "link" can be
// used again in another test without meeting leftovers.
class DirTest : public ::testing::Test {
protected:
    TempDir m_dir;
};

TEST_F(DirTest, CreateDirectoryReportsExistingAndMissingParent) {
    EXPECT_TRUE(CreateDirectoryA((m_dir.Path() + "\\new").c_str(), nullptr));
    // The folder was made through a backslash path and is found again through a forward slash, so
    // both spellings must reach the same place.
    EXPECT_FALSE(CreateDirectoryA((m_dir / "new").c_str(), nullptr));
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    // POSIX gives ENOENT both for a missing name and for a missing parent; the layer has to tell
    // them apart to report ERROR_PATH_NOT_FOUND here.
    EXPECT_FALSE(CreateDirectoryA((m_dir / "none/new").c_str(), nullptr));
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
}

TEST_F(DirTest, PrivateDirectoryIsOwnerOnlyWhateverTheUmask) {
    // The umask 0777 is the hard case: a plain mkdir with mode 0700 would leave 0000 under it, so
    // the mode must be set regardless of the mask.
    for (const mode_t uMask : {mode_t(0), mode_t(022), mode_t(0777)}) {
        SCOPED_TRACE(uMask);
        // The mask is printed in decimal, so the folders are private0, private18 and private511.
        const std::string strPath = m_dir / ("private" + std::to_string(uMask));
        // The umask belongs to the whole process. It is put back before ASSERT_TRUE, which could
        // leave the test early with the changed mask still in force.
        const mode_t uOld = ::umask(uMask);
        const BOOL bMade = CreatePrivateDirectoryA(strPath.c_str());
        ::umask(uOld);
        ASSERT_TRUE(bMade);
        struct stat st;
        ASSERT_EQ(0, ::stat(strPath.c_str(), &st));
        // 07777 cuts off the file type but keeps the set-id and sticky bits, so a stray one of
        // those fails the test too.
        EXPECT_EQ(0700u, st.st_mode & 07777);
    }
    EXPECT_FALSE(CreatePrivateDirectoryA((m_dir / "private0").c_str()));
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
}

TEST_F(DirTest, RemoveDirectoryRefusesWhatItMustNotRemove) {
    // Nothing else makes the folder "full", so the test counts on WriteTextFile to create missing
    // parents.
    WriteTextFile(m_dir / "full/file", "x");
    WriteTextFile(m_dir / "file", "x");
    EXPECT_FALSE(RemoveDirectoryA((m_dir / "full").c_str()));
    EXPECT_EQ(ERROR_DIR_NOT_EMPTY, GetLastError());
    EXPECT_FALSE(RemoveDirectoryA((m_dir / "file").c_str()));
    EXPECT_EQ(ERROR_DIRECTORY, GetLastError());
    EXPECT_FALSE(RemoveDirectoryA((m_dir / "none").c_str()));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    ASSERT_TRUE(CreateDirectoryA((m_dir / "empty").c_str(), nullptr));
    // The trailing backslash must not stop the removal, and the forward-slash check below confirms
    // that the right folder went.
    EXPECT_TRUE(RemoveDirectoryA((m_dir.Path() + "\\empty\\").c_str()));
    EXPECT_FALSE(Exists(m_dir / "empty"));
}

TEST_F(DirTest, RemovingAFolderLinkRemovesOnlyTheLink) {
    WriteTextFile(m_dir / "target/keep.txt", "keep");
    ASSERT_EQ(0, ::symlink((m_dir / "target").c_str(), (m_dir / "link").c_str()));
    EXPECT_FALSE(DeleteFileA((m_dir / "link").c_str()));  // a folder link is a folder to Windows
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    // A plain rmdir on a symbolic link fails with ENOTDIR, so the layer must recognise the link
    // and remove it as a link.
    EXPECT_TRUE(RemoveDirectoryA((m_dir / "link").c_str()));
    EXPECT_FALSE(Exists(m_dir / "link"));
    EXPECT_EQ("keep", ReadTextFile(m_dir / "target/keep.txt"));
}

TEST_F(DirTest, DeleteFileRefusesReadOnlyFilesAndFolders) {
    WriteTextFile(m_dir / "ro.txt", "x");
    ASSERT_TRUE(SetFileAttributesA((m_dir / "ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    // POSIX unlink looks at the permissions of the parent folder, not of the file, so this refusal
    // has to come from a check of the read-only attribute.
    EXPECT_FALSE(DeleteFileA((m_dir / "ro.txt").c_str()));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    EXPECT_TRUE(Exists(m_dir / "ro.txt"));
    ASSERT_TRUE(CreateDirectoryA((m_dir / "folder").c_str(), nullptr));
    EXPECT_FALSE(DeleteFileA((m_dir / "folder").c_str()));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    EXPECT_FALSE(DeleteFileA((m_dir / "none").c_str()));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    // Here the parent is missing, not just the last name, which changes the error from
    // ERROR_FILE_NOT_FOUND to ERROR_PATH_NOT_FOUND.
    EXPECT_FALSE(DeleteFileA((m_dir / "nodir/none").c_str()));
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
}

TEST_F(DirTest, DeletingAFileLinkLeavesTheTarget) {
    WriteTextFile(m_dir / "target.txt", "keep");
    ASSERT_EQ(0, ::symlink((m_dir / "target.txt").c_str(), (m_dir / "link").c_str()));
    EXPECT_TRUE(DeleteFileA((m_dir / "link").c_str()));
    EXPECT_FALSE(Exists(m_dir / "link"));
    EXPECT_EQ("keep", ReadTextFile(m_dir / "target.txt"));
}

TEST_F(DirTest, CopyOverwritesOnlyWhenAsked) {
    const std::string strSource = m_dir / "source.txt";
    const std::string strDest = m_dir / "dest.txt";
    WriteTextFile(strSource, "new");
    // In a row, dwError is compared only when the copy is refused, while pszDest is the content
    // the destination must have afterwards in either case.
    const struct {
        const char* pszWhat;
        bool bDestExists;
        BOOL bFailIfExists;
        bool bCopies;
        DWORD dwError;
        const char* pszDest;
    } kCases[] = {
        {"to a new name", false, TRUE, true, NO_ERROR, "new"},
        {"onto an existing file when refused", true, TRUE, false, ERROR_FILE_EXISTS, "old"},
        {"onto an existing file when allowed", true, FALSE, true, NO_ERROR, "new"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        ::unlink(strDest.c_str());
        // The destination is unlinked at the start of a round, so it exists here only when the row
        // asks for it and no content carries over from the round before.
        if (c.bDestExists) WriteTextFile(strDest, "old");
        // Comparing with FALSE turns the BOOL into a bool, so any non-zero success value matches
        // the expected true.
        EXPECT_EQ(c.bCopies, CopyFileA(strSource.c_str(), strDest.c_str(), c.bFailIfExists) != FALSE);
        if (!c.bCopies) {
            EXPECT_EQ(c.dwError, GetLastError());
        }
        EXPECT_EQ(c.pszDest, ReadTextFile(strDest));
    }
}

TEST_F(DirTest, CopyRefusesFoldersMissingSourcesAndReadOnlyDestinations) {
    WriteTextFile(m_dir / "source.txt", "new");
    WriteTextFile(m_dir / "ro.txt", "old");
    ASSERT_TRUE(SetFileAttributesA((m_dir / "ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateDirectoryA((m_dir / "folder").c_str(), nullptr));
    // The error code is left open for a folder as the source; what counts is that the call fails
    // and no destination appears.
    EXPECT_FALSE(CopyFileA((m_dir / "folder").c_str(), (m_dir / "copy").c_str(), FALSE));
    EXPECT_FALSE(Exists(m_dir / "copy"));
    EXPECT_FALSE(CopyFileA((m_dir / "none").c_str(), (m_dir / "copy").c_str(), FALSE));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    // FALSE allows overwriting, so the read-only attribute is the only ground for refusal. The
    // later read of "old" shows the destination was not truncated before the check.
    EXPECT_FALSE(CopyFileA((m_dir / "source.txt").c_str(), (m_dir / "ro.txt").c_str(), FALSE));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    EXPECT_EQ("old", ReadTextFile(m_dir / "ro.txt"));
    EXPECT_FALSE(CopyFileA((m_dir / "source.txt").c_str(), (m_dir / "folder").c_str(), FALSE));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
}

TEST_F(DirTest, CopyCarriesDataLastWriteTimeAndAttributes) {
    const std::string strSource = m_dir / "source.bin";
    const std::string strDest = m_dir.Path() + "\\dest.bin";
    // The size is 3145745 bytes, an odd number, so a copy working in blocks of any even size has
    // to handle a partial last block.
    const std::string strData = MixedBytes(3 * 1024 * 1024 + 17, 5);
    WriteTextFile(strSource, strData);
    // The time has a fraction of .678901 seconds, so a copy that kept only whole seconds or
    // milliseconds would be noticed.
    const FILETIME ftWrite = FromTicks(132224078456789010ull);
    {
        // The inner scope closes this writing handle before the file is made read-only and copied.
        // The time is set after WriteTextFile because writing would move it again.
        CScopedHandle h(OpenFile(strSource, GENERIC_WRITE, 0));
        ASSERT_TRUE(SetFileTime(h.Get(), nullptr, nullptr, &ftWrite));
    }
    // Hidden and archive are expected only where the file system takes user extended attributes;
    // the read-only bit is tested everywhere.
    const bool bXattrs = HasUserXattrs(strSource);
    const DWORD dwAttributes = FILE_ATTRIBUTE_READONLY | (bXattrs ? FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE : 0);
    ASSERT_TRUE(SetFileAttributesA(strSource.c_str(), dwAttributes));
    ASSERT_TRUE(CopyFileA(strSource.c_str(), strDest.c_str(), TRUE));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of binary data, as
    // EXPECT_EQ would.
    EXPECT_TRUE(strData == ReadTextFile(m_dir / "dest.bin"));
    EXPECT_EQ(dwAttributes, GetFileAttributesA(strDest.c_str()));
    WIN32_FIND_DATAA data;
    const HANDLE hFind = FindFirstFileA(strDest.c_str(), &data);
    ASSERT_NE(INVALID_HANDLE_VALUE, hFind);
    // The find data is already filled in, so the search handle can be closed before the checks.
    FindClose(hFind);
    EXPECT_EQ(Ticks(ftWrite), Ticks(data.ftLastWriteTime));
    EXPECT_EQ(strData.size(), data.nFileSizeLow);
}

TEST_F(DirTest, FailedCopyLeavesNoPartialFile) {
    const std::string strSource = m_dir / "source.bin";
    const std::string strDest = m_dir / "dest.bin";
    // The source has 4096 bytes against a limit of 1000 in the child, so the copy must break off
    // after it has begun writing.
    WriteTextFile(strSource, MixedBytes(4096, 1));
    // The file-size limit applies to the process that sets it, so a child takes it.
    const pid_t nPid = ::fork();
    ASSERT_GE(nPid, 0);
    // The child reports only through its exit status, since a failed assertion there would not
    // reach the parent. Leaving by _exit also skips destructors, so the child does not clean up
    // the temporary folder the parent still uses.
    if (nPid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
        // child.
        struct rlimit limit = {1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const BOOL bCopied = CopyFileA(strSource.c_str(), strDest.c_str(), FALSE);
        ::_exit(!bCopied && GetLastError() == ERROR_HANDLE_DISK_FULL ? 0 : 1);
    }
    int nStatus = 0;
    ASSERT_EQ(nPid, ::waitpid(nPid, &nStatus, 0));
    // WIFEXITED comes first because a child ended by a signal has no exit status to read.
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
    EXPECT_FALSE(Exists(strDest));
}

TEST_F(DirTest, ReadOnlyFolderIsNotRemoved) {
    ASSERT_TRUE(CreateDirectoryA((m_dir / "ro").c_str(), nullptr));
    ASSERT_TRUE(SetFileAttributesA((m_dir / "ro").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY, GetFileAttributesA((m_dir / "ro").c_str()));
    EXPECT_FALSE(RemoveDirectoryA((m_dir / "ro").c_str()));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    // The attribute has to be cleared first; the removal that then succeeds shows that it alone
    // was in the way.
    ASSERT_TRUE(SetFileAttributesA((m_dir / "ro").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(RemoveDirectoryA((m_dir / "ro").c_str()));
}

TEST_F(DirTest, MoveOverAnOpenFileLeavesItsHandleOnTheOldData) {
    const std::string strTarget = m_dir / "target.txt";
    WriteTextFile(m_dir / "new.txt", "new data");
    WriteTextFile(strTarget, "old data");
    // The handle shares deletion, which Windows requires before an open file may be replaced.
    CScopedHandle held(OpenFile(strTarget, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE));
    ASSERT_TRUE(held.IsValid());
    // A POSIX rename only changes which file the name leads to. The old file lives on as long as a
    // descriptor is open, so the held handle still reads the old data.
    ASSERT_TRUE(MoveFileExA((m_dir / "new.txt").c_str(), strTarget.c_str(), MOVEFILE_REPLACE_EXISTING));
    char aBuffer[16];
    DWORD dwRead = 0;
    ASSERT_TRUE(ReadFile(held.Get(), aBuffer, sizeof aBuffer, &dwRead, nullptr));
    EXPECT_EQ("old data", std::string(aBuffer, dwRead));
    EXPECT_EQ("new data", ReadTextFile(strTarget));
    EXPECT_FALSE(Exists(m_dir / "new.txt"));
}

TEST_F(DirTest, MoveTakesLinksAsLinks) {
    WriteTextFile(m_dir / "file.txt", "file");
    WriteTextFile(m_dir / "folder/inside.txt", "inside");
    // The link targets are relative, so they resolve from the folder that holds the link, not from
    // the current directory.
    const struct {
        const char* pszWhat;
        const char* pszLinkTarget;  // what the link at the target name leads to
        bool bMoves;
        DWORD dwError;
    } kCases[] = {
        {"a link to a file is replaced, not what it leads to", "file.txt", true, NO_ERROR},
        {"a dangling link is replaced", "none.txt", true, NO_ERROR},
        {"a link to a folder is a folder", "folder", false, ERROR_ACCESS_DENIED},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        // A successful move takes src.txt away, so it is written again for each round.
        WriteTextFile(m_dir / "src.txt", "src");
        ::unlink((m_dir / "link").c_str());
        ASSERT_EQ(0, ::symlink(c.pszLinkTarget, (m_dir / "link").c_str()));
        EXPECT_EQ(c.bMoves, MoveFileExA((m_dir / "src.txt").c_str(), (m_dir / "link").c_str(), MOVEFILE_REPLACE_EXISTING) !=
                                FALSE);
        if (!c.bMoves) {
            EXPECT_EQ(c.dwError, GetLastError());
        }
        struct stat st;
        // lstat looks at the name itself: after a move it is a regular file, after a refusal still
        // the link.
        ASSERT_EQ(0, ::lstat((m_dir / "link").c_str(), &st));
        EXPECT_EQ(!c.bMoves, S_ISLNK(st.st_mode));
    }
    EXPECT_EQ("file", ReadTextFile(m_dir / "file.txt"));
    // Writing through the dangling link would have created none.txt, so its absence shows the link
    // itself was replaced.
    EXPECT_FALSE(Exists(m_dir / "none.txt"));
    EXPECT_EQ("inside", ReadTextFile(m_dir / "folder/inside.txt"));

    // A link as the source goes as the link.
    ASSERT_EQ(0, ::symlink("file.txt", (m_dir / "source-link").c_str()));
    ASSERT_TRUE(MoveFileExA((m_dir / "source-link").c_str(), (m_dir / "moved-link").c_str(), 0));
    char szTarget[32] = {};
    // readlink adds no terminator. It returns the 8 characters of "file.txt", and the zero-filled
    // buffer, with one byte held back, ends the string.
    EXPECT_EQ(8, ::readlink((m_dir / "moved-link").c_str(), szTarget, sizeof szTarget - 1));
    EXPECT_STREQ("file.txt", szTarget);
}

TEST_F(DirTest, MoveRefusesUnknownFlagsAndAFolderOverAFile) {
    WriteTextFile(m_dir / "a.txt", "a");
    WriteTextFile(m_dir / "folder/x", "x");
    // The name b.txt is free, so only the flag can be the reason for refusal.
    EXPECT_FALSE(MoveFileExA((m_dir / "a.txt").c_str(), (m_dir / "b.txt").c_str(), 0x2));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    EXPECT_FALSE(MoveFileExA((m_dir / "folder").c_str(), (m_dir / "a.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    EXPECT_EQ("a", ReadTextFile(m_dir / "a.txt"));
    EXPECT_EQ("x", ReadTextFile(m_dir / "folder/x"));
}

// We copy nothing ourselves: a move to another file system fails and leaves the source.
TEST_F(DirTest, MoveToAnotherFileSystemIsRefused) {
    struct stat stHere;
    struct stat stThere;
    ASSERT_EQ(0, ::stat(m_dir.Path().c_str(), &stHere));
    // The test needs a second file system: rename fails with EXDEV only when the two st_dev values
    // differ.
    if (::stat("/dev/shm", &stThere) != 0 || stThere.st_dev == stHere.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no writable /dev/shm on another file system";
    WriteTextFile(m_dir / "a.txt", "a");
    // The process id keeps test runs going on at the same time from sharing a name in this common
    // folder.
    const std::string strThere = "/dev/shm/fp-move-" + std::to_string(::getpid());
    EXPECT_FALSE(MoveFileExA((m_dir / "a.txt").c_str(), strThere.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ERROR_NOT_SAME_DEVICE, GetLastError());
    EXPECT_FALSE(Exists(strThere));
    EXPECT_EQ("a", ReadTextFile(m_dir / "a.txt"));
    ::unlink(strThere.c_str());
}

}  // namespace
