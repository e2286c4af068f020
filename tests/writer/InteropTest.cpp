// InteropTest.cpp: archives made by Zip pass the checks of standard ZIP tools, byte for byte, and
// every one of them, and a reader of the old rules, unpacks them into the tree that was packed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "FolderPack.h"
#include "platform/Win32.h"
#include "reader/UnzipFile.h"
#include "support/PeerTools.h"
#include "support/TempDir.h"

namespace {

// "Überblick/Résumé.txt", spelled in UTF-8 bytes.
const char* const kUtf8Folder = "\xC3\x9C" "berblick";
const char* const kUtf8File = "R\xC3\xA9" "sum\xC3\xA9.txt";

std::string Quoted(const std::string& str) { return "'" + str + "'"; }

// Every member against the file or folder of the same relative path below the source folder, and
// every file and folder there against the members.
const char* const kPythonCheck = R"PY(
import os, sys, zipfile
archive, source = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(archive) as z:
    bad = z.testzip()
    if bad is not None:
        sys.exit('testzip failed at ' + bad)
    names = z.namelist()
    for info in z.infolist():
        if '\\' in info.filename or info.filename.startswith('/'):
            sys.exit('not a standard name: ' + info.filename)
        path = os.path.join(source, info.filename)
        if info.is_dir():
            if not os.path.isdir(path) or info.file_size != 0:
                sys.exit('not a folder: ' + info.filename)
        else:
            with open(path, 'rb') as f:
                if f.read() != z.read(info):
                    sys.exit('bytes differ: ' + info.filename)
expected = []
for folder, dirs, files in os.walk(source):
    rel = os.path.relpath(folder, source)
    prefix = '' if rel == '.' else rel + '/'
    expected += [prefix + d + '/' for d in dirs] + [prefix + f for f in files]
if sorted(expected) != sorted(names):
    sys.exit('members %s, tree %s' % (sorted(names), sorted(expected)))
print('ok')
)PY";

class InteropTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_pDir = new TempDir;
        const std::string strSource = Source();
        WriteTextFile(strSource + "/small.txt", "a small text file\n");
        WriteTextFile(strSource + "/large.bin", MixedBytes(5 * 1024 * 1024 + 17, 11));
        WriteTextFile(strSource + "/empty.dat", "");
        WriteTextFile(strSource + "/exact.bin", MixedBytes(65536, 12));
        WriteTextFile(strSource + "/nested/deeper/deepest/leaf.txt", "deep down\n");
        WriteTextFile(strSource + "/nested/mid.txt", std::string(100000, 'm'));
        WriteTextFile(strSource + "/hidden.txt", "hidden\n");
        WriteTextFile(strSource + "/readonly.txt", "read only\n");
        WriteTextFile(strSource + "/" + kUtf8Folder + "/" + kUtf8File, "curriculum vitae\n");
        std::filesystem::create_directories(strSource + "/empty-folder");
        std::filesystem::create_directories(strSource + "/nested/void");
        SetFileAttributesA((strSource + "/hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
        SetFileAttributesA((strSource + "/readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);
        ZipInterface::CFolderPack* pPack = ZipInterface::CFolderPack::CreateInstance();
        ASSERT_NE(nullptr, pPack);
        // On four threads, the large file's pieces deflated apart: the peers read them as one stream.
        pPack->SetThreads(4);
        s_bZipped = pPack->Zip(strSource.c_str(), Archive().c_str());
        ZipInterface::CFolderPack::ReleaseInstance();
    }
    static void TearDownTestSuite() {
        delete s_pDir;
        s_pDir = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_bZipped); }

    static std::string Archive() { return *s_pDir / "out.zip"; }
    static std::string Source() { return *s_pDir / "src"; }

    // diff's verdict on the unpacked tree: empty when it is the source tree, file for file and
    // folder for folder.
    static std::string DifferencesFrom(const std::string& strUnpacked) {
        std::string strOutput;
        const int nStatus = RunTool("diff -r " + Quoted(Source()) + " " + Quoted(strUnpacked), strOutput);
        if (nStatus == 0 && strOutput.empty()) return std::string();
        return "diff exit " + std::to_string(nStatus) + ":\n" + strOutput;
    }

    static TempDir* s_pDir;
    static bool s_bZipped;
};

TempDir* InteropTest::s_pDir = nullptr;
bool InteropTest::s_bZipped = false;

TEST_F(InteropTest, PeersTestTheArchiveWithoutWarning) {
    const struct { const char* pszTool; std::string strCommand; const char* pszSays; } kTools[] = {
        {"unzip", "unzip -t " + Quoted(Archive()), "No errors detected"},
        {"7z", "7z t " + Quoted(Archive()), "Everything is Ok"},
        {"bsdtar", "bsdtar -tvf " + Quoted(Archive()), "leaf.txt"},
    };
    std::string strMissing;
    for (const auto& c : kTools) {
        SCOPED_TRACE(c.pszTool);
        if (!HaveTool(c.pszTool)) {
            strMissing += std::string(" ") + c.pszTool;
            continue;
        }
        std::string strOutput;
        EXPECT_EQ(0, RunTool(c.strCommand, strOutput)) << strOutput;
        EXPECT_NE(std::string::npos, strOutput.find(c.pszSays)) << strOutput;
        for (const char* pszWarning : {"warning", "WARNING", "Warning", "backslash", "Removing leading"})
            EXPECT_EQ(std::string::npos, strOutput.find(pszWarning)) << strOutput;
    }
    if (!strMissing.empty()) GTEST_SKIP() << "not installed:" << strMissing;
}

TEST_F(InteropTest, PeersUnpackTheSourceTree) {
    // %A is the archive, %D the destination folder, which exists and is empty.
    const struct { const char* pszTool; const char* pszCommand; std::vector<const char*> vecForbidden; } kTools[] = {
        {"unzip", "unzip -q %A -d %D", {"backslashes", "stripped absolute path", "warning"}},
        {"7z", "7z x -y -o%D %A", {"WARNING", "ERROR"}},
        {"bsdtar", "bsdtar -xf %A -C %D", {"Removing leading", "bsdtar:"}},
        {"python3", "python3 -m zipfile -e %A %D", {"Traceback"}},
    };
    std::string strMissing;
    for (const auto& c : kTools) {
        SCOPED_TRACE(c.pszTool);
        if (!HaveTool(c.pszTool)) {
            strMissing += std::string(" ") + c.pszTool;
            continue;
        }
        const std::string strDest = *s_pDir / (std::string("by-") + c.pszTool);
        std::filesystem::create_directories(strDest);
        std::string strCommand = c.pszCommand;
        strCommand.replace(strCommand.find("%A"), 2, Quoted(Archive()));
        strCommand.replace(strCommand.find("%D"), 2, Quoted(strDest));
        std::string strOutput;
        EXPECT_EQ(0, RunTool(strCommand, strOutput)) << strOutput;
        for (const char* pszForbidden : c.vecForbidden)
            EXPECT_EQ(std::string::npos, strOutput.find(pszForbidden)) << strOutput;
        EXPECT_EQ("", DifferencesFrom(strDest));
    }
    if (!strMissing.empty()) GTEST_SKIP() << "not installed:" << strMissing;
}

TEST_F(InteropTest, PythonReadsEveryMemberBackAsTheSourceBytes) {
    if (!HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
    const std::string strScript = *s_pDir / "check.py";
    WriteTextFile(strScript, kPythonCheck);
    std::string strOutput;
    EXPECT_EQ(0, RunTool("python3 " + Quoted(strScript) + " " + Quoted(Archive()) + " " + Quoted(Source()), strOutput))
        << strOutput;
    EXPECT_EQ("ok\n", strOutput);
}

TEST_F(InteropTest, UnzipListsTheUtf8NameAsStored) {
    if (!HaveTool("unzip")) GTEST_SKIP() << "unzip is not installed";
    std::string strOutput;
    // In a UTF-8 locale, where unzip shows UTF-8 names as they are (elsewhere it escapes them).
    ASSERT_EQ(0, RunTool("LC_ALL=C.UTF-8 unzip -l " + Quoted(Archive()), strOutput)) << strOutput;
    const std::string strFolder = std::string(kUtf8Folder) + "/";
    EXPECT_NE(std::string::npos, strOutput.find(" " + strFolder + "\n")) << strOutput;
    EXPECT_NE(std::string::npos, strOutput.find(" " + strFolder + kUtf8File + "\n")) << strOutput;
    EXPECT_NE(std::string::npos, strOutput.find(" empty-folder/\n")) << strOutput;
    EXPECT_NE(std::string::npos, strOutput.find(" nested/deeper/deepest/leaf.txt\n")) << strOutput;
    EXPECT_NE(std::string::npos, strOutput.find("15 files")) << strOutput;   // 9 files and 6 folders
}

// As readers that predate '/' between levels do it: folders are made only for '\' levels and for
// names that end in a separator, each file is created at dest + '\' + its name, and the entry's
// external attributes are passed to SetFileAttributesA whole. Such a reader rebuilds the tree
// only because each folder's entry comes before anything inside it. Empty when all went well.
std::string UnpackByTheOldRules(const std::string& strArchive, const std::string& strDest) {
    try {
        CUnzipFile unzip(strArchive.c_str());
        unzip.GoToFirstEntry();
        std::vector<uint8_t> vecBuffer(65536);
        do {
            EntryInfo info;
            uint64_t uLocalHeader = 0;
            char szName[256];
            unzip.ReadEntryHeader(info, uLocalHeader, szName, sizeof szName);
            const std::string strName = szName;
            const std::string strTarget = strDest + "\\" + strName;
            if (strName.back() == '/' || strName.back() == '\\') {
                if (!CreateDirectoryA(strTarget.c_str(), nullptr)) return "no folder for " + strName;
                continue;
            }
            for (size_t uAt = strName.find('\\'); uAt != std::string::npos; uAt = strName.find('\\', uAt + 1))
                CreateDirectoryA((strDest + "\\" + strName.substr(0, uAt)).c_str(), nullptr);
            HANDLE hFile =
                CreateFileA(strTarget.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (hFile == INVALID_HANDLE_VALUE) return "cannot create " + strName;
            unzip.OpenCurrentEntry();
            bool bWritten = true;
            int32_t nRead;
            while (bWritten && (nRead = unzip.ReadCurrentEntry(vecBuffer.data(), static_cast<uint32_t>(vecBuffer.size()))) > 0) {
                DWORD dwWritten = 0;
                bWritten = WriteFile(hFile, vecBuffer.data(), static_cast<DWORD>(nRead), &dwWritten, nullptr) &&
                           dwWritten == static_cast<DWORD>(nRead);
            }
            CloseHandle(hFile);
            if (!bWritten) return "cannot write " + strName;
            unzip.CloseCurrentEntry();
            if (!SetFileAttributesA(strTarget.c_str(), info.uExternalAttr)) return "attributes refused for " + strName;
        } while (unzip.GoToNextEntry());
    } catch (CZipException* pEx) {
        const std::string strProblem = "reader raised cause " + std::to_string(pEx->m_nCause);
        delete pEx;
        return strProblem;
    }
    return std::string();
}

TEST_F(InteropTest, ReaderOfTheOldRulesRebuildsTheTree) {
    const std::string strDest = *s_pDir / "by-old-rules";
    std::filesystem::create_directories(strDest);
    EXPECT_EQ("", UnpackByTheOldRules(Archive(), strDest));
    EXPECT_EQ("", DifferencesFrom(strDest));
}

}  // namespace

namespace {

// The version made by, the external attributes, the flags and the name of each central header.
struct CentralRecord {
    uint32_t uVersionMadeBy;
    uint32_t uExternalAttr;
    uint32_t uFlags;
    std::string strName;
};

uint32_t Le(const std::string& s, size_t uAt, int nBytes) {
    uint32_t uValue = 0;
    for (int i = nBytes - 1; i >= 0; --i) uValue = (uValue << 8) | static_cast<uint8_t>(s[uAt + static_cast<size_t>(i)]);
    return uValue;
}

std::vector<CentralRecord> CentralRecords(const std::string& s) {
    std::vector<CentralRecord> vecRecords;
    const size_t uEnd = s.size() - 22;
    size_t uAt = Le(s, uEnd + 16, 4);
    for (uint32_t i = 0; i < Le(s, uEnd + 10, 2); ++i) {
        const size_t uName = Le(s, uAt + 28, 2);
        vecRecords.push_back({Le(s, uAt + 4, 2), Le(s, uAt + 38, 4), Le(s, uAt + 8, 2), s.substr(uAt + 46, uName)});
        uAt += 46 + uName + Le(s, uAt + 30, 2) + Le(s, uAt + 32, 2);
    }
    return vecRecords;
}

// What Python's zipfile tells of each member: its host, external attributes and name bytes.
const char* const kPythonHosts = R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        raw = info.orig_filename.encode('utf-8' if info.flag_bits & 0x800 else 'cp437')
        print(info.create_system, '%08x' % info.external_attr, raw.hex())
)PY";

}  // namespace

// A Linux name that is no UTF-8 (café in ISO 8859-1) is stored as Info-ZIP stores it on Unix, so
// every reader takes its bytes as they are; a UTF-8 name's entry stays as it always was.
TEST(InteropNameTest, LatinOneNameKeepsItsBytesAsAUnixHostsAndUtf8NamesStayAsTheyWere) {
    TempDir dir;
    const std::string strSource = dir / "src";
    const std::string kLatin1File = "caf\xE9.txt";
    const std::string kLatin1Folder = "\xE9t\xE9";   // "été"
    const std::string kUtf8Name = "caf\xC3\xA9.txt";
    WriteTextFile(strSource + "/" + kLatin1File, "latin-1");
    WriteTextFile(strSource + "/" + kLatin1Folder + "/x.txt", "in the folder");
    WriteTextFile(strSource + "/" + kUtf8Name, "utf-8");
    ASSERT_EQ(0, ::chmod((strSource + "/" + kLatin1File).c_str(), 0640));
    ASSERT_EQ(0, ::chmod((strSource + "/" + kLatin1Folder).c_str(), 0750));
    const std::string strArchive = dir / "out.zip";
    ZipInterface::CFolderPack* pPack = ZipInterface::CFolderPack::CreateInstance();
    ASSERT_NE(nullptr, pPack);
    ASSERT_TRUE(pPack->Zip(strSource.c_str(), strArchive.c_str()));

    // By bytes: version made by 3.20 and the mode above the DOS bits only for the Latin-1 names.
    const std::vector<CentralRecord> vecRecords = CentralRecords(ReadTextFile(strArchive));
    ASSERT_EQ(4u, vecRecords.size());
    const struct { std::string strName; uint32_t uVersionMadeBy; uint32_t uExternalAttr; uint32_t uUtf8Flag; } kExpected[] = {
        {kUtf8Name, 0x0000, 0x00000000u, 0x800},             // listed by bytes: C3 before E9
        {kLatin1File, 0x0314, 0x81A00000u, 0},               // 0100640 << 16
        {kLatin1Folder + "/", 0x0314, 0x41E80010u, 0},       // 040750 << 16 | directory
        {kLatin1Folder + "/x.txt", 0x0314, 0x81A40000u, 0},  // 0100644 << 16
    };
    for (size_t i = 0; i < vecRecords.size(); ++i) {
        SCOPED_TRACE(kExpected[i].strName);
        EXPECT_EQ(kExpected[i].strName, vecRecords[i].strName);
        EXPECT_EQ(kExpected[i].uVersionMadeBy, vecRecords[i].uVersionMadeBy);
        EXPECT_EQ(kExpected[i].uExternalAttr, vecRecords[i].uExternalAttr);
        EXPECT_EQ(kExpected[i].uUtf8Flag, vecRecords[i].uFlags & 0x800u);
    }

    // Our own reader makes the same bytes of name again.
    const std::string strDest = dir / "dest";
    ASSERT_TRUE(pPack->UnZip(strArchive.c_str(), strDest.c_str()));
    ZipInterface::CFolderPack::ReleaseInstance();
    EXPECT_EQ("latin-1", ReadTextFile(strDest + "/" + kLatin1File));
    EXPECT_EQ("in the folder", ReadTextFile(strDest + "/" + kLatin1Folder + "/x.txt"));
    EXPECT_EQ("utf-8", ReadTextFile(strDest + "/" + kUtf8Name));

    std::string strOutput;
    if (HaveTool("python3")) {
        const std::string strScript = dir / "hosts.py";
        WriteTextFile(strScript, kPythonHosts);
        ASSERT_EQ(0, RunTool("python3 " + Quoted(strScript) + " " + Quoted(strArchive), strOutput)) << strOutput;
        EXPECT_EQ("0 00000000 636166c3a92e747874\n"
                  "3 81a00000 636166e92e747874\n"
                  "3 41e80010 e974e92f\n"
                  "3 81a40000 e974e92f782e747874\n",
                  strOutput);
    }
    if (HaveTool("unzip")) {
        // zipinfo's listing names each entry's host and mode, and shows a Unix name's bytes unconverted.
        ASSERT_EQ(0, RunTool("LC_ALL=C unzip -Z " + Quoted(strArchive), strOutput)) << strOutput;
        EXPECT_NE(std::string::npos, strOutput.find("-rw-r-----  2.0 unx")) << strOutput;
        EXPECT_NE(std::string::npos, strOutput.find("drwxr-x---  2.0 unx")) << strOutput;
        EXPECT_NE(std::string::npos, strOutput.find(" " + kLatin1File + "\n")) << strOutput;
        ASSERT_EQ(0, RunTool("LC_ALL=C.UTF-8 unzip -l " + Quoted(strArchive), strOutput)) << strOutput;
        EXPECT_NE(std::string::npos, strOutput.find(" " + kLatin1Folder + "/x.txt\n")) << strOutput;
        EXPECT_NE(std::string::npos, strOutput.find(" " + kUtf8Name + "\n")) << strOutput;
    }
}
