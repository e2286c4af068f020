// ToolChoiceTest.cpp: the tool's choices: the entries patterns name, zip -x and -i, -n and -u, -j,
// the levels, list -q, and --help as the README shows it.
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ZipBuilder.h"
#include "tools/ToolRunner.h"

namespace fs = std::filesystem;

namespace {

// Runs the folderpack program through the shell and checks what it leaves behind: the archives,
// the unpacked files, its two output streams and its exit status. Each test fills a TempDir of its
// own, starts the program with RunTool and compares the outcome with expected text. PeerNames and
// FilesBelow turn an archive or a folder into one sorted line, so the order of entries plays no
// part there. The system's zip and unzip give a second opinion where HasCommand finds them, going
// by the shell's exit status; PeerNames relies on python3.
bool HasCommand(const char* pszCommand) {
    return std::system((std::string("command -v ") + pszCommand + " >/dev/null 2>&1").c_str()) == 0;
}

// The entry names an outside reader finds in the archive, sorted, one space between.
std::string PeerNames(const TempDir& dir, const std::string& strArchive) {
    const std::string strList = dir / "names.txt";
    // Inside the shell's single quotes the "\n" reaches Python as backslash and n, which Python
    // itself makes a line end. print adds one more after the last name, and the loop below needs
    // it.
    const std::string strCommand = "python3 -c 'import sys, zipfile; print(\"\\n\".join(zipfile.ZipFile(sys.argv[1]).namelist()))' " +
                                   Quoted(strArchive) + " >" + Quoted(strList);
    // This text equals none of the expected lists, so an archive that Python cannot read fails the
    // caller's comparison.
    if (std::system(strCommand.c_str()) != 0) return "(unreadable)";
    std::vector<std::string> vecNames;
    const std::string strText = ReadTextFile(strList);
    size_t uAt = 0;
    // Takes the text between line ends: "a.c\nlib/\n" gives 0 to 3, then 4 to 8. An archive
    // without entries prints a lone line end, and the empty piece before it is dropped.
    for (size_t uEnd; (uEnd = strText.find('\n', uAt)) != std::string::npos; uAt = uEnd + 1)
        if (uEnd > uAt) vecNames.push_back(strText.substr(uAt, uEnd - uAt));
    // Sorted by byte value, which the expected lists have to follow: "b.o" comes before "build/"
    // because '.' is lower than 'u', and a folder comes before what it holds.
    std::sort(vecNames.begin(), vecNames.end());
    std::string strNames;
    for (const std::string& strName : vecNames) strNames += (strNames.empty() ? "" : " ") + strName;
    return strNames;
}

// The files below strRoot, '/' between levels, sorted, one space between.
std::string FilesBelow(const std::string& strRoot) {
    std::vector<std::string> vecNames;
    // With the error code a missing folder ends the loop at once and gives the empty string, where
    // the plain constructor would throw.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(strRoot, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file()) vecNames.push_back(Slashed(fs::relative(it->path(), strRoot).string()));
    std::sort(vecNames.begin(), vecNames.end());
    std::string strNames;
    for (const std::string& strName : vecNames) strNames += (strNames.empty() ? "" : " ") + strName;
    return strNames;
}

// Five entries, one of them the folder "lib/"; "doc/" has none of its own. The tests below count
// on the number ("3 of 5 chosen"), on the sizes of 7, 0 and 2 bytes, and on this order, which list
// keeps.
std::string ChoiceArchive() {
    return ZipBuilder()
        .Stored("a.c", "int a;\n")
        .Directory("lib/")
        .Stored("lib/d.c", "int d;\n")
        .Stored("lib/e.h", "int e;\n")
        .Stored("doc/x.txt", "x\n")
        .Build();
}

}  // namespace

