// DeflateBits.h: hand-built Deflate streams, bit by bit, for the cases no compressor writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes a raw Deflate stream: fields least significant bit first, Huffman codes most
// significant bit first, as the format packs them.
class CDeflateBits {
public:
    // A field of uCount bits, its low bit first.
    CDeflateBits& Bits(uint32_t uValue, unsigned uCount) {
        for (unsigned i = 0; i < uCount; ++i) PutBit((uValue >> i) & 1u);
        return *this;
    }
    // A Huffman code of uLength bits, its high bit first.
    CDeflateBits& Code(uint32_t uCode, unsigned uLength) {
        for (unsigned i = uLength; i-- > 0;) PutBit((uCode >> i) & 1u);
        return *this;
    }
    // A block header: the final flag and the type (0 stored, 1 fixed, 2 dynamic, 3 reserved).
    CDeflateBits& Block(bool bFinal, unsigned uType) { return Bits(bFinal ? 1u : 0u, 1).Bits(uType, 2); }
    // A stored block's body after its header: to the byte boundary, LEN, NLEN and the bytes.
    CDeflateBits& Stored(const std::string& strData, uint32_t uNlenXor = 0xFFFF) {
        Align();
        const uint32_t uLen = static_cast<uint32_t>(strData.size());
        Bits(uLen, 16).Bits((uLen ^ uNlenXor) & 0xFFFF, 16);
        for (unsigned char c : strData) Bits(c, 8);
        return *this;
    }
    // A symbol 0-287 of the fixed literal/length code.
    CDeflateBits& FixedSymbol(unsigned uSymbol) {
        if (uSymbol < 144) return Code(0x30 + uSymbol, 8);
        if (uSymbol < 256) return Code(0x190 + uSymbol - 144, 9);
        if (uSymbol < 280) return Code(uSymbol - 256, 7);
        return Code(0xC0 + uSymbol - 280, 8);
    }
    // A distance code 0-31 of the fixed code, with its extra bits.
    CDeflateBits& FixedDistance(unsigned uCode, uint32_t uExtra = 0, unsigned uExtraBits = 0) {
        return Code(uCode, 5).Bits(uExtra, uExtraBits);
    }
    CDeflateBits& Align() {
        while (m_uBit != 0) PutBit(0);
        return *this;
    }
    std::string Bytes() const { return std::string(m_vecBytes.begin(), m_vecBytes.end()); }

private:
    void PutBit(uint32_t uBit) {
        if (m_uBit == 0) m_vecBytes.push_back(0);
        m_vecBytes.back() = static_cast<uint8_t>(m_vecBytes.back() | (uBit << m_uBit));
        m_uBit = (m_uBit + 1) & 7u;
    }

    std::vector<uint8_t> m_vecBytes;
    unsigned m_uBit = 0;
};

// The code of each symbol from its length, as the format assigns them (lengths up to 15).
inline std::vector<uint32_t> CanonicalCodes(const std::vector<unsigned>& vecLengths) {
    unsigned aCount[16] = {};
    for (unsigned uLength : vecLengths) ++aCount[uLength];
    aCount[0] = 0;
    uint32_t aNext[16] = {};
    uint32_t uCode = 0;
    for (unsigned uBits = 1; uBits < 16; ++uBits) {
        uCode = (uCode + aCount[uBits - 1]) << 1;
        aNext[uBits] = uCode;
    }
    std::vector<uint32_t> vecCodes(vecLengths.size(), 0);
    for (size_t i = 0; i < vecLengths.size(); ++i) {
        if (vecLengths[i] != 0) vecCodes[i] = aNext[vecLengths[i]]++;
    }
    return vecCodes;
}

// The order in which a dynamic header lists the code-length code's lengths.
constexpr unsigned CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A dynamic block's header written plainly: every length of vecLitLen and vecDist sent as a
// code-length symbol of its own (no repeats) under a complete code-length code of 4 and 5 bits,
// unless vecCodeLengthLengths (19 lengths, in symbol order) replaces it. Writes nothing of the
// block's data: the caller goes on with codes from CanonicalCodes.
inline void DynamicHeader(CDeflateBits& bits, const std::vector<unsigned>& vecLitLen, const std::vector<unsigned>& vecDist,
                          std::vector<unsigned> vecCodeLengthLengths = {}) {
    if (vecCodeLengthLengths.empty()) {
        // A complete code: 13 symbols of 4 bits and 6 of 5 fill the space exactly.
        vecCodeLengthLengths.assign(19, 4);
        for (unsigned i = 13; i < 19; ++i) vecCodeLengthLengths[i] = 5;
    }
    bits.Bits(static_cast<uint32_t>(vecLitLen.size() - 257), 5)
        .Bits(static_cast<uint32_t>(vecDist.size() - 1), 5)
        .Bits(19 - 4, 4);
    for (unsigned uSymbol : CODE_LENGTH_ORDER) bits.Bits(vecCodeLengthLengths[uSymbol], 3);
    const std::vector<uint32_t> vecCodes = CanonicalCodes(vecCodeLengthLengths);
    for (unsigned uLength : vecLitLen) bits.Code(vecCodes[uLength], vecCodeLengthLengths[uLength]);
    for (unsigned uLength : vecDist) bits.Code(vecCodes[uLength], vecCodeLengthLengths[uLength]);
}
