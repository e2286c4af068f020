// ExtraTime.cpp: reading the extended timestamp and NTFS blocks of an extra field.
#include "foundation/ExtraTime.h"

#include <cstddef>
#include <cstdint>

#include "foundation/ExtraField.h"
#include "foundation/ZipFormat.h"

namespace {

const uint32_t EXTENDED_TIMESTAMP_ID = 0x5455;
const uint32_t EXTENDED_TIMESTAMP_HAS_MODIFIED = 0x01;
const size_t EXTENDED_TIMESTAMP_MODIFIED_END = 5;   // the flags byte and the 32-bit time
const uint32_t SIGNED_32_BIT = 0x80000000u;

const uint32_t NTFS_ID = 0x000A;
const size_t NTFS_RESERVED_BYTES = 4;
const size_t NTFS_ATTRIBUTE_HEADER_BYTES = 4;   // 16-bit tag, 16-bit size
const uint32_t NTFS_TIMES_TAG = 0x0001;
const size_t NTFS_TIMES_BYTES = 24;             // modification, access, creation

Time64 ExtendedTimestampTime(const std::string& strExtra) {
    const uint8_t* pData = nullptr;
    size_t uSize = 0;
    if (!FindExtraBlock(strExtra, EXTENDED_TIMESTAMP_ID, pData, uSize)) return 0;
    if (uSize < EXTENDED_TIMESTAMP_MODIFIED_END || !(pData[0] & EXTENDED_TIMESTAMP_HAS_MODIFIED)) return 0;
    const uint32_t uSeconds = Get32(pData + 1);
    return (uSeconds & SIGNED_32_BIT) ? 0 : static_cast<Time64>(uSeconds);
}

Time64 NtfsTime(const std::string& strExtra) {
    const uint8_t* pData = nullptr;
    size_t uSize = 0;
    if (!FindExtraBlock(strExtra, NTFS_ID, pData, uSize) || uSize < NTFS_RESERVED_BYTES) return 0;
    size_t uPos = NTFS_RESERVED_BYTES;
    while (uSize - uPos >= NTFS_ATTRIBUTE_HEADER_BYTES) {
        const uint32_t uTag = Get16(pData + uPos);
        const size_t uAttributeSize = Get16(pData + uPos + 2);
        uPos += NTFS_ATTRIBUTE_HEADER_BYTES;
        if (uAttributeSize > uSize - uPos) return 0;
        if (uTag == NTFS_TIMES_TAG) {
            // Another size is another layout, not a time to guess at.
            if (uAttributeSize != NTFS_TIMES_BYTES) return 0;
            FILETIME modified;
            modified.dwLowDateTime = Get32(pData + uPos);
            modified.dwHighDateTime = Get32(pData + uPos + 4);
            return FileTimeToTime(modified);
        }
        uPos += uAttributeSize;
    }
    return 0;
}

}  // namespace

Time64 ExtraModifiedTime(const std::string& strExtra) {
    if (strExtra.empty()) return 0;
    const Time64 tExtended = ExtendedTimestampTime(strExtra);
    return tExtended != 0 ? tExtended : NtfsTime(strExtra);
}