// zip -x and -i match the path below the source as zip matches them; where our folders differ
// from zip's (a folder walked keeps its entry), the case says so and zip is not asked.
TEST(ToolChoiceTest, ZipExcludeAndIncludeChooseThePathsAsZipDoes) {
    TempDir dir;
    for (const char* pszFile : {"a.c", "b.o", "build/c.o", "build/sub/f.c", "lib/d.c", "lib/e.h"})
        WriteTextFile(dir / (std::string("src/") + pszFile), pszFile);
    // Without zip only the comparison with its archive is left out; the expected names are still
    // checked.
    const bool bZip = HasCommand("zip");
    const struct {
        const char* pszWhat;
        std::vector<std::string> vecOptions;
        std::string strNames;
        bool bAsZip;   // zip -r takes the same names
    } kCases[] = {
        {"no choice", {}, "a.c b.o build/ build/c.o build/sub/ build/sub/f.c lib/ lib/d.c lib/e.h", true},
        {"a suffix left out", {"-x", "*.o"}, "a.c build/ build/sub/ build/sub/f.c lib/ lib/d.c lib/e.h", true},
        {"a folder left out", {"-x", "build/*"}, "a.c b.o lib/ lib/d.c lib/e.h", true},
        {"two exclusions", {"-x", "*.o", "-x", "lib/*.h"}, "a.c build/ build/sub/ build/sub/f.c lib/ lib/d.c", true},
        {"a folder taken", {"-i", "lib/*"}, "lib/ lib/d.c lib/e.h", true},
        {"a suffix taken, folders on the way kept", {"-i", "*.c"}, "a.c build/ build/sub/ build/sub/f.c lib/ lib/d.c",
         false},
        {"taken, then a folder left out", {"-i", "*.c", "-x", "build/*"}, "a.c lib/ lib/d.c", false},
        {"a folder's entry alone cannot go", {"-x", "build/"},
         "a.c b.o build/ build/c.o build/sub/ build/sub/f.c lib/ lib/d.c lib/e.h", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        std::vector<std::string> vecArgs = {"zip", dir / "src", dir / "out.zip"};
        vecArgs.insert(vecArgs.end(), c.vecOptions.begin(), c.vecOptions.end());
        const RunResult result = RunTool(dir, vecArgs);
        // Ends the test instead of going on: out.zip is the same path in each round, so after a
        // failed run the names could be those of the round before.
        ASSERT_EQ(0, result.nStatus) << result.strErr;
        EXPECT_EQ(c.strNames, PeerNames(dir, dir / "out.zip"));
        // One more than the spaces between the names: "lib/ lib/d.c lib/e.h" has two, so three
        // entries. This needs names without spaces and a list that is not empty.
        const size_t uCount = static_cast<size_t>(std::count(c.strNames.begin(), c.strNames.end(), ' ')) + 1;
        const std::string strCount = std::to_string(uCount) + " entries";
        const std::string strSaid = c.vecOptions.empty() ? strCount + "," : strCount + " (" + std::to_string(uCount) + " of ";
        EXPECT_EQ(0u, result.strOut.find("packed " + strSaid)) << result.strOut;
        if (c.bAsZip && bZip) {
            // Run from inside src so that zip names the files "a.c" and not "src/a.c". The quotes
            // keep the shell from expanding "*.o" before zip sees it.
            std::string strPeer = "cd " + Quoted(dir / "src") + " && zip -qr " + Quoted(dir / "peer.zip") + " .";
            for (const std::string& strOption : c.vecOptions) strPeer += " " + Quoted(strOption);
            // zip adds to an archive that already exists, so the names of the round before would
            // stay in it.
            fs::remove(dir / "peer.zip");
            ASSERT_EQ(0, std::system(strPeer.c_str()));
            EXPECT_EQ(c.strNames, PeerNames(dir, dir / "peer.zip"));
        }
    }
}

// unzip, list and test work on the entries a pattern names; one naming nothing gets a warning
// and exit status 3, and the rest is still done.
TEST(ToolChoiceTest, PatternsNameTheEntriesToWorkOn) {
    TempDir dir;
    WriteTextFile(dir / "in.zip", ChoiceArchive());
    const struct {
        const char* pszWhat;
        std::vector<std::string> vecArgs;   // after the archive (and for unzip its destination)
        std::string strFiles;               // unzip: the files made
        std::string strOut;                 // list -q, test: the start of stdout
        std::string strUnmatched;           // the pattern warned of, or empty
    } kCases[] = {
        {"unzip, a suffix at any depth", {"unzip", "*.c"}, "a.c lib/d.c", "", ""},
        {"unzip, a folder", {"unzip", "lib/*"}, "lib/d.c lib/e.h", "", ""},
        {"unzip, two names", {"unzip", "doc/x.txt", "a.c"}, "a.c doc/x.txt", "", ""},
        {"unzip, a set", {"unzip", "lib/[!d].?"}, "lib/e.h", "", ""},
        {"unzip, one naming nothing", {"unzip", "*.c", "*.o"}, "a.c lib/d.c", "", "*.o"},
        {"list", {"list", "-q", "*.h"}, "", "        7  2024-01-01 00:00   lib/e.h\n", ""},
        {"list, naming nothing", {"list", "-q", "x"}, "", "", "x"},
        {"test", {"test", "lib/*"}, "", "tested 3 entries (3 of 5 chosen), ", ""},
        {"test, naming nothing", {"test", "a.c", "b.c"}, "", "tested 1 entry (1 of 5 chosen), ", "b.c"},
    };
    int nRun = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        // A new folder for each case, since FilesBelow would also find what an earlier case had
        // unpacked.
        const std::string strDest = dir / ("dest" + std::to_string(++nRun));
        std::vector<std::string> vecArgs = {c.vecArgs[0], dir / "in.zip"};
        if (c.vecArgs[0] == "unzip") vecArgs.push_back(strDest);
        // The command came first and is already in place; the rest follows the archive. {"list",
        // "-q", "*.h"} runs as list in.zip -q *.h, so this also puts an option after the archive's
        // name.
        vecArgs.insert(vecArgs.end(), c.vecArgs.begin() + 1, c.vecArgs.end());
        // TZ=UTC stands before the program on the shell's line, so the listed times do not depend
        // on the machine's time zone.
        const RunResult result = RunTool(dir, vecArgs, "TZ=UTC ");
        if (c.strUnmatched.empty()) {
            EXPECT_EQ(0, result.nStatus) << result.strErr;
            EXPECT_TRUE(result.strErr.empty()) << result.strErr;
        } else {
            EXPECT_EQ(3, result.nStatus) << result.strErr;
            // Compared whole, so the pattern that did match must not be warned of as well.
            EXPECT_EQ("folderpack: warning: no entry matched " + c.strUnmatched + "\n", result.strErr);
        }
        if (c.vecArgs[0] == "unzip") {
            EXPECT_EQ(c.strFiles, FilesBelow(strDest));
            EXPECT_NE(std::string::npos, result.strOut.find(c.strUnmatched.empty() ? ", in " : "; 1 pattern matched nothing\n"))
                << result.strOut;
        } else {
            // For test only the start is fixed, as more follows on the line. An empty strOut is
            // found at 0 in whatever was printed, so list needs the full comparison below: with
            // nothing matched it must print nothing.
            EXPECT_EQ(0u, result.strOut.find(c.strOut)) << result.strOut;
            if (c.vecArgs[0] == "list") {
                EXPECT_EQ(c.strOut, result.strOut);
            }
        }
    }
}

