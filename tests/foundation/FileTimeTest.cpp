// FileTimeTest.cpp: time conversions under a pinned time zone, and the capture and restoring of
// file metadata.
#include "foundation/FileTime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include "support/PosixCompat.h"
#include <optional>
#include <string>

#include "foundation/BaseFile.h"
#include "foundation/EntryInfo.h"
#include "support/ScopedEnv.h"
#include "support/TestSeam.h"
#include "support/TempDir.h"

namespace {

// UTC instants, worked out by hand (and checked with Python's calendar.timegm).
const Time64 JULY_2021 = 1626344430;      // 2021-07-15 10:20:30 UTC = 12:20:30 CEST
// With one instant on each side of the clock change, a conversion that used a single fixed offset
// would be an hour out in one of them.
const Time64 JANUARY_2021 = 1610706030;   // 2021-01-15 10:20:30 UTC = 11:20:30 CET

// Berlin's zone; where the zone database is missing, its rule written out (the same offsets for
// every instant these tests use, 1979 to 2107).
const char* BerlinZone() {
    // The fallback is a POSIX rule: one hour east of UTC, summer time from the last Sunday in
    // March to the last Sunday in October at 3:00. Its sign is reversed from common use, so CET-1
    // means UTC+1.
    struct stat st;
    return ::stat("/usr/share/zoneinfo/Europe/Berlin", &st) == 0 ? "Europe/Berlin" : "CET-1CEST,M3.5.0,M10.5.0/3";
}

// Every test runs in Berlin time, whatever the machine says.
class FileTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The zone must be in place before a test converts its first time. The optional lets the
        // setting begin here and end in TearDown, rather than last as long as the fixture object.
        m_optTz.emplace("TZ", BerlinZone());
        SeamReset();
    }
    void TearDown() override {
        m_optTz.reset();
        SeamReset();
    }

    // utimensat takes the access time first and the modification time second. Nanoseconds are zero
    // so that comparisons in whole seconds are exact. A failed ASSERT leaves this helper but does
    // not stop the test that called it.
    static void SetTimes(const std::string& strPath, Time64 tAccessed, Time64 tModified) {
        struct timespec times[2];
        times[0].tv_sec = static_cast<time_t>(tAccessed);
        times[0].tv_nsec = 0;
        times[1].tv_sec = static_cast<time_t>(tModified);
        times[1].tv_nsec = 0;
        ASSERT_EQ(0, ::utimensat(AT_FDCWD, strPath.c_str(), times, 0));
    }
    // Gives -1 when stat fails, which the test for a missing path relies on to show that no file
    // was created.
    static Time64 ModifiedOf(const std::string& strPath) {
        struct stat st;
        if (::stat(strPath.c_str(), &st) != 0) return -1;
        return st.st_mtime;
    }
    static Time64 AccessedOf(const std::string& strPath) {
        struct stat st;
        if (::stat(strPath.c_str(), &st) != 0) return -1;
        return st.st_atime;
    }

    TempDir m_dir;
    std::optional<CScopedEnv> m_optTz;
};

// The date is the high half: year since 1980 in 7 bits, month in 4, day in 5. The time is the low
// half: hour in 5 bits, minute in 6, seconds halved in 5. For July, 41, 7 and 15 give 0x52EF, and
// 12:20:30 gives 12, 20 and 15, which is 0x628F.
TEST_F(FileTimeTest, DosValuesOfKnownInstants) {
    const struct {
        const char* pszWhat;
        Time64 t;
        uint32_t uDos;
    } kCases[] = {
        {"1980-01-01 00:00:00 local", 315529200, 0x00210000u},
        {"summer time", JULY_2021, 0x52EF628Fu},
        {"winter time", JANUARY_2021, 0x522F5A8Fu},
        {"odd second rounds down: 12:34:57 -> 12:34:56", 1583062497, 0x5061645Cu},
        {"a time in 1980 has year field 0", 328708800, 0x00C17000u},
        {"a time in 2107 has year field 127", 4337582400, 0xFECF7000u},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_EQ(c.uDos, TimeToDosDateTime(c.t));
    }
    // Shifting out the 25 bits below it isolates the year field, whose 7 bits limit the format to
    // 1980 (0) through 2107 (127).
    EXPECT_EQ(0u, TimeToDosDateTime(328708800) >> 25);
    EXPECT_EQ(127u, TimeToDosDateTime(4337582400) >> 25);
}

