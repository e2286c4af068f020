// deflate_floor.cpp: the least work packing or unpacking one file can cost: Deflate or Inflate and CRC-32 alone.
//
//   deflate_floor deflate ENGINE FILE [LEVEL_BUFFER_BYTES]      raw Deflate level 1 + CRC-32, output discarded
//   deflate_floor inflate ENGINE ARCHIVE OFFSET SIZE OUT        raw Inflate of SIZE bytes at OFFSET + CRC-32,
//                                                               the bytes written to OUT
// ENGINE is zlib or isal (isal where built with ISA-L, FLOOR_WITH_ISAL); each is called directly,
// without the library's door. LEVEL_BUFFER_BYTES sets ISA-L's level buffer (default: the size the
// library uses), for measuring other sizes. Both move data in 65536-byte reads and 16384-byte
// compressed buffers, as the library does, and print the CRC-32 and byte counts so that a run can be
// checked against the archive.
#include <zlib.h>
#if FLOOR_WITH_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const size_t FILE_BUFFER_BYTES = 65536;
const size_t ZIP_BUFFER_BYTES = 16384;

// Reads the file in FILE_BUFFER_BYTES pieces, handing each to fnPiece(data, size, bLast).
template <class Fn>
bool ReadPieces(const char* pszPath, unsigned long long& uRead, Fn&& fnPiece) {
    FILE* pIn = std::fopen(pszPath, "rb");
    if (pIn == nullptr) { std::perror(pszPath); return false; }
    std::setvbuf(pIn, nullptr, _IONBF, 0);
    std::vector<unsigned char> vecIn(FILE_BUFFER_BYTES);
    bool bLast = false;
    while (!bLast) {
        const size_t uGot = std::fread(vecIn.data(), 1, vecIn.size(), pIn);
        bLast = uGot < vecIn.size();
        uRead += uGot;
        if (!fnPiece(vecIn.data(), uGot, bLast)) { std::fclose(pIn); return false; }
    }
    std::fclose(pIn);
    return true;
}

int DeflateZlib(const char* pszPath) {
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 1;
    std::vector<unsigned char> vecOut(ZIP_BUFFER_BYTES);
    uLong uCrc = crc32(0, nullptr, 0);
    unsigned long long uRead = 0, uWritten = 0;
    const bool bOk = ReadPieces(pszPath, uRead, [&](unsigned char* pData, size_t uSize, bool bLast) {
        uCrc = crc32(uCrc, pData, static_cast<uInt>(uSize));
        stream.next_in = pData;
        stream.avail_in = static_cast<uInt>(uSize);
        do {
            stream.next_out = vecOut.data();
            stream.avail_out = static_cast<uInt>(vecOut.size());
            if (deflate(&stream, bLast ? Z_FINISH : Z_NO_FLUSH) == Z_STREAM_ERROR) return false;
            uWritten += vecOut.size() - stream.avail_out;
        } while (stream.avail_out == 0);
        return true;
    });
    deflateEnd(&stream);
    if (!bOk) return 1;
    std::printf("crc32 %08lx in %llu out %llu\n", uCrc, uRead, uWritten);
    return 0;
}

int InflateZlib(FILE* pIn, unsigned long long uSize, FILE* pOut, unsigned long long& uWritten, uLong& uCrc) {
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit2(&stream, -15) != Z_OK) return 1;
    std::vector<unsigned char> vecIn(ZIP_BUFFER_BYTES), vecOut(FILE_BUFFER_BYTES);
    unsigned long long uLeft = uSize;
    int nStatus = Z_OK;
    while (nStatus != Z_STREAM_END) {
        // Each write is a full 65536-byte buffer (the last one excepted), refilling the input
        // as often as the buffer needs.
        stream.next_out = vecOut.data();
        stream.avail_out = static_cast<uInt>(vecOut.size());
        while (stream.avail_out > 0 && nStatus != Z_STREAM_END) {
            if (stream.avail_in == 0) {
                const size_t uWant = uLeft < vecIn.size() ? static_cast<size_t>(uLeft) : vecIn.size();
                const size_t uGot = std::fread(vecIn.data(), 1, uWant, pIn);
                if (uGot == 0) { std::fputs("archive data ended early\n", stderr); return 1; }
                uLeft -= uGot;
                stream.next_in = vecIn.data();
                stream.avail_in = static_cast<uInt>(uGot);
            }
            nStatus = inflate(&stream, Z_SYNC_FLUSH);
            if (nStatus != Z_OK && nStatus != Z_STREAM_END) { std::fputs("inflate failed\n", stderr); return 1; }
        }
        const size_t uGot = vecOut.size() - stream.avail_out;
        uCrc = crc32(uCrc, vecOut.data(), static_cast<uInt>(uGot));
        if (std::fwrite(vecOut.data(), 1, uGot, pOut) != uGot) { std::perror("write"); return 1; }
        uWritten += uGot;
    }
    inflateEnd(&stream);
    return 0;
}

#if FLOOR_WITH_ISAL
// The library's level-1 buffer (src/foundation/engine/isal/IsalDeflater.cpp).
const size_t ISAL_LEVEL1_BUFFER_BYTES = ISAL_DEF_LVL1_SMALL;

