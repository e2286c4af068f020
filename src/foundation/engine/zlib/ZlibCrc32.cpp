// ZlibCrc32.cpp: the CRC-32 through zlib's crc32.
#include "foundation/Compression.h"

#include <climits>

#include <zlib.h>

namespace {

// crc32 counts in uInt; a longer run goes in pieces that fit.
const size_t CRC_PIECE_BYTES = UINT_MAX;

}  // namespace

uint32_t EngineZlib::Crc32(uint32_t uCrc, const void* pData, size_t uSize) {
    // Checked here: zlib gives its initial value for a null buffer, not uCrc.
    if (uSize == 0) return uCrc;
    const Bytef* pBytes = static_cast<const Bytef*>(pData);
    uLong uValue = uCrc;
    while (uSize > 0) {
        const size_t uPiece = uSize < CRC_PIECE_BYTES ? uSize : CRC_PIECE_BYTES;
        uValue = crc32(uValue, pBytes, static_cast<uInt>(uPiece));
        pBytes += uPiece;
        uSize -= uPiece;
    }
    return static_cast<uint32_t>(uValue);
}

uint32_t EngineZlib::Crc32Combine(uint32_t uCrcFirst, uint32_t uCrcSecond, uint32_t uSecondSize) {
    // z_off_t is a long, 32 bits on Windows. The first CRC moves past the length in two steps
    // then: joined with a zero CRC, it is only moved on.
    uLong uFirst = uCrcFirst;
    z_off_t nLeft = 0;
    if (uSecondSize > 0x7FFFFFFFu) {
        const uint32_t uHalf = uSecondSize / 2;
        uFirst = crc32_combine(uFirst, 0, static_cast<z_off_t>(uHalf));
        nLeft = static_cast<z_off_t>(uSecondSize - uHalf);
    } else {
        nLeft = static_cast<z_off_t>(uSecondSize);
    }
    return static_cast<uint32_t>(crc32_combine(uFirst, uCrcSecond, nLeft));
}