// Dates outside the range go to the nearer end, but an instant that cannot be broken down gives
// the earliest value even when it lies far in the future, as the last row shows. The latest value
// ends in 58 seconds because the halved field holds 29.
TEST_F(FileTimeTest, TimesOutsideTheDosRangeAreClamped) {
    const struct {
        const char* pszWhat;
        Time64 t;
        uint32_t uDos;
    } kCases[] = {
        {"1979-06-01: earliest", 297043200, 0x00210000u},
        {"1970-01-01 00:00:01: earliest", 1, 0x00210000u},
        {"2108-01-01 12:00 UTC: latest, 2107-12-31 23:59:58", 4354862400, 0xFF9FBF7Du},
        {"negative, cannot be broken down: earliest", -5, 0x00210000u},
        {"beyond the runtime's year 3000: earliest", 40000000000, 0x00210000u},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_EQ(c.uDos, TimeToDosDateTime(c.t));
    }
}

// Fields out of range are carried back as a calendar would: month 0 is December of the year
// before, and day 0 is the last day of the month before. All zero thus means month 0 of 1980,
// December 1979, and its day 0, 30 November.
TEST_F(FileTimeTest, DosDateTimeToTimeReadsLocalTime) {
    const struct {
        const char* pszWhat;
        uint16_t uDate, uTime;
        Time64 t;
    } kCases[] = {
        {"1980-01-01 00:00:00", 0x0021, 0x0000, 315529200},
        {"summer time", 0x52EF, 0x628F, JULY_2021},
        {"winter time", 0x522F, 0x5A8F, JANUARY_2021},
        {"all zero: 1979-11-30 00:00:00", 0x0000, 0x0000, 312764400},
        {"month 0 of 2000, day 15: 1999-12-15 00:00:00", (20 << 9) | 15, 0x0000, 945212400},
        {"day 0 of 2000-01: 1999-12-31 00:00:00", (20 << 9) | (1 << 5), 0x0000, 946594800},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_EQ(c.t, DosDateTimeToTime(c.uDate, c.uTime));
    }
}

TEST_F(FileTimeTest, FileTimesConvertByArithmetic) {
    // 2020-07-01 00:00:00 UTC is 132380352000000000 ticks of 100 ns since 1601.
    const FILETIME july2020 = {0x90338000u, 0x01D64F3Au};
    // The epochs 1601 and 1970 lie 11644473600 seconds apart: 132380352000000000 / 10000000 is
    // 13238035200, and less that difference leaves 1593561600.
    EXPECT_EQ(1593561600, FileTimeToTime(july2020));
    // Starts with other values so that a conversion that wrote nothing, or just one half, would be
    // noticed.
    FILETIME out = {1, 2};
    TimeToFileTime(1593561600, &out);
    EXPECT_EQ(july2020.dwLowDateTime, out.dwLowDateTime);
    EXPECT_EQ(july2020.dwHighDateTime, out.dwHighDateTime);

    // Milliseconds are dropped.
    const FILETIME withMilliseconds = {0x90338000u + 5000000u, 0x01D64F3Au};
    // The added 5000000 ticks are half a second, and the division drops them instead of rounding
    // up.
    EXPECT_EQ(1593561600, FileTimeToTime(withMilliseconds));

    const FILETIME year1601 = {0, 0};
    // A file time before 1970 gives 0, not a negative number.
    EXPECT_EQ(0, FileTimeToTime(year1601));
    FILETIME unchanged = {7, 8};
    // A negative time has no conversion here, so the target must keep what it held.
    TimeToFileTime(-1, &unchanged);
    EXPECT_EQ(7u, unchanged.dwLowDateTime);
    EXPECT_EQ(8u, unchanged.dwHighDateTime);
    // A null target must be tolerated; reaching the end of the test is the check.
    TimeToFileTime(1593561600, nullptr);
}

