// UnZipNameTest.cpp: the folder extractor's names: their encodings, names of any length the format
// holds, and the zero byte that no name may hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <string>

#include "platform/Win32.h"
#include "reader/UnZipFixture.h"
#include "support/ZipBuilder.h"

namespace fs = std::filesystem;

namespace {

// Version made by: the host in the high byte, version 2.0 in the low one.
constexpr uint32_t kMsDos = 0x0014;
constexpr uint32_t kOs2Hpfs = 0x0614;
constexpr uint32_t kNtfs = 0x0A14;
constexpr uint32_t kNtfsInfoZip = 0x0B14;
constexpr uint32_t kVfat = 0x0E14;
constexpr uint32_t kUnix = 0x0314;
constexpr uint32_t kMacintosh = 0x0714;
constexpr uint32_t kUtf8Flag = 0x0800;
constexpr size_t kVersionMadeByField = 4;

// An Info-ZIP Unicode Path block naming strUtf8, for a header whose name has the CRC-32 uNameCrc.
std::string UnicodePath(const std::string& strUtf8, uint32_t uNameCrc, uint32_t uVersion = 1) {
    std::string strBlock;
    Put16(strBlock, 0x7075);
    Put16(strBlock, static_cast<uint32_t>(5 + strUtf8.size()));
    strBlock += static_cast<char>(uVersion);
    Put32(strBlock, uNameCrc);
    return strBlock + strUtf8;
}

// Another block before it, as tools write their time stamps first.
std::string TimeStampBlock() {
    std::string strBlock;
    Put16(strBlock, 0x5455);
    Put16(strBlock, 5);
    strBlock += '\x01';
    Put32(strBlock, 1700000000);
    return strBlock;
}

// The path and each folder above it, '/'-separated, as TreeOf lists them.
std::set<std::string> PathAndParents(const std::string& strPath) {
    std::set<std::string> setPaths;
    // UTF-8 both ways, as TreeOf gives the names (a narrow path is the ANSI code page's on Windows).
    for (fs::path path = fs::u8path(strPath); !path.empty(); path = path.parent_path())
        setPaths.insert(path.generic_u8string());
    return setPaths;
}

// A relative path of exactly uLength bytes whose levels hold at most 200 bytes each.
std::string LongPath(size_t uLength, char cFill) {
    std::string strPath;
    while (uLength - strPath.size() > 200) strPath += std::string(199, cFill) + "/";
    return strPath + std::string(uLength - strPath.size(), cFill);
}

// The UTF-8 form of bytes in the ANSI code page, as the system converts them: the name the
// Windows build unpacks an entry by when the entry says nothing more of it. On POSIX the bytes.
std::string SystemAnsiToUtf8(const std::string& strAnsi) {
#if defined(_WIN32)
    std::wstring strWide(strAnsi.size(), L'\0');
    strWide.resize(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, strAnsi.data(), static_cast<int>(strAnsi.size()),
                                                           &strWide[0], static_cast<int>(strWide.size()))));
    std::string strUtf8(strWide.size() * 3, '\0');
    strUtf8.resize(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, strWide.data(), static_cast<int>(strWide.size()),
                                                           &strUtf8[0], static_cast<int>(strUtf8.size()), nullptr,
                                                           nullptr)));
    return strUtf8;
#else
    return strAnsi;
#endif
}

// True when a level of strPath is one the system will not make.
bool HasReservedLevel(const std::string& strPath) {
    for (fs::path path = fs::u8path(strPath); !path.empty(); path = path.parent_path())
        if (IsReservedNameLevel(path.filename().u8string().c_str(), false)) return true;
    return false;
}

