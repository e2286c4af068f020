// UnZipTest.cpp: the folder extractor: folders, separators, names, metadata, failures, the destination.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include "support/PosixCompat.h"

#include "platform/Win32.h"
#include "reader/UnZipFixture.h"
#include "support/ScopedEnv.h"
#include "support/TestSeam.h"
#include "support/ZipBuilder.h"

namespace fs = std::filesystem;

TEST_F(UnZipTest, FolderEntriesAndBothSeparators) {
    const std::string strZip = ZipBuilder()
                                   .Directory("docs\\")
                                   .Stored("docs\\a.txt", "A")
                                   .Deflated("docs\\sub\\b.txt", "BB")
                                   .Stored("x\\y\\z.txt", "Z1")
                                   .Deflated("p/q/r.txt", "Z2")
                                   .Directory("empty/")
                                   .Stored("\\lead\\c.txt", "C")
                                   .Stored("./dot/d.txt", "D")
                                   .Build();
    ASSERT_EQ(kOk, Extract(strZip));
    EXPECT_EQ((std::set<std::string>{"docs", "docs/a.txt", "docs/sub", "docs/sub/b.txt", "x", "x/y", "x/y/z.txt", "p", "p/q",
                                     "p/q/r.txt", "empty", "lead", "lead/c.txt", "dot", "dot/d.txt"}),
              TreeOf(m_strDest));
    EXPECT_EQ("BB", ReadTextFile(m_strDest + "/docs/sub/b.txt"));
    EXPECT_EQ("Z2", ReadTextFile(m_strDest + "/p/q/r.txt"));
}

TEST_F(UnZipTest, UnsafeNamesAreSkippedAndNothingLeavesTheDestination) {
    const std::string strAbsolute = "/fp-unzip-test-" + std::to_string(::getpid()) + "-evil.txt";
    // A ".." level and the network and device forms are refused on every platform; the names a
    // platform reserves besides are its own (PlatformNamesAreThePlatformsOwn).
    const char* kNames[] = {
        "..\\evil.txt", "../evil.txt", "a/../../evil.txt", "a\\..\\..\\evil.txt", "..", "../", "a/..",
        "x/../../../d2-evil.txt", "\\\\server\\share\\evil.txt", "//server/share/evil.txt", "\\\\?\\C:\\evil.txt",
        "\\/server/evil.txt", "../ /evil.txt", ".\\..\\evil.txt", "./../evil.txt", "a/b/../../../evil.txt",
    };
    for (const char* pszName : kNames) {
        SCOPED_TRACE(pszName);
        const std::string strZip = ZipBuilder().Stored(pszName, "evil").Stored(strAbsolute, "abs").Stored("good.txt", "ok").Build();
        ASSERT_EQ(kOk, Extract(strZip));
        // Skipped, not unpacked under another name; the absolute name lands below the destination.
        EXPECT_EQ((std::set<std::string>{"good.txt", strAbsolute.substr(1)}), TreeOf(m_strDest));
        EXPECT_EQ(std::set<std::string>(), OutsideTheDestination());
        EXPECT_FALSE(fs::exists(strAbsolute));
        fs::remove(strAbsolute);
        fs::remove_all(m_strDest);
        fs::create_directories(m_strDest);
    }
}

