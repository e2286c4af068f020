// RoundTripTest.cpp: a folder packed by Zip unpacks through UnZip into the same tree, times and attributes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include "support/PosixCompat.h"

#include "FolderPack.h"
#include "platform/Win32.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using ZipInterface::CFolderPack;

namespace {

struct FileState {
    std::string strContent;
    time_t tModified;
    DWORD dwAttributes;   // read-only, hidden and system
    bool operator==(const FileState& other) const {
        return strContent == other.strContent && dwAttributes == other.dwAttributes &&
               std::labs(static_cast<long>(tModified - other.tModified)) <= 2;
    }
};

std::map<std::string, FileState> StateOf(const std::string& strRoot) {
    std::map<std::string, FileState> mapState;
    for (auto& entry : fs::recursive_directory_iterator(strRoot)) {
        if (entry.is_directory()) continue;
        struct stat st;
        ::stat(entry.path().string().c_str(), &st);
        const DWORD dwAttributes = GetFileAttributesA(entry.path().string().c_str()) & 0x07;
        mapState[fs::relative(entry.path(), strRoot).generic_string()] = {ReadTextFile(entry.path().string()), st.st_mtime,
                                                                          dwAttributes};
    }
    return mapState;
}

}  // namespace

TEST(RoundTripTest, ZipThenUnZipGivesBackTheTree) {
    TempDir dir;
    const std::string strSource = dir / "src";
    WriteTextFile(strSource + "/small.txt", "small");
    WriteTextFile(strSource + "/empty.txt", "");
    WriteTextFile(strSource + "/f65536.bin", MixedBytes(65536, 1));
    WriteTextFile(strSource + "/nested/f131072.bin", MixedBytes(131072, 2));
    WriteTextFile(strSource + "/nested/deeper/still/large.bin", MixedBytes(5 * 1024 * 1024 + 3, 3));
    WriteTextFile(strSource + "/nested/ro.txt", "read-only");
    WriteTextFile(strSource + "/hs.txt", "hidden and system");
    const CScopedEnv tz("TZ", "Europe/Berlin");   // a zone with daylight saving, and a summer time below
    const timespec aSummer[2] = {{1341731411, 0}, {1341731411, 0}};   // 2012-07-08 09:10:11 CEST
    const timespec aWinter[2] = {{978401046, 0}, {978401046, 0}};     // 2001-01-02 03:04:06 CET
    ASSERT_EQ(0, utimensat(AT_FDCWD, (strSource + "/small.txt").c_str(), aSummer, 0));
    ASSERT_EQ(0, utimensat(AT_FDCWD, (strSource + "/nested/f131072.bin").c_str(), aWinter, 0));
    SetFileAttributesA((strSource + "/nested/ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    SetFileAttributesA((strSource + "/hs.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);

    CFolderPack* pPack = CFolderPack::CreateInstance();
    ASSERT_NE(nullptr, pPack);
    const std::string strZip = dir / "out.zip";
    const std::string strDest = dir / "dest";
    EXPECT_TRUE(pPack->Zip(strSource.c_str(), strZip.c_str()));
    EXPECT_TRUE(pPack->UnZip(strZip.c_str(), strDest.c_str()));
    CFolderPack::ReleaseInstance();
    const auto mapSource = StateOf(strSource);
    EXPECT_EQ(7u, mapSource.size());
    EXPECT_EQ(FILE_ATTRIBUTE_READONLY, mapSource.at("nested/ro.txt").dwAttributes);
    EXPECT_TRUE(mapSource == StateOf(strDest));
}

// What is an ordinary name or depth on the system comes back whole: on POSIX, Windows device
// names, drive-like and dotted names are plain files, and paths run past 515 characters.
TEST(RoundTripTest, OrdinaryNamesAndDeepPathsOfThisSystemComeBack) {
#if defined(_WIN32)
    GTEST_SKIP() << "these names and depths are Windows' own limits";
#endif
    TempDir dir;
    // The tree lies 600 characters deep, so every path the library opens is longer than that,
    // while the entry names stay short.
    std::string strBase = dir.Path();
    while (strBase.size() < 600) strBase += "/" + std::string(60, 'd');
    const std::string strSource = strBase + "/src";
    const char* const kNames[] = {"aux.c", "sub/con.h", "COM1.log", "c:notes.txt", "...", "lpt1", "nul.txt"};
    for (const char* pszName : kNames) WriteTextFile(strSource + "/" + pszName, std::string("data of ") + pszName);

    CFolderPack* pPack = CFolderPack::CreateInstance();
    ASSERT_NE(nullptr, pPack);
    const std::string strZip = strBase + "/out.zip";
    const std::string strDest = strBase + "/dest";
    EXPECT_TRUE(pPack->Zip(strSource.c_str(), strZip.c_str()));
    EXPECT_TRUE(pPack->UnZip(strZip.c_str(), strDest.c_str()));
    CFolderPack::ReleaseInstance();
    const auto mapSource = StateOf(strSource);
    EXPECT_EQ(std::size(kNames), mapSource.size());
    EXPECT_TRUE(mapSource == StateOf(strDest));
}