// -n keeps every existing file, -u those no older than their entry (2024-01-01); each kept file
// is a warning and makes the exit status 3. Without either, every file is replaced.
TEST(ToolChoiceTest, UnzipKeepsOrReplacesExistingFilesByThePolicy) {
    TempDir dir;
    // none.txt gets no file beforehand, so it has to be unpacked under each policy.
    WriteTextFile(dir / "in.zip", ZipBuilder().Stored("old.txt", "new old").Stored("new.txt", "new new").Stored("none.txt", "new none").Build());
    const struct {
        const char* pszWhat;
        const char* pszOption;
        std::string strOld, strNew;   // their contents afterwards
        std::vector<std::string> vecKept;
    } kCases[] = {
        {"replace", nullptr, "new old", "new new", {}},
        {"never replace", "-n", "mine old", "mine new", {"new.txt", "old.txt"}},
        {"replace older", "-u", "new old", "mine new", {"new.txt"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        // Steps over the '-' of the option: "-n" gives "dest-n", no option "dest-all".
        const std::string strDest = dir / (std::string("dest-") + (c.pszOption ? c.pszOption + 1 : "all"));
        WriteTextFile(strDest + "/old.txt", "mine old");
        WriteTextFile(strDest + "/new.txt", "mine new");
        // The times are set after the writing, which would itself make both files new. old.txt has
        // to be older than its entry and new.txt younger, so that -u replaces the one and keeps
        // the other.
        fs::last_write_time(strDest + "/old.txt", fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 10));
        fs::last_write_time(strDest + "/new.txt", fs::file_time_type::clock::now());
        std::vector<std::string> vecArgs = {"unzip", dir / "in.zip", strDest};
        if (c.pszOption) vecArgs.insert(vecArgs.begin() + 1, c.pszOption);
        const RunResult result = RunTool(dir, vecArgs);
        EXPECT_EQ(c.vecKept.empty() ? 0 : 3, result.nStatus) << result.strErr;
        EXPECT_EQ(c.strOld, ReadTextFile(strDest + "/old.txt"));
        EXPECT_EQ(c.strNew, ReadTextFile(strDest + "/new.txt"));
        EXPECT_EQ("new none", ReadTextFile(strDest + "/none.txt"));
        // One line for each kept file and no other: none for "replace", two for -n, one for -u.
        EXPECT_EQ(c.vecKept.size(), static_cast<size_t>(std::count(result.strErr.begin(), result.strErr.end(), '\n')))
            << result.strErr;
        for (const std::string& strKept : c.vecKept)
            EXPECT_TRUE(Mentions(result.strErr, "folderpack: warning: " + strDest + "/" + strKept + " kept: file exists"))
                << result.strErr;
    }
}

// Every level makes an archive unzip reads back whole; -0 stores every file, the others deflate
// what shrinks, and -9 packs no larger than -1.
TEST(ToolChoiceTest, EveryLevelRoundTripsThroughUnzip) {
    if (!HasCommand("unzip")) GTEST_SKIP() << "no unzip";
    TempDir dir;
    std::string strText;
    // 7919 shares no factor with 1000, so the numbers run 0, 919, 838 and on through a thousand
    // different values before they repeat. The lines differ but still have much in common for
    // deflate to use.
    for (int i = 0; i < 4000; ++i) strText += "line " + std::to_string(i * 7919 % 1000) + " of the text\n";
    WriteTextFile(dir / "src/text.txt", strText);
    WriteTextFile(dir / "src/sub/mixed.bin", MixedBytes(100000, 3));
    // Set at level 1 and read at level 9, so the loop has to go upwards.
    uintmax_t uSizeAt1 = 0;
    for (int nLevel = 0; nLevel <= 9; ++nLevel) {
        SCOPED_TRACE(nLevel);
        const std::string strArchive = dir / ("out" + std::to_string(nLevel) + ".zip");
        const RunResult result = RunTool(dir, {"zip", "-v", "-" + std::to_string(nLevel), dir / "src", strArchive});
        ASSERT_EQ(0, result.nStatus) << result.strErr;
        const std::string strBack = dir / ("back" + std::to_string(nLevel));
        // Each level unpacks into a folder of its own; unzip would stop to ask before replacing a
        // file.
        ASSERT_EQ(0, std::system(("unzip -qq " + Quoted(strArchive) + " -d " + Quoted(strBack)).c_str()));
        EXPECT_EQ(strText, ReadTextFile(strBack + "/text.txt"));
        EXPECT_EQ(MixedBytes(100000, 3), ReadTextFile(strBack + "/sub/mixed.bin"));
        for (const char* pszFile : {"text.txt", "sub/mixed.bin"}) {
            SCOPED_TRACE(pszFile);
            const bool bStored = result.strOut.find("  adding: " + std::string(pszFile) + " (stored 0%)\n") != std::string::npos;
            // '#' takes whatever percentage is printed, since that changes with the level, while a
            // stored file's 0% is fixed. With both flags checked, a file reported in neither way
            // fails too.
            const bool bDeflated = HoldsMatch(result.strOut, "  adding: " + std::string(pszFile) + " (deflated #%)\n");
            EXPECT_EQ(nLevel == 0, bStored) << result.strOut;
            EXPECT_EQ(nLevel != 0, bDeflated) << result.strOut;
        }
        const uintmax_t uSize = fs::file_size(strArchive);
        if (nLevel == 0) {
            // A stored archive holds the bytes of both files plus its headers, so it must be
            // larger than their sum.
            EXPECT_GT(uSize, strText.size() + 100000);
        }
        if (nLevel == 1) uSizeAt1 = uSize;
        if (nLevel == 9) {
            EXPECT_LE(uSize, uSizeAt1);
        }
    }
}

// However many threads zip, unzip and test work on, the archive and the files are the same.
TEST(ToolChoiceTest, ThreadCountsChangeNeitherTheArchiveNorTheFiles) {
    TempDir dir;
    WriteTextFile(dir / "src/a.txt", MixedBytes(300000, 5));
    WriteTextFile(dir / "src/sub/b.bin", MixedBytes(700000, 6));
    WriteTextFile(dir / "src/sub/c.txt", "gamma\n");
    std::string strFirst;
    // "1" comes first, so the archive made with it is the one the others are compared with.
    for (const char* pszThreads : {"1", "0", "3", "16"}) {
        SCOPED_TRACE(pszThreads);
        const std::string strArchive = dir / (std::string("out") + pszThreads + ".zip");
        ASSERT_EQ(0, RunTool(dir, {"zip", "-j", pszThreads, dir / "src", strArchive}).nStatus);
        const std::string strArchiveBytes = ReadTextFile(strArchive);
        if (strFirst.empty()) strFirst = strArchiveBytes;
        // EXPECT_EQ would print both archives when they differ, about a million bytes each.
        EXPECT_TRUE(strFirst == strArchiveBytes);
        // Here the count is joined to the option, as in "-j3", while zip and unzip get it as a
        // separate argument; both spellings are covered.
        EXPECT_EQ(0, RunTool(dir, {"test", std::string("-j") + pszThreads, strArchive}).nStatus);
        const std::string strBack = dir / (std::string("back") + pszThreads);
        ASSERT_EQ(0, RunTool(dir, {"unzip", "-j", pszThreads, strArchive, strBack}).nStatus);
        EXPECT_EQ(MixedBytes(700000, 6), ReadTextFile(strBack + "/sub/b.bin"));
        // Compares names only; the contents are checked for b.bin, the largest of the three.
        EXPECT_EQ(FilesBelow(dir / "src"), FilesBelow(strBack));
    }
}

// list -q gives the entries' lines alone, in either table; a script needs no header to cut off.
TEST(ToolChoiceTest, QuietListGivesTheEntriesLinesAlone) {
    TempDir dir;
    WriteTextFile(dir / "in.zip", ChoiceArchive());
    const RunResult shortList = RunTool(dir, {"list", "-q", dir / "in.zip"}, "TZ=UTC ");
    EXPECT_EQ(0, shortList.nStatus) << shortList.strErr;
    // The rows come in the archive's order, unsorted, with doc/x.txt last.
    EXPECT_EQ("        7  2024-01-01 00:00   a.c\n"
              "        0  2024-01-01 00:00   lib/\n"
              "        7  2024-01-01 00:00   lib/d.c\n"
              "        7  2024-01-01 00:00   lib/e.h\n"
              "        2  2024-01-01 00:00   doc/x.txt\n",
              shortList.strOut);
    const RunResult longList = RunTool(dir, {"list", "-qv", dir / "in.zip"}, "TZ=UTC ");
    EXPECT_EQ(0, longList.nStatus) << longList.strErr;
    // Five line ends for five entries leave no room for a header or a line of totals.
    EXPECT_EQ(5, std::count(longList.strOut.begin(), longList.strOut.end(), '\n')) << longList.strOut;
    EXPECT_EQ(0u, longList.strOut.find("       7  Stored        7   0% 2024-01-01 00:00 88aef662  a.c\n")) << longList.strOut;
    EXPECT_EQ(std::string::npos, longList.strOut.find("---")) << longList.strOut;
}

// The README shows the --help text between its marker lines; tools/update-readme-help.sh writes it.
TEST(ToolChoiceTest, HelpIsTheReadmesUsageSection) {
    TempDir dir;
    const std::string strReadme = ReadTextFile(std::string(FOLDERPACK_SOURCE_DIR) + "/README.md");
    // Only the beginning of the marker line, so the rest of it can change without touching this
    // test.
    const std::string strStart = "<!-- folderpack --help:";
    const std::string strEnd = "```\n<!-- end of folderpack --help -->\n";
    const size_t uMarker = strReadme.find(strStart);
    ASSERT_NE(std::string::npos, uMarker);
    // Finds the opening fence together with the line ends around it, five characters in all, so
    // the text starts at uText + 5. The closing fence begins strEnd, so the text stops at uEnd
    // with its last line end included.
    const size_t uText = strReadme.find("\n```\n", uMarker);
    const size_t uEnd = strReadme.find(strEnd, uMarker);
    ASSERT_NE(std::string::npos, uText);
    ASSERT_NE(std::string::npos, uEnd);
    // Keeps the length taken below from wrapping around, as size_t cannot go below zero. If the
    // fence found were the closing one, uEnd would be uText + 1 and the subtraction would give a
    // huge number.
    ASSERT_LT(uText + 5, uEnd + 1);
    const RunResult help = RunTool(dir, {"--help"});
    EXPECT_EQ(0, help.nStatus);
    EXPECT_EQ(strReadme.substr(uText + 5, uEnd - (uText + 5)), help.strOut)
        << "README.md's usage section differs from --help: run tools/update-readme-help.sh build/tools/folderpack";
}
