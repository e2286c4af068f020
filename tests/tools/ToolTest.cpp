// ToolTest.cpp: runs the built folderpack program and checks its exit status, messages and output.
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <zlib.h>

#include "support/ZipBuilder.h"
#include "writer/TemporaryFiles.h"

extern char** environ;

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

// Runs of white space as one space, so that text wrapped for the terminal reads as one line
// whatever its line ends.
std::string OneLine(const std::string& str) {
    std::string strLine;
    for (char c : str) {
        const bool bSpace = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (!bSpace) strLine += c;
        else if (!strLine.empty() && strLine.back() != ' ') strLine += ' ';
    }
    return strLine;
}

// Starts the tool with the given arguments, its output thrown away; the child's id, or -1.
pid_t StartTool(const std::vector<std::string>& vecArgs) {
    const std::string strTool = ToolPath();
    std::vector<std::string> vecAll{strTool};
    vecAll.insert(vecAll.end(), vecArgs.begin(), vecArgs.end());
    std::vector<char*> vecArgv;
    for (std::string& strArg : vecAll) vecArgv.push_back(&strArg[0]);
    vecArgv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, strTool.c_str(), &actions, nullptr, vecArgv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The size of the largest of the library's temporary files in strFolder; 0 when there is none.
uintmax_t LargestTemporaryFileIn(const std::string& strFolder) {
    uintmax_t uLargest = 0;
    for (const std::string& strName : TemporaryFilesIn(strFolder)) {
        std::error_code ec;
        const uintmax_t uSize = fs::file_size(fs::path(strFolder) / strName, ec);
        if (!ec && uSize > uLargest) uLargest = uSize;
    }
    return uLargest;
}

// The size of the largest file that the child holds open in strFolder without a name of its own
// there yet (on Linux a pending file has none until it is complete); 0 when there is none.
uintmax_t LargestUnnamedFileOf(pid_t pid, const std::string& strFolder) {
    std::error_code ec;
    const std::string strPrefix = fs::canonical(strFolder, ec).string() + "/";
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    uintmax_t uLargest = 0;
    for (auto it = fs::directory_iterator(fds, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code ecLink;
        const std::string strTarget = fs::read_symlink(it->path(), ecLink).string();
        if (ecLink || strTarget.compare(0, strPrefix.size(), strPrefix) != 0) continue;
        if (strTarget.find(" (deleted)") == std::string::npos) continue;
        struct stat st;
        if (::stat(it->path().c_str(), &st) == 0 && static_cast<uintmax_t>(st.st_size) > uLargest)
            uLargest = static_cast<uintmax_t>(st.st_size);
    }
    return uLargest;
}

// Kills the child with SIGKILL once a file it is writing in strFolder (a named temporary file, or
// one without a name yet) has reached uBytes: the run is then well inside its work. True when the
// kill is what ended it; false when it ended first.
bool KillOnceWritingIn(pid_t pid, const std::string& strFolder, uintmax_t uBytes) {
    int nStatus = 0;
    while (LargestTemporaryFileIn(strFolder) < uBytes && LargestUnnamedFileOf(pid, strFolder) < uBytes) {
        if (::waitpid(pid, &nStatus, WNOHANG) == pid) return false;
        ::usleep(1000);
    }
    ::kill(pid, SIGKILL);
    if (::waitpid(pid, &nStatus, 0) != pid) return false;
    return WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGKILL;
}

// uMiB mebibytes that Deflate cannot shrink: one random mebibyte over and over, each repeat far
// beyond the 32 KiB that Deflate looks back.
void WriteIncompressibleFile(const std::string& strPath, unsigned uMiB) {
    std::mt19937 gen(11);
    std::string strBlock(1u << 20, '\0');
    for (char& c : strBlock) c = static_cast<char>(gen() & 0xFF);
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    for (unsigned i = 0; i < uMiB; ++i) out.write(strBlock.data(), static_cast<std::streamsize>(strBlock.size()));
}

// An entry of an archive written by hand: stored data, or deflated data with the plain data's
// CRC-32 and size given.
struct HandEntry {
    std::string strName;
    uint32_t uMethod;
    std::string strData;
    uint32_t uCrc;
    uint32_t uSize;
};

std::string HandArchive(const std::vector<HandEntry>& vecEntries) {
    std::string strArchive;
    std::string strCentral;
    for (const HandEntry& entry : vecEntries) {
        const uint32_t uOffset = static_cast<uint32_t>(strArchive.size());
        const uint32_t uName = static_cast<uint32_t>(entry.strName.size());
        const uint32_t uStored = static_cast<uint32_t>(entry.strData.size());
        Put32(strArchive, 0x04034B50);
        Put16(strArchive, 20);
        Put16(strArchive, 0);
        Put16(strArchive, entry.uMethod);
        Put32(strArchive, 0x58210000);   // 2024-01-01 00:00:00
        Put32(strArchive, entry.uCrc);
        Put32(strArchive, uStored);
        Put32(strArchive, entry.uSize);
        Put16(strArchive, uName);
        Put16(strArchive, 0);
        strArchive += entry.strName + entry.strData;
        Put32(strCentral, 0x02014B50);
        Put16(strCentral, 20);
        Put16(strCentral, 20);
        Put16(strCentral, 0);
        Put16(strCentral, entry.uMethod);
        Put32(strCentral, 0x58210000);
        Put32(strCentral, entry.uCrc);
        Put32(strCentral, uStored);
        Put32(strCentral, entry.uSize);
        Put16(strCentral, uName);
        for (int i = 0; i < 4; ++i) Put16(strCentral, 0);   // extra, comment, disk, internal attributes
        Put32(strCentral, 0);                               // external attributes
        Put32(strCentral, uOffset);
        strCentral += entry.strName;
    }
    const uint32_t uCentralOffset = static_cast<uint32_t>(strArchive.size());
    strArchive += strCentral;
    Put32(strArchive, 0x06054B50);
    Put16(strArchive, 0);
    Put16(strArchive, 0);
    Put16(strArchive, static_cast<uint32_t>(vecEntries.size()));
    Put16(strArchive, static_cast<uint32_t>(vecEntries.size()));
    Put32(strArchive, static_cast<uint32_t>(strCentral.size()));
    Put32(strArchive, uCentralOffset);
    Put16(strArchive, 0);
    return strArchive;
}

HandEntry StoredEntry(const std::string& strName, const std::string& strData) {
    return {strName, 0, strData, Crc32(strData), static_cast<uint32_t>(strData.size())};
}

// uMiB mebibytes of zeros as one deflated entry of about a thousandth of that: one mebibyte
// deflated and flushed to a byte boundary, repeated, then an empty final block. Quick to make,
// long to unpack.
HandEntry ZerosEntry(const std::string& strName, unsigned uMiB) {
    const std::string strMiB(1u << 20, '\0');
    z_stream stream = z_stream();
    deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string strChunk(deflateBound(&stream, static_cast<uLong>(strMiB.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(strMiB.data()));
    stream.avail_in = static_cast<uInt>(strMiB.size());
    stream.next_out = reinterpret_cast<Bytef*>(&strChunk[0]);
    stream.avail_out = static_cast<uInt>(strChunk.size());
    deflate(&stream, Z_FULL_FLUSH);
    strChunk.resize(stream.total_out);
    deflateEnd(&stream);
    HandEntry entry{strName, 8, std::string(), 0, uMiB << 20};
    const uLong uMiBCrc = crc32(0, reinterpret_cast<const Bytef*>(strMiB.data()), static_cast<uInt>(strMiB.size()));
    uLong uCrc = 0;
    for (unsigned i = 0; i < uMiB; ++i) {
        entry.strData += strChunk;
        uCrc = crc32_combine(uCrc, uMiBCrc, static_cast<z_off_t>(strMiB.size()));
    }
    entry.strData += std::string("\x03\x00", 2);
    entry.uCrc = static_cast<uint32_t>(uCrc);
    return entry;
}

// Whether the file holds uSize zeros, read a mebibyte at a time.
bool HoldsZeros(const std::string& strPath, uintmax_t uSize) {
    std::error_code ec;
    if (fs::file_size(strPath, ec) != uSize || ec) return false;
    std::ifstream in(strPath, std::ios::binary);
    std::string strBlock(1u << 20, '\0');
    while (in.read(&strBlock[0], static_cast<std::streamsize>(strBlock.size())) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i)
            if (strBlock[static_cast<size_t>(i)] != '\0') return false;
    }
    return true;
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
    EXPECT_NE(std::string::npos,
              OneLine(result.strOut).find("a same-named file is replaced only by a complete, verified entry, "
                                          "and a read-only one is kept"))
        << result.strOut;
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

// Nothing is packed for a source that is not a folder: an old archive at the path stays as it was.
TEST(ToolTest, ZipOfASourceThatIsNoFolderSaysSoAndWritesNothing) {
    TempDir dir;
    WriteTextFile(dir / "plain", "a file");
    const std::string strArchive = dir / "out.zip";
    const std::string strOld = MixedBytes(1000, 3);
    const struct { const char* pszWhat; std::string strSource; bool bOld; } kCases[] = {
        {"missing source", dir / "absent", false},
        {"missing source, old archive", dir / "absent", true},
        {"plain file as source", dir / "plain", false},
        {"plain file as source, old archive", dir / "plain", true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        std::error_code ec;
        fs::remove(strArchive, ec);
        if (c.bOld) WriteTextFile(strArchive, strOld);
        const RunResult result = RunTool(dir, {"zip", c.strSource, strArchive});
        EXPECT_EQ(1, result.nStatus);
        EXPECT_TRUE(IsOneLine(result.strErr)) << result.strErr;
        EXPECT_NE(std::string::npos, result.strErr.find(c.strSource + " is not a folder")) << result.strErr;
        EXPECT_EQ(c.bOld, fs::exists(strArchive));
        if (c.bOld) {
            EXPECT_TRUE(strOld == ReadTextFile(strArchive));
        }
        EXPECT_TRUE(TemporaryFilesIn(dir.Path()).empty());
    }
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

// A zip killed part-way leaves at most its temporary file: the archive's name holds the old
// archive, byte for byte, or nothing.
TEST(ToolTest, KilledZipLeavesNoHalfWrittenArchive) {
    TempDir dir;
    WriteTextFile(dir / "src/a.txt", "alpha");
    WriteIncompressibleFile(dir / "src/big.bin", 200);
    const std::string strArchive = dir / "out/archive.zip";
    const std::string strOld = MixedBytes(5000, 4);
    for (const bool bOld : {true, false}) {
        SCOPED_TRACE(bOld ? "over an old archive" : "no archive at the path");
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        if (bOld) WriteTextFile(strArchive, strOld);
        const pid_t pid = StartTool({"zip", dir / "src", strArchive});
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(KillOnceWritingIn(pid, dir / "out", 4u << 20)) << "the zip ended before it could be killed";
        EXPECT_EQ(bOld, fs::exists(strArchive));
        if (bOld) {
            EXPECT_TRUE(strOld == ReadTextFile(strArchive));
        }
        // What is left beside the archive is the temporary file, and only it.
        size_t uOthers = 0;
        for (const auto& entry : fs::directory_iterator(dir / "out"))
            if (entry.path() != fs::path(strArchive)) ++uOthers;
        EXPECT_EQ(TemporaryFilesIn(dir / "out").size(), uOthers);
    }
}

// An unzip killed while it writes a large entry: each file of an entry's name is as it was or
// complete, each entry that had no file is complete or absent.
TEST(ToolTest, KilledUnzipLeavesNoHalfWrittenFile) {
    TempDir dir;
    const unsigned uBigMiB = 1024;
    const std::vector<HandEntry> vecEntries = {
        StoredEntry("a.txt", "alpha"),
        ZerosEntry("big.bin", uBigMiB),
        StoredEntry("y.txt", "yankee"),
        StoredEntry("z.txt", "zulu"),
    };
    WriteTextFile(dir / "in.zip", HandArchive(vecEntries));
    const std::string strDest = dir / "dest";
    const struct { const char* pszName; bool bExists; std::string strOld; } kFiles[] = {
        {"a.txt", false, ""},
        {"big.bin", true, MixedBytes(70000, 5)},
        {"y.txt", false, ""},
        {"z.txt", true, "the old zulu"},
    };
    for (const auto& file : kFiles)
        if (file.bExists) WriteTextFile(strDest + "/" + file.pszName, file.strOld);

    const pid_t pid = StartTool({"unzip", dir / "in.zip", strDest});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(KillOnceWritingIn(pid, strDest, 16u << 20)) << "the unzip ended before it could be killed";
    for (size_t i = 0; i < vecEntries.size(); ++i) {
        const auto& file = kFiles[i];
        SCOPED_TRACE(file.pszName);
        const std::string strPath = strDest + "/" + file.pszName;
        const bool bComplete = vecEntries[i].uMethod == 0 ? fs::exists(strPath) && ReadTextFile(strPath) == vecEntries[i].strData
                                                          : HoldsZeros(strPath, uintmax_t(uBigMiB) << 20);
        if (file.bExists) {
            EXPECT_TRUE(bComplete || ReadTextFile(strPath) == file.strOld);
        } else {
            EXPECT_TRUE(bComplete || !fs::exists(strPath));
        }
    }
}
