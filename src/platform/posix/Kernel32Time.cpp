// Kernel32Time.cpp: FILETIME against file-system times, local file times and calendar fields.
#include <cstdint>
#include <time.h>

#include "platform/posix/PosixLayer.h"
#include "platform/posix/Seam.h"
#include "platform/posix/Win32Api.h"

namespace {

// Turns 100 ns tick counts since 1601 into POSIX timespecs, local tick counts and calendar fields,
// and back, by integer arithmetic. A split FILETIME is joined into one 64-bit count,
// range-checked, worked on as a signed number and split again. The calendar functions also move
// the day number between the 1601 and 1970 epochs around the two civil-date helpers. The public
// calls ask the seam first, so a refusal there returns before any argument is looked at.
constexpr int64_t TICKS_PER_SECOND = 10000000;
constexpr int64_t TICKS_PER_DAY = TICKS_PER_SECOND * 86400;
// 100 ns ticks from 1601-01-01 to 1970-01-01, and the same span in days.
constexpr int64_t UNIX_EPOCH_TICKS = 116444736000000000;
constexpr int64_t UNIX_EPOCH_DAYS = 134774;
// The largest count that fits int64_t. The casts to signed further down rely on a check against it
// first.
constexpr uint64_t MAX_FILE_TIME = 0x7FFFFFFFFFFFFFFFull;

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t ToTicks(const FILETIME& ft) {
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME FromTicks(uint64_t uTicks) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(uTicks);
    ft.dwHighDateTime = static_cast<DWORD>(uTicks >> 32);
    return ft;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's civil calendar algorithm).
int64_t DaysFromCivil(int64_t nYear, unsigned uMonth, unsigned uDay) {
    // Years are counted from March so that the leap day comes last. 2000-02-29 becomes year 1999,
    // month index 11, day of year 1685 / 5 + 28 = 365.
    nYear -= uMonth <= 2 ? 1 : 0;
    // Division truncates toward zero, so a negative year is lowered first. Year -1 gives era -1,
    // which keeps the year of the era within 0 to 399.
    const int64_t nEra = (nYear >= 0 ? nYear : nYear - 399) / 400;
    const int64_t nYearOfEra = nYear - nEra * 400;
    // The 153-based term yields the days before a month: 31 for April (index 1), 61 for May (index
    // 2).
    const int64_t nDayOfYear = (153 * (uMonth > 2 ? uMonth - 3 : uMonth + 9) + 2) / 5 + uDay - 1;
    const int64_t nDayOfEra = nYearOfEra * 365 + nYearOfEra / 4 - nYearOfEra / 100 + nDayOfYear;
    return nEra * 146097 + nDayOfEra - 719468;
}

// Inverse of DaysFromCivil, with the same March-based years and 400-year eras of 146097 days.
void CivilFromDays(int64_t nDays, int64_t* pnYear, unsigned* puMonth, unsigned* puDay) {
    nDays += 719468;
    const int64_t nEra = (nDays >= 0 ? nDays : nDays - 146096) / 146097;
    const int64_t nDayOfEra = nDays - nEra * 146097;
    // Leap days are taken out before dividing by 365. Day 1460 is the leap day closing year 3:
    // (1460 - 1) / 365 is 3, where a plain division would give 4.
    const int64_t nYearOfEra = (nDayOfEra - nDayOfEra / 1460 + nDayOfEra / 36524 - nDayOfEra / 146096) / 365;
    const int64_t nDayOfYear = nDayOfEra - (365 * nYearOfEra + nYearOfEra / 4 - nYearOfEra / 100);
    const int64_t nMonthIndex = (5 * nDayOfYear + 2) / 153;
    *puDay = static_cast<unsigned>(nDayOfYear - (153 * nMonthIndex + 2) / 5 + 1);
    *puMonth = static_cast<unsigned>(nMonthIndex < 10 ? nMonthIndex + 3 : nMonthIndex - 9);
    *pnYear = nYearOfEra + nEra * 400 + (*puMonth <= 2 ? 1 : 0);
}

bool IsLeapYear(unsigned uYear) { return (uYear % 4 == 0 && uYear % 100 != 0) || uYear % 400 == 0; }

// uMonth must be 1 to 12 because it indexes the table. SystemTimeToFileTime tests the month
// earlier in the same condition.
unsigned DaysInMonth(unsigned uYear, unsigned uMonth) {
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return uMonth == 2 && IsLeapYear(uYear) ? 29 : kDays[uMonth - 1];
}

// Seconds east of UTC in force at this moment, as Windows applies to local file times.
int64_t CurrentUtcOffsetSeconds() {
    const time_t tNow = ::time(nullptr);
    struct tm tmLocal;
    // If the local time cannot be had, the offset is zero and local time equals UTC.
    if (!::localtime_r(&tNow, &tmLocal)) return 0;
    return tmLocal.tm_gmtoff;
}

BOOL ShiftFileTime(const FILETIME* pIn, LPFILETIME pOut, int64_t nShiftTicks) {
    if (!pIn || !pOut || ToTicks(*pIn) > MAX_FILE_TIME) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int64_t nTicks = static_cast<int64_t>(ToTicks(*pIn));
    // The bounds are tested before adding, so the sum can neither overflow nor leave the valid
    // range. One hour after the 1601 epoch, shifted by -5 hours, is refused, and *pOut stays
    // untouched.
    if ((nShiftTicks < 0 && nTicks < -nShiftTicks) ||
        (nShiftTicks > 0 && nTicks > static_cast<int64_t>(MAX_FILE_TIME) - nShiftTicks)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *pOut = FromTicks(static_cast<uint64_t>(nTicks + nShiftTicks));
    return TRUE;
}

}  // namespace

namespace PosixLayer {

FILETIME FileTimeFromTimespec(const struct timespec& ts) {
    // Nanoseconds below a full tick are dropped: 250 ns after the Unix epoch adds 2 ticks.
    const int64_t nTicks = static_cast<int64_t>(ts.tv_sec) * TICKS_PER_SECOND + ts.tv_nsec / 100 + UNIX_EPOCH_TICKS;
    // Times before 1601 have no FILETIME and become zero.
    return FromTicks(nTicks < 0 ? 0 : static_cast<uint64_t>(nTicks));
}

bool TimespecFromFileTime(const FILETIME& ft, struct timespec* pTs) {
    const uint64_t uTicks = ToTicks(ft);
    if (uTicks > MAX_FILE_TIME) return false;
    const int64_t nSinceEpoch = static_cast<int64_t>(uTicks) - UNIX_EPOCH_TICKS;
    int64_t nSeconds = nSinceEpoch / TICKS_PER_SECOND;
    int64_t nRest = nSinceEpoch % TICKS_PER_SECOND;
    // A timespec needs non-negative nanoseconds even before 1970. One tick before the epoch gives
    // 0 seconds and rest -1, which becomes -1 second and 999999900 ns.
    if (nRest < 0) {
        nRest += TICKS_PER_SECOND;
        --nSeconds;
    }
    pTs->tv_sec = static_cast<time_t>(nSeconds);
    pTs->tv_nsec = static_cast<long>(nRest * 100);
    return true;
}

}  // namespace PosixLayer

BOOL FileTimeToLocalFileTime(const FILETIME* pFileTime, LPFILETIME pLocal) {
    if (SeamEnter(SeamCall::FileTimeToLocalFileTime)) return FALSE;
    return ShiftFileTime(pFileTime, pLocal, CurrentUtcOffsetSeconds() * TICKS_PER_SECOND);
}

BOOL LocalFileTimeToFileTime(const FILETIME* pLocal, LPFILETIME pFileTime) {
    if (SeamEnter(SeamCall::LocalFileTimeToFileTime)) return FALSE;
    // Negating the offset undoes FileTimeToLocalFileTime as long as the offset in force is the
    // same at both calls.
    return ShiftFileTime(pLocal, pFileTime, -CurrentUtcOffsetSeconds() * TICKS_PER_SECOND);
}

BOOL FileTimeToSystemTime(const FILETIME* pFileTime, SYSTEMTIME* pSystemTime) {
    if (SeamEnter(SeamCall::FileTimeToSystemTime)) return FALSE;
    if (!pFileTime || !pSystemTime || ToTicks(*pFileTime) > MAX_FILE_TIME) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int64_t nTicks = static_cast<int64_t>(ToTicks(*pFileTime));
    // The count is non-negative here, so quotient and remainder split cleanly into whole days and
    // time of day.
    const int64_t nDays = nTicks / TICKS_PER_DAY;
    const int64_t nTicksOfDay = nTicks % TICKS_PER_DAY;
    int64_t nYear = 0;
    unsigned uMonth = 0;
    unsigned uDay = 0;
    CivilFromDays(nDays - UNIX_EPOCH_DAYS, &nYear, &uMonth, &uDay);
    pSystemTime->wYear = static_cast<WORD>(nYear);
    pSystemTime->wMonth = static_cast<WORD>(uMonth);
    pSystemTime->wDay = static_cast<WORD>(uDay);
    // 1601-01-01 was a Monday; Sunday is 0.
    pSystemTime->wDayOfWeek = static_cast<WORD>((nDays + 1) % 7);
    pSystemTime->wHour = static_cast<WORD>(nTicksOfDay / (3600 * TICKS_PER_SECOND));
    pSystemTime->wMinute = static_cast<WORD>(nTicksOfDay / (60 * TICKS_PER_SECOND) % 60);
    pSystemTime->wSecond = static_cast<WORD>(nTicksOfDay / TICKS_PER_SECOND % 60);
    pSystemTime->wMilliseconds = static_cast<WORD>(nTicksOfDay / 10000 % 1000);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* pSystemTime, LPFILETIME pFileTime) {
    if (SeamEnter(SeamCall::SystemTimeToFileTime)) return FALSE;
    // The day of the week is ignored, as Windows does; every other field must be in range.
    if (!pSystemTime || !pFileTime || pSystemTime->wYear < 1601 || pSystemTime->wYear > 30827 ||
        pSystemTime->wMonth < 1 || pSystemTime->wMonth > 12 || pSystemTime->wDay < 1 ||
        pSystemTime->wDay > DaysInMonth(pSystemTime->wYear, pSystemTime->wMonth) || pSystemTime->wHour > 23 ||
        pSystemTime->wMinute > 59 || pSystemTime->wSecond > 59 || pSystemTime->wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The year limit checked above keeps the final tick count within int64_t.
    const int64_t nDays = DaysFromCivil(pSystemTime->wYear, pSystemTime->wMonth, pSystemTime->wDay) + UNIX_EPOCH_DAYS;
    // 1970-01-01 00:00:01 gives 134774 * 86400 + 1 = 11644473601 seconds.
    const int64_t nSeconds = nDays * 86400 + pSystemTime->wHour * 3600 + pSystemTime->wMinute * 60 + pSystemTime->wSecond;
    *pFileTime = FromTicks(static_cast<uint64_t>(nSeconds * TICKS_PER_SECOND + pSystemTime->wMilliseconds * 10000));
    return TRUE;
}
