// ToolTest.cpp: runs the built folderpack program and checks its exit status, messages and output.
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int nStatus;          // the exit status, or -1 when the program did not exit normally
    std::string strOut;
    std::string strErr;
};

std::string Quoted(const std::string& str) {
    std::string strQuoted = "'";
    for (char c : str) strQuoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return strQuoted + "'";
}

// The program built beside these tests, or another one named by FOLDERPACK_TOOL (the Windows build
// runs these same checks on its own program under Wine that way).
std::string ToolPath() {
    const char* pszTool = std::getenv("FOLDERPACK_TOOL");
    return pszTool && *pszTool ? pszTool : FOLDERPACK_TOOL;
}

// Runs the tool with the given arguments, its output captured in files inside dir.
RunResult RunTool(const TempDir& dir, const std::vector<std::string>& vecArgs) {
    std::string strCommand = Quoted(ToolPath());
    for (const auto& strArg : vecArgs) strCommand += " " + Quoted(strArg);
    strCommand += " >" + Quoted(dir / "out.txt") + " 2>" + Quoted(dir / "err.txt");
    const int nRaw = std::system(strCommand.c_str());
    RunResult result{-1, ReadTextFile(dir / "out.txt"), ReadTextFile(dir / "err.txt")};
    if (nRaw != -1 && WIFEXITED(nRaw)) result.nStatus = WEXITSTATUS(nRaw);
    return result;
}

bool IsOneLine(const std::string& str) {
    return !str.empty() && str.find('\n') == str.size() - 1;
}

void MakeSourceTree(const TempDir& dir) {
    WriteTextFile(dir / "src/a.txt", "alpha\n");
    WriteTextFile(dir / "src/empty.txt", "");
    WriteTextFile(dir / "src/sub/deeper/big.bin", MixedBytes(200000, 7));
}

}  // namespace

TEST(ToolTest, BadUsagePrintsUsageAndExitsWithTwo) {
    TempDir dir;
    const struct { const char* pszWhat; std::vector<std::string> vecArgs; } kBad[] = {
        {"no arguments", {}},
        {"unknown command", {"pack", "a", "b"}},
        {"zip with one path", {"zip", "a"}},
        {"unzip with three paths", {"unzip", "a", "b", "c"}},
        {"empty archive path", {"zip", dir.Path(), ""}},
        {"empty destination", {"unzip", dir / "a.zip", ""}},
    };
    for (const auto& c : kBad) {
        SCOPED_TRACE(c.pszWhat);
        const RunResult result = RunTool(dir, c.vecArgs);
        EXPECT_EQ(2, result.nStatus);
        EXPECT_NE(std::string::npos, result.strErr.find("usage: folderpack zip SOURCE_FOLDER ARCHIVE"));
        EXPECT_TRUE(result.strOut.empty());
    }
}

TEST(ToolTest, HelpExplainsBothCommands) {
    TempDir dir;
    const RunResult result = RunTool(dir, {"--help"});
    EXPECT_EQ(0, result.nStatus);
    EXPECT_NE(std::string::npos, result.strOut.find("zip SOURCE_FOLDER ARCHIVE"));
    EXPECT_NE(std::string::npos, result.strOut.find("unzip ARCHIVE DEST_FOLDER"));
    EXPECT_TRUE(result.strErr.empty());
}

// The archive is checked by an outside reader, then unpacked by the tool into the same tree,
// below a destination whose parent folders do not exist yet.
TEST(ToolTest, ZipThenUnzipGivesBackTheTree) {
    TempDir dir;
    MakeSourceTree(dir);
    const std::string strArchive = dir / "out.zip";

    const RunResult zipped = RunTool(dir, {"zip", dir / "src", strArchive});
    ASSERT_EQ(0, zipped.nStatus) << zipped.strErr;
    EXPECT_TRUE(zipped.strErr.empty());
    EXPECT_EQ(0, std::system(("python3 -m zipfile -t " + Quoted(strArchive) + " >/dev/null").c_str()));

    const RunResult unzipped = RunTool(dir, {"unzip", strArchive, dir / "new/parents/back"});
    ASSERT_EQ(0, unzipped.nStatus) << unzipped.strErr;
    EXPECT_TRUE(unzipped.strErr.empty());
    for (const char* pszName : {"a.txt", "empty.txt", "sub/deeper/big.bin"}) {
        SCOPED_TRACE(pszName);
        const std::string strBack = dir / (std::string("new/parents/back/") + pszName);
        ASSERT_TRUE(fs::is_regular_file(strBack));
        EXPECT_EQ(ReadTextFile(dir / (std::string("src/") + pszName)), ReadTextFile(strBack));
    }
}

