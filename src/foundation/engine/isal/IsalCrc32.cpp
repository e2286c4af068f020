// IsalCrc32.cpp: the CRC-32 through ISA-L's reflected (gzip's, zlib's) CRC.
#include "foundation/Compression.h"

#include <isa-l/crc.h>

// crc32_gzip_refl takes and gives the finished value, as zlib's crc32 does, so runs chain alike.
uint32_t EngineIsal::Crc32(uint32_t uCrc, const void* pData, size_t uSize) {
    if (uSize == 0) return uCrc;
    return crc32_gzip_refl(uCrc, static_cast<const unsigned char*>(pData), uSize);
}