// The time a file was last written survives capture, packing into DOS form, unpacking and
// restoring, in either daylight-saving season.
TEST_F(FileTimeTest, BerlinSummerAndWinterFilesRoundTrip) {
    const struct {
        const char* pszWhat;
        Time64 t;
    } kCases[] = {{"July", JULY_2021}, {"January", JANUARY_2021}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        const std::string strSource = m_dir / (std::string(c.pszWhat) + ".src");
        const std::string strTarget = m_dir / (std::string(c.pszWhat) + ".dst");
        WriteTextFile(strSource, "data");
        WriteTextFile(strTarget, "data");
        // The times are set after the write, which would otherwise replace them. Both instants
        // have an even second, 30, so the two-second steps of the DOS form lose nothing and the
        // comparison can be exact.
        SetTimes(strSource, c.t, c.t);

        CBaseFile file;
        ASSERT_TRUE(file.Open(strSource.c_str(), 0));
        FileInfo info;
        ASSERT_TRUE(file.GetFileInfo(info));
        EXPECT_EQ(c.t, info.tModified);
        EXPECT_EQ(4u, info.uSize);

        const uint32_t uDos = TimeToDosDateTime(info.tModified);
        FileInfo restored;
        std::memset(&restored, 0, sizeof(restored));
        // The upper 16 bits are the date and the narrowing cast keeps the lower 16, the time;
        // swapping them would still compile.
        restored.tModified = DosDateTimeToTime(static_cast<uint16_t>(uDos >> 16), static_cast<uint16_t>(uDos));
        restored.uAttributes = static_cast<uint8_t>(FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(c.t, restored.tModified);
        ApplyFileInfo(strTarget.c_str(), restored);
        EXPECT_EQ(c.t, ModifiedOf(strTarget));
    }
}

TEST_F(FileTimeTest, GetFileInfoOnClosedFileIsAllZero) {
    CBaseFile file;
    FileInfo info;
    // Filled with a pattern other than zero, so that a field GetFileInfo leaves untouched cannot
    // pass for one it has cleared.
    std::memset(&info, 0xAB, sizeof(info));
    // A closed file is not an error here: the call reports true and gives zeros, so the result
    // alone does not show that there was a file.
    EXPECT_TRUE(file.GetFileInfo(info));
    EXPECT_EQ(0, info.tCreated);
    EXPECT_EQ(0, info.tModified);
    EXPECT_EQ(0, info.tAccessed);
    EXPECT_EQ(0u, info.uSize);
    EXPECT_EQ(0u, info.uAttributes);
}

TEST_F(FileTimeTest, UnconvertibleAccessTimeFallsBackToLastWrite) {
    const std::string strPath = m_dir / "old.txt";
    WriteTextFile(strPath, "abc");
    SetTimes(strPath, -100000000, JULY_2021);   // accessed in 1966: before Time64 begins
#if !defined(_WIN32)   // Microsoft's stat reports no times before 1970
    // Confirms that the file system really stored the time before 1970; otherwise the fallback
    // below would not be exercised.
    ASSERT_EQ(-100000000, AccessedOf(strPath));
#endif
    CBaseFile file;
    ASSERT_TRUE(file.Open(strPath.c_str(), 0));
    FileInfo info;
    ASSERT_TRUE(file.GetFileInfo(info));
    EXPECT_EQ(JULY_2021, info.tModified);
    EXPECT_EQ(JULY_2021, info.tAccessed);
    // The creation time cannot be chosen through SetTimes, so the test asks just that there is
    // one.
    EXPECT_NE(0, info.tCreated);
    EXPECT_EQ(AsReported(FILE_ATTRIBUTE_NORMAL), info.uAttributes);
}

// Setting times needs a handle with write access to the attributes, and a read-only file may
// refuse it. The read-only flag therefore has to go before the times are set, or come after them,
// depending on the direction of the change.
TEST_F(FileTimeTest, ApplyFileInfoOrdersAttributesAroundTimes) {
    const struct {
        const char* pszWhat;
        DWORD dwBefore;
        uint8_t uWanted;
    } kCases[] = {
        {"read-only file made writable: attributes first, then times", FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_NORMAL},
        {"writable file made read-only: times first, then attributes", FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_READONLY},
    };
    int nCase = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        const std::string strPath = m_dir / ("f" + std::to_string(nCase++));
        WriteTextFile(strPath, "x");
        // Applied after the content is written, because the read-only row would otherwise block
        // the write.
        ASSERT_TRUE(SetFileAttributesA(strPath.c_str(), c.dwBefore));
        FileInfo info;
        std::memset(&info, 0, sizeof(info));
        info.tModified = JULY_2021;
        // The two times differ so that mixing up accessed and modified would show.
        info.tAccessed = JANUARY_2021;
        info.uAttributes = c.uWanted;
        ApplyFileInfo(strPath.c_str(), info);
        EXPECT_EQ(JULY_2021, ModifiedOf(strPath));
        EXPECT_EQ(JANUARY_2021, AccessedOf(strPath));
        EXPECT_EQ(AsReported(static_cast<DWORD>(c.uWanted)), GetFileAttributesA(strPath.c_str()));
    }
}