int DeflateIsal(const char* pszPath, size_t uLevelBuffer) {
    std::vector<uint8_t> vecLevel(uLevelBuffer);
    std::vector<isal_zstream> vecStream(1);   // large: not on the stack
    isal_zstream& stream = vecStream[0];
    isal_deflate_init(&stream);
    stream.level = 1;
    stream.level_buf = vecLevel.data();
    stream.level_buf_size = static_cast<uint32_t>(vecLevel.size());
    stream.gzip_flag = IGZIP_DEFLATE;
    std::vector<unsigned char> vecOut(ZIP_BUFFER_BYTES);
    uint32_t uCrc = 0;
    unsigned long long uRead = 0, uWritten = 0;
    const bool bOk = ReadPieces(pszPath, uRead, [&](unsigned char* pData, size_t uSize, bool bLast) {
        uCrc = crc32_gzip_refl(uCrc, pData, uSize);
        stream.next_in = pData;
        stream.avail_in = static_cast<uint32_t>(uSize);
        stream.end_of_stream = bLast ? 1 : 0;
        do {
            stream.next_out = vecOut.data();
            stream.avail_out = static_cast<uint32_t>(vecOut.size());
            if (isal_deflate(&stream) != COMP_OK) return false;
            uWritten += vecOut.size() - stream.avail_out;
        } while (stream.avail_out == 0 || (bLast && stream.internal_state.state != ZSTATE_END));
        return true;
    });
    if (!bOk) return 1;
    std::printf("crc32 %08x in %llu out %llu\n", uCrc, uRead, uWritten);
    return 0;
}

int InflateIsal(FILE* pIn, unsigned long long uSize, FILE* pOut, unsigned long long& uWritten, uint32_t& uCrc) {
    std::vector<inflate_state> vecState(1);
    inflate_state& state = vecState[0];
    isal_inflate_init(&state);
    state.crc_flag = ISAL_DEFLATE;
    std::vector<unsigned char> vecIn(ZIP_BUFFER_BYTES), vecOut(FILE_BUFFER_BYTES);
    unsigned long long uLeft = uSize;
    while (state.block_state != ISAL_BLOCK_FINISH) {
        state.next_out = vecOut.data();
        state.avail_out = static_cast<uint32_t>(vecOut.size());
        while (state.avail_out > 0 && state.block_state != ISAL_BLOCK_FINISH) {
            if (state.avail_in == 0) {
                const size_t uWant = uLeft < vecIn.size() ? static_cast<size_t>(uLeft) : vecIn.size();
                const size_t uGot = std::fread(vecIn.data(), 1, uWant, pIn);
                if (uGot == 0) { std::fputs("archive data ended early\n", stderr); return 1; }
                uLeft -= uGot;
                state.next_in = vecIn.data();
                state.avail_in = static_cast<uint32_t>(uGot);
            }
            if (isal_inflate(&state) != ISAL_DECOMP_OK) { std::fputs("inflate failed\n", stderr); return 1; }
        }
        const size_t uGot = vecOut.size() - state.avail_out;
        uCrc = crc32_gzip_refl(uCrc, vecOut.data(), uGot);
        if (std::fwrite(vecOut.data(), 1, uGot, pOut) != uGot) { std::perror("write"); return 1; }
        uWritten += uGot;
    }
    return 0;
}
#endif

int Inflate(const std::string& strEngine, const char* pszArchive, long long nOffset, unsigned long long uSize,
            const char* pszOut) {
    FILE* pIn = std::fopen(pszArchive, "rb");
    if (pIn == nullptr) { std::perror(pszArchive); return 1; }
    FILE* pOut = std::fopen(pszOut, "wb");
    if (pOut == nullptr) { std::perror(pszOut); return 1; }
    // Unbuffered, so that each fwrite is one write call of the whole buffer, as the library does.
    std::setvbuf(pIn, nullptr, _IONBF, 0);
    std::setvbuf(pOut, nullptr, _IONBF, 0);
    if (std::fseek(pIn, static_cast<long>(nOffset), SEEK_SET) != 0) return 1;
    unsigned long long uWritten = 0;
    int nStatus = 2;
    unsigned long uCrc = 0;
    if (strEngine == "zlib") {
        uLong uZlibCrc = 0;
        nStatus = InflateZlib(pIn, uSize, pOut, uWritten, uZlibCrc);
        uCrc = uZlibCrc;
    }
#if FLOOR_WITH_ISAL
    if (strEngine == "isal") {
        uint32_t uIsalCrc = 0;
        nStatus = InflateIsal(pIn, uSize, pOut, uWritten, uIsalCrc);
        uCrc = uIsalCrc;
    }
#endif
    std::fclose(pIn);
    if (std::fclose(pOut) != 0) { std::perror(pszOut); return 1; }
    if (nStatus == 2) std::fprintf(stderr, "no engine %s in this build\n", strEngine.c_str());
    if (nStatus != 0) return nStatus;
    std::printf("crc32 %08lx in %llu out %llu\n", uCrc, uSize, uWritten);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string strCommand = argc > 2 ? argv[1] : "";
    const std::string strEngine = argc > 2 ? argv[2] : "";
    if (strCommand == "deflate" && (argc == 4 || argc == 5)) {
        if (strEngine == "zlib" && argc == 4) return DeflateZlib(argv[3]);
#if FLOOR_WITH_ISAL
        if (strEngine == "isal")
            return DeflateIsal(argv[3], argc == 5 ? std::strtoull(argv[4], nullptr, 10) : ISAL_LEVEL1_BUFFER_BYTES);
#endif
    }
    if (strCommand == "inflate" && argc == 7)
        return Inflate(strEngine, argv[3], std::atoll(argv[4]), std::strtoull(argv[5], nullptr, 10), argv[6]);
    std::fputs("usage: deflate_floor deflate zlib|isal FILE [LEVEL_BUFFER_BYTES]\n"
               "       deflate_floor inflate zlib|isal ARCHIVE OFFSET SIZE OUT\n", stderr);
    return 2;
}
