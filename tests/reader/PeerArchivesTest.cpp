// PeerArchivesTest.cpp: archives made by zip, Python's zipfile, 7z and bsdtar unpack to the packed tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "FolderPack.h"
#include "support/ScopedEnv.h"
#include "support/PeerTools.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

int Shell(const std::string& strCommand) { return std::system(strCommand.c_str()); }

// Relative path -> content for files, "<dir>" for folders.
std::map<std::string, std::string> ContentOf(const std::string& strRoot) {
    std::map<std::string, std::string> mapTree;
    for (auto& entry : fs::recursive_directory_iterator(strRoot)) {
        const std::string strRelative = fs::relative(entry.path(), strRoot).generic_string();
        mapTree[strRelative] = entry.is_directory() ? std::string("<dir>") : ReadTextFile(entry.path().string());
    }
    return mapTree;
}

time_t ModifiedAt(const std::string& strPath) {
    struct stat st;
    return ::stat(strPath.c_str(), &st) == 0 ? st.st_mtime : 0;
}

class PeerArchivesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_pPack = ZipInterface::CFolderPack::CreateInstance();
        ASSERT_NE(nullptr, m_pPack);
        WriteTextFile(m_strSource + "/a.txt", "hello\n");
        WriteTextFile(m_strSource + "/empty.txt", "");
        WriteTextFile(m_strSource + "/sub/b.bin", MixedBytes(200000, 11));
        std::string strText;
        for (int i = 0; i < 5000; ++i) strText += "line " + std::to_string(i) + " of some text\n";
        WriteTextFile(m_strSource + "/sub/deeper/c.txt", strText);
        WriteTextFile(m_strSource + "/sub/deeper/exact.bin", MixedBytes(65536, 12));
        // Odd and even seconds, far from now, so that a time taken from the clock would show.
        m_optTz.emplace("TZ", "UTC");
        Shell("touch -d '2015-03-04 05:06:07' '" + m_strSource + "/a.txt'");
        Shell("touch -d '2019-11-12 13:14:16' '" + m_strSource + "/sub/b.bin'");
    }
    void TearDown() override {
        ZipInterface::CFolderPack::ReleaseInstance();
        m_optTz.reset();
    }

    bool UnZip(const std::string& strArchive) { return m_pPack->UnZip(strArchive.c_str(), m_strDest.c_str()); }
    // Makes m_strZip anew with pszTool's strCommand, the destination gone; false, with the test
    // failed, when the tool is missing or the command fails.
    bool MakeArchiveWith(const char* pszTool, const std::string& strCommand) {
        if (!HaveTool(pszTool)) {
            ADD_FAILURE() << pszTool << " is missing";
            return false;
        }
        fs::remove(m_strZip);
        fs::remove_all(m_strDest);
        const int nStatus = Shell(strCommand);
        EXPECT_EQ(0, nStatus) << strCommand;
        return nStatus == 0;
    }

    void ExpectSameTree() {
        EXPECT_EQ(ContentOf(m_strSource), ContentOf(m_strDest));
        for (const char* pszFile : {"a.txt", "sub/b.bin", "sub/deeper/c.txt"}) {
            SCOPED_TRACE(pszFile);
            EXPECT_NEAR(static_cast<double>(ModifiedAt(m_strSource + "/" + pszFile)),
                        static_cast<double>(ModifiedAt(m_strDest + "/" + pszFile)), 2.0);
        }
    }

    ZipInterface::CFolderPack* m_pPack = nullptr;
    std::optional<CScopedEnv> m_optTz;
    TempDir m_dir;
    const std::string m_strSource = m_dir / "src";
    const std::string m_strDest = m_dir / "dest";
    const std::string m_strZip = m_dir / "out.zip";
};

