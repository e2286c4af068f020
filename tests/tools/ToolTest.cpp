// ToolTest.cpp: runs the built folderpack program and checks its exit status, messages and output.
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "platform/Win32.h"
#include "support/ZipBuilder.h"
#include "tools/ToolRunner.h"
#include "writer/TemporaryFiles.h"

namespace fs = std::filesystem;

namespace {

// Kills the child with SIGKILL once a file it is writing in strFolder has reached uBytes. True
// when the kill is what ended it; false when it ended first.
bool KillOnceWritingIn(pid_t pid, const std::string& strFolder, uintmax_t uBytes) {
    if (!WaitUntilWritingIn(pid, strFolder, uBytes)) return false;
    ::kill(pid, SIGKILL);
    int nStatus = 0;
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

// Each wrong command line is named before the usage, and nothing is done.
TEST(ToolTest, BadUsageSaysWhatWasWrongThenPrintsUsageAndExitsWithTwo) {
    TempDir dir;
    const struct { const char* pszWhat; std::vector<std::string> vecArgs; std::string strSaid; } kBad[] = {
        {"no arguments", {}, "no command given"},
        {"options only", {"-q", "-v"}, "no command given"},
        {"unknown command", {"pack", "a", "b"}, "unknown command 'pack'"},
        {"unknown option", {"zip", "-k", "a", "b"}, "unknown option '-k'"},
        {"unknown option in a bundle", {"unzip", "-qz", "a", "b"}, "unknown option '-z'"},
        {"unknown long option", {"list", "--long", "a"}, "unknown option '--long'"},
        {"zip with one path", {"zip", "a"}, "zip: missing ARCHIVE"},
        {"unzip without paths", {"unzip"}, "unzip: missing ARCHIVE and DEST_FOLDER"},
        {"list without archive", {"list"}, "list: missing ARCHIVE"},
        {"empty archive path", {"zip", dir.Path(), ""}, "zip: ARCHIVE is an empty path"},
        {"empty destination", {"unzip", dir / "a.zip", ""}, "unzip: DEST_FOLDER is an empty path"},
        {"level for list", {"list", "-9", dir / "a.zip"}, "list takes no -9"},
        {"exclusion for unzip", {"unzip", "-x", "*.o", "a", "b"}, "unzip takes no -x"},
        {"keep for zip", {"zip", "-n", "a", "b"}, "zip takes no -n"},
        {"keep and update", {"unzip", "-n", "-u", "a", "b"}, "-n and -u exclude each other"},
        {"threads not a number", {"test", "-j", "many", "a"}, "-j takes a number of threads from 0 to 4096, not 'many'"},
        {"threads missing", {"test", "a", "-j"}, "-j needs a N"},
        {"pattern missing", {"zip", "a", "b", "-x"}, "-x needs a PATTERN"},
        {"zip with patterns", {"zip", "a", "b", "*.c"}, "zip: extra operand '*.c'"},
    };
    for (const auto& c : kBad) {
        SCOPED_TRACE(c.pszWhat);
        const RunResult result = RunTool(dir, c.vecArgs);
        EXPECT_EQ(2, result.nStatus);
        EXPECT_EQ(0u, result.strErr.find("folderpack: " + c.strSaid + "\n")) << result.strErr;
        EXPECT_NE(std::string::npos, result.strErr.find("usage: folderpack zip [-q] [-v] [-0..-9]"));
        EXPECT_TRUE(result.strOut.empty());
    }
}

TEST(ToolTest, HelpExplainsEveryCommandAndTheExitStatus) {
    TempDir dir;
    // Help wins wherever it stands, even beside words that would be wrong.
    const std::vector<std::vector<std::string>> kAsks = {{"--help"}, {"-h"}, {"zip", "--help"}, {"pack", "-vh"}};
    for (const auto& vecArgs : kAsks) {
        SCOPED_TRACE(vecArgs.back());
        const RunResult result = RunTool(dir, vecArgs);
        EXPECT_EQ(0, result.nStatus);
        for (const char* pszPart : {"zip SOURCE_FOLDER ARCHIVE", "unzip ARCHIVE DEST_FOLDER", "list ARCHIVE", "test ARCHIVE",
                                    "-q, --quiet", "-v, --verbose", "--version"})
            EXPECT_NE(std::string::npos, result.strOut.find(pszPart)) << pszPart;
        const std::string strText = OneLine(result.strOut);
        EXPECT_NE(std::string::npos,
                  strText.find("a same-named file is replaced only by a complete, verified entry, and a read-only one is kept"))
            << result.strOut;
        EXPECT_NE(std::string::npos, strText.find("3 when the work was done but something was left out")) << result.strOut;
        EXPECT_TRUE(result.strErr.empty());
    }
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
TEST(ToolTest, ZipIntoMissingFolderNamesPathAndReason) {
    TempDir dir;
    MakeSourceTree(dir);
    const std::string strArchive = dir / "no/such/folder/out.zip";

    const RunResult result = RunTool(dir, {"zip", dir / "src", strArchive});
    EXPECT_EQ(1, result.nStatus);
    EXPECT_TRUE(IsOneLine(result.strErr)) << result.strErr;
    EXPECT_TRUE(Mentions(result.strErr, "folderpack: cannot create " + strArchive + ": ")) << result.strErr;
    if (NativeTool()) {
        EXPECT_NE(std::string::npos, result.strErr.find(": No such file or directory\n")) << result.strErr;
    }
    EXPECT_FALSE(fs::exists(strArchive));
}

// Nothing is packed for a source that is not a folder: an old archive at the path stays as it was.
TEST(ToolTest, ZipOfASourceThatIsNoFolderSaysSoAndWritesNothing) {
    TempDir dir;
    WriteTextFile(dir / "plain", "a file");
    const std::string strArchive = dir / "out.zip";
    const std::string strOld = MixedBytes(1000, 3);
    const std::string strMissing = "No such file or directory";
    const std::string strPlain = "Not a directory";
    // The system's words end the line; Wine gives the Windows program Windows' own.
    const struct { const char* pszWhat; std::string strSource; bool bOld; std::string strWords; } kCases[] = {
        {"missing source", dir / "absent", false, strMissing},
        {"missing source, old archive", dir / "absent", true, strMissing},
        {"plain file as source", dir / "plain", false, strPlain},
        {"plain file as source, old archive", dir / "plain", true, strPlain},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        std::error_code ec;
        fs::remove(strArchive, ec);
        if (c.bOld) WriteTextFile(strArchive, strOld);
        const RunResult result = RunTool(dir, {"zip", c.strSource, strArchive});
        EXPECT_EQ(1, result.nStatus);
        EXPECT_TRUE(IsOneLine(result.strErr)) << result.strErr;
        const std::string strSaid = "folderpack: cannot open " + c.strSource + ": ";
        EXPECT_EQ(0u, result.strErr.find(strSaid)) << result.strErr;
        if (NativeTool()) {
            EXPECT_EQ(strSaid + c.strWords + "\n", result.strErr);
        }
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
        fs::remove_all(dir / "dest");
    }

    // An archive that cannot be read leaves no folder behind, however deep the destination; the
    // levels that existed stay.
    fs::create_directories(dir / "kept");
    WriteTextFile(dir / "text.zip", std::string(4096, 'x'));
    WriteTextFile(dir / "zero.zip", "");
    WriteTextFile(dir / "cut.zip", strArchive.substr(0, strArchive.size() / 2));
    for (const char* pszArchive : {"absent.zip", "text.zip", "zero.zip", "cut.zip"}) {
        SCOPED_TRACE(pszArchive);
        for (const char* pszDest : {"new", "new/deep/dir", "kept/new/deep/", "kept/dir"}) {
            SCOPED_TRACE(pszDest);
            const RunResult result = RunTool(dir, {"unzip", dir / pszArchive, dir / pszDest});
            EXPECT_EQ(1, result.nStatus);
            EXPECT_TRUE(IsOneLine(result.strErr)) << result.strErr;
            EXPECT_FALSE(fs::exists(dir / "new"));
            EXPECT_TRUE(fs::is_empty(dir / "kept"));
        }
    }
    const RunResult deep = RunTool(dir, {"unzip", strGood, dir / "new/deep/dir"});
    EXPECT_EQ(0, deep.nStatus) << deep.strErr;
    EXPECT_EQ(ReadTextFile(dir / "src/a.txt"), ReadTextFile(dir / "new/deep/dir/a.txt"));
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

namespace {

// Archives made by hand for the checks of reading: a sound one, and one of each kind of damage.
struct HandArchives {
    std::string strGood;      // a.txt and big.bin (200000 bytes, deflated)
    std::string strBadCrc;    // b.txt's stored data changed after its CRC-32 was taken
    std::string strBadData;   // c.txt's deflated data is no Deflate stream
    std::string strBadRecord; // b.txt's local header has lost its signature
    std::string strBadSizes;  // d.txt is stored with more data bytes than its size
    std::string strPpmd;      // docs/p.txt is of PPMd (98), which no build reads
    std::string strEncrypted; // docs/e.txt is encrypted
    std::string strSplit;     // the last disk of a split archive
};

HandArchives MakeHandArchives(const TempDir& dir) {
    HandArchives archives{dir / "good.zip",  dir / "crc.zip",       dir / "data.zip",  dir / "records.zip",
                          dir / "sizes.zip", dir / "ppmd.zip", dir / "encrypted.zip", dir / "split.zip"};
    WriteTextFile(archives.strGood, ZipBuilder().Stored("a.txt", "alpha").Deflated("big.bin", MixedBytes(200000, 7)).Build());
    ZipLayout layout;
    std::string strCrc = ZipBuilder().Stored("a.txt", "alpha").Stored("b.txt", "bravo").Build(&layout);
    strCrc[layout.vecData[1]] = 'B';
    WriteTextFile(archives.strBadCrc, strCrc);
    WriteTextFile(archives.strBadData,
                  ZipBuilder().Stored("a.txt", "alpha").Raw("c.txt", 8, std::string(8, '\xFF'), "charlie").Build());
    WriteTextFile(archives.strBadRecord,
                  ZipBuilder().Stored("a.txt", "alpha").Stored("b.txt", "bravo").PatchLocal(0, 0x04034B51, 4).Build());
    WriteTextFile(archives.strBadSizes, ZipBuilder().Stored("a.txt", "alpha").Raw("d.txt", 0, "delta and more", "delta").Build());
    WriteTextFile(archives.strPpmd, ZipBuilder().Stored("a.txt", "alpha").Raw("docs/p.txt", 98, "\x07\x00ppmd", "papa").Build());
    WriteTextFile(archives.strEncrypted, ZipBuilder().Stored("a.txt", "alpha").Stored("docs/e.txt", "echo").Flags(1).Build());
    WriteTextFile(archives.strSplit, ZipBuilder().Stored("a.txt", "alpha").PatchEnd(4, 2, 2).PatchEnd(6, 2, 2).Build());
    return archives;
}

}  // namespace

// Every failure is one line on stderr naming the path it happened on and why, with exit status 1.
TEST(ToolTest, FailuresSayWhatFailedOnWhichPathInOneLine) {
    TempDir dir;
    MakeSourceTree(dir);
    const HandArchives archives = MakeHandArchives(dir);
    WriteTextFile(dir / "notzip.bin", std::string(4096, 'x'));
    WriteTextFile(dir / "plain", "a file");
    fs::create_directories(dir / "afolder");
    // The first entry's name is taken by a folder that is not empty, so its file cannot be written.
    fs::create_directories(dir / "taken/a.txt/inner");
    ::mkfifo((dir / "fifo").c_str(), 0600);
    fs::create_symlink("loop2", dir / "loop1");
    fs::create_symlink("loop1", dir / "loop2");
    // An old archive another process reads, without delete sharing, as the library itself opens one.
    WriteTextFile(dir / "held.zip", ReadTextFile(archives.strGood));
    const HANDLE hHeld = CreateFileA((dir / "held.zip").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hHeld);
    const std::string strLimit = "trap '' XFSZ; ulimit -f 16; ";
    const std::string strEnoent = "No such file or directory";
    const struct {
        const char* pszWhat;
        std::vector<std::string> vecArgs;
        std::string strSaid;    // the line holds it (either separator)
        std::string strWords;   // the system's words at the end, from the Linux build
        std::string strShell;
        bool bLinuxOnly;        // a limit on file sizes would reach Wine's own server too; FIFOs
    } kCases[] = {
        {"unzip of a missing archive", {"unzip", dir / "absent.zip", dir / "d1"}, "cannot open " + dir / "absent.zip", strEnoent, "", false},
        {"list of a missing archive", {"list", dir / "absent.zip"}, "cannot open " + dir / "absent.zip", strEnoent, "", false},
        {"test of a missing archive", {"test", dir / "absent.zip"}, "cannot open " + dir / "absent.zip", strEnoent, "", false},
        {"unzip of no archive", {"unzip", dir / "notzip.bin", dir / "d2"}, dir / "notzip.bin is not a ZIP archive", "", "", false},
        {"list of no archive", {"list", dir / "notzip.bin"}, dir / "notzip.bin is not a ZIP archive", "", "", false},
        {"test of no archive", {"test", dir / "notzip.bin"}, dir / "notzip.bin is not a ZIP archive", "", "", false},
        {"test of a CRC mismatch", {"test", archives.strBadCrc}, archives.strBadCrc + " is damaged: CRC-32 mismatch in b.txt", "", "", false},
        {"unzip of a CRC mismatch", {"unzip", archives.strBadCrc, dir / "d3"}, archives.strBadCrc + " is damaged: CRC-32 mismatch in b.txt", "", "", false},
        {"test of bad compressed data", {"test", archives.strBadData}, archives.strBadData + " is damaged: bad compressed data in c.txt", "", "", false},
        {"unzip of bad compressed data", {"unzip", archives.strBadData, dir / "d4"}, archives.strBadData + " is damaged: bad compressed data in c.txt", "", "", false},
        {"list of bad records", {"list", archives.strBadRecord}, archives.strBadRecord + " is damaged: bad records in b.txt", "", "", false},
        {"test of bad records", {"test", archives.strBadRecord}, archives.strBadRecord + " is damaged: bad records in b.txt", "", "", false},
        {"unzip of bad records", {"unzip", archives.strBadRecord, dir / "d5"}, archives.strBadRecord + " is damaged: bad records in b.txt", "", "", false},
        {"test of sizes that do not match", {"test", archives.strBadSizes}, archives.strBadSizes + " is damaged: sizes do not match in d.txt", "", "", false},
        {"test of a method not read", {"test", archives.strPpmd},
         archives.strPpmd + ": docs/p.txt uses PPMd (method 98), which this build does not read", "", "", false},
        {"unzip of an encrypted entry", {"unzip", archives.strEncrypted, dir / "d7"},
         archives.strEncrypted + ": docs/e.txt is encrypted, which FolderPack does not read", "", "", false},
        {"list of a split archive", {"list", archives.strSplit},
         archives.strSplit + " is split across several files, which FolderPack does not read", "", "", false},
        {"zip into a folder's path", {"zip", dir / "src", dir / "afolder"}, "cannot create " + dir / "afolder", "Is a directory", "", false},
        {"unzip of a folder", {"unzip", dir / "afolder", dir / "d6"}, "cannot open " + dir / "afolder: Is a directory", "", "", false},
        {"test of a folder", {"test", dir / "afolder"}, "cannot open " + dir / "afolder: Is a directory", "", "", false},
        {"unzip onto a folder's entry", {"unzip", archives.strGood, dir / "taken"}, "cannot write " + dir / "taken/a.txt", "", "", false},
        {"list of a FIFO", {"list", dir / "fifo"}, dir / "fifo is not a regular file", "", "", true},
        {"zip into a FIFO", {"zip", dir / "src", dir / "fifo"}, "cannot create " + dir / "fifo: not a regular file", "", "", true},
        {"zip into a link loop", {"zip", dir / "src", dir / "loop1"}, "cannot create " + dir / "loop1",
         "Too many levels of symbolic links", "", true},
        {"zip over an archive another process reads", {"zip", dir / "src", dir / "held.zip"}, "cannot create " + dir / "held.zip",
         "The process cannot access the file because it is being used by another process", "", true},
        {"zip beyond the file size limit", {"zip", dir / "src", dir / "limited.zip"}, "cannot write " + dir / "limited.zip", "File too large", strLimit, true},
        {"unzip beyond the file size limit", {"unzip", archives.strGood, dir / "limited"}, "cannot write " + dir / "limited/big.bin", "File too large", strLimit, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        if (c.bLinuxOnly && !NativeTool()) continue;
        const RunResult result = RunTool(dir, c.vecArgs, c.strShell);
        EXPECT_EQ(1, result.nStatus);
        EXPECT_TRUE(IsOneLine(result.strErr)) << result.strErr;
        EXPECT_EQ(0u, result.strErr.find("folderpack: ")) << result.strErr;
        EXPECT_TRUE(Mentions(result.strErr, c.strSaid)) << result.strErr;
        if (!c.strWords.empty() && NativeTool()) {
            EXPECT_NE(std::string::npos, result.strErr.find(": " + c.strWords + "\n")) << result.strErr;
        }
        EXPECT_TRUE(result.strOut.empty()) << result.strOut;
    }
    CloseHandle(hHeld);
    EXPECT_EQ(ReadTextFile(archives.strGood), ReadTextFile(dir / "held.zip"));
    // The failed writes left no file of the archive's name, and the missing archives made no folders.
    EXPECT_FALSE(fs::exists(dir / "limited.zip"));
    EXPECT_FALSE(fs::exists(dir / "d1"));
    EXPECT_FALSE(fs::exists(dir / "d2"));
    EXPECT_FALSE(fs::exists(dir / "d7/docs/e.txt"));
    EXPECT_TRUE(fs::is_directory(dir / "afolder"));
    if (NativeTool()) {
        EXPECT_EQ(fs::file_type::fifo, fs::symlink_status(dir / "fifo").type());
        EXPECT_EQ("loop2", fs::read_symlink(dir / "loop1").string());
    }
}

// Packing a folder again into the archive inside it is a normal re-pack: the old archive is
// skipped without a warning and the exit status is 0; -v names it.
TEST(ToolTest, RepackOverTheArchiveInItsSourceIsNoOmission) {
    TempDir dir;
    MakeSourceTree(dir);
    const std::string strArchive = dir / "src/a.zip";
    ASSERT_EQ(0, RunTool(dir, {"zip", dir / "src", strArchive}).nStatus);
    for (const bool bVerbose : {false, true}) {
        SCOPED_TRACE(bVerbose ? "verbose" : "plain");
        std::vector<std::string> vecArgs = {"zip", dir / "src", strArchive};
        if (bVerbose) vecArgs.insert(vecArgs.begin() + 1, "-v");
        const RunResult result = RunTool(dir, vecArgs);
        EXPECT_EQ(0, result.nStatus) << result.strErr;
        EXPECT_TRUE(result.strErr.empty()) << result.strErr;
        EXPECT_EQ(std::string::npos, result.strOut.find("left out")) << result.strOut;
        EXPECT_EQ(bVerbose, Mentions(result.strOut, "  skipping: " + strArchive + " (the archive itself)\n"))
            << result.strOut;
        EXPECT_EQ(0, std::system(("unzip -tqq " + Quoted(strArchive) + " >/dev/null").c_str()));
        EXPECT_EQ(std::string::npos, ReadTextFile(strArchive).find("a.zip"));
    }
}

// What is left out is named in a warning, even with -q; the rest is done, and the exit status is 3.
TEST(ToolTest, LeftOutItemsGiveWarningsAndExitThree) {
    TempDir dir;
    const bool bRoot = ::geteuid() == 0;
    WriteTextFile(dir / "unreadable/a.txt", "alpha");
    WriteTextFile(dir / "unreadable/secret.txt", "secret");
    fs::permissions(dir / "unreadable/secret.txt", fs::perms::none);
    // No one can open a link that leads nowhere, root included.
    WriteTextFile(dir / "dangling/a.txt", "alpha");
    fs::create_symlink(dir / "nowhere", dir / "dangling/gone.txt");
    WriteTextFile(dir / "linked/a.txt", "alpha");
    WriteTextFile(dir / "linked/sub/b.txt", "bravo");
    fs::create_directory_symlink(dir / "linked/sub", dir / "linked/link");
    WriteTextFile(dir / "unsafe.zip", ZipBuilder().Stored("a.txt", "alpha").Stored("../x.txt", "escaped").Build());
    WriteTextFile(dir / "plain.zip", ZipBuilder().Stored("a.txt", "alpha").Stored("b.txt", "bravo").Build());
    const struct {
        const char* pszWhat;
        std::vector<std::string> vecArgs;
        std::string strWarning;   // after "folderpack: warning: " (either separator)
        std::string strWords;     // the system's words ending it, from the Linux build
        bool bLinuxOnly;          // links, which Wine shows the Windows program in its own way
        bool bNotAsRoot;          // root opens any file; and under Wine, replaces a read-only one
        std::function<void()> prepare;
    } kCases[] = {
        {"unreadable file", {"zip", dir / "unreadable", dir / "u.zip"}, dir / "unreadable/secret.txt left out: cannot open",
         "Permission denied", false, true, [] {}},
        {"dangling link", {"zip", dir / "dangling", dir / "d.zip"}, dir / "dangling/gone.txt left out: cannot open",
         "No such file or directory", true, false, [] {}},
        {"link to a folder", {"zip", dir / "linked", dir / "l.zip"}, dir / "linked/link left out: a link to a folder, not followed",
         "", true, false, [] {}},
        {"unsafe name unpacked", {"unzip", dir / "unsafe.zip", dir / "dest/unsafe"}, "../x.txt left out: unsafe name", "", false,
         false, [] {}},
        {"unsafe name tested", {"test", dir / "unsafe.zip"}, "../x.txt left out: unsafe name", "", false, false, [] {}},
        {"read-only target", {"unzip", dir / "plain.zip", dir / "dest/ro"}, dir / "dest/ro/a.txt kept: read-only file", "", false,
         !NativeTool(),
         [&] {
             std::error_code ec;
             fs::permissions(dir / "dest/ro/a.txt", fs::perms::owner_write, fs::perm_options::add, ec);
             WriteTextFile(dir / "dest/ro/a.txt", "the old alpha");
             fs::permissions(dir / "dest/ro/a.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         }},
    };
    for (const auto& c : kCases) {
        if ((c.bLinuxOnly && !NativeTool()) || (c.bNotAsRoot && bRoot)) continue;
        for (const bool bQuiet : {false, true}) {
            SCOPED_TRACE(std::string(c.pszWhat) + (bQuiet ? ", quiet" : ""));
            c.prepare();
            std::vector<std::string> vecArgs = c.vecArgs;
            if (bQuiet) vecArgs.insert(vecArgs.begin() + 1, "-q");
            const RunResult result = RunTool(dir, vecArgs);
            EXPECT_EQ(3, result.nStatus) << result.strErr;
            EXPECT_TRUE(IsOneLine(result.strErr)) << result.strErr;
            EXPECT_TRUE(Mentions(result.strErr, "folderpack: warning: " + c.strWarning)) << result.strErr;
            if (!c.strWords.empty() && NativeTool()) {
                EXPECT_NE(std::string::npos, result.strErr.find(": " + c.strWords + "\n")) << result.strErr;
            }
            if (bQuiet) {
                EXPECT_TRUE(result.strOut.empty()) << result.strOut;
            } else {
                EXPECT_TRUE(IsOneLine(result.strOut)) << result.strOut;
                EXPECT_NE(std::string::npos, result.strOut.find("; 1 left out\n")) << result.strOut;
            }
        }
    }
    // The rest was done; nothing was written outside the destination; the read-only file was kept.
    EXPECT_EQ("alpha", ReadTextFile(dir / "dest/unsafe/a.txt"));
    EXPECT_FALSE(fs::exists(dir / "dest/x.txt"));
    if (NativeTool() || !bRoot) {
        EXPECT_EQ("the old alpha", ReadTextFile(dir / "dest/ro/a.txt"));
        EXPECT_EQ("bravo", ReadTextFile(dir / "dest/ro/b.txt"));
    }
    if (NativeTool()) {
        EXPECT_EQ(0, std::system(("unzip -tqq " + Quoted(dir / "d.zip") + " >/dev/null").c_str()));
    }
}

// What the build does not read still lists: -v names each method, and both tables mark an
// encrypted entry with '*' in the space before its name.
TEST(ToolTest, ListNamesEachMethodAndMarksEncryptedEntries) {
    TempDir dir;
    const std::string strArchive = dir / "methods.zip";
    WriteTextFile(strArchive, ZipBuilder().Raw("p.txt", 98, "ppmd", "papa").Raw("x.txt", 95, "xzxz", "xray")
                                  .Raw("q.txt", 200, "what", "qbec").Stored("e.txt", "echo").Flags(1).Build());
    const RunResult verbose = RunTool(dir, {"list", "-v", strArchive});
    EXPECT_EQ(0, verbose.nStatus) << verbose.strErr;
    const struct { const char* pszWhat; std::string strRow; } kRows[] = {
        {"PPMd by name", "       4  PPMd          4   0% 2024-01-01 00:00 "},
        {"xz by name", "       4  XZ            4   0% 2024-01-01 00:00 "},
        {"a number the format does not name", "       4  Unk:200        4   0% 2024-01-01 00:00 "},
        {"the encrypted entry marked", "* e.txt\n"},
    };
    for (const auto& c : kRows) {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_NE(std::string::npos, verbose.strOut.find(c.strRow)) << verbose.strOut;
    }
    const RunResult listed = RunTool(dir, {"list", strArchive});
    EXPECT_EQ(0, listed.nStatus) << listed.strErr;
    EXPECT_NE(std::string::npos, listed.strOut.find("        4  2024-01-01 00:00 * e.txt\n")) << listed.strOut;
    EXPECT_NE(std::string::npos, listed.strOut.find("        4  2024-01-01 00:00   p.txt\n")) << listed.strOut;
}

// list prints unzip -l's table (-v: unzip -v's); test reads every entry and says there were no errors.
TEST(ToolTest, ListAndTestDescribeTheArchive) {
    TempDir dir;
    const std::string strB(1000, 'b');
    const std::string strArchive = dir / "three.zip";
    WriteTextFile(strArchive, ZipBuilder().Directory("docs/").Stored("docs/a.txt", "alpha").Deflated("b.txt", strB).Build());
    char szRow[160];

    const RunResult listed = RunTool(dir, {"list", strArchive});
    EXPECT_EQ(0, listed.nStatus) << listed.strErr;
    EXPECT_TRUE(listed.strErr.empty());
    const std::string strShort = "Archive:  " + strArchive + "\n"
                                 "  Length      Date    Time    Name\n"
                                 "---------  ---------- -----   ----\n"
                                 "        0  2024-01-01 00:00   docs/\n"
                                 "        5  2024-01-01 00:00   docs/a.txt\n"
                                 "     1000  2024-01-01 00:00   b.txt\n"
                                 "---------                     -------\n"
                                 "     1005                     3 entries\n";
    EXPECT_EQ(strShort, Slashed(listed.strOut));

    const RunResult verbose = RunTool(dir, {"list", "-v", strArchive});
    EXPECT_EQ(0, verbose.nStatus) << verbose.strErr;
    const size_t uDeflated = RawDeflate(strB).size();
    std::string strLong = "Archive:  " + strArchive + "\n"
                          " Length   Method    Size  Cmpr    Date    Time   CRC-32   Name\n"
                          "--------  ------  ------- ---- ---------- ----- --------  ----\n"
                          "       0  Stored        0   0% 2024-01-01 00:00 00000000  docs/\n";
    std::snprintf(szRow, sizeof(szRow), "       5  Stored        5   0%% 2024-01-01 00:00 %08x  docs/a.txt\n",
                  static_cast<unsigned>(Crc32("alpha")));
    strLong += szRow;
    const long nRatio = std::lround(100.0 - 100.0 * static_cast<double>(uDeflated) / 1000.0);
    std::snprintf(szRow, sizeof(szRow), "    1000  Defl   %8zu %3ld%% 2024-01-01 00:00 %08x  b.txt\n", uDeflated, nRatio,
                  static_cast<unsigned>(Crc32(strB)));
    strLong += szRow;
    std::snprintf(szRow, sizeof(szRow),
                  "--------          -------  ---                            -------\n"
                  "    1005         %8zu %3ld%%                            3 entries\n",
                  uDeflated + 5, std::lround(100.0 - 100.0 * static_cast<double>(uDeflated + 5) / 1005.0));
    strLong += szRow;
    EXPECT_EQ(strLong, Slashed(verbose.strOut));

    const RunResult tested = RunTool(dir, {"test", strArchive});
    EXPECT_EQ(0, tested.nStatus) << tested.strErr;
    EXPECT_TRUE(tested.strErr.empty()) << tested.strErr;
    EXPECT_TRUE(Matches(tested.strOut, "tested 3 entries, # @ in, 1005 B checked, in # s: no errors\n"))
        << tested.strOut;

    // The records of an archive whose data is damaged still list; only reading the data finds it.
    const HandArchives archives = MakeHandArchives(dir);
    const RunResult damaged = RunTool(dir, {"list", archives.strBadCrc});
    EXPECT_EQ(0, damaged.nStatus) << damaged.strErr;
    EXPECT_NE(std::string::npos, damaged.strOut.find("        5  2024-01-01 00:00   b.txt\n")) << damaged.strOut;
    EXPECT_NE(std::string::npos, damaged.strOut.find("       10                     2 entries\n")) << damaged.strOut;
    const RunResult failed = RunTool(dir, {"test", archives.strBadCrc});
    EXPECT_EQ(1, failed.nStatus);
    EXPECT_TRUE(failed.strOut.empty()) << failed.strOut;
    EXPECT_NE(std::string::npos, failed.strErr.find("is damaged: CRC-32 mismatch in b.txt\n")) << failed.strErr;
}

// The archive's comment goes under its name, as unzip -l puts it, with a line end of its own when
// it has none; an archive of no entries lists as an empty table.
TEST(ToolTest, ListPrintsTheCommentUnderTheArchiveName) {
    TempDir dir;
    const std::string strTable = "  Length      Date    Time    Name\n"
                                 "---------  ---------- -----   ----\n";
    const std::string strEntry = "        5  2024-01-01 00:00   a.txt\n";
    const struct {
        const char* pszWhat;
        std::string strZip;
        std::string strAfterName;   // up to the table's head
        std::string strRows;
        std::string strTotals;
    } kCases[] = {
        {"no comment", ZipBuilder().Stored("a.txt", "alpha").Build(), "", strEntry, "        5                     1 entry\n"},
        {"a comment of two lines", ZipBuilder().Stored("a.txt", "alpha").Comment("first\nsecond").Build(),
         "first\nsecond\n", strEntry, "        5                     1 entry\n"},
        {"a comment ending in a line end", ZipBuilder().Stored("a.txt", "alpha").Comment("one line\n").Build(),
         "one line\n", strEntry, "        5                     1 entry\n"},
        {"no entries", ZipBuilder().Build(), "", "", "        0                     0 entries\n"},
        {"no entries, a comment", ZipBuilder().Comment("just a comment").Build(), "just a comment\n", "",
         "        0                     0 entries\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        const std::string strArchive = dir / "c.zip";
        WriteTextFile(strArchive, c.strZip);
        const RunResult listed = RunTool(dir, {"list", strArchive});
        EXPECT_EQ(0, listed.nStatus) << listed.strErr;
        EXPECT_EQ("Archive:  " + strArchive + "\n" + c.strAfterName + strTable + c.strRows +
                      "---------                     -------\n" + c.strTotals,
                  Slashed(listed.strOut));
        const RunResult tested = RunTool(dir, {"test", strArchive});
        EXPECT_EQ(0, tested.nStatus) << tested.strErr;
    }
}

// -v names each entry on stdout as it is done; the summary is the last line unless -q; options
// may follow the operands, and "--" makes the words after it operands even when they look like options.
TEST(ToolTest, VerboseNamesEntriesAndQuietDropsTheSummary) {
    TempDir dir;
    MakeSourceTree(dir);
    const std::string strArchive = dir / "out.zip";
    const std::string packed = "packed 5 entries, # @ in, # @ out, in # s\n";
    const std::string unpacked = "unpacked 5 entries, # @ in, # @ out, in # s\n";
    const std::string tested = "tested 5 entries, # @ in, # @ checked, in # s: no errors\n";
    const std::vector<std::string> kNames = {"a.txt", "empty.txt", "sub/", "sub/deeper/", "sub/deeper/big.bin"};
    const struct {
        const char* pszWhat;
        std::vector<std::string> vecArgs;
        const std::string* pSummary;  // its pattern (see Matches); null: none
        bool bNames;
    } kCases[] = {
        {"zip", {"zip", dir / "src", strArchive}, &packed, false},
        {"zip -v", {"zip", "-v", dir / "src", strArchive}, &packed, true},
        {"zip, -v last", {"zip", dir / "src", strArchive, "--verbose"}, &packed, true},
        {"zip -q", {"zip", "-q", dir / "src", strArchive}, nullptr, false},
        {"zip -qv after the operands", {"zip", dir / "src", strArchive, "-qv"}, nullptr, true},
        {"unzip", {"unzip", strArchive, dir / "back1"}, &unpacked, false},
        {"unzip -v", {"unzip", "-v", strArchive, dir / "back2"}, &unpacked, true},
        {"unzip -q", {"unzip", "--quiet", strArchive, dir / "back3"}, nullptr, false},
        {"test -v", {"test", "-v", strArchive}, &tested, true},
        {"test -q", {"test", "-q", strArchive}, nullptr, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        const RunResult result = RunTool(dir, c.vecArgs);
        ASSERT_EQ(0, result.nStatus) << result.strErr;
        EXPECT_TRUE(result.strErr.empty()) << result.strErr;
        const std::string strOut = Slashed(result.strOut);
        const std::string strLast = strOut.substr(strOut.rfind('\n', strOut.size() >= 2 ? strOut.size() - 2 : 0) + 1);
        if (c.pSummary != nullptr) {
            EXPECT_TRUE(Matches(strLast, *c.pSummary)) << strOut;
        }
        // "  adding: NAME (deflated 40%)", "  inflating: NAME", "   creating: NAME/", "    testing: NAME  OK".
        for (const std::string& strName : kNames) {
            SCOPED_TRACE(strName);
            const std::string strNamed = "ing: " + strName + (c.pSummary == &tested ? "  OK\n" : "");
            EXPECT_EQ(c.bNames, strOut.find(strNamed) != std::string::npos) << strOut;
        }
        // Each zip after the first replaces the archive, which -v says.
        const bool bReplaced = c.bNames && c.vecArgs[0] == "zip";
        EXPECT_EQ(bReplaced, strOut.find("  replaced: " + Slashed(strArchive) + " (the archive there before)\n") !=
                                 std::string::npos)
            << strOut;
        const size_t uLines = static_cast<size_t>(std::count(strOut.begin(), strOut.end(), '\n'));
        EXPECT_EQ((c.bNames ? kNames.size() : 0u) + (bReplaced ? 1u : 0u) + (c.pSummary != nullptr ? 1u : 0u), uLines)
            << strOut;
    }
    EXPECT_EQ(ReadTextFile(dir / "src/sub/deeper/big.bin"), ReadTextFile(dir / "back3/sub/deeper/big.bin"));

    // After "--", a name that starts with '-' is the archive's.
    const RunResult dashed = RunTool(dir, {"zip", "-q", "--", "src", "-x.zip"}, "cd " + Quoted(dir.Path()) + " && ");
    EXPECT_EQ(0, dashed.nStatus) << dashed.strErr;
    EXPECT_TRUE(fs::is_regular_file(dir / "-x.zip"));
}

namespace {

// A source folder of 256 MiB that Deflate cannot shrink, made once for the tests of long work.
class ToolLongWorkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_pData = new TempDir();
        WriteTextFile(*s_pData / "src/a.txt", "alpha");
        WriteIncompressibleFile(*s_pData / "src/big.bin", 256);
    }
    static void TearDownTestSuite() {
        delete s_pData;
        s_pData = nullptr;
    }
    static std::string Source() { return *s_pData / "src"; }

    static TempDir* s_pData;
};

TempDir* ToolLongWorkTest::s_pData = nullptr;

// Whether each line that starts with strStart begins where a line ended or where the progress line
// was blanked ("\r", spaces, "\r"): nothing is written into the middle of the progress line.
bool EachStartsALine(const std::string& strShown, const std::string& strStart) {
    for (size_t uAt = strShown.find(strStart); uAt != std::string::npos; uAt = strShown.find(strStart, uAt + 1)) {
        if (uAt == 0 || strShown[uAt - 1] == '\n') continue;
        if (strShown[uAt - 1] != '\r') return false;
        size_t uSpaces = uAt - 1;
        while (uSpaces > 0 && strShown[uSpaces - 1] == ' ') --uSpaces;
        if (uSpaces == uAt - 1 || uSpaces == 0 || strShown[uSpaces - 1] != '\r') return false;
    }
    return true;
}

// Whether the last progress line drawn (ending in "entries", then maybe spaces over a longer one
// before it) was blanked before anything else came.
bool LastProgressBlanked(const std::string& strShown) {
    size_t uAt = strShown.rfind(" entries");
    if (uAt == std::string::npos) return false;
    uAt += 8;
    while (uAt < strShown.size() && strShown[uAt] == ' ') ++uAt;
    if (uAt >= strShown.size() || strShown[uAt] != '\r') return false;
    const size_t uSpaces = ++uAt;
    while (uAt < strShown.size() && strShown[uAt] == ' ') ++uAt;
    return uAt > uSpaces && uAt < strShown.size() && strShown[uAt] == '\r';
}

}  // namespace

// The progress line shows on a terminal, unless -q, and ends blanked; a file gets none of it.
TEST_F(ToolLongWorkTest, ProgressShowsOnlyOnATerminal) {
    TempDir dir;
    const std::string strArchive = dir / "out.zip";
    // A file that cannot be opened makes a warning in the midst of the progress (Linux's links only).
    const std::string strSource = dir / "src";
    fs::create_directories(strSource);
    fs::create_hard_link(Source() + "/big.bin", strSource + "/big.bin");
    if (NativeTool()) fs::create_symlink(dir / "nowhere", strSource + "/zz-gone.txt");

    // On a file: no carriage return and no percent, only the warning.
    const RunResult onFile = RunTool(dir, {"zip", strSource, strArchive});
    EXPECT_EQ(NativeTool() ? 3 : 0, onFile.nStatus) << onFile.strErr;
    EXPECT_EQ(std::string::npos, onFile.strErr.find('\r')) << onFile.strErr;
    EXPECT_EQ(std::string::npos, onFile.strErr.find('%')) << onFile.strErr;
    if (!NativeTool()) GTEST_SKIP() << "Wine gives the Windows program no terminal";

    const struct { const char* pszWhat; std::vector<std::string> vecArgs; bool bProgress; } kCases[] = {
        {"zip", {"zip", strSource, strArchive}, true},
        {"zip -q", {"zip", "-q", strSource, strArchive}, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        const TerminalRun run = RunToolOnTerminal(dir, c.vecArgs);
        EXPECT_NE(-1, run.nStatus);
        const std::string& strShown = run.strShown;
        if (!c.bProgress) {
            EXPECT_EQ(std::string::npos, strShown.find('\r')) << strShown;
            EXPECT_EQ(std::string::npos, strShown.find('%')) << strShown;
            continue;
        }
        EXPECT_TRUE(HoldsMatch(strShown, "%  # MiB / 256.0 MiB  # @/s  #/2 entries"))
            << strShown;
        EXPECT_TRUE(LastProgressBlanked(strShown)) << strShown;
        EXPECT_TRUE(EachStartsALine(strShown, "folderpack: ")) << strShown;
        // The summary went to stdout, not over the progress line.
        EXPECT_EQ(std::string::npos, strShown.find("packed")) << strShown;
        EXPECT_FALSE(run.strOut.empty());
    }
}

// Ctrl+C stops the work at the observer's next callback: exit status 1 and "cancelled"; a zip leaves
// no archive (or the old one, byte for byte) and nothing else beside it.
TEST_F(ToolLongWorkTest, InterruptCancelsZipCleanly) {
    if (!NativeTool()) GTEST_SKIP() << "Wine passes no POSIX signal on to the Windows program";
    TempDir dir;
    const std::string strArchive = dir / "out/archive.zip";
    const std::string strOld = MixedBytes(5000, 4);
    for (const bool bOld : {true, false}) {
        SCOPED_TRACE(bOld ? "over an old archive" : "no archive at the path");
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        if (bOld) WriteTextFile(strArchive, strOld);
        const pid_t pid = StartTool({"zip", Source(), strArchive}, dir / "stdout.txt", dir / "stderr.txt");
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitUntilWritingIn(pid, dir / "out", 4u << 20)) << "the zip ended before it could be interrupted";
        ::kill(pid, SIGINT);
        EXPECT_EQ(1, WaitForExit(pid));
        EXPECT_EQ("folderpack: cancelled\n", ReadTextFile(dir / "stderr.txt"));
        EXPECT_EQ("", ReadTextFile(dir / "stdout.txt"));
        EXPECT_EQ(bOld, fs::exists(strArchive));
        if (bOld) {
            EXPECT_TRUE(strOld == ReadTextFile(strArchive));
        }
        size_t uOthers = 0;
        for (const auto& entry : fs::directory_iterator(dir / "out"))
            if (entry.path() != fs::path(strArchive)) ++uOthers;
        EXPECT_EQ(0u, uOthers);
    }
}

// An unzip stopped by Ctrl+C while it writes a large entry: that file is as it was, the entries after
// it are not unpacked, and no temporary file is left.
TEST(ToolTest, InterruptCancelsUnzipCleanly) {
    if (!NativeTool()) GTEST_SKIP() << "Wine passes no POSIX signal on to the Windows program";
    TempDir dir;
    const unsigned uBigMiB = 512;
    WriteTextFile(dir / "in.zip", HandArchive({StoredEntry("a.txt", "alpha"), ZerosEntry("big.bin", uBigMiB),
                                               StoredEntry("y.txt", "yankee"), StoredEntry("z.txt", "zulu")}));
    const std::string strDest = dir / "dest";
    const std::string strOldBig = MixedBytes(70000, 5);
    WriteTextFile(strDest + "/big.bin", strOldBig);
    WriteTextFile(strDest + "/z.txt", "the old zulu");

    const pid_t pid = StartTool({"unzip", dir / "in.zip", strDest}, dir / "stdout.txt", dir / "stderr.txt");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntilWritingIn(pid, strDest, 16u << 20)) << "the unzip ended before it could be interrupted";
    ::kill(pid, SIGINT);
    EXPECT_EQ(1, WaitForExit(pid));
    EXPECT_EQ("folderpack: cancelled\n", ReadTextFile(dir / "stderr.txt"));
    EXPECT_EQ("alpha", ReadTextFile(strDest + "/a.txt"));
    EXPECT_TRUE(strOldBig == ReadTextFile(strDest + "/big.bin"));
    EXPECT_FALSE(fs::exists(strDest + "/y.txt"));
    EXPECT_EQ("the old zulu", ReadTextFile(strDest + "/z.txt"));
    EXPECT_TRUE(TemporaryFilesIn(strDest).empty());
}

namespace {

// The peers' verdicts on an archive of uEntries entries, all four run at once: unzip -t, 7z t,
// bsdtar -tf and Python's zipfile, each where installed. unzip, 7z and Python check the data of
// the members named in vecMembers, or of every entry when it is empty; bsdtar and Python count the
// entries, and Python pins the largest entry's size. Returns the peers that are not installed, for
// a skip once the others have spoken.
std::string ExpectPeersRead(const TempDir& dir, const std::string& strArchive, size_t uEntries, uint64_t uLargest,
                            const std::vector<std::string>& vecMembers = {}) {
    const std::string strA = Quoted(strArchive);
    std::string strMembers;
    for (const std::string& strMember : vecMembers) strMembers += " " + Quoted(strMember);
    // read() checks each member's CRC-32, as testzip() does for all.
    const char* const pszPython =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "bad = [z.read(m) for m in sys.argv[2:]] and None if sys.argv[2:] else z.testzip()\n"
        "print(bad if bad else '%d %d' % (len(z.infolist()), max(i.file_size for i in z.infolist())))\n";
    const struct { const char* pszTool; std::string strCommand; std::string strSays; } kPeers[] = {
        {"unzip", "unzip -tqq " + strA + strMembers, ""},
        {"7z", "7z t " + strA + strMembers, "Everything is Ok"},
        {"bsdtar", "bsdtar -tf " + strA + " | wc -l", std::to_string(uEntries) + "\n"},
        {"python3", "python3 -c " + Quoted(pszPython) + " " + strA + strMembers,
         std::to_string(uEntries) + " " + std::to_string(uLargest) + "\n"},
    };
    std::string strMissing;
    std::string strAll;
    for (const auto& c : kPeers) {
        if (std::system((std::string("command -v ") + c.pszTool + " >/dev/null 2>&1").c_str()) != 0) {
            strMissing += std::string(" ") + c.pszTool;
            continue;
        }
        const std::string strOut = Quoted(dir / (std::string(c.pszTool) + ".out"));
        strAll += "( " + c.strCommand + " >" + strOut + " 2>&1; echo $? >>" + strOut + " ) & ";
    }
    EXPECT_EQ(0, std::system((strAll + "wait").c_str()));
    for (const auto& c : kPeers) {
        const std::string strPath = dir / (std::string(c.pszTool) + ".out");
        if (!fs::exists(strPath)) continue;
        SCOPED_TRACE(c.pszTool);
        const std::string strOut = ReadTextFile(strPath);
        EXPECT_EQ("0\n", strOut.substr(strOut.size() >= 2 ? strOut.size() - 2 : 0)) << strOut;
        EXPECT_NE(std::string::npos, strOut.find(c.strSays)) << strOut;
        for (const char* pszWarning : {"warning", "WARNING", "Warning", "error", "ERROR"})
            EXPECT_EQ(std::string::npos, strOut.find(pszWarning)) << strOut;
    }
    return strMissing;
}

}  // namespace

// Past 65535 entries the count goes in the ZIP64 end record. Making and removing 65536 files
// takes some seconds: ctest labels the case "slow".
TEST(ToolSlowTest, ZipOfMoreThan65535FilesIsReadByThePeers) {
    if (!NativeTool()) GTEST_SKIP() << "under Wine, 65536 files take minutes; the writer is the same";
    TempDir dir;
    fs::create_directory(dir / "many");
    for (int i = 0; i < 65536; ++i) std::ofstream(dir / ("many/f" + std::to_string(i)), std::ios::binary).put('x');
    const RunResult zipped = RunTool(dir, {"zip", "-q", dir / "many", dir / "many.zip"});
    ASSERT_EQ(0, zipped.nStatus) << zipped.strErr;
    EXPECT_TRUE(zipped.strErr.empty()) << zipped.strErr;
    const std::string strMissing = ExpectPeersRead(dir, dir / "many.zip", 65536, 1);
    if (!strMissing.empty()) GTEST_SKIP() << "not installed:" << strMissing;
}

// A sparse file just past 4 GiB costs no disk; its entry takes ZIP64 sizes from the listing, and
// the entries around it stay in the 32-bit form. Some 30 seconds of reading: labelled "slow" too.
TEST(ToolSlowTest, ZipOfAFilePast4GiBIsReadByThePeers) {
    if (!NativeTool()) GTEST_SKIP() << "under Wine, reading 4 GiB takes minutes; the writer is the same";
    TempDir dir;
    const uint64_t uHuge = (uint64_t(4) << 30) + (uint64_t(1) << 20);
    fs::create_directory(dir / "src");
    WriteTextFile(dir / "src/a.txt", "before");
    std::ofstream(dir / "src/huge.bin", std::ios::binary).close();
    fs::resize_file(dir / "src/huge.bin", uHuge);
    WriteTextFile(dir / "src/z.txt", "after");
    const RunResult zipped = RunTool(dir, {"zip", "-q", dir / "src", dir / "big.zip"});
    ASSERT_EQ(0, zipped.nStatus) << zipped.strErr;
    EXPECT_TRUE(zipped.strErr.empty()) << zipped.strErr;
    const std::string strMissing = ExpectPeersRead(dir, dir / "big.zip", 3, uHuge);
    if (!strMissing.empty()) GTEST_SKIP() << "not installed:" << strMissing;
}

// Entries whose local headers lie past 4 GiB carry their offsets in ZIP64 blocks, and the central
// directory there takes the ZIP64 end record. Four hard links to one incompressible file of 1.1 GiB
// make the archive pass 4 GiB with one file's worth of source on disk; the peers check the entries
// past that point. Labelled "slow" too: the archive is written whole.
TEST(ToolSlowTest, ZipOfAnArchivePast4GiBPutsTheLaterOffsetsInZip64Blocks) {
    if (!NativeTool()) GTEST_SKIP() << "under Wine, writing 4 GiB takes minutes; the writer is the same";
    TempDir dir;
    // The source and the archive take 5.5 GiB of real disk; a machine short of it says so.
    std::error_code ec;
    if (fs::space(dir.Path(), ec).available < (uint64_t(8) << 30)) GTEST_SKIP() << "less than 8 GiB free for the test";
    fs::create_directory(dir / "src");
    const unsigned uMiB = 1126;
    WriteIncompressibleFile(dir / "src/a1.bin", uMiB);
    for (const char* pszLink : {"src/a2.bin", "src/a3.bin", "src/a4.bin"}) fs::create_hard_link(dir / "src/a1.bin", dir / pszLink);
    fs::create_directory(dir / "src/z");
    WriteTextFile(dir / "src/z/after.txt", "after");
    const RunResult zipped = RunTool(dir, {"zip", "-q", dir / "src", dir / "big.zip"});
    ASSERT_EQ(0, zipped.nStatus) << zipped.strErr;
    EXPECT_TRUE(zipped.strErr.empty()) << zipped.strErr;
    ASSERT_GT(fs::file_size(dir / "big.zip"), uint64_t(4) << 30);
    const std::string strMissing =
        ExpectPeersRead(dir, dir / "big.zip", 6, uint64_t(uMiB) << 20, {"z/", "z/after.txt"});
    if (!strMissing.empty()) GTEST_SKIP() << "not installed:" << strMissing;
}
