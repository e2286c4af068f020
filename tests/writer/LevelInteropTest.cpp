// LevelInteropTest.cpp: every level's archive, and the entries stored because Deflate did not
// shrink them, agree in both headers and with the observer, and every peer reads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "FolderPack.h"
#include "support/ArchiveView.h"
#include "support/PeerTools.h"
#include "support/TempDir.h"
#include "writer/ZipFile.h"

namespace {

using ZipInterface::Answer;
using ZipInterface::ArchiveEntry;
using ZipInterface::CFolderPack;

class CEntries : public ZipInterface::CFolderPackObserver {
public:
    Answer OnEntry(const ArchiveEntry& entry) override {
        vecEntries.push_back(entry);
        return Answer::Continue;
    }
    std::vector<ArchiveEntry> vecEntries;
};

// Each file, and whether Deflate shrinks it: random data does not, and neither does nothing.
const struct { const char* pszName; std::string strData; bool bShrinks; } kFiles[] = {
    {"empty.dat", "", false},
    {"tiny.txt", "abc", false},
    {"random-small.bin", RandomBytes(1000, 1), false},           // one read: stored again from memory
    {"random-exact.bin", RandomBytes(65536, 2), false},          // one full read and an empty one
    {"random-large.bin", RandomBytes(700000, 3), false},         // its header left the write buffer
    {"text.txt", std::string(300000, 'x') + "tail", true},
    {"mixed.bin", MixedBytes(200000, 4), true},
};

// Python's verdict: every member's bytes, and its method, CRC and sizes in both headers.
const char* const kPythonCheck = R"PY(
import struct, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    if z.testzip() is not None: sys.exit('testzip failed')
    raw = open(sys.argv[1], 'rb').read()
    for i in z.infolist():
        o = i.header_offset
        flags, method, _, crc, csize, usize = struct.unpack('<HHIIII', raw[o + 6:o + 26])
        if (flags, method, crc, csize, usize) != (i.flag_bits, i.compress_type, i.CRC, i.compress_size, i.file_size):
            sys.exit('headers differ: ' + i.filename)
        if method == 0 and (csize != usize or flags & 0x0E): sys.exit('stored entry with sizes or flags: ' + i.filename)
        z.read(i)
print('ok')
)PY";

}  // namespace

TEST(LevelInteropTest, EveryLevelIsReadByThePeersAndDataThatDoesNotShrinkIsStored) {
    TempDir dir;
    const std::string strSource = dir / "src";
    for (const auto& f : kFiles) WriteTextFile(strSource + "/" + f.pszName, f.strData);
    const std::string strScript = dir / "check.py";
    WriteTextFile(strScript, kPythonCheck);
    const struct { const char* pszTool; std::string strCommand; const char* pszSays; } kPeers[] = {
        {"unzip", "unzip -t %A", "No errors detected"},
        {"7z", "7z t %A", "Everything is Ok"},
        {"bsdtar", "bsdtar -xOf %A >/dev/null && echo read", "read"},
        {"python3", "python3 '" + strScript + "' %A", "ok"},
    };
    CFolderPack* pPack = CFolderPack::CreateInstance();
    ASSERT_NE(nullptr, pPack);
    CEntries observer;
    pPack->SetObserver(&observer);
    std::string strMissing;
    for (int nLevel = 0; nLevel <= 9; ++nLevel) {
        SCOPED_TRACE("level " + std::to_string(nLevel));
        const std::string strZip = dir / ("level" + std::to_string(nLevel) + ".zip");
        observer.vecEntries.clear();
        pPack->SetLevel(nLevel);
        ASSERT_TRUE(pPack->Zip(strSource.c_str(), strZip.c_str()));
        const ArchiveView view(ReadTextFile(strZip));
        ASSERT_TRUE(view.vecProblems.empty()) << view.vecProblems.front();
        ASSERT_EQ(std::size(kFiles), view.vecEntries.size());
        ASSERT_EQ(std::size(kFiles), observer.vecEntries.size());
        for (const auto& f : kFiles) {
            SCOPED_TRACE(f.pszName);
            size_t i = 0;
            while (i < view.vecEntries.size() && view.vecEntries[i].strName != f.pszName) ++i;
            ASSERT_LT(i, view.vecEntries.size());
            const ViewEntry& entry = view.vecEntries[i];
            const bool bDeflated = nLevel > 0 && f.bShrinks;
            EXPECT_EQ(bDeflated ? 8u : 0u, entry.uMethod);
            EXPECT_EQ(f.strData, entry.strData);
            if (!bDeflated) {
                EXPECT_EQ(f.strData.size(), entry.uCompressedSize);
                EXPECT_EQ(0u, entry.uFlags);
            }
            // The observer hears the entry as the central directory holds it.
            const ArchiveEntry& heard = observer.vecEntries[i];
            EXPECT_EQ(entry.strName, heard.strName);
            EXPECT_EQ(entry.uMethod, heard.uMethod);
            EXPECT_EQ(entry.uCompressedSize, heard.uCompressedSize);
            EXPECT_EQ(entry.uUncompressedSize, heard.uSize);
            EXPECT_EQ(entry.uCrc, heard.uCrc32);
        }
        for (const auto& c : kPeers) {
            SCOPED_TRACE(c.pszTool);
            if (!HaveTool(c.pszTool)) {
                if (nLevel == 0) strMissing += std::string(" ") + c.pszTool;
                continue;
            }
            std::string strCommand = c.strCommand;
            strCommand.replace(strCommand.find("%A"), 2, "'" + strZip + "'");
            std::string strOutput;
            EXPECT_EQ(0, RunTool(strCommand, strOutput)) << strOutput;
            EXPECT_NE(std::string::npos, strOutput.find(c.pszSays)) << strOutput;
            for (const char* pszWarning : {"warning", "WARNING", "Warning"})
                EXPECT_EQ(std::string::npos, strOutput.find(pszWarning)) << strOutput;
        }
    }
    pPack->SetObserver(nullptr);
    CFolderPack::ReleaseInstance();
    if (!strMissing.empty()) GTEST_SKIP() << "not installed:" << strMissing;
}

