// ZipFormat.h: the signatures, sizes and field offsets of the ZIP records, and little-endian helpers;
// the one description of the format that the writer and the reader share.
#pragma once

#include <cstdint>

// Local file header: 30 fixed bytes, then the name and the local extra field.
const uint32_t LOCAL_HEADER_SIGNATURE = 0x04034b50;
const uint32_t LOCAL_HEADER_BYTES = 30;
const uint32_t LOCAL_OFFSET_VERSION_NEEDED = 4;
const uint32_t LOCAL_OFFSET_FLAGS = 6;
const uint32_t LOCAL_OFFSET_METHOD = 8;
const uint32_t LOCAL_OFFSET_DOS_DATE_TIME = 10;   // time at 10, date at 12
const uint32_t LOCAL_OFFSET_CRC = 14;             // crc-32, then compressed and uncompressed size
const uint32_t LOCAL_OFFSET_COMPRESSED_SIZE = 18;
const uint32_t LOCAL_OFFSET_UNCOMPRESSED_SIZE = 22;
const uint32_t LOCAL_OFFSET_NAME_LENGTH = 26;
const uint32_t LOCAL_OFFSET_EXTRA_LENGTH = 28;
// The CRC and both sizes, the fields written again once the entry's data is out.
const uint32_t LOCAL_PATCH_BYTES = 12;

// Central directory file header: 46 fixed bytes, then the name, the extra field and the comment.
const uint32_t CENTRAL_HEADER_SIGNATURE = 0x02014b50;
const uint32_t CENTRAL_HEADER_BYTES = 46;
const uint32_t CENTRAL_OFFSET_VERSION_MADE_BY = 4;
const uint32_t CENTRAL_OFFSET_VERSION_NEEDED = 6;
const uint32_t CENTRAL_OFFSET_FLAGS = 8;
const uint32_t CENTRAL_OFFSET_METHOD = 10;
const uint32_t CENTRAL_OFFSET_DOS_DATE_TIME = 12;   // time at 12, date at 14
const uint32_t CENTRAL_OFFSET_CRC = 16;
const uint32_t CENTRAL_OFFSET_COMPRESSED_SIZE = 20;
const uint32_t CENTRAL_OFFSET_UNCOMPRESSED_SIZE = 24;
const uint32_t CENTRAL_OFFSET_NAME_LENGTH = 28;
const uint32_t CENTRAL_OFFSET_EXTRA_LENGTH = 30;
const uint32_t CENTRAL_OFFSET_COMMENT_LENGTH = 32;
const uint32_t CENTRAL_OFFSET_DISK_START = 34;
const uint32_t CENTRAL_OFFSET_INTERNAL_ATTR = 36;
const uint32_t CENTRAL_OFFSET_EXTERNAL_ATTR = 38;
const uint32_t CENTRAL_OFFSET_LOCAL_HEADER = 42;

// End of central directory record: 22 fixed bytes, then the archive comment.
const uint32_t END_RECORD_SIGNATURE = 0x06054b50;
const uint32_t END_RECORD_BYTES = 22;
const uint32_t END_OFFSET_DISK = 4;
const uint32_t END_OFFSET_CENTRAL_DISK = 6;
const uint32_t END_OFFSET_DISK_ENTRIES = 8;
const uint32_t END_OFFSET_TOTAL_ENTRIES = 10;
const uint32_t END_OFFSET_CENTRAL_SIZE = 12;
const uint32_t END_OFFSET_CENTRAL_OFFSET = 16;
const uint32_t END_OFFSET_COMMENT_LENGTH = 20;

const uint32_t ZIP_VERSION_NEEDED = 20;   // 2.0: Deflate
const uint32_t ZIP_VERSION_MADE_BY = 0;   // MS-DOS host: external attributes are Windows attributes
const uint32_t ZIP_METHOD_STORED = 0;
const uint32_t ZIP_METHOD_DEFLATED = 8;

// General purpose flags.
const uint32_t ZIP_FLAG_ENCRYPTED = 0x0001;
const uint32_t ZIP_FLAG_UTF8 = 0x0800;              // bit 11: the name and comment are UTF-8
const uint32_t ZIP_FLAG_DATA_DESCRIPTOR = 0x0008;   // CRC and sizes follow the data, may be 0 in the header
// Bits 1 and 2 tell a Deflate reader which effort the writer chose.
const uint32_t ZIP_FLAG_DEFLATE_NORMAL = 0;
const uint32_t ZIP_FLAG_DEFLATE_MAXIMUM = 2;
const uint32_t ZIP_FLAG_DEFLATE_FAST = 4;
const uint32_t ZIP_FLAG_DEFLATE_SUPER_FAST = 6;

