// EntryMethodsTest.cpp: bzip2, LZMA, zstd and xz entries read as their peers read them and within
// the entry's bounds; what this build does not read is said so, and listed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "FolderPack.h"
#include "reader/ReaderTestUtil.h"
#include "reader/UnzipFile.h"
#include "support/RecordingObserver.h"
#include "support/PeerTools.h"
#include "support/TempDir.h"
#include "support/ZipBuilder.h"

namespace fs = std::filesystem;
using ZipInterface::ArchiveEntry;

namespace {

int Shell(const std::string& strCommand) { return std::system(strCommand.c_str()); }

std::string Quoted(const std::string& strText) { return "'" + strText + "'"; }

// Every method this test makes streams of is read, and every tool that makes them is here.
bool HaveEveryMethod() {
    for (uint32_t uMethod : {12u, 14u, 93u, 95u})
        if (!MethodReadable(uMethod)) return false;
    return HaveTool("python3") && HaveTool("zstd") && HaveTool("7z");
}

// strPlain as an entry's data of uMethod, made by the peers: Python's bz2 and lzma modules (ZIP's
// LZMA form as zipfile writes it: SDK version, properties size and properties, then the raw
// stream with its end marker) and the zstd tool.
std::string Encode(const TempDir& dir, uint32_t uMethod, const std::string& strPlain) {
    const std::string strIn = dir / "plain.bin";
    const std::string strOut = dir / "encoded.bin";
    WriteTextFile(strIn, strPlain);
    std::string strCommand;
    if (uMethod == 93) {
        strCommand = "zstd -q -f -c " + Quoted(strIn) + " > " + Quoted(strOut);
    } else {
        const char* pszEncode =
            uMethod == 12 ? "bz2.compress(d)"
            : uMethod == 95 ? "lzma.compress(d, format=lzma.FORMAT_XZ)"
                            : "(lambda p: bytes([9, 20, 5, 0]) + p + (lambda c: c.compress(d) + c.flush())("
                              "lzma.LZMACompressor(lzma.FORMAT_RAW, filters=[lzma._decode_filter_properties("
                              "lzma.FILTER_LZMA1, p)])))(lzma._encode_filter_properties({'id': lzma.FILTER_LZMA1}))";
        strCommand = std::string("python3 -c \"import bz2, lzma, sys; d = open(sys.argv[1], 'rb').read(); "
                                 "open(sys.argv[2], 'wb').write(") + pszEncode + ")\" " + Quoted(strIn) + " " +
                     Quoted(strOut);
    }
    EXPECT_EQ(0, Shell(strCommand));
    return ReadTextFile(strOut);
}

// Relative path -> content for files, "<dir>" for folders.
std::map<std::string, std::string> TreeOf(const std::string& strRoot) {
    std::map<std::string, std::string> mapTree;
    if (!fs::exists(strRoot)) return mapTree;
    for (auto& entry : fs::recursive_directory_iterator(strRoot)) {
        const std::string strRelative = fs::relative(entry.path(), strRoot).generic_string();
        mapTree[strRelative] = entry.is_directory() ? std::string("<dir>") : ReadTextFile(entry.path().string());
    }
    return mapTree;
}

// Reads the first entry to its end and closes it: the cause raised (0 for none) and the bytes.
int ReadFirstEntry(const std::string& strZip, std::string& strData) {
    TempDir dir;
    const std::string strPath = WriteArchive(dir, strZip);
    strData.clear();
    return CauseOf([&] {
        CUnzipFile reader(strPath.c_str());
        reader.OpenCurrentEntry();
        std::vector<char> vecBuffer(4096);
        int32_t nRead = 0;
        do {
            nRead = reader.ReadCurrentEntry(vecBuffer.data(), static_cast<uint32_t>(vecBuffer.size()));
            strData.append(vecBuffer.data(), static_cast<size_t>(nRead));
        } while (nRead > 0);
        reader.CloseCurrentEntry();
    });
}

bool IsDamage(int nCause) {
    return nCause == CZipException::CauseBadArchive || nCause == CZipException::CauseBadCrc ||
           nCause == CZipException::CauseDataError || nCause == CZipException::CauseBufferError;
}

class EntryMethodsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_pPack = ZipInterface::CFolderPack::CreateInstance();
        ASSERT_NE(nullptr, m_pPack);
        m_pPack->SetObserver(&m_recorder);
        std::string strText;
        for (int i = 0; i < 4000; ++i) strText += "line " + std::to_string(i) + " of the text\n";
        WriteTextFile(m_strSource + "/a.txt", strText);
        WriteTextFile(m_strSource + "/sub/b.bin", MixedBytes(150000, 3));
        WriteTextFile(m_strSource + "/sub/empty.txt", "");
    }
    void TearDown() override {
        m_pPack->SetObserver(nullptr);
        ZipInterface::CFolderPack::ReleaseInstance();
    }

    TempDir m_dir;
    const std::string m_strSource = m_dir / "src";
    const std::string m_strZip = m_dir / "peer.zip";
    ZipInterface::CFolderPack* m_pPack = nullptr;
    CRecordingObserver m_recorder;
};

}  // namespace

