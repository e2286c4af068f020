// FileTime.h: conversions between Time64, Windows file times and DOS date and time, and the
// capture and restoring of a file's metadata.
#pragma once

#include <cstdint>

#include "platform/Win32.h"

// Seconds since 1970-01-01 00:00:00 UTC; 0 means "no time".
typedef int64_t Time64;

struct FileInfo {
    Time64 tCreated;
    Time64 tModified;
    Time64 tAccessed;
    uint64_t uSize;        // only the low 32 bits are captured
    uint8_t uAttributes;   // low byte of the Win32 attribute word
};

// Local date and time of t, packed as DOS date (high half) and time (low half). Times outside
// 1980..2107 are clamped to the nearest representable one.
uint32_t TimeToDosDateTime(Time64 t);
// The instant of a local DOS date and time; out-of-range fields are normalised by _mktime64.
Time64 DosDateTimeToTime(uint16_t uDate, uint16_t uTime);
// 0 when the file time cannot be converted.
Time64 FileTimeToTime(const FILETIME& fileTime);
// Leaves *pFileTime unchanged when t cannot be converted; does nothing for a null pointer.
void TimeToFileTime(Time64 t, FILETIME* pFileTime);
// Gives the file at pszPath the times (those not 0) and the attribute byte of info. The
// counterpart of CBaseFile::GetFileInfo; unpacking uses CBaseFile::SetTimeAndAttributes instead,
// which sets the one time an entry holds through the handle that wrote the data.
void ApplyFileInfo(const char* pszPath, const FileInfo& info);