// The whole file at the UTF-8 path strPath.
std::string ReadFileAt(const std::string& strPath) {
    std::ifstream in(fs::u8path(strPath), std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

}  // namespace

TEST_F(UnZipTest, NamesComeInTheEncodingTheirEntrySays) {
    const std::string strNaive = "na\xC3\xAFve.txt";   // "naïve.txt"
    const std::string strCafe = "caf\xC3\xA9.txt";     // "café.txt"
    const struct {
        const char* pszWhat;
        std::string strStored;
        uint32_t uMadeBy;
        uint32_t uFlags;
        std::string strExtra;
        std::string strExpected;
        // Where names are in the ANSI code page, the entry's bytes are taken in it instead.
        bool bAnsiThere = false;
    } kCases[] = {
        {"UTF-8 flag: the bytes as they are, never code page 437", "caf\x82.txt", kMsDos, kUtf8Flag, "", "caf\x82.txt", true},
        {"UTF-8 flag over UTF-8 bytes", "\xCE\xA9.txt", kMsDos, kUtf8Flag, "", "\xCE\xA9.txt"},
        {"Unicode Path block that matches", "na_ve.txt", kMsDos, 0, UnicodePath(strNaive, Crc32("na_ve.txt")), strNaive},
        {"Unicode Path block after another block", "na_ve.txt", kUnix, 0,
         TimeStampBlock() + UnicodePath(strNaive, Crc32("na_ve.txt")), strNaive},
        {"Unicode Path block over code page 437 bytes", "na\x8Bve.txt", kMsDos, 0,
         UnicodePath("unicode.txt", Crc32("na\x8Bve.txt")), "unicode.txt"},
        {"UTF-8 flag over a Unicode Path block of another name: the name field", "na_ve.txt", kMsDos, kUtf8Flag,
         UnicodePath(strNaive, Crc32("na_ve.txt")), "na_ve.txt"},
        {"Unicode Path block naming folder levels", "a_b.txt", kMsDos, 0, UnicodePath("a/b.txt", Crc32("a_b.txt")),
         "a/b.txt"},
        {"Unicode Path block with a wrong CRC-32: ignored", "na_ve.txt", kMsDos, 0,
         UnicodePath(strNaive, Crc32("na_ve.txt") ^ 1), "na_ve.txt"},
        {"Unicode Path block for the header's old name: ignored", "renamed.txt", kMsDos, 0,
         UnicodePath(strNaive, Crc32("na_ve.txt")), "renamed.txt"},
        {"Unicode Path block of another version: ignored", "na_ve.txt", kMsDos, 0,
         UnicodePath(strNaive, Crc32("na_ve.txt"), 2), "na_ve.txt"},
        {"Unicode Path block that is no UTF-8: ignored", "na_ve.txt", kMsDos, 0,
         UnicodePath("na\x8Bve.txt", Crc32("na_ve.txt")), "na_ve.txt"},
        {"Unicode Path block cut short: ignored", "na_ve.txt", kMsDos, 0,
         UnicodePath(strNaive, Crc32("na_ve.txt")).substr(0, 12), "na_ve.txt"},
        {"Unix host: the bytes as they are", "caf\x82.txt", kUnix, 0, "", "caf\x82.txt", true},
        {"Macintosh host: the bytes as they are", "caf\x8E.txt", kMacintosh, 0, "", "caf\x8E.txt", true},
        {"MS-DOS host: code page 437", "caf\x82.txt", kMsDos, 0, "", strCafe, true},
        {"MS-DOS host: code page 437 letters and lines", "\x8E\x99\x9A\xC9\xCD\xBB.txt", kMsDos, 0, "",
         "\xC3\x84\xC3\x96\xC3\x9C\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97.txt", true},
        {"MS-DOS host: code page 437 in a folder level", "d\x82j\x85\\f.txt", kMsDos, 0, "",
         "d\xC3\xA9j\xC3\xA0/f.txt", true},
        {"OS/2 HPFS host: code page 437", "caf\x82.txt", kOs2Hpfs, 0, "", strCafe, true},
        {"Windows NTFS host: code page 437", "caf\x82.txt", kNtfs, 0, "", strCafe, true},
        {"NTFS host as Info-ZIP marks it: code page 437", "caf\x82.txt", kNtfsInfoZip, 0, "", strCafe, true},
        {"VFAT host: code page 437", "caf\x82.txt", kVfat, 0, "", strCafe, true},
        {"MS-DOS host, UTF-8 without the flag: kept", strCafe, kMsDos, 0, "", strCafe, true},
        {"MS-DOS host, ASCII", "plain.txt", kMsDos, 0, "", "plain.txt"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        fs::remove_all(m_strDest);
        const std::string strZip = ZipBuilder()
                                       .Stored(c.strStored, "data")
                                       .Flags(c.uFlags)
                                       .CentralExtra(c.strExtra)
                                       .PatchCentral(kVersionMadeByField, c.uMadeBy, 2)
                                       .Build();
        ASSERT_EQ(kOk, Extract(strZip));
        const std::string strExpected = !PLATFORM_NAMES_ARE_UTF8 && c.bAnsiThere ? SystemAnsiToUtf8(c.strStored)
                                                                                  : c.strExpected;
        // A code page that makes a refused character of these bytes leaves the entry out.
        if (HasReservedLevel(strExpected)) continue;
        EXPECT_EQ(PathAndParents(strExpected), TreeOf(m_strDest));
        EXPECT_EQ("data", ReadFileAt(m_strDest + "/" + strExpected));
    }
}

TEST_F(UnZipTest, FolderEntryNamesAreDecodedToo) {
    const std::string strZip = ZipBuilder()
                                   .Directory("d\x82j\x85/")
                                   .Stored("d\x82j\x85/f.txt", "f")
                                   .Build();
    ASSERT_EQ(kOk, Extract(strZip));
    const std::string strFolder = PLATFORM_NAMES_ARE_UTF8 ? "d\xC3\xA9j\xC3\xA0" : SystemAnsiToUtf8("d\x82j\x85");
    if (HasReservedLevel(strFolder)) GTEST_SKIP() << "this code page makes a refused character of the name";
    EXPECT_EQ((std::set<std::string>{strFolder, strFolder + "/f.txt"}), TreeOf(m_strDest));
}

TEST_F(UnZipTest, DecodedNamesMeetTheUnsafeNameRules) {
    // Harmless stored names whose Unicode Path block leads out: the block's name is the one judged.
    const char* kNames[] = {"../evil.txt", "a/../../evil.txt", "..\\evil.txt", "//server/share/evil.txt",
                            "\\\\server\\share\\evil.txt", "x/../../../d2-evil.txt"};
    for (const char* pszName : kNames) {
        SCOPED_TRACE(pszName);
        fs::remove_all(m_strDest);
        const std::string strZip = ZipBuilder()
                                       .Stored("evil.txt", "evil")
                                       .CentralExtra(UnicodePath(pszName, Crc32("evil.txt")))
                                       .Stored("good.txt", "ok")
                                       .Build();
        ASSERT_EQ(kOk, Extract(strZip));
        EXPECT_EQ((std::set<std::string>{"good.txt"}), TreeOf(m_strDest));
        EXPECT_EQ(std::set<std::string>(), OutsideTheDestination());
    }
}

TEST_F(UnZipTest, UnicodePathBlockNamesTheFileOnEverySystem) {
    const std::string strZip =
        ZipBuilder().Stored("stored.txt", "s").CentralExtra(UnicodePath("unicode.txt", Crc32("stored.txt"))).Build();
    ASSERT_EQ(kOk, Extract(strZip));
    EXPECT_EQ((std::set<std::string>{"unicode.txt"}), TreeOf(m_strDest));
}

TEST_F(UnZipTest, NamesBeyondTheCodePageAreMadeExactly) {
    // Every name here is beyond the ANSI code pages of Windows but in the UTF-8 the entry says it
    // is in, by its flag or by a Unicode Path block over the field a Windows tool stored instead.
    const std::string strEmoji = "\xF0\x9F\x98\x80";
    const struct {
        const char* pszWhat;
        std::string strName;
        bool bFlag;
    } kNames[] = {
        {"Latin and the euro sign", "caf\xC3\xA9 \xE2\x82\xAC.txt", true},
        {"Greek", "\xCE\xB1\xCE\xB2\xCE\xB3.txt", false},
        {"Cyrillic in a folder", "\xD0\xB4\xD0\xB0/\xD0\xBD\xD0\xB5\xD1\x82.txt", true},
        {"CJK", "\xE6\x97\xA5\xE6\x9C\xAC.txt", false},
        {"outside the BMP", strEmoji + ".txt", true},
        {"outside the BMP, in a folder", strEmoji + "/" + strEmoji + ".txt", false},
    };
    for (const auto& c : kNames) {
        SCOPED_TRACE(c.pszWhat);
        fs::remove_all(m_strDest);
        ZipBuilder builder;
        if (c.bFlag) {
            builder.Stored(c.strName, "data").Flags(kUtf8Flag);
        } else {
            const std::string strField = "field_" + std::to_string(c.strName.size()) + ".txt";
            builder.Stored(strField, "data").CentralExtra(UnicodePath(c.strName, Crc32(strField)));
        }
        ASSERT_EQ(kOk, Extract(builder.Build()));
        EXPECT_EQ(PathAndParents(c.strName), TreeOf(m_strDest));
        EXPECT_EQ("data", ReadFileAt(m_strDest + "/" + c.strName));
    }
}

TEST_F(UnZipTest, NamesWindowsRefusesAreLeftOutThere) {
    // Each is a name Linux can hold; Windows would refuse it or make another of it.
    const char* kNames[] = {"a<b.txt", "a>b.txt", "a:b.txt", "a\"b.txt", "a|b.txt", "a?b.txt", "a*b.txt",
                            "tab\there.txt", "dot.", "space ", "d./f.txt", "nul.txt", "COM1"};
    for (const char* pszName : kNames) {
        SCOPED_TRACE(pszName);
        fs::remove_all(m_strDest);
        const std::string strZip = ZipBuilder().Stored(pszName, "x").Flags(kUtf8Flag).Stored("good.txt", "ok").Build();
        ASSERT_EQ(kOk, Extract(strZip));
        if (PLATFORM_NAMES_ARE_UTF8) EXPECT_EQ(PathAndParents(pszName).size() + 1, TreeOf(m_strDest).size());
        else EXPECT_EQ((std::set<std::string>{"good.txt"}), TreeOf(m_strDest));
    }
}

TEST_F(UnZipTest, LongNamesRoundTrip) {
#if defined(_WIN32)
    GTEST_SKIP() << "the Windows build keeps paths of at most 515 characters";
#endif
    const struct {
        const char* pszWhat;
        std::string strName;
        bool bDeflated;
    } kCases[] = {
        {"300 bytes, stored", LongPath(300, 'a'), false},
        {"300 bytes in one folder level and a file, deflated", std::string(255, 'b') + "/" + std::string(44, 'c'), true},
        {"4000 bytes, stored", LongPath(4000, 'd'), false},
        {"4000 bytes, deflated", LongPath(4000, 'e'), true},
    };
    // The destination and the name stay below the system's limit of 4096 together.
    ASSERT_LT(m_strDest.size() + 1 + 4003, 4096u);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        ASSERT_TRUE(c.strName.size() == 300 || c.strName.size() == 4000);
        fs::remove_all(m_strDest);
        const std::string strData = MixedBytes(5000, 3);
        ZipBuilder builder;
        if (c.bDeflated) builder.Deflated(c.strName, strData);
        else builder.Stored(c.strName, strData);
        // A folder entry of the same length, which takes its levels as whole.
        builder.Directory(c.strName + ".d/");
        ASSERT_EQ(kOk, Extract(builder.Build()));
        EXPECT_TRUE(strData == ReadTextFile(m_strDest + "/" + c.strName));
        EXPECT_TRUE(fs::is_directory(m_strDest + "/" + c.strName + ".d"));
        std::set<std::string> setExpected = PathAndParents(c.strName);
        setExpected.insert(c.strName + ".d");
        EXPECT_EQ(setExpected, TreeOf(m_strDest));
    }
}

TEST_F(UnZipTest, NamesTheFileSystemCannotHoldFailTheExtraction) {
#if defined(_WIN32)
    GTEST_SKIP() << "Linux's limits: 255 bytes a level, 4095 a path";
#endif
    const struct {
        const char* pszWhat;
        std::string strName;
    } kCases[] = {
        {"a file level of 256 bytes", "sub/" + std::string(256, 'f')},
        {"a folder level of 300 bytes", std::string(300, 'g') + "/x.txt"},
        {"a path of 5000 bytes", LongPath(5000, 'h')},
        {"a folder entry of 60000 bytes", LongPath(60000, 'i') + "/"},
        {"a folder entry of 65535 bytes", LongPath(65534, 'j') + "/"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        fs::remove_all(m_strDest);
        const std::string strZip =
            ZipBuilder().Stored("first.txt", "first").Stored(c.strName, "x").Stored("after.txt", "after").Build();
        EXPECT_EQ(CZipException::CauseErrno, Extract(strZip));
        EXPECT_EQ("first", ReadTextFile(m_strDest + "/first.txt"));
        EXPECT_FALSE(fs::exists(m_strDest + "/after.txt"));
        EXPECT_EQ(std::set<std::string>(), TemporariesIn(m_root.Path()));
        EXPECT_EQ(std::set<std::string>(), OutsideTheDestination());
    }
}

TEST_F(UnZipTest, NameWithAZeroByteIsRefused) {
    const struct {
        const char* pszWhat;
        std::string strName;
    } kCases[] = {
        {"inside", std::string("a.txt\0../x", 10)},
        {"at the end", std::string("b.txt\0", 6)},
        {"alone", std::string(1, '\0')},
        {"inside a long name", std::string(3000, 'n') + std::string(1, '\0') + "x"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        fs::remove_all(m_strDest);
        EXPECT_EQ(CZipException::CauseBadArchive, Extract(ZipBuilder().Stored(c.strName, "x").Stored("c.txt", "c").Build()));
        EXPECT_EQ(std::set<std::string>(), TreeOf(m_strDest));
    }
}
