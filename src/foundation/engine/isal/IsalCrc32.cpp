// IsalCrc32.cpp: the CRC-32 through ISA-L's reflected (gzip's, zlib's) CRC.
#include "foundation/Compression.h"

#include <isa-l/crc.h>

// crc32_gzip_refl takes and gives the finished value, as zlib's crc32 does, so runs chain alike.
uint32_t EngineIsal::Crc32(uint32_t uCrc, const void* pData, size_t uSize) {
    if (uSize == 0) return uCrc;
    return crc32_gzip_refl(uCrc, static_cast<const unsigned char*>(pData), uSize);
}

namespace {

// The ZIP format's CRC polynomial, bits reversed as the CRC runs.
const uint32_t CRC32_POLYNOMIAL = 0xEDB88320u;

// The product of two polynomials modulo the CRC's, both in the CRC's reversed bit order (the
// highest bit is x^0).
uint32_t MultiplyModPolynomial(uint32_t uA, uint32_t uB) {
    uint32_t uProduct = 0;
    for (uint32_t uBit = 0x80000000u; uBit != 0; uBit >>= 1) {
        if (uA & uBit) uProduct ^= uB;
        uB = (uB & 1) ? (uB >> 1) ^ CRC32_POLYNOMIAL : uB >> 1;   // times x
    }
    return uProduct;
}

}  // namespace

// ISA-L has no combine. A CRC over A then B is A's moved on by B's length (times x^(8 * length)
// modulo the polynomial: the pre- and post-inversions cancel) plus B's own; the power is made by
// squaring.
uint32_t EngineIsal::Crc32Combine(uint32_t uCrcFirst, uint32_t uCrcSecond, uint32_t uSecondSize) {
    uint32_t uPower = 0x80000000u;   // x^0
    uint32_t uSquare = 0x00800000u;  // x^8, one byte
    for (uint32_t uLeft = uSecondSize; uLeft != 0; uLeft >>= 1) {
        if (uLeft & 1) uPower = MultiplyModPolynomial(uPower, uSquare);
        uSquare = MultiplyModPolynomial(uSquare, uSquare);
    }
    return MultiplyModPolynomial(uPower, uCrcFirst) ^ uCrcSecond;
}
