// zlib_floor.cpp: the least work packing or unpacking one file can cost, zlib and CRC-32 alone.
//
//   zlib_floor deflate FILE                      raw Deflate level 1 + CRC-32, output discarded
//   zlib_floor inflate ARCHIVE OFFSET SIZE OUT   raw Inflate of SIZE bytes at OFFSET + CRC-32,
//                                                the bytes written to OUT
// Both move data in 65536-byte reads and 16384-byte compressed buffers, as the library does,
// and print the CRC-32 and byte counts so that a run can be checked against the archive.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const size_t FILE_BUFFER_BYTES = 65536;
const size_t ZIP_BUFFER_BYTES = 16384;

int Deflate(const char* pszPath) {
    FILE* pIn = std::fopen(pszPath, "rb");
    if (pIn == nullptr) { std::perror(pszPath); return 1; }
    std::setvbuf(pIn, nullptr, _IONBF, 0);
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 1;
    std::vector<unsigned char> vecIn(FILE_BUFFER_BYTES), vecOut(ZIP_BUFFER_BYTES);
    uLong uCrc = crc32(0, nullptr, 0);
    unsigned long long uRead = 0, uWritten = 0;
    int nFlush = Z_NO_FLUSH;
    do {
        const size_t uGot = std::fread(vecIn.data(), 1, vecIn.size(), pIn);
        if (uGot < vecIn.size()) nFlush = Z_FINISH;
        uCrc = crc32(uCrc, vecIn.data(), static_cast<uInt>(uGot));
        uRead += uGot;
        stream.next_in = vecIn.data();
        stream.avail_in = static_cast<uInt>(uGot);
        do {
            stream.next_out = vecOut.data();
            stream.avail_out = static_cast<uInt>(vecOut.size());
            if (deflate(&stream, nFlush) == Z_STREAM_ERROR) return 1;
            uWritten += vecOut.size() - stream.avail_out;
        } while (stream.avail_out == 0);
    } while (nFlush != Z_FINISH);
    deflateEnd(&stream);
    std::fclose(pIn);
    std::printf("crc32 %08lx in %llu out %llu\n", uCrc, uRead, uWritten);
    return 0;
}

int Inflate(const char* pszArchive, long long nOffset, unsigned long long uSize, const char* pszOut) {
    FILE* pIn = std::fopen(pszArchive, "rb");
    if (pIn == nullptr) { std::perror(pszArchive); return 1; }
    FILE* pOut = std::fopen(pszOut, "wb");
    if (pOut == nullptr) { std::perror(pszOut); return 1; }
    // Unbuffered, so that each fwrite is one write call of the whole buffer, as the library does.
    std::setvbuf(pIn, nullptr, _IONBF, 0);
    std::setvbuf(pOut, nullptr, _IONBF, 0);
    if (std::fseek(pIn, static_cast<long>(nOffset), SEEK_SET) != 0) return 1;
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit2(&stream, -15) != Z_OK) return 1;
    std::vector<unsigned char> vecIn(ZIP_BUFFER_BYTES), vecOut(FILE_BUFFER_BYTES);
    uLong uCrc = crc32(0, nullptr, 0);
    unsigned long long uLeft = uSize, uWritten = 0;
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
        if (std::fwrite(vecOut.data(), 1, uGot, pOut) != uGot) { std::perror(pszOut); return 1; }
        uWritten += uGot;
    }
    inflateEnd(&stream);
    std::fclose(pIn);
    if (std::fclose(pOut) != 0) { std::perror(pszOut); return 1; }
    std::printf("crc32 %08lx in %llu out %llu\n", uCrc, uSize, uWritten);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "deflate") == 0) return Deflate(argv[2]);
    if (argc == 6 && std::strcmp(argv[1], "inflate") == 0)
        return Inflate(argv[2], std::atoll(argv[3]), std::strtoull(argv[4], nullptr, 10), argv[5]);
    std::fputs("usage: zlib_floor deflate FILE | zlib_floor inflate ARCHIVE OFFSET SIZE OUT\n", stderr);
    return 2;
}
