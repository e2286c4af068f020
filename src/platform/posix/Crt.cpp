// Crt.cpp: the Microsoft runtime's 64-bit local-time functions on top of mktime and localtime_r.
#include <time.h>

#include "platform/posix/Seam.h"
#include "platform/posix/Win32Api.h"

namespace {

// The Microsoft runtime's upper limit: 3000-12-31 23:59:59 UTC.
constexpr __time64_t MAX_TIME64 = 32535215999;

// _localtime64 hands out one buffer per thread, as the Microsoft runtime does; struct tm is a POD,
// so the buffer needs no constructor.
thread_local struct tm t_tmLocal;

}  // namespace

__time64_t _mktime64(struct tm* pTime) {
    if (SeamEnter(SeamCall::Mktime64) || !pTime) return -1;
    // mktime reads the time-zone setting itself each time; localtime_r below does not.
    struct tm tmWork = *pTime;
    const time_t tResult = ::mktime(&tmWork);
    // -1 is also a real instant (1969-12-31 23:59:59 UTC), but that is before 1970 and refused anyway.
    if (tResult < 0 || static_cast<__time64_t>(tResult) > MAX_TIME64) return -1;
    *pTime = tmWork;
    return static_cast<__time64_t>(tResult);
}

struct tm* _localtime64(const __time64_t* pTime) {
    if (SeamEnter(SeamCall::Localtime64) || !pTime || *pTime < 0 || *pTime > MAX_TIME64) return nullptr;
    ::tzset();
    const time_t tValue = static_cast<time_t>(*pTime);
    return ::localtime_r(&tValue, &t_tmLocal);
}