// Extra field blocks: a 16-bit id and the 16-bit size of the data after these four bytes.
const uint32_t EXTRA_BLOCK_HEADER_BYTES = 4;
// Info-ZIP's Unicode Path block: version 1, the CRC-32 of the header's name, the name in UTF-8.
const uint32_t UNICODE_PATH_ID = 0x7075;
const uint32_t UNICODE_PATH_VERSION = 1;
const uint32_t UNICODE_PATH_OFFSET_VERSION = 4;   // from the start of the block
const uint32_t UNICODE_PATH_OFFSET_CRC = 5;
const uint32_t UNICODE_PATH_OFFSET_NAME = 9;

// The 32-bit form: lengths and counts are 16-bit, sizes and offsets 32-bit. Lengths have no
// wider form; a size or offset that reaches all ones, or a count past them, goes in ZIP64 records.
const uint32_t ZIP_MAX_LENGTH = 0xFFFF;     // name, extra field, comment; also the entry count
const uint64_t ZIP_MAX_SIZE = 0xFFFFFFFFu;  // entry sizes, offsets and the archive's length

// ZIP64: a 32-bit field at its largest value says that the value lies in a ZIP64 record, which a
// writer adds only where a value does not fit.
const uint32_t ZIP64_FIELD_MAX_16 = 0xFFFF;       // a count or disk number held elsewhere
const uint32_t ZIP64_FIELD_MAX_32 = 0xFFFFFFFFu;  // a size or offset held elsewhere
// The extended-information block of a header's extra field: 64-bit uncompressed size, compressed
// size and local header offset, then a 32-bit disk number, each present only where the header's
// own field is at its largest. A local header holds both sizes when it holds either.
const uint32_t ZIP64_EXTRA_ID = 0x0001;
const uint32_t ZIP64_EXTRA_FIELD_BYTES = 8;    // each field but the disk number
const uint32_t ZIP64_EXTRA_LOCAL_BYTES = 16;
const uint32_t ZIP64_VERSION_NEEDED = 45;      // 4.5: an entry with ZIP64 fields
// The locator: 20 bytes just before the end record, naming where the ZIP64 end record lies.
const uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
const uint32_t ZIP64_LOCATOR_BYTES = 20;
const uint32_t ZIP64_LOCATOR_OFFSET_DISK = 4;        // 32-bit: the disk holding the ZIP64 end record
const uint32_t ZIP64_LOCATOR_OFFSET_END = 8;         // 64-bit: the ZIP64 end record's offset
const uint32_t ZIP64_LOCATOR_OFFSET_DISK_COUNT = 16; // 32-bit
// The ZIP64 end record: 56 fixed bytes; its 64-bit size field counts what follows that field.
const uint32_t ZIP64_END_SIGNATURE = 0x06064b50;
const uint32_t ZIP64_END_BYTES = 56;
const uint32_t ZIP64_END_LEADING_BYTES = 12;         // the signature and the size field
const uint32_t ZIP64_END_OFFSET_SIZE = 4;            // 64-bit
const uint32_t ZIP64_END_OFFSET_VERSION_MADE_BY = 12;
const uint32_t ZIP64_END_OFFSET_VERSION_NEEDED = 14;
const uint32_t ZIP64_END_OFFSET_DISK = 16;           // 32-bit
const uint32_t ZIP64_END_OFFSET_CENTRAL_DISK = 20;   // 32-bit
const uint32_t ZIP64_END_OFFSET_DISK_ENTRIES = 24;   // 64-bit
const uint32_t ZIP64_END_OFFSET_TOTAL_ENTRIES = 32;  // 64-bit
const uint32_t ZIP64_END_OFFSET_CENTRAL_SIZE = 40;   // 64-bit
const uint32_t ZIP64_END_OFFSET_CENTRAL_OFFSET = 48; // 64-bit

inline uint64_t Get64(const uint8_t* p) {
    return static_cast<uint64_t>(p[0]) | static_cast<uint64_t>(p[1]) << 8 | static_cast<uint64_t>(p[2]) << 16 |
           static_cast<uint64_t>(p[3]) << 24 | static_cast<uint64_t>(p[4]) << 32 | static_cast<uint64_t>(p[5]) << 40 |
           static_cast<uint64_t>(p[6]) << 48 | static_cast<uint64_t>(p[7]) << 56;
}

inline void Put16(uint8_t* p, uint32_t u) {
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
}

inline void Put32(uint8_t* p, uint32_t u) {
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

inline void Put64(uint8_t* p, uint64_t u) {
    Put32(p, static_cast<uint32_t>(u));
    Put32(p + 4, static_cast<uint32_t>(u >> 32));
}

inline uint32_t Get16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

inline uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