// Higher levels give smaller archives: level 1 is the fastest engine's, 9 zlib's best.
TEST(LevelInteropTest, HigherLevelsPackTextSmaller) {
    TempDir dir;
    const std::string strSource = dir / "src";
    std::string strText;
    for (int i = 0; i < 20000; ++i) strText += "line " + std::to_string(i * 7919 % 10007) + " of the text\n";
    WriteTextFile(strSource + "/text.txt", strText);
    CFolderPack* pPack = CFolderPack::CreateInstance();
    ASSERT_NE(nullptr, pPack);
    std::vector<size_t> vecSizes;
    for (const int nLevel : {0, 1, 6, 9}) {
        const std::string strZip = dir / ("level" + std::to_string(nLevel) + ".zip");
        pPack->SetLevel(nLevel);
        ASSERT_TRUE(pPack->Zip(strSource.c_str(), strZip.c_str()));
        vecSizes.push_back(ReadTextFile(strZip).size());
    }
    CFolderPack::ReleaseInstance();
    EXPECT_GT(vecSizes[0], vecSizes[1]);
    EXPECT_GT(vecSizes[1], vecSizes[2]);
    EXPECT_GE(vecSizes[2], vecSizes[3]);
}

// An entry begun with ZIP64 sizes (a file listed near 4 GiB) is stored as well, its ZIP64 blocks
// holding the stored sizes; peers read both forms.
TEST(LevelInteropTest, Zip64EntryThatDoesNotShrinkIsStoredWithItsZip64Sizes) {
    if (!HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
    TempDir dir;
    const std::string strZip = dir / "zip64.zip";
    const std::string strRandom = RandomBytes(5000, 7);
    const std::string strText(5000, 't');
    {
        CZipFile zip(strZip.c_str());
        NewEntryInfo info = {};
        info.tModified = 1592224496;
        info.uKnownSize = 0xFFFFFFF0u;
        for (const std::string* pData : {&strRandom, &strText}) {
            zip.BeginEntry(pData == &strRandom ? "random" : "text", info, nullptr, 0, nullptr, 0, "", 8, 6);
            zip.WriteEntryData(pData->data(), static_cast<uint32_t>(pData->size()));
            const bool bEnded = zip.EndEntryOrStore();
            EXPECT_EQ(pData == &strText, bEnded);
            if (!bEnded) {
                zip.WriteEntryData(pData->data(), static_cast<uint32_t>(pData->size()));
                zip.EndEntry();
            }
        }
        zip.CloseArchive("");
    }
    const std::string strScript = dir / "zip64.py";
    WriteTextFile(strScript, R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        z.read(i)
        print(i.filename, i.compress_type, i.file_size, i.compress_size == i.file_size, i.extra[:2] == b'\x01\x00')
)PY");
    std::string strOutput;
    EXPECT_EQ(0, RunTool("python3 '" + strScript + "' '" + strZip + "'", strOutput)) << strOutput;
    EXPECT_EQ("random 0 5000 True True\ntext 8 5000 False True\n", strOutput);
    for (const char* pszPeer : {"unzip -t", "7z t"}) {
        const std::string strTool = std::string(pszPeer).substr(0, std::string(pszPeer).find(' '));
        if (!HaveTool(strTool.c_str())) continue;
        EXPECT_EQ(0, RunTool(std::string(pszPeer) + " '" + strZip + "'", strOutput)) << strOutput;
    }
}

// A file rewritten while it is deflated is stored as the second reading finds it: its CRC-32 and
// sizes those of the bytes stored, which are the file's new bytes. (A file of one piece is read
// once, whole, and stored from memory; this one is of several.)
TEST(LevelInteropTest, FileChangedBeforeItIsStoredGivesASelfConsistentEntry) {
    TempDir dir;
    const std::string strSource = dir / "src";
    const std::string strFile = strSource + "/changing.bin";
    const std::string strZip = dir / "out.zip";
    const std::string strNew = RandomBytes(1500000, 9);
    WriteTextFile(strFile, RandomBytes(2500000, 8));
    class CRewriter : public ZipInterface::CFolderPackObserver {
    public:
        CRewriter(const std::string& strPath, const std::string& strData) : m_strPath(strPath), m_strData(strData) {}
        Answer OnProgress(const ZipInterface::Progress& progress) override {
            // Inside the file's first reading, once: the same file, new bytes, a new size.
            if (!m_bDone && progress.uBytesDone > 0 && progress.uBytesDone < progress.uBytesTotal) {
                WriteTextFile(m_strPath, m_strData);
                m_bDone = true;
            }
            return Answer::Continue;
        }
        bool m_bDone = false;

    private:
        std::string m_strPath;
        std::string m_strData;
    } rewriter(strFile, strNew);
    CFolderPack* pPack = CFolderPack::CreateInstance();
    ASSERT_NE(nullptr, pPack);
    pPack->SetObserver(&rewriter);
    ASSERT_TRUE(pPack->Zip(strSource.c_str(), strZip.c_str()));
    pPack->SetObserver(nullptr);
    CFolderPack::ReleaseInstance();
    ASSERT_TRUE(rewriter.m_bDone);
    const ArchiveView view(ReadTextFile(strZip));
    ASSERT_TRUE(view.vecProblems.empty()) << view.vecProblems.front();
    ASSERT_EQ(1u, view.vecEntries.size());
    EXPECT_EQ(0u, view.vecEntries[0].uMethod);
    EXPECT_EQ(strNew.size(), view.vecEntries[0].uCompressedSize);
    EXPECT_TRUE(strNew == view.vecEntries[0].strData);
    std::string strOutput;
    if (HaveTool("unzip")) {
        EXPECT_EQ(0, RunTool("unzip -t '" + strZip + "'", strOutput)) << strOutput;
    }
}

// The second reading of a file being stored (one of several pieces) still reports progress, so a
// cancel reaches it.
TEST(LevelInteropTest, CancelReachesTheSecondReadingOfAFileBeingStored) {
    TempDir dir;
    const std::string strSource = dir / "src";
    const std::string strZip = dir / "out.zip";
    WriteTextFile(strSource + "/random.bin", RandomBytes(3000000, 10));
    class CCanceller : public ZipInterface::CFolderPackObserver {
    public:
        // The first reading reports at most up to its last full step below the total; all of it
        // read, with the entry not done, is the second reading's report.
        Answer OnProgress(const ZipInterface::Progress& progress) override {
            const bool bAgain = progress.uBytesTotal > 0 && progress.uBytesDone == progress.uBytesTotal &&
                                progress.uEntriesDone == 0;
            m_bCancelled = m_bCancelled || bAgain;
            return bAgain ? Answer::Cancel : Answer::Continue;
        }
        bool m_bCancelled = false;
    } canceller;
    CFolderPack* pPack = CFolderPack::CreateInstance();
    ASSERT_NE(nullptr, pPack);
    pPack->SetObserver(&canceller);
    int nCause = 0;
    try {
        pPack->Zip(strSource.c_str(), strZip.c_str());
    } catch (CZipException* pEx) {
        nCause = pEx->m_nCause;
        delete pEx;
    }
    pPack->SetObserver(nullptr);
    CFolderPack::ReleaseInstance();
    EXPECT_TRUE(canceller.m_bCancelled);
    EXPECT_EQ(CZipException::CauseCancelled, nCause);
    EXPECT_FALSE(std::filesystem::exists(strZip));
}
