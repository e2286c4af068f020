// Crt.cpp: the Microsoft runtime's 64-bit local-time functions on top of timegm and localtime_r.
#include <time.h>

#include "platform/posix/Seam.h"
#include "platform/posix/Win32Api.h"

namespace {

// The Microsoft runtime's upper limit: 3000-12-31 23:59:59 UTC.
constexpr __time64_t MAX_TIME64 = 32535215999;

// _localtime64 hands out one buffer per thread, as the Microsoft runtime does; struct tm is a POD,
// so the buffer needs no constructor.
thread_local struct tm t_tmLocal;

// Seconds east of UTC in force at tValue, as localtime_r finds them.
bool OffsetAt(time_t tValue, long& nOffset) {
    struct tm tmLocal;
    if (!::localtime_r(&tValue, &tmLocal)) return false;
    nOffset = tmLocal.tm_gmtoff;
    return true;
}

}  // namespace

__time64_t _mktime64(struct tm* pTime) {
    if (SeamEnter(SeamCall::Mktime64) || !pTime) return -1;
    // As the Microsoft runtime, the time zone is read once and again only after tzset. glibc's
    // mktime reads it (a stat of /etc/localtime) on every call, once per archive entry; localtime_r
    // does not. The fields are taken as UTC (timegm normalises them like mktime), then moved by
    // the offset in force at the result; a second step settles a date next to a change of season.
    struct tm tmWork = *pTime;
    const time_t tAsUtc = ::timegm(&tmWork);
    long nOffset = 0;
    if (tAsUtc == static_cast<time_t>(-1) || !OffsetAt(tAsUtc, nOffset)) return -1;
    time_t tResult = tAsUtc - nOffset;
    if (!OffsetAt(tResult, nOffset)) return -1;
    tResult = tAsUtc - nOffset;
    // -1 is also a real instant (1969-12-31 23:59:59 UTC), but that is before 1970 and refused anyway.
    if (tResult < 0 || static_cast<__time64_t>(tResult) > MAX_TIME64 || !::localtime_r(&tResult, &tmWork)) return -1;
    *pTime = tmWork;
    return static_cast<__time64_t>(tResult);
}

struct tm* _localtime64(const __time64_t* pTime) {
    if (SeamEnter(SeamCall::Localtime64) || !pTime || *pTime < 0 || *pTime > MAX_TIME64) return nullptr;
    const time_t tValue = static_cast<time_t>(*pTime);
    return ::localtime_r(&tValue, &t_tmLocal);
}