// Python that writes the source tree with zipfile; {OUT} is the target expression. bZip64 streams
// each file through zipfile's open(..., force_zip64=True), which gives it ZIP64 local fields.
std::string PythonZip(const std::string& strSource, const std::string& strMode, const std::string& strOut,
                      bool bZip64 = false) {
    const std::string strWrite =
        bZip64 ? "        i = zipfile.ZipInfo.from_file(p, os.path.relpath(p, '" + strSource + "'))\n"
                 "        i.compress_type = z.compression\n"
                 "        with z.open(i, 'w', force_zip64=True) as w: w.write(open(p, 'rb').read())\n"
               : "        z.write(p, os.path.relpath(p, '" + strSource + "'))\n";
    return "python3 -c \"import os, sys, zipfile\n"
           "z = zipfile.ZipFile(" + strOut + ", 'w', zipfile." + strMode + ")\n"
           "for d, _, files in os.walk('" + strSource + "'):\n"
           "    for f in sorted(files):\n"
           "        p = os.path.join(d, f)\n" + strWrite +
           "z.close()\n\"";
}

}  // namespace

TEST_F(PeerArchivesTest, ArchivesOfOtherToolsUnpackToThePackedTree) {
    const std::string strIn = "cd '" + m_strSource + "' && ";
    const std::string strOut = "'" + m_strZip + "'";
    const struct {
        const char* pszWhat;
        const char* pszTool;
        std::string strCommand;
    } kCases[] = {
        {"zip", "zip", strIn + "zip -q -r " + strOut + " ."},
        {"zip without directory entries", "zip", strIn + "zip -q -r -D " + strOut + " ."},
        {"zip stored", "zip", strIn + "zip -q -r -0 " + strOut + " ."},
        {"zip with a comment", "zip", strIn + "echo 'an archive comment' | zip -q -r -z " + strOut + " ."},
        {"zip with data prepended", "zip",
         strIn + "zip -q -r " + m_dir / "plain.zip" + " . && yes prepended | head -c 1000 > " + strOut + " && cat '" +
             m_dir / "plain.zip" + "' >> " + strOut},
        {"python stored", "python3", PythonZip(m_strSource, "ZIP_STORED", "'" + m_strZip + "'")},
        {"python deflated", "python3", PythonZip(m_strSource, "ZIP_DEFLATED", "'" + m_strZip + "'")},
        {"python to a pipe (data descriptors)", "python3",
         PythonZip(m_strSource, "ZIP_DEFLATED", "sys.stdout.buffer") + " | cat > " + strOut},
        {"zip forcing ZIP64", "zip", strIn + "zip -q -r -fz " + strOut + " ."},
        {"zip to a pipe (data descriptors)", "zip", strIn + "zip -q -r - . | cat > " + strOut},
        {"python streaming ZIP64", "python3", PythonZip(m_strSource, "ZIP_DEFLATED", "'" + m_strZip + "'", true)},
        {"python streaming ZIP64 stored", "python3", PythonZip(m_strSource, "ZIP_STORED", "'" + m_strZip + "'", true)},
        {"python streaming ZIP64 to a pipe", "python3",
         PythonZip(m_strSource, "ZIP_DEFLATED", "sys.stdout.buffer", true) + " | cat > " + strOut},
        {"bsdtar ZIP64", "bsdtar", "bsdtar --format zip --options zip:zip64 -cf " + strOut + " -C '" + m_strSource + "' ."},
        {"bsdtar stored (data descriptors)", "bsdtar",
         "bsdtar --format zip --options zip:compression=store -cf " + strOut + " -C '" + m_strSource + "' ."},
        {"7z", "7z", strIn + "7z a -tzip -bd " + strOut + " . >/dev/null"},
        {"bsdtar", "bsdtar", "bsdtar --format zip -cf " + strOut + " -C '" + m_strSource + "' ."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        if (!MakeArchiveWith(c.pszTool, c.strCommand)) continue;
        EXPECT_TRUE(UnZip(m_strZip));
        ExpectSameTree();
        // Test and List judge it as UnZip does; List names every file with its size.
        EXPECT_TRUE(m_pPack->Test(m_strZip.c_str()));
        std::vector<ZipInterface::ArchiveEntry> vecEntries;
        ASSERT_TRUE(m_pPack->List(m_strZip.c_str(), vecEntries));
        std::map<std::string, uint64_t> mapListed;
        for (const ZipInterface::ArchiveEntry& entry : vecEntries) {
            std::string strName = entry.strName;
            if (strName.compare(0, 2, "./") == 0) strName.erase(0, 2);   // bsdtar's and 7z's "./"
            if (!entry.bFolder) mapListed[strName] = entry.uSize;
        }
        std::map<std::string, uint64_t> mapFiles;
        for (const auto& file : ContentOf(m_strSource))
            if (file.second != "<dir>") mapFiles[file.first] = file.second.size();
        EXPECT_EQ(mapFiles, mapListed);
    }
}

// zip's entry "-" from its standard input: ZIP64 local fields, and data descriptors when its output
// cannot seek either; Python's 65536 entries: its ZIP64 end record holds the count.
TEST_F(PeerArchivesTest, StreamedAndCrowdedArchivesOfOtherTools) {
    const struct {
        const char* pszWhat;
        const char* pszTool;
        std::string strCommand;
        size_t uEntries;
    } kCases[] = {
        {"zip from a pipe", "zip", "echo hi | zip -q - - > '" + m_strZip + "'", 1},
        {"zip from a pipe to a pipe", "zip", "echo hi | zip -q - - | cat > '" + m_strZip + "'", 1},
        {"python, 65536 entries", "python3",
         "python3 -c \"import zipfile\nwith zipfile.ZipFile('" + m_strZip + "', 'w') as z:\n"
         "    for i in range(65535): z.writestr(str(i), b'')\n    z.writestr('-', b'hi\\n')\n\"",
         65536},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        if (!MakeArchiveWith(c.pszTool, c.strCommand)) continue;
        std::vector<ZipInterface::ArchiveEntry> vecEntries;
        ASSERT_TRUE(m_pPack->List(m_strZip.c_str(), vecEntries));
        ASSERT_EQ(c.uEntries, vecEntries.size());
        EXPECT_EQ("-", vecEntries.back().strName);
        EXPECT_EQ(3u, vecEntries.back().uSize);
        EXPECT_TRUE(m_pPack->Test(m_strZip.c_str()));
        EXPECT_TRUE(UnZip(m_strZip));
        EXPECT_EQ("hi\n", ReadTextFile(m_strDest + "/-"));
    }
}

TEST_F(PeerArchivesTest, ArchivesWeCannotReadFailTheUnZip) {
    if (!HaveTool("zip") || !HaveTool("python3")) GTEST_SKIP() << "zip or python3 missing";
    const std::string strIn = "cd '" + m_strSource + "' && ";
    const std::string strOut = "'" + m_strZip + "'";
    // Flips one byte inside the data of sub/b.bin, found through zipfile's own reading of the archive.
    const std::string strDamage =
        "python3 -c \"import zipfile\n"
        "i = zipfile.ZipFile('" + m_strZip + "').getinfo('sub/b.bin')\n"
        "f = open('" + m_strZip + "', 'r+b'); f.seek(i.header_offset + 26); import struct\n"
        "n, e = struct.unpack('<HH', f.read(4)); p = i.header_offset + 30 + n + e + i.compress_size // 2\n"
        "f.seek(p); b = f.read(1); f.seek(p); f.write(bytes([b[0] ^ 0x55])); f.close()\n\"";
    // Test fails them as UnZip does; List, which reads no data, passes the damaged data and the
    // encrypted entries, which it marks.
    const struct {
        const char* pszWhat;
        std::string strCommand;
        bool bListed;
    } kCases[] = {
        {"encrypted", strIn + "zip -q -r -P secret " + strOut + " .", true},
        {"damaged data", strIn + "zip -q -r " + strOut + " . && " + strDamage, true},
        {"truncated", strIn + "zip -q -r " + strOut + " . && truncate -s 100000 " + strOut, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        fs::remove(m_strZip);
        fs::remove_all(m_strDest);
        ASSERT_EQ(0, Shell(c.strCommand));
        EXPECT_FALSE(UnZip(m_strZip));
        EXPECT_FALSE(m_pPack->Test(m_strZip.c_str()));
        std::vector<ZipInterface::ArchiveEntry> vecEntries;
        EXPECT_EQ(c.bListed, m_pPack->List(m_strZip.c_str(), vecEntries));
    }
}

TEST_F(PeerArchivesTest, NonAsciiNamesOfOtherToolsComeBackAsTheyWereNamed) {
    // zip writes the bytes as they are from a Unix host, Python and bsdtar set the UTF-8 flag,
    // 7z sets it too: each way gives back the UTF-8 names of the source.
    const std::string strNames = m_dir / "names";
    WriteTextFile(strNames + "/caf\xC3\xA9.txt", "cafe\n");
    WriteTextFile(strNames + "/\xCE\xA9mega/na\xC3\xAFve.bin", MixedBytes(3000, 4));
    WriteTextFile(strNames + "/plain.txt", "plain\n");
    const std::string strIn = "cd '" + strNames + "' && ";
    const std::string strOut = "'" + m_strZip + "'";
    const struct {
        const char* pszWhat;
        const char* pszTool;
        std::string strCommand;
    } kCases[] = {
        {"zip", "zip", strIn + "zip -q -r " + strOut + " ."},
        {"python", "python3", PythonZip(strNames, "ZIP_DEFLATED", "'" + m_strZip + "'")},
        {"7z", "7z", strIn + "7z a -tzip -bd " + strOut + " . >/dev/null"},
        {"bsdtar", "bsdtar", "bsdtar --format zip -cf " + strOut + " -C '" + strNames + "' ."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        if (!MakeArchiveWith(c.pszTool, c.strCommand)) continue;
        EXPECT_TRUE(UnZip(m_strZip));
        EXPECT_EQ(ContentOf(strNames), ContentOf(m_strDest));
    }
}

TEST_F(PeerArchivesTest, ExactTimesOfOtherToolsSurviveTheRepeatedHour) {
    // zip writes an extended timestamp block on Linux, 7z an NTFS one; both instants of Berlin's
    // 2023-10-29 02:30 share one DOS time, so only those blocks can tell them apart.
    m_optTz.reset();
    m_optTz.emplace("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    const std::string strFile = m_dir / "hour/f.txt";
    WriteTextFile(strFile, "in the repeated hour\n");
    const std::string strIn = "cd '" + m_dir / "hour" + "' && ";
    const std::string strOut = "'" + m_strZip + "'";
    const struct {
        const char* pszWhat;
        const char* pszTool;
        std::string strCommand;
    } kTools[] = {
        {"zip (extended timestamp)", "zip", strIn + "zip -q " + strOut + " f.txt"},
        {"7z (NTFS)", "7z", strIn + "7z a -tzip -mtc=on -bd " + strOut + " f.txt >/dev/null"},
    };
    for (const auto& c : kTools) {
        if (!HaveTool(c.pszTool)) {
            ADD_FAILURE() << c.pszTool << " is missing";
            continue;
        }
        for (const char* pszInstant : {"@1698539400", "@1698543000"}) {   // 02:30 CEST, 02:30 CET
            SCOPED_TRACE(std::string(c.pszWhat) + " at " + pszInstant);
            fs::remove(m_strZip);
            fs::remove_all(m_strDest);
            ASSERT_EQ(0, Shell("touch -d '" + std::string(pszInstant) + "' '" + strFile + "'"));
            ASSERT_EQ(0, Shell(c.strCommand));
            ASSERT_TRUE(UnZip(m_strZip));
            EXPECT_EQ(ModifiedAt(strFile), ModifiedAt(m_strDest + "/f.txt"));
            std::vector<ZipInterface::ArchiveEntry> vecEntries;
            ASSERT_TRUE(m_pPack->List(m_strZip.c_str(), vecEntries));
            ASSERT_EQ(1u, vecEntries.size());
            EXPECT_EQ(static_cast<int64_t>(ModifiedAt(strFile)), vecEntries[0].tModified);
        }
    }
}