TEST_F(FileTimeTest, ApplyFileInfoOnMissingPathDoesNothing) {
    SKIP_WITHOUT_SEAM();
    const std::string strPath = m_dir / "missing.txt";
    FileInfo info;
    std::memset(&info, 0, sizeof(info));
    info.tModified = JULY_2021;
    info.uAttributes = FILE_ATTRIBUTE_READONLY;
    // The info holds a real time and a real attribute, so there is something to apply. Zero counts
    // for the missing, empty and null paths then show that the call gives up before it opens or
    // changes a file.
    SeamReset();
    ApplyFileInfo(strPath.c_str(), info);
    ApplyFileInfo("", info);
    ApplyFileInfo(nullptr, info);
    EXPECT_EQ(0u, SeamCallCount(SeamCall::CreateFileA));
    EXPECT_EQ(0u, SeamCallCount(SeamCall::SetFileAttributesA));
    EXPECT_EQ(-1, ModifiedOf(strPath));
}

TEST_F(FileTimeTest, SetTimeAndAttributesGoThroughTheOpenHandle) {
    const struct {
        const char* pszWhat;
        Time64 tEntry;
        uint32_t uAttributes;
        Time64 tExpected;   // 0: the time the file already had
        uint32_t uExpected;
    } kCases[] = {
        {"read-only: timed, then read-only", JULY_2021, FILE_ATTRIBUTE_READONLY, JULY_2021, FILE_ATTRIBUTE_READONLY},
        {"time 0: attributes only", 0, FILE_ATTRIBUTE_READONLY, 0, FILE_ATTRIBUTE_READONLY},
        {"attributes 0: time only", JANUARY_2021, 0, JANUARY_2021, FILE_ATTRIBUTE_NORMAL},
        {"a time before 1970 is left out", -5, FILE_ATTRIBUTE_NORMAL, 0, FILE_ATTRIBUTE_NORMAL},
    };
    int nCase = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        const std::string strPath = m_dir / ("out" + std::to_string(nCase++));
        CBaseFile file;
        ASSERT_TRUE(file.Open(strPath.c_str(), 4097));
        ASSERT_TRUE(file.Write("da", 2));
        // Taken after the write, which sets the modification time itself. The rows that expect 0
        // compare against this value to show that the time was left alone.
        const Time64 tBefore = ModifiedOf(strPath);
        // Leaving out a time or an attribute counts as success: rows with time 0, time -5 or
        // attributes 0 must give true as well.
        EXPECT_TRUE(file.SetTimeAndAttributes(c.tEntry, c.uAttributes));
        // Closing comes before the checks, so they see the final state: the close itself must not
        // disturb the time just set.
        file.Close();
        EXPECT_EQ(c.tExpected != 0 ? c.tExpected : tBefore, ModifiedOf(strPath));
        EXPECT_EQ(AsReported(c.uExpected), GetFileAttributesA(strPath.c_str()));
        EXPECT_EQ("da", ReadTextFile(strPath));
    }
    CBaseFile closed;
    // Unlike GetFileInfo, this call reports false on a closed object.
    EXPECT_FALSE(closed.SetTimeAndAttributes(JULY_2021, FILE_ATTRIBUTE_READONLY));
}

}  // namespace
