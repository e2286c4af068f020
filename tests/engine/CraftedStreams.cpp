// CraftedStreams.cpp: hand-built Deflate streams for the cases no compressor writes, with their statuses.
#include "engine/CraftedStreams.h"

#include "engine/DeflateBits.h"
#include "foundation/Compression.h"

namespace {

// Seven shares no factor with 26, so each full run of 26 bytes holds every letter once, and i / 26
// shifts the next run by one letter: byte 0 is 'a', byte 26 is (182 + 1) % 26 = 1, 'b'. The text
// therefore repeats only after 676 bytes, and a match copied from one byte too near or too far
// gives other letters. Zero bytes give an empty string.
std::string History(size_t uBytes) {
    std::string str(uBytes, '\0');
    for (size_t i = 0; i < uBytes; ++i) str[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return str;
}

// A fixed-code block of the given symbols; a symbol above 255 is a length or the end.
std::string FixedBlock(std::initializer_list<unsigned> listSymbols) {
    // Nothing but the symbols goes out: no extra bits and no distance follow a length symbol. That
    // suits literals, the end (256) and the lengths 286 and 287, which the fixed code can spell
    // but Deflate forbids; a real match has to be built call by call with FixedDistance.
    CDeflateBits bits;
    bits.Block(true, 1);
    for (unsigned uSymbol : listSymbols) bits.FixedSymbol(uSymbol);
    return bits.Bytes();
}

// A dynamic block coding 'a', 'b' and the end with the given literal/length and distance lengths.
std::string DynamicAb(std::vector<unsigned> vecLitLen, const std::vector<unsigned>& vecDist,
                      const std::vector<unsigned>& vecCodeLengthLengths = {}) {
    // The lengths decide whether a code is valid: the sum of 1/2^length must be 1 for a complete
    // code. Lengths 1, 2, 2 give 1/2 + 1/4 + 1/4 = 1; 1, 1, 1 give 3/2, over-subscribed; 2, 2, 2
    // give 3/4, incomplete. vecLitLen needs at least 257 entries, since symbol 256 is looked up
    // below.
    CDeflateBits bits;
    bits.Block(true, 2);
    DynamicHeader(bits, vecLitLen, vecDist, vecCodeLengthLengths);
    const std::vector<uint32_t> vecCodes = CanonicalCodes(vecLitLen);
    for (unsigned uSymbol : {unsigned('a'), unsigned('b'), 256u}) {
        // A symbol of length 0 has no code to write. With lengths 1, 1, 0 the block thus stops
        // after 'b', with no end symbol, and the header alone is what a decoder must refuse.
        if (vecLitLen[uSymbol] != 0) bits.Code(vecCodes[uSymbol], vecLitLen[uSymbol]);
    }
    return bits.Bytes();
}

// uCount is the number of literal/length codes the header will declare and must be at least 257,
// or the write to vec[256] falls outside the vector. Every other symbol keeps length 0, that is,
// no code.
std::vector<unsigned> LitLen(size_t uCount, unsigned uA, unsigned uB, unsigned uEnd) {
    std::vector<unsigned> vec(uCount, 0);
    vec['a'] = uA;
    vec['b'] = uB;
    vec[256] = uEnd;
    return vec;
}

// A dynamic header written by hand from its code-length symbols: (symbol, extra bits, count).
std::string DynamicLengths(unsigned uHlit, unsigned uHdist, const std::vector<std::vector<unsigned>>& vecSymbols) {
    // Thirteen codes of 4 bits and six of 5 make 13/16 + 6/32 = 1, a complete code in which all 19
    // symbols can be written. The code-length code itself is therefore valid, and a refusal comes
    // from the symbols that follow.
    std::vector<unsigned> vecCl(19, 4);
    for (unsigned i = 13; i < 19; ++i) vecCl[i] = 5;
    const std::vector<uint32_t> vecCodes = CanonicalCodes(vecCl);
    CDeflateBits bits;
    // The header stores counts less their minimum: uHlit + 257 literal/length codes, uHdist + 1
    // distance codes, and 15 + 4 = 19 code-length lengths, so none of the 19 may be left out
    // below.
    bits.Block(true, 2).Bits(uHlit, 5).Bits(uHdist, 5).Bits(15, 4);
    // Deflate sends these lengths in its own permuted order, while vecCl is indexed by symbol.
    for (unsigned uSymbol : CODE_LENGTH_ORDER) bits.Bits(vecCl[uSymbol], 3);
    for (const std::vector<unsigned>& vec : vecSymbols) {
        bits.Code(vecCodes[vec[0]], vecCl[vec[0]]);
        // Symbols 16, 17 and 18 carry a repeat count in 2, 3 and 7 extra bits; a plain length is
        // given as one element and gets none. {18, 127, 7} means 11 + 127 = 138 zeros, so with
        // uHdist and uHlit 0 the second such run already passes the 258 lengths declared.
        if (vec.size() > 2) bits.Bits(vec[1], vec[2]);
    }
    return bits.Bytes();
}

}  // namespace

// Each entry holds a name, a function that builds the bytes when called, the status expected of
// zlib, the one expected of ISA-L, and the output. The output is filled in only where a status is
// ZS_STREAM_END; elsewhere it is empty even if a literal precedes the fault, as in "length code
// 286", so it does not tell what was decoded before a failure.
const std::vector<SCrafted>& CraftedStreams() {
    // Built once, at the first call. Worked cases: in "ababab" symbol 258 is length 4 and distance
    // code 1 is distance 2, so the copy overlaps its own output. Distance code 29 starts at 24577,
    // and 24577 + 8191 = 32768, the farthest allowed; after 32768 bytes it reaches byte 0, hence
    // the trailing History(258), and after 32767 it reaches before the start. The cut stored block
    // keeps 7 bytes: one of header, four of LEN and NLEN, and "he".
    static const std::vector<SCrafted> vec = {
        {"an empty stored block", [] { return CDeflateBits().Block(true, 0).Stored("").Bytes(); },
         ZS_STREAM_END, ZS_STREAM_END, ""},
        {"a stored block", [] { return CDeflateBits().Block(true, 0).Stored("hello").Bytes(); },
         ZS_STREAM_END, ZS_STREAM_END, "hello"},
        {"a stored block whose NLEN is not LEN's complement",
         [] { return CDeflateBits().Block(true, 0).Stored("hello", 0xFFFE).Bytes(); }, ZS_DATA_ERROR, ZS_DATA_ERROR, ""},
        {"a stored block cut inside its data",
         [] { return CDeflateBits().Block(true, 0).Stored("hello").Bytes().substr(0, 7); }, ZS_BUF_ERROR,
         ZS_BUF_ERROR, ""},
        {"the reserved block type", [] { return CDeflateBits().Block(true, 3).Bits(0, 16).Bytes(); },
         ZS_DATA_ERROR, ZS_DATA_ERROR, ""},
        {"a fixed block", [] { return FixedBlock({'a', 'b', 256}); }, ZS_STREAM_END, ZS_STREAM_END, "ab"},
        {"a fixed block with a match",
         [] { return CDeflateBits().Block(true, 1).FixedSymbol('a').FixedSymbol('b').FixedSymbol(258)
                  .FixedDistance(1).FixedSymbol(256).Bytes(); },
         ZS_STREAM_END, ZS_STREAM_END, "ababab"},
        {"a match before any byte",
         [] { return CDeflateBits().Block(true, 1).FixedSymbol(257).FixedDistance(0).FixedSymbol(256).Bytes(); },
         ZS_DATA_ERROR, ZS_DATA_ERROR, ""},
        {"a match reaching back past the start",
         [] { return CDeflateBits().Block(true, 1).FixedSymbol('a').FixedSymbol(257).FixedDistance(1)
                  .FixedSymbol(256).Bytes(); },
         ZS_DATA_ERROR, ZS_DATA_ERROR, ""},
        {"length code 286", [] { return FixedBlock({'a', 286, 256}); }, ZS_DATA_ERROR, ZS_DATA_ERROR, ""},
        {"length code 287", [] { return FixedBlock({'a', 287, 256}); }, ZS_DATA_ERROR, ZS_DATA_ERROR, ""},
        {"distance code 30",
         [] { return CDeflateBits().Block(true, 1).FixedSymbol('a').FixedSymbol(257).FixedDistance(30)
                  .FixedSymbol(256).Bytes(); },
         ZS_DATA_ERROR, ZS_DATA_ERROR, ""},
        {"distance code 31",
         [] { return CDeflateBits().Block(true, 1).FixedSymbol('a').FixedSymbol(257).FixedDistance(31)
                  .FixedSymbol(256).Bytes(); },
         ZS_DATA_ERROR, ZS_DATA_ERROR, ""},
        {"a match of 258 from the farthest distance, 32768",
         [] { return CDeflateBits().Block(false, 0).Stored(History(32768)).Block(true, 1).FixedSymbol(285)
                  .FixedDistance(29, 8191, 13).FixedSymbol(256).Bytes(); },
         ZS_STREAM_END, ZS_STREAM_END, History(32768) + History(258)},
        {"a match from 32768 back after only 32767 bytes",
         [] { return CDeflateBits().Block(false, 0).Stored(History(32767)).Block(true, 1).FixedSymbol(285)
                  .FixedDistance(29, 8191, 13).FixedSymbol(256).Bytes(); },
         ZS_DATA_ERROR, ZS_DATA_ERROR, ""},
        {"a block that is not the last, then no more input", [] { return CDeflateBits().Block(false, 1)
                  .FixedSymbol('a').FixedSymbol(256).Bytes(); }, ZS_BUF_ERROR, ZS_BUF_ERROR, ""},
        {"no input at all", [] { return std::string(); }, ZS_BUF_ERROR, ZS_BUF_ERROR, ""},
        {"bytes after the last block", [] { return FixedBlock({'a', 256}) + "trailing"; }, ZS_STREAM_END,
         ZS_STREAM_END, "a"},
        {"a dynamic block", [] { return DynamicAb(LitLen(257, 1, 2, 2), {1}); }, ZS_STREAM_END, ZS_STREAM_END, "ab"},
        {"a dynamic block without distance codes", [] { return DynamicAb(LitLen(257, 1, 2, 2), {0}); },
         ZS_STREAM_END, ZS_STREAM_END, "ab"},
        {"over-subscribed literal/length code", [] { return DynamicAb(LitLen(257, 1, 1, 1), {1}); },
         ZS_DATA_ERROR, ZS_DATA_ERROR, ""},
        {"over-subscribed distance code", [] { return DynamicAb(LitLen(257, 1, 2, 2), {1, 1, 1}); },
         ZS_DATA_ERROR, ZS_DATA_ERROR, ""},
        {"over-subscribed code-length code",
         [] { return DynamicAb(LitLen(257, 1, 2, 2), {1}, std::vector<unsigned>(19, 4)); }, ZS_DATA_ERROR,
         ZS_DATA_ERROR, ""},
        {"no code for the end of the block", [] { return DynamicAb(LitLen(257, 1, 1, 0), {1}); }, ZS_DATA_ERROR,
         ZS_DATA_ERROR, ""},
        {"287 literal/length codes", [] { return DynamicAb(LitLen(287, 1, 2, 2), {1}); }, ZS_DATA_ERROR,
         ZS_DATA_ERROR, ""},
        {"31 distance codes", [] { return DynamicAb(LitLen(257, 1, 2, 2), std::vector<unsigned>(31, 5)); },
         ZS_DATA_ERROR, ZS_DATA_ERROR, ""},
        {"a repeat of the previous length with none before", [] { return DynamicLengths(0, 0, {{16, 0, 2}}); },
         ZS_DATA_ERROR, ZS_DATA_ERROR, ""},
        {"zero runs past the last length",
         [] { return DynamicLengths(0, 0, {{18, 127, 7}, {18, 127, 7}, {18, 127, 7}}); }, ZS_DATA_ERROR,
         ZS_DATA_ERROR, ""},
        // No code at all for the code lengths: ISA-L refuses the header at once, zlib reads every
        // length as 0 and refuses only the missing end-of-block code, so it needs the input for
        // the 259 lengths first; short of that it waits for more.
        {"a code-length code without any code",
         [] { return CDeflateBits().Block(false, 2).Bits(1, 5).Bits(0, 5).Bits(0, 4).Bits(0, 12).Bytes() +
                     std::string(64, '\0'); },
         ZS_DATA_ERROR, ZS_DATA_ERROR, ""},
        {"a code-length code without any code, cut short",
         [] { return CDeflateBits().Block(false, 2).Bits(1, 5).Bits(0, 5).Bits(0, 4).Bits(0, 12).Bytes() +
                     std::string(8, '\0'); },
         ZS_BUF_ERROR, ZS_DATA_ERROR, ""},
        // The one known difference: codes that leave room unassigned. zlib refuses the header;
        // ISA-L decodes the block, which never uses the missing codes, and the CRC-32 of the
        // entry still checks what came out.
        {"incomplete literal/length code", [] { return DynamicAb(LitLen(257, 2, 2, 2), {1}); }, ZS_DATA_ERROR,
         ZS_STREAM_END, "ab"},
        {"incomplete distance code of two", [] { return DynamicAb(LitLen(257, 1, 2, 2), {2, 2}); }, ZS_DATA_ERROR,
         ZS_STREAM_END, "ab"},
        {"incomplete code-length code",
         [] { return DynamicAb(LitLen(257, 1, 2, 2), {1}, std::vector<unsigned>(19, 5)); }, ZS_DATA_ERROR,
         ZS_STREAM_END, "ab"},
    };
    return vec;
}