// Unpacking onto a plain file would write nothing; that must not pass as success.
TEST(ToolTest, UnzipOntoPlainFileFails) {
    TempDir dir;
    MakeSourceTree(dir);
    ASSERT_EQ(0, RunTool(dir, {"zip", dir / "src", dir / "out.zip"}).nStatus);
    WriteTextFile(dir / "plain", "not a folder");

    const RunResult result = RunTool(dir, {"unzip", dir / "out.zip", dir / "plain"});
    EXPECT_EQ(1, result.nStatus);
    EXPECT_TRUE(IsOneLine(result.strErr)) << result.strErr;
    EXPECT_NE(std::string::npos, result.strErr.find(dir / "plain")) << result.strErr;
    EXPECT_EQ("not a folder", ReadTextFile(dir / "plain"));
}

// An archive that cannot be created must fail loudly, naming why and where.
TEST(ToolTest, ZipIntoMissingFolderNamesCauseErrnoAndPath) {
    TempDir dir;
    MakeSourceTree(dir);
    const std::string strArchive = dir / "no/such/folder/out.zip";

    const RunResult result = RunTool(dir, {"zip", dir / "src", strArchive});
    EXPECT_NE(0, result.nStatus);
    EXPECT_TRUE(IsOneLine(result.strErr)) << result.strErr;
    EXPECT_NE(std::string::npos, result.strErr.find("CauseErrno")) << result.strErr;
    EXPECT_NE(std::string::npos, result.strErr.find(strArchive)) << result.strErr;
    EXPECT_FALSE(fs::exists(strArchive));
}

TEST(ToolTest, ZipOfMissingSourceFolderFailsWithoutArchive) {
    TempDir dir;
    const std::string strArchive = dir / "out.zip";

    const RunResult result = RunTool(dir, {"zip", dir / "absent", strArchive});
    EXPECT_EQ(1, result.nStatus);
    EXPECT_TRUE(IsOneLine(result.strErr)) << result.strErr;
    EXPECT_FALSE(fs::exists(strArchive));
}

TEST(ToolTest, UnzipOfUnreadableArchiveExitsWithOne) {
    TempDir dir;
    MakeSourceTree(dir);
    const std::string strGood = dir / "good.zip";
    ASSERT_EQ(0, RunTool(dir, {"zip", dir / "src", strGood}).nStatus);
    const std::string strArchive = ReadTextFile(strGood);
    ASSERT_GT(strArchive.size(), 1000u);

    const struct { const char* pszWhat; std::string strBytes; } kDamaged[] = {
        {"not an archive", std::string(4096, 'x')},
        {"cut in half", strArchive.substr(0, strArchive.size() / 2)},
        {"entry data changed", [&] {
             // The big file's compressed data fills most of the archive, so a third of the way
             // in lies inside it whatever order the entries take.
             std::string s = strArchive;
             for (size_t i = s.size() / 3; i < s.size() / 3 + 16; ++i) s[i] = static_cast<char>(s[i] ^ 0x5A);
             return s;
         }()},
    };
    for (const auto& c : kDamaged) {
        SCOPED_TRACE(c.pszWhat);
        WriteTextFile(dir / "bad.zip", c.strBytes);
        const RunResult result = RunTool(dir, {"unzip", dir / "bad.zip", dir / "dest"});
        EXPECT_EQ(1, result.nStatus);
        EXPECT_TRUE(IsOneLine(result.strErr)) << result.strErr;
        EXPECT_NE(std::string::npos, result.strErr.find(dir / "bad.zip")) << result.strErr;
    }

    const RunResult missing = RunTool(dir, {"unzip", dir / "absent.zip", dir / "dest2"});
    EXPECT_EQ(1, missing.nStatus);
    EXPECT_TRUE(IsOneLine(missing.strErr)) << missing.strErr;
}
