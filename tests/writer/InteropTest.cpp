// InteropTest.cpp: archives made by Zip pass the checks of standard ZIP tools, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "FolderPack.h"
#include "platform/Win32.h"
#include "support/TempDir.h"

namespace {

bool HaveTool(const char* pszTool) {
    return std::system((std::string("command -v ") + pszTool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; its exit status, and its output in strOutput.
int RunTool(const std::string& strCommand, std::string& strOutput) {
    strOutput.clear();
    FILE* pPipe = popen((strCommand + " 2>&1").c_str(), "r");
    if (pPipe == nullptr) return -1;
    char aBuffer[4096];
    size_t uRead;
    while ((uRead = fread(aBuffer, 1, sizeof(aBuffer), pPipe)) > 0) strOutput.append(aBuffer, uRead);
    const int nStatus = pclose(pPipe);
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

// Checks every member against the file of the same relative path below the source folder.
const char* const kPythonCheck = R"PY(
import sys, zipfile
archive, source, expected = sys.argv[1], sys.argv[2], int(sys.argv[3])
with zipfile.ZipFile(archive) as z:
    bad = z.testzip()
    if bad is not None:
        sys.exit('testzip failed at ' + bad)
    names = z.namelist()
    if len(names) != expected:
        sys.exit('member count %d' % len(names))
    for name in names:
        if not name.startswith('\\'):
            sys.exit('name without leading backslash: ' + name)
        with open(source + name.replace('\\', '/'), 'rb') as f:
            if f.read() != z.read(name):
                sys.exit('bytes differ: ' + name)
print('ok')
)PY";

class InteropTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_pDir = new TempDir;
        const std::string strSource = *s_pDir / "src";
        WriteTextFile(strSource + "/small.txt", "a small text file\n");
        WriteTextFile(strSource + "/large.bin", MixedBytes(5 * 1024 * 1024 + 17, 11));
        WriteTextFile(strSource + "/empty.dat", "");
        WriteTextFile(strSource + "/exact.bin", MixedBytes(65536, 12));
        WriteTextFile(strSource + "/nested/deeper/deepest/leaf.txt", "deep down\n");
        WriteTextFile(strSource + "/nested/mid.txt", std::string(100000, 'm'));
        WriteTextFile(strSource + "/hidden.txt", "hidden\n");
        WriteTextFile(strSource + "/readonly.txt", "read only\n");
        SetFileAttributesA((strSource + "/hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
        SetFileAttributesA((strSource + "/readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);
        ZipInterface::CFolderPack* pPack = ZipInterface::CFolderPack::CreateInstance();
        ASSERT_NE(nullptr, pPack);
        s_bZipped = pPack->Zip(strSource.c_str(), (*s_pDir / "out.zip").c_str());
        ZipInterface::CFolderPack::ReleaseInstance();
    }
    static void TearDownTestSuite() {
        delete s_pDir;
        s_pDir = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_bZipped); }

    static std::string Archive() { return *s_pDir / "out.zip"; }
    static std::string Source() { return *s_pDir / "src"; }

    static TempDir* s_pDir;
    static bool s_bZipped;
};

TempDir* InteropTest::s_pDir = nullptr;
bool InteropTest::s_bZipped = false;

const int kMembers = 8;

TEST_F(InteropTest, PeersTestTheArchiveWithoutError) {
    const struct { const char* pszTool; std::string strCommand; const char* pszSays; } kTools[] = {
        {"unzip", "unzip -t '" + Archive() + "'", "No errors detected"},
        {"7z", "7z t '" + Archive() + "'", "Everything is Ok"},
        {"bsdtar", "bsdtar -tvf '" + Archive() + "'", "leaf.txt"},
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
    }
    if (!strMissing.empty()) GTEST_SKIP() << "not installed:" << strMissing;
}

TEST_F(InteropTest, PythonReadsEveryMemberBackAsTheSourceBytes) {
    if (!HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
    const std::string strScript = *s_pDir / "check.py";
    WriteTextFile(strScript, kPythonCheck);
    std::string strOutput;
    EXPECT_EQ(0, RunTool("python3 '" + strScript + "' '" + Archive() + "' '" + Source() + "' " + std::to_string(kMembers),
                     strOutput))
        << strOutput;
    EXPECT_EQ("ok\n", strOutput);
}

}  // namespace