TEST_F(UnZipTest, PlatformNamesAreThePlatformsOwn) {
    // Windows gives these names a meaning of their own (devices, drives, levels of dots and
    // spaces that it trims), so it skips them; elsewhere they are ordinary names. "..." is no "..".
    const struct {
        const char* pszName;
        const char* pszPath;   // where it lands where it is an ordinary name
    } kNames[] = {
        {"aux.c", "aux.c"},           {"sub/con.h", "sub/con.h"},     {"COM1.log", "COM1.log"},
        {"c:notes.txt", "c:notes.txt"}, {"...", "..."},               {"CON", "CON"},
        {"lpt9.log", "lpt9.log"},     {"aux .c", "aux .c"},           {"deep\\nul.txt", "deep/nul.txt"},
        {"C:\\drive.txt", "C:/drive.txt"}, {"d:/x/y.txt", "d:/x/y.txt"}, {"a/.../b.txt", "a/.../b.txt"},
        {"... /c.txt", "... /c.txt"}, {".. /d.txt", ".. /d.txt"},    {"e/.. ./f.txt", "e/.. ./f.txt"},
    };
#if defined(_WIN32)
    const bool bReserved = true;
#else
    const bool bReserved = false;
#endif
    ZipBuilder builder;
    std::set<std::string> setExpected = {"good.txt"};
    for (const auto& n : kNames) {
        builder.Stored(n.pszName, n.pszName);
        if (bReserved) continue;
        for (fs::path path = n.pszPath; !path.empty(); path = path.parent_path()) setExpected.insert(path.generic_string());
    }
    ASSERT_EQ(kOk, Extract(builder.Stored("good.txt", "ok").Build()));
    EXPECT_EQ(setExpected, TreeOf(m_strDest));
    if (!bReserved) {
        for (const auto& n : kNames) EXPECT_EQ(n.pszName, ReadTextFile(m_strDest + "/" + n.pszPath)) << n.pszName;
    }
    EXPECT_EQ(std::set<std::string>(), OutsideTheDestination());
}

TEST_F(UnZipTest, TimesAndAttributesAreRestored) {
    const CScopedEnv tz("TZ", "UTC");
    // 2024-01-01 00:00:00 and 2010-06-15 13:45:30 as DOS date and time.
    const std::string strZip = ZipBuilder()
                                   .Stored("plain.txt", "p").DosTime(0x58210000)
                                   .Stored("ro.txt", "r").DosTime(0x3CCF6DAF).Attributes(0x21)
                                   .Stored("hidden.txt", "h").Attributes(0x22)
                                   .Build();
    ASSERT_EQ(kOk, Extract(strZip));
    struct stat st;
    ASSERT_EQ(0, ::stat((m_strDest + "/plain.txt").c_str(), &st));
    EXPECT_EQ(1704067200, st.st_mtime);
    EXPECT_TRUE(st.st_mode & S_IWUSR);
    ASSERT_EQ(0, ::stat((m_strDest + "/ro.txt").c_str(), &st));
    EXPECT_EQ(1276609530, st.st_mtime);
    EXPECT_FALSE(st.st_mode & 0222);
    // Hidden lives in an extended attribute, which some file systems drop.
    const std::string strProbe = m_root / "probe";
    WriteTextFile(strProbe, "x");
    SetFileAttributesA(strProbe.c_str(), FILE_ATTRIBUTE_HIDDEN);
    if (GetFileAttributesA(strProbe.c_str()) & FILE_ATTRIBUTE_HIDDEN) {
        EXPECT_TRUE(GetFileAttributesA((m_strDest + "/hidden.txt").c_str()) & FILE_ATTRIBUTE_HIDDEN);
    }
}

TEST_F(UnZipTest, LargeFileIsCopiedInFullBuffers) {
    SKIP_WITHOUT_SEAM();
    const std::string strData = MixedBytes(131072, 7);
    const std::string strZip = ZipBuilder().Deflated("big.bin", strData).Build();
    const std::string strPath = WriteArchive(m_archiveDir, strZip);
    SeamReset();
    CUnZip unzip(strPath, m_strDest);
    unzip.Extract();
    EXPECT_EQ(2u, SeamCallCount(SeamCall::WriteFile));
    EXPECT_TRUE(ReadTextFile(m_strDest + "/big.bin") == strData);
}

