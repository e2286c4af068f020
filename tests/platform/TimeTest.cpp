// TimeTest.cpp: FILETIME against calendar fields and local time, and the 64-bit C-runtime time calls.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <thread>

#include "platform/PlatformTest.h"
#include "support/ScopedEnv.h"

namespace {

// POSIX rules spelled out in full, so that no time-zone database is needed.
constexpr const char* BERLIN = "CET-1CEST,M3.5.0,M10.5.0/3";
// POSIX offsets count what is added to local time to reach UTC, so a zone ahead of UTC has a minus
// sign. The angle brackets allow a sign and digits in the zone name.
constexpr const char* INDIA = "<+0530>-5:30";
constexpr const char* UTC = "UTC0";

// Takes the year and month as written on a calendar and converts them to struct tm's bases: 2024
// and 7 become tm_year 124 and tm_mon 6. Nothing is range-checked, which lets a case pass day 32
// on purpose.
struct tm LocalFields(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond) {
    struct tm fields = {};
    fields.tm_year = nYear - 1900;
    fields.tm_mon = nMonth - 1;
    fields.tm_mday = nDay;
    fields.tm_hour = nHour;
    fields.tm_min = nMinute;
    fields.tm_sec = nSecond;
    // A negative value leaves it to _mktime64 to find out whether daylight saving applies.
    fields.tm_isdst = -1;
    return fields;
}

TEST(TimeTest, FileTimeBreaksDownIntoCalendarFields) {
    const struct {
        const char* pszWhat;
        uint64_t uTicks;
        // SYSTEMTIME puts the weekday, with Sunday as 0, between month and day: {1970, 1, 4, 1,
        // ...} is Thursday the 1st.
        SYSTEMTIME expected;
        // Off for the last row, whose weekday of 0 is only a filler.
        bool bCheckWeekday;
    } kCases[] = {
        {"the epoch of file times, a Monday", 0, {1601, 1, 1, 1, 0, 0, 0, 0}, true},
        {"the Unix epoch, a Thursday", 116444736000000000ull, {1970, 1, 4, 1, 0, 0, 0, 0}, true},
        {"a leap day with milliseconds", 133536836967890000ull, {2024, 2, 4, 29, 12, 34, 56, 789}, true},
        {"the largest file time", 0x7FFFFFFFFFFFFFFFull, {30828, 9, 0, 14, 2, 48, 5, 477}, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        const FILETIME ft = FromTicks(c.uTicks);
        SYSTEMTIME st = {};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
        EXPECT_EQ(c.expected.wYear, st.wYear);
        EXPECT_EQ(c.expected.wMonth, st.wMonth);
        EXPECT_EQ(c.expected.wDay, st.wDay);
        EXPECT_EQ(c.expected.wHour, st.wHour);
        EXPECT_EQ(c.expected.wMinute, st.wMinute);
        EXPECT_EQ(c.expected.wSecond, st.wSecond);
        EXPECT_EQ(c.expected.wMilliseconds, st.wMilliseconds);
        if (c.bCheckWeekday) {
            EXPECT_EQ(c.expected.wDayOfWeek, st.wDayOfWeek);
        }
        // A tick is 100 ns, so 10000 make a millisecond, the finest unit SYSTEMTIME holds. Only
        // whole milliseconds can survive the way back; the largest file time ends in 5807 and is
        // left out.
        if (c.uTicks % 10000 == 0) {
            FILETIME ftBack;
            ASSERT_TRUE(SystemTimeToFileTime(&st, &ftBack));
            EXPECT_EQ(c.uTicks, Ticks(ftBack));
        }
    }
    // One tick above the largest accepted value, with the top bit set.
    const FILETIME ftTooLarge = FromTicks(0x8000000000000000ull);
    SYSTEMTIME st;
    EXPECT_FALSE(FileTimeToSystemTime(&ftTooLarge, &st));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

TEST(TimeTest, SystemTimeFieldsAreValidated) {
    const struct {
        const char* pszWhat;
        // The third field, the weekday, plays no part in validity: 29 February 2024 was a Thursday
        // (4), yet the rows giving 0 and 6 are both valid.
        SYSTEMTIME st;
        bool bValid;
    } kCases[] = {
        {"leap day of a leap year", {2024, 2, 0, 29, 0, 0, 0, 0}, true},
        {"the weekday is ignored", {2024, 2, 6, 29, 23, 59, 59, 999}, true},
        {"first representable day", {1601, 1, 0, 1, 0, 0, 0, 0}, true},
        {"leap day of a common year", {2023, 2, 0, 29, 0, 0, 0, 0}, false},
        {"century that is not a leap year", {1900, 2, 0, 29, 0, 0, 0, 0}, false},
        {"day 31 of April", {2024, 4, 0, 31, 0, 0, 0, 0}, false},
        {"day 0", {2024, 1, 0, 0, 0, 0, 0, 0}, false},
        {"month 0", {2024, 0, 0, 1, 0, 0, 0, 0}, false},
        {"month 13", {2024, 13, 0, 1, 0, 0, 0, 0}, false},
        {"hour 24", {2024, 1, 0, 1, 24, 0, 0, 0}, false},
        {"minute 60", {2024, 1, 0, 1, 0, 60, 0, 0}, false},
        {"second 60", {2024, 1, 0, 1, 0, 0, 60, 0}, false},
        {"millisecond 1000", {2024, 1, 0, 1, 0, 0, 0, 1000}, false},
        {"before 1601", {1600, 12, 0, 31, 0, 0, 0, 0}, false},
        {"what a failed breakdown yields", {1900, 1, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0}, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        // Recognisable values, so that a write by a failing call would show.
        FILETIME ft = {1, 2};
        // BOOL is an integer type; the comparison turns it into a bool that can be matched with
        // bValid.
        EXPECT_EQ(c.bValid, SystemTimeToFileTime(&c.st, &ft) != FALSE);
        if (!c.bValid) {
            EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
            EXPECT_EQ(1u, ft.dwLowDateTime);  // left alone
        }
    }
    // The same moment as the leap day in the breakdown test, with a weekday of 0 in place of 4;
    // the ticks must still match.
    const SYSTEMTIME stLeap = {2024, 2, 0, 29, 12, 34, 56, 789};
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&stLeap, &ft));
    EXPECT_EQ(133536836967890000ull, Ticks(ft));
}

TEST(TimeTest, LocalFileTimeShiftsByTheZoneOffset) {
    CScopedEnv tz("TZ", INDIA);
    const FILETIME ftUtc = FromTicks(133536836967890000ull);
    FILETIME ftLocal;
    ASSERT_TRUE(FileTimeToLocalFileTime(&ftUtc, &ftLocal));
    // 5.5 h is 19800 s, and at 10000000 ticks a second that makes 198000000000.
    EXPECT_EQ(133536836967890000ull + 198000000000ull, Ticks(ftLocal));  // 5 h 30 min
    FILETIME ftBack;
    ASSERT_TRUE(LocalFileTimeToFileTime(&ftLocal, &ftBack));
    EXPECT_EQ(Ticks(ftUtc), Ticks(ftBack));
    // Tick 0 taken as local time in a zone 5 h 30 min ahead would be a negative UTC value.
    const FILETIME ftZero = FromTicks(0);
    EXPECT_FALSE(LocalFileTimeToFileTime(&ftZero, &ftBack));  // would fall before 1601
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

// As on Windows, the offset is the one in force now, whatever season the file time lies in.
TEST(TimeTest, LocalFileTimeUsesTheOffsetInForceNow) {
    CScopedEnv tz("TZ", BERLIN);
    const FILETIME ftJanuary = FromTicks(133497504000000000ull);  // 2024-01-15 00:00 UTC
    const FILETIME ftJuly = FromTicks(133642656000000000ull);     // 2024-07-01 00:00 UTC
    FILETIME ftJanuaryLocal, ftJulyLocal;
    ASSERT_TRUE(FileTimeToLocalFileTime(&ftJanuary, &ftJanuaryLocal));
    ASSERT_TRUE(FileTimeToLocalFileTime(&ftJuly, &ftJulyLocal));
    // Unsigned subtraction works here because Berlin is ahead of UTC, so local ticks are the
    // larger.
    const uint64_t uShift = Ticks(ftJanuaryLocal) - Ticks(ftJanuary);
    EXPECT_EQ(uShift, Ticks(ftJulyLocal) - Ticks(ftJuly));
    // One hour or two, depending on the season in which the test runs; the line above only demands
    // the same shift for both dates.
    EXPECT_TRUE(uShift == 36000000000ull || uShift == 72000000000ull);
}

TEST(TimeTest, Mktime64FollowsTheDaylightSavingRuleOfTheDate) {
    CScopedEnv tz("TZ", BERLIN);
    const struct {
        const char* pszWhat;
        struct tm fields;
        // Seconds since 1970 in UTC. Summer noon is 10:00 UTC and winter noon 11:00 UTC. The two
        // March rows are two hours apart on the clock but 3600 s in fact, as an hour is skipped;
        // the October pair is 10800 s apart, as an hour is repeated.
        __time64_t tExpected;
    } kCases[] = {
        {"summer noon", LocalFields(2024, 7, 1, 12, 0, 0), 1719828000},
        {"winter noon", LocalFields(2024, 1, 15, 12, 0, 0), 1705316400},
        {"day 32 of January is the first of February", LocalFields(2024, 1, 32, 12, 0, 0), 1706785200},
        {"the hour before summer time", LocalFields(2024, 3, 31, 1, 30, 0), 1711845000},
        {"the hour after summer time began", LocalFields(2024, 3, 31, 3, 30, 0), 1711848600},
        {"the night before winter time", LocalFields(2024, 10, 27, 1, 30, 0), 1729985400},
        {"the hour after winter time began", LocalFields(2024, 10, 27, 3, 30, 0), 1729996200},
        {"before 1970 is refused", LocalFields(1969, 12, 31, 12, 0, 0), -1},
        {"after 3000 is refused", LocalFields(3001, 1, 2, 0, 0, 0), -1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        // The call writes normalised fields back into its argument, so it works on a copy of the
        // const row.
        struct tm fields = c.fields;
        EXPECT_EQ(c.tExpected, _mktime64(&fields));
    }
    // Checks that write-back: tm_isdst went in as -1 and tm_wday as 0, and both must come out
    // filled in.
    struct tm summer = LocalFields(2024, 7, 1, 12, 0, 0);
    ASSERT_EQ(1719828000, _mktime64(&summer));
    EXPECT_EQ(1, summer.tm_isdst);
    EXPECT_EQ(1, summer.tm_wday);  // a Monday
}

TEST(TimeTest, Mktime64AndLocaltime64KeepTheMicrosoftRange) {
    // With no offset, the calendar limit and the limit in seconds fall on the same value.
    CScopedEnv tz("TZ", UTC);
    struct tm last = LocalFields(3000, 12, 31, 23, 59, 59);
    EXPECT_EQ(32535215999, _mktime64(&last));
    const __time64_t tLast = 32535215999;
    // The result points to a buffer that later calls on this thread reuse, so its fields are
    // checked before the loop below calls again.
    const struct tm* pLast = _localtime64(&tLast);
    ASSERT_NE(nullptr, pLast);
    EXPECT_EQ(3000 - 1900, pLast->tm_year);
    EXPECT_EQ(59, pLast->tm_sec);
    // The nearest values outside the range on either side: one second before 1970 and one after
    // the end of 3000.
    for (const __time64_t tBad : {__time64_t(-1), __time64_t(32535216000)}) {
        SCOPED_TRACE(tBad);
        EXPECT_EQ(nullptr, _localtime64(&tBad));
    }
    EXPECT_EQ(nullptr, _localtime64(nullptr));
}

TEST(TimeTest, Localtime64BreaksDownInLocalTime) {
    CScopedEnv tz("TZ", BERLIN);
    const __time64_t tSummer = 1719828000;
    const struct tm* pFields = _localtime64(&tSummer);
    ASSERT_NE(nullptr, pFields);
    EXPECT_EQ(2024 - 1900, pFields->tm_year);
    // Months count from 0, so 6 is July.
    EXPECT_EQ(6, pFields->tm_mon);
    EXPECT_EQ(1, pFields->tm_mday);
    // The time is 10:00 UTC, and summer time adds two hours.
    EXPECT_EQ(12, pFields->tm_hour);
    EXPECT_EQ(1, pFields->tm_isdst);
}

TEST(TimeTest, Localtime64HasOneBufferPerThread) {
    CScopedEnv tz("TZ", UTC);
    const __time64_t tMine = 0;
    const struct tm* pMine = _localtime64(&tMine);
    ASSERT_NE(nullptr, pMine);
    const struct tm* pTheirs = nullptr;
    std::thread other([&] {
        const __time64_t tTheirs = 1719828000;
        pTheirs = _localtime64(&tTheirs);
    });
    // The join also makes the other thread's write to pTheirs visible here.
    other.join();
    EXPECT_NE(pMine, pTheirs);
    // A shared buffer would now hold the other thread's 2024, a tm_year of 124, instead of 1970.
    EXPECT_EQ(70, pMine->tm_year);
}

}  // namespace
