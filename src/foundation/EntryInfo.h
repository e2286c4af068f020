// EntryInfo.h: what the reader knows of an archive entry, from its central directory header (and
// its ZIP64 block).
#pragma once

#include <cstdint>

#include "foundation/FileTime.h"

struct EntryInfo {
    uint32_t uVersionMadeBy;     // the host system in the high byte (0 MS-DOS, 3 Unix, ...)
    uint32_t uVersionNeeded;
    uint32_t uFlags;
    uint32_t uMethod;
    uint32_t uDosDateTime;       // time in the low 16 bits, date in the high 16 bits
    uint32_t uCrc;
    uint64_t uCompressedSize;    // from the ZIP64 block where the header's field says so
    uint64_t uUncompressedSize;
    uint32_t uNameLength;
    uint32_t uExtraLength;
    uint32_t uCommentLength;
    uint32_t uDiskNumberStart;
    uint32_t uInternalAttr;
    uint32_t uExternalAttr;      // DOS attributes in the low byte; a Unix host's mode in the high half
    Time64 tModified;            // from uDosDateTime
};