TEST_F(UnZipTest, FailuresEndTheExtraction) {
    ZipLayout layout;
    const std::string strGood = ZipBuilder().Stored("first.txt", "first").Stored("second.txt", "second").Build(&layout);
    std::string strCrc = strGood;
    strCrc[layout.vecData[0]] ^= 1;
    const std::string strTruncated = strGood.substr(0, strGood.size() - 30);
    const std::string strEncrypted = ZipBuilder().Stored("enc.txt", "secret").Flags(1).Build();
    const std::string strPpmd = ZipBuilder().Raw("ppmd.txt", 98, "\x07\x00....", "text").Build();

    const struct {
        const char* pszWhat;
        std::string strZip;
        int nCause;
        bool bFolder;   // the destination made: the archive opened
    } kCases[] = {
        {"crc mismatch: no file of its name, later entries not written", strCrc, CZipException::CauseBadCrc, true},
        {"truncated before its end record: damaged, since it starts as an archive", strTruncated,
         CZipException::CauseBadArchive, false},
        {"encrypted entry: no output file", strEncrypted, CZipException::CauseUnsupported, true},
        {"method not read here: no output file", strPpmd, CZipException::CauseUnsupported, true},
        {"no archive at all", "plain text", CZipException::CauseNotArchive, false},
        {"zero bytes", "", CZipException::CauseNotArchive, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        fs::remove_all(m_strDest);
        EXPECT_EQ(c.nCause, Extract(c.strZip));
        EXPECT_EQ(c.bFolder, fs::is_directory(m_strDest));
        EXPECT_EQ(std::set<std::string>(), TreeOf(m_strDest));
    }
    // A missing archive makes no folder either.
    fs::remove_all(m_strDest);
    EXPECT_EQ(CZipException::CauseErrno, CauseOf([&] {
        CUnZip unzip(m_archiveDir / "missing.zip", m_strDest);
        unzip.Extract();
    }));
    EXPECT_FALSE(fs::exists(m_strDest));
}

TEST_F(UnZipTest, FailedWriteEndsTheExtraction) {
    SKIP_WITHOUT_SEAM();
    const std::string strPath = WriteArchive(m_archiveDir, ZipBuilder().Stored("a.txt", "aaa").Stored("b.txt", "bbb").Build());
    SeamReset();
    SeamFailAfter(SeamCall::WriteFile, 0, ERROR_DISK_FULL);
    const int nCause = CauseOf([&] {
        CUnZip unzip(strPath, m_strDest);
        unzip.Extract();
    });
    SeamReset();
    EXPECT_EQ(CZipException::CauseErrno, nCause);
    EXPECT_EQ(std::set<std::string>(), TreeOf(m_strDest));   // neither file, nor a temporary one
}

TEST_F(UnZipTest, DestinationThatIsNoFolderFailsTheExtraction) {
    const std::string strZip = ZipBuilder().Stored("a.txt", "a").Stored("s/b.txt", "b").Build();
    // A missing parent: the constructor makes one level only, and nothing is created.
    EXPECT_EQ(CZipException::CauseErrno, Extract(strZip, m_root / "missing/parent/dest"));
    EXPECT_FALSE(fs::exists(m_root / "missing"));
    // A plain file of that name stays as it was.
    WriteTextFile(m_root / "plain", "file");
    EXPECT_EQ(CZipException::CauseErrno, Extract(strZip, m_root / "plain"));
    EXPECT_EQ("file", ReadTextFile(m_root / "plain"));
    // No folder at all: the names must not be taken from the root.
    const std::string strName = "fp-unzip-test-" + std::to_string(::getpid()) + "-root";
    EXPECT_EQ(CZipException::CauseErrno,
              Extract(ZipBuilder().Stored(strName + ".txt", "x").Directory(strName + "/").Build(), ""));
    EXPECT_FALSE(fs::exists("/" + strName + ".txt"));
    EXPECT_FALSE(fs::exists("/" + strName));
    fs::remove("/" + strName + ".txt");
    fs::remove("/" + strName);
    // A bad archive reports its own cause, whatever the destination.
    std::string strDamaged = strZip;
    strDamaged[strDamaged.size() - 22] = 'X';   // the end record's signature
    EXPECT_EQ(CZipException::CauseBadArchive, Extract(strDamaged, m_root / "missing/parent/dest"));
}

TEST_F(UnZipTest, DestinationIsMadeByTheExtractionAndAFileInItsPlaceIsKept) {
    const std::string strPath =
        WriteArchive(m_archiveDir, ZipBuilder().Stored("a.txt", "a").Directory("s/").Stored("s/b.txt", "b").Build());
    const std::string strDest = m_root / "late";
    CUnZip unzip(strPath, strDest);
    EXPECT_FALSE(fs::exists(strDest));   // nothing before the archive is open
    WriteTextFile(strDest, "file");
    EXPECT_EQ(CZipException::CauseErrno, CauseOf([&] { unzip.Extract(); }));
    EXPECT_EQ("file", ReadTextFile(strDest));
    fs::remove(strDest);
    EXPECT_EQ(kOk, CauseOf([&] { unzip.Extract(); }));
    EXPECT_EQ((std::set<std::string>{"a.txt", "s", "s/b.txt"}), TreeOf(strDest));
}

TEST_F(UnZipTest, OverlappingEntriesStopTheExtraction) {
    // One deflated megabyte named by 2000 central headers: unpacked each time, it would be 2 GB.
    const std::string strKernel(1 << 20, 'k');
    const uint32_t uCrc = Crc32(strKernel);
    const uint32_t uPacked = static_cast<uint32_t>(RawDeflate(strKernel).size());
    ZipBuilder builder;
    builder.Deflated("kernel.bin", strKernel);
    for (int i = 0; i < 1999; ++i)
        builder.Stored("c" + std::to_string(10000 + i) + ".bin", "")   // as long as kernel.bin
            .PatchCentral(10, 8, 2).PatchCentral(16, uCrc, 4).PatchCentral(20, uPacked, 4)
            .PatchCentral(24, 1u << 20, 4).PatchCentral(42, 0, 4);
    ZipLayout layout;
    std::string strZip = builder.Build(&layout);
    // Drop the copies' own local entries: only the central headers remain, all aimed at offset 0.
    const std::string strCentral = strZip.substr(layout.uCentralStart);
    strZip = strZip.substr(0, layout.vecLocal[1]) + strCentral;
    const uint32_t uShift = static_cast<uint32_t>(layout.uCentralStart - layout.vecLocal[1]);
    Poke(strZip, strZip.size() - 6, static_cast<uint32_t>(layout.uCentralStart) - uShift, 4);
    EXPECT_EQ(CZipException::CauseBadArchive, Extract(strZip));
    EXPECT_EQ((std::set<std::string>{"kernel.bin"}), TreeOf(m_strDest));
}

TEST_F(UnZipTest, MutatedArchivesStayInsideAndEnd) {
    const std::string strGood = ZipBuilder()
                                    .Directory("d/")
                                    .Deflated("d/a.txt", MixedBytes(3000, 5))
                                    .Stored("b.txt", "stored bytes")
                                    .Deflated("c/e.bin", MixedBytes(70000, 6))
                                    .Descriptor()
                                    .Build();
    uint32_t uSeed = 12345;
    auto Next = [&uSeed] { return uSeed = uSeed * 1103515245u + 12345u; };
    for (int nRound = 0; nRound < 300; ++nRound) {
        std::string strZip = strGood;
        const int nFlips = 1 + static_cast<int>(Next() % 4);
        for (int i = 0; i < nFlips; ++i) strZip[(Next() >> 8) % strZip.size()] = static_cast<char>(Next() >> 16);
        if (Next() % 8 == 0) strZip.resize((Next() >> 8) % strZip.size());
        Extract(strZip);
        for (const std::string& strPath : TreeOf(m_root.Path()))
            ASSERT_TRUE(strPath == "d1" || strPath == "d1/d2" || strPath.rfind("d1/d2/dest", 0) == 0) << strPath;
    }
}