// Every archive lists with its methods, tests sound, and unpacks to the bytes 7-Zip unpacks.
TEST_F(EntryMethodsTest, PeersArchivesOfEachMethodUnpackAsSevenZipUnpacksThem) {
    if (!HaveEveryMethod()) GTEST_SKIP() << "a method's library or a peer tool is missing";
    const std::string strIn = "cd " + Quoted(m_strSource) + " && ";
    const std::string strOut = " " + Quoted(m_strZip) + " . >/dev/null";
    const std::string strPython = "python3 -c \"import zipfile, os, sys; z = zipfile.ZipFile(sys.argv[1], 'w', "
                                  "zipfile.ZIP_%s); [z.write(os.path.join(r, f), os.path.join(r, f)) for r, _, fs "
                                  "in os.walk('.') for f in fs]; z.close()\" " + Quoted(m_strZip);
    // zstd and xz entries, which no peer here writes, from the tools' own streams. The empty file
    // is stored: 7-Zip 26 calls an empty .xz stream "data after the end of the payload".
    const auto fnBuilt = [&](uint32_t uMethod) {
        ZipBuilder builder;
        for (const char* pszName : {"a.txt", "sub/b.bin"}) {
            const std::string strPlain = ReadTextFile(m_strSource + "/" + pszName);
            builder.Raw(pszName, uMethod, Encode(m_dir, uMethod, strPlain), strPlain);
        }
        builder.Stored("sub/empty.txt", "");
        WriteTextFile(m_strZip, builder.Build());
        return std::string("true");
    };
    char szBzip2[512];
    char szLzma[512];
    std::snprintf(szBzip2, sizeof(szBzip2), strPython.c_str(), "BZIP2");
    std::snprintf(szLzma, sizeof(szLzma), strPython.c_str(), "LZMA");
    const struct {
        const char* pszWhat;
        std::function<std::string()> fnCommand;
        uint32_t uMethod;   // a.txt's
    } kCases[] = {
        {"7z bzip2", [&] { return strIn + "7z a -tzip -mm=BZip2" + strOut; }, 12},
        {"7z LZMA with its end marker", [&] { return strIn + "7z a -tzip -mm=LZMA" + strOut; }, 14},
        {"7z LZMA without an end marker", [&] { return strIn + "7z a -tzip -mm=LZMA:eos=off" + strOut; }, 14},
        {"Info-ZIP bzip2", [&] { return strIn + "zip -q -r -Z bzip2" + strOut; }, 12},
        {"Python bzip2", [&] { return strIn + szBzip2; }, 12},
        {"Python LZMA", [&] { return strIn + szLzma; }, 14},
        {"zstd frames", [&] { return fnBuilt(93); }, 93},
        {"xz streams", [&] { return fnBuilt(95); }, 95},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        const std::string strOurs = m_dir / "ours";
        const std::string strPeers = m_dir / "peers";
        fs::remove(m_strZip);
        fs::remove_all(strOurs);
        fs::remove_all(strPeers);
        if (std::string(c.pszWhat).rfind("Info-ZIP", 0) == 0 && !HaveTool("zip")) continue;
        ASSERT_EQ(0, Shell(c.fnCommand()));
        std::vector<ArchiveEntry> vecEntries;
        ASSERT_TRUE(m_pPack->List(m_strZip.c_str(), vecEntries));
        std::map<std::string, uint32_t> mapMethods;
        for (const ArchiveEntry& entry : vecEntries) {
            mapMethods[entry.strName] = entry.uMethod;
            EXPECT_FALSE(entry.bEncrypted) << entry.strName;
        }
        EXPECT_EQ(c.uMethod, mapMethods["a.txt"]);
        EXPECT_TRUE(m_pPack->Test(m_strZip.c_str()));
        ASSERT_TRUE(m_pPack->UnZip(m_strZip.c_str(), strOurs.c_str()));
        ASSERT_EQ(0, Shell("7z x -y -o" + Quoted(strPeers) + " " + Quoted(m_strZip) + " >/dev/null"));
        const auto mapOurs = TreeOf(strOurs);
        EXPECT_EQ(TreeOf(strPeers), mapOurs);
        EXPECT_EQ(TreeOf(m_strSource), mapOurs);
    }
    EXPECT_TRUE(m_recorder.vecFailures.empty());
}

