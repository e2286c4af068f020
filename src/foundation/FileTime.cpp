// FileTime.cpp: Time64, file time and DOS date-time conversions, and the capture and restoring of
// a file's times and attributes.
#include "foundation/FileTime.h"

#include <cstring>

#include "foundation/BaseFile.h"

namespace {

// FILETIME counts 100 ns intervals from 1601-01-01 UTC; Time64 counts seconds from 1970.
const uint64_t FILETIME_TICKS_PER_SECOND = 10000000u;
const int64_t SECONDS_1601_TO_1970 = 11644473600;
// The C runtime's 64-bit time range: 1970-01-01 00:00:00 to 3000-12-31 23:59:59 UTC.
const Time64 LAST_RUNTIME_SECOND = 32535215999;

// 1980-01-01 00:00:00 and 2107-12-31 23:59:58, the ends of what the DOS format can hold.
const uint32_t DOS_EARLIEST = 0x00210000u;
const uint32_t DOS_LATEST = 0xFF9FBF7Du;

// The conversion is pure arithmetic: going through the local offset in force now would put a
// file time of the other daylight-saving season one hour off.
bool ToFileTime(Time64 t, FILETIME& fileTime) {
    if (t < 0 || t > LAST_RUNTIME_SECOND) return false;
    const uint64_t uTicks = static_cast<uint64_t>(t + SECONDS_1601_TO_1970) * FILETIME_TICKS_PER_SECOND;
    fileTime.dwLowDateTime = static_cast<DWORD>(uTicks);
    fileTime.dwHighDateTime = static_cast<DWORD>(uTicks >> 32);
    return true;
}

// Sets the file's times; a null time is left as it is. False when any step failed.
bool SetTimes(const char* pszPath, const FILETIME* pCreated, const FILETIME* pAccessed, const FILETIME* pModified) {
    HANDLE hFile = CreateFileA(pszPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return false;
    if (!SetFileTime(hFile, pCreated, pAccessed, pModified)) {
        CloseHandle(hFile);
        return false;
    }
    return CloseHandle(hFile) != FALSE;
}

}  // namespace

Time64 FileTimeToTime(const FILETIME& fileTime) {
    const uint64_t uTicks = (static_cast<uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
    const int64_t nSeconds = static_cast<int64_t>(uTicks / FILETIME_TICKS_PER_SECOND) - SECONDS_1601_TO_1970;
    if (nSeconds < 0 || nSeconds > LAST_RUNTIME_SECOND) return 0;
    return nSeconds;
}

void TimeToFileTime(Time64 t, FILETIME* pFileTime) {
    if (pFileTime == nullptr) return;
    FILETIME fileTime;
    if (ToFileTime(t, fileTime)) *pFileTime = fileTime;
}

uint32_t TimeToDosDateTime(Time64 t) {
    const struct tm* pLocal = _localtime64(&t);
    if (pLocal == nullptr) return DOS_EARLIEST;
    const int nYear = pLocal->tm_year + 1900;
    if (nYear < 1980) return DOS_EARLIEST;
    if (nYear > 2107) return DOS_LATEST;
    // A leap second would not fit the 5-bit field.
    const int nSecond = pLocal->tm_sec > 59 ? 59 : pLocal->tm_sec;
    return (static_cast<uint32_t>(nYear - 1980) << 25) | (static_cast<uint32_t>(pLocal->tm_mon + 1) << 21) |
           (static_cast<uint32_t>(pLocal->tm_mday) << 16) | (static_cast<uint32_t>(pLocal->tm_hour) << 11) |
           (static_cast<uint32_t>(pLocal->tm_min) << 5) | static_cast<uint32_t>(nSecond / 2);
}

Time64 DosDateTimeToTime(uint16_t uDate, uint16_t uTime) {
    struct tm local;
    std::memset(&local, 0, sizeof(local));
    local.tm_sec = (uTime & 0x1F) * 2;
    local.tm_min = (uTime >> 5) & 0x3F;
    local.tm_hour = uTime >> 11;
    local.tm_mday = uDate & 0x1F;
    local.tm_mon = ((uDate >> 5) & 0x0F) - 1;
    local.tm_year = (uDate >> 9) + 80;
    local.tm_isdst = -1;   // the date itself decides whether daylight saving applies
    return _mktime64(&local);
}

bool CBaseFile::GetFileInfo(FileInfo& info) {
    std::memset(&info, 0, sizeof(info));
    if (!IsOpen()) return true;

    FILETIME created, accessed, modified;
    if (!GetFileTime(m_hHandle, &created, &accessed, &modified)) return false;

    const DWORD dwSize = GetFileSize(m_hHandle, nullptr);
    info.uSize = dwSize;
    if (dwSize == INVALID_FILE_SIZE) return false;

    if (m_szPath[0] != '\0') {
        const DWORD dwAttributes = GetFileAttributesA(m_szPath);
        info.uAttributes = dwAttributes == INVALID_FILE_ATTRIBUTES ? 0 : static_cast<uint8_t>(dwAttributes & 0xFFu);
    }

    info.tCreated = FileTimeToTime(created);
    info.tAccessed = FileTimeToTime(accessed);
    info.tModified = FileTimeToTime(modified);
    if (info.tCreated == 0) info.tCreated = info.tModified;
    if (info.tAccessed == 0) info.tAccessed = info.tModified;
    return true;
}

void ApplyFileInfo(const char* pszPath, const FileInfo& info) {
    if (pszPath == nullptr || pszPath[0] == '\0') return;
    const DWORD dwCurrent = GetFileAttributesA(pszPath);
    if (dwCurrent == INVALID_FILE_ATTRIBUTES) return;

    // A read-only file cannot be opened to set its times, so its attributes change first; any
    // other file gets them last, in case they make it read-only.
    const DWORD dwWanted = info.uAttributes;
    const bool bChange = dwWanted != dwCurrent;
    const bool bReadOnlyNow = (dwCurrent & FILE_ATTRIBUTE_READONLY) != 0;
    if (bChange && bReadOnlyNow && !SetFileAttributesA(pszPath, dwWanted)) return;

    if (info.tModified != 0) {
        // A time that cannot be converted is passed as absent, so the file keeps its own.
        FILETIME modified, accessed, created;
        const bool bModified = ToFileTime(info.tModified, modified);
        const bool bAccessed = info.tAccessed != 0 && ToFileTime(info.tAccessed, accessed);
        const bool bCreated = info.tCreated != 0 && ToFileTime(info.tCreated, created);
        if (!SetTimes(pszPath, bCreated ? &created : nullptr, bAccessed ? &accessed : nullptr,
                      bModified ? &modified : nullptr))
            return;
    }

    if (bChange && !bReadOnlyNow) SetFileAttributesA(pszPath, dwWanted);
}

bool CBaseFile::GetModifiedTime(int64_t& tModified) {
    tModified = 0;
    FILETIME modified;
    if (!IsOpen() || !GetFileTime(m_hHandle, nullptr, nullptr, &modified)) return false;
    tModified = FileTimeToTime(modified);
    return true;
}

bool CBaseFile::SetModifiedTime(int64_t tModified) {
    FILETIME modified;
    return IsOpen() && ToFileTime(tModified, modified) && SetFileTime(m_hHandle, nullptr, nullptr, &modified);
}

bool CBaseFile::SetTimeAndAttributes(int64_t tModified, uint32_t uAttributes) {
    if (!IsOpen()) return false;
    FILE_BASIC_INFO info;
    std::memset(&info, 0, sizeof(info));
    // A time the file system cannot hold leaves the file's own, as an entry without a time would.
    FILETIME modified;
    if (tModified != 0 && ToFileTime(tModified, modified)) {
        info.LastWriteTime.QuadPart =
            static_cast<int64_t>((static_cast<uint64_t>(modified.dwHighDateTime) << 32) | modified.dwLowDateTime);
    }
    info.FileAttributes = uAttributes;
    if (info.LastWriteTime.QuadPart == 0 && uAttributes == 0) return true;
    return SetFileInformationByHandle(m_hHandle, FileBasicInfo, &info, sizeof(info)) != FALSE;
}