// A stream that goes on past the declared size, ends before it, is cut short, is damaged or is
// followed by other bytes within the compressed size fails the entry as damaged.
TEST_F(EntryMethodsTest, EachMethodsStreamMustEndAtTheDeclaredSize) {
    if (!HaveEveryMethod()) GTEST_SKIP() << "a method's library or a peer tool is missing";
    const std::string strPlain = MixedBytes(3000, 5) + std::string(5000, 'z');
    const struct {
        const char* pszWhat;
        // The entry's data and its declared plain text, from the sound ones.
        std::function<void(std::string& strData, std::string& strDeclared)> fnBreak;
        bool bSound;
    } kBroken[] = {
        {"sound", [](std::string&, std::string&) {}, true},
        {"stream past the declared size", [](std::string&, std::string& d) { d.resize(d.size() - 1); }, false},
        {"stream ending before the declared size", [](std::string&, std::string& d) { d += 'z'; }, false},
        {"stream cut short", [](std::string& s, std::string&) { s.resize(s.size() - 8); }, false},
        {"stream damaged", [](std::string& s, std::string&) { for (size_t i = 20; i < 40; ++i) s[i] ^= 0x5A; }, false},
        {"other bytes after the stream", [](std::string& s, std::string&) { s += "tail"; }, false},
    };
    for (uint32_t uMethod : {12u, 14u, 93u, 95u}) {
        const std::string strEncoded = Encode(m_dir, uMethod, strPlain);
        for (const auto& c : kBroken) {
            SCOPED_TRACE(std::string(MethodName(uMethod)) + ": " + c.pszWhat);
            std::string strData = strEncoded;
            std::string strDeclared = strPlain;
            c.fnBreak(strData, strDeclared);
            // Bit 1: the LZMA stream carries its end marker, as Python writes it.
            const std::string strZip = ZipBuilder().Raw("m.bin", uMethod, strData, strDeclared)
                                           .Flags(uMethod == 14 ? 2 : 0).Build();
            std::string strRead;
            const int nCause = ReadFirstEntry(strZip, strRead);
            if (c.bSound) {
                EXPECT_EQ(0, nCause);
                EXPECT_EQ(strPlain, strRead);
            } else {
                EXPECT_TRUE(IsDamage(nCause)) << nCause;
                // Never a byte beyond what the entry declares.
                EXPECT_LE(strRead.size(), strDeclared.size());
            }
        }
    }
}

// Test and UnZip fail at the first such entry with CauseUnsupported and the reason in words, and
// write no file of it; List lists every entry with its method and encrypted mark.
TEST_F(EntryMethodsTest, WhatIsNotReadHereIsSaidSoAndListed) {
    if (!HaveTool("7z")) GTEST_SKIP() << "7z missing";
    const std::string strIn = "cd " + Quoted(m_strSource) + " && 7z a -tzip ";
    const std::string strOut = " " + Quoted(m_strZip) + " a.txt sub/b.bin >/dev/null";
    const struct {
        const char* pszWhat;
        std::string strCommand;   // empty: the split archive below
        uint32_t uMethod;
        bool bEncrypted;
        std::string strWords;
        std::string strEntry;
    } kCases[] = {
        {"PPMd", strIn + "-mm=PPMd" + strOut, 98, false, "uses PPMd (method 98), which this build does not read", "a.txt"},
        {"Deflate64", strIn + "-mm=Deflate64" + strOut, 9, false, "uses Deflate64 (method 9), which this build does not read",
         "a.txt"},
        {"encrypted", strIn + "-pSECRET" + strOut, 8, true, "is encrypted, which FolderPack does not read", "a.txt"},
        {"split", "", 0, false, "is split across several files, which FolderPack does not read", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        const std::string strDest = m_dir / "dest";
        fs::remove(m_strZip);
        fs::remove_all(strDest);
        if (c.strCommand.empty())
            WriteTextFile(m_strZip, ZipBuilder().Stored("a.txt", "alpha").PatchEnd(4, 1, 2).PatchEnd(6, 1, 2).Build());
        else
            ASSERT_EQ(0, Shell(c.strCommand));
        for (int nCall = 0; nCall < 2; ++nCall) {
            m_recorder = CRecordingObserver();
            EXPECT_FALSE(nCall == 0 ? m_pPack->Test(m_strZip.c_str()) : m_pPack->UnZip(m_strZip.c_str(), strDest.c_str()));
            ASSERT_EQ(1u, m_recorder.vecFailures.size());
            EXPECT_EQ(CZipException::CauseUnsupported, m_recorder.vecFailures[0].nCause);
            EXPECT_EQ(c.strWords, m_recorder.vecFailures[0].strSystemReason);
            EXPECT_EQ(c.strEntry, m_recorder.vecFailures[0].strEntryName);
        }
        EXPECT_TRUE(TreeOf(strDest).empty());
        std::vector<ArchiveEntry> vecEntries;
        if (c.strCommand.empty()) {
            EXPECT_FALSE(m_pPack->List(m_strZip.c_str(), vecEntries));
            continue;
        }
        ASSERT_TRUE(m_pPack->List(m_strZip.c_str(), vecEntries));
        ASSERT_EQ(2u, vecEntries.size());
        for (const ArchiveEntry& entry : vecEntries) {
            EXPECT_EQ(c.uMethod, entry.uMethod) << entry.strName;
            EXPECT_EQ(c.bEncrypted, entry.bEncrypted) << entry.strName;
        }
    }
}
