// Compression.h: the one door to decompression and CRC-32: the chosen engine's raw Deflate, Inflate and
// CRC-32, and the decoders of the other methods this build reads.
#pragma once

#include <cstddef>
#include <cstdint>

// The statuses of the door, with zlib's values, so that CauseFromStatus and the callers keep
// speaking zlib's codes whichever engine runs below.
enum : int {
    ZS_OK = 0,              // progress was made; call again
    ZS_STREAM_END = 1,      // the stream is complete and all of its output delivered
    ZS_STREAM_ERROR = -2,   // a call the state refuses: no Init, a level out of range, a finished stream
    ZS_DATA_ERROR = -3,     // damaged compressed data; the stream stays failed until Reset
    ZS_MEM_ERROR = -4,      // memory ran out in Init
    ZS_BUF_ERROR = -5,      // no progress possible: no input left, or no room for output
    // zlib's other codes, which no engine gives here, for the causes that still name them.
    ZS_NEED_DICT = 2,
    ZS_ERRNO = -1,
    ZS_VERSION_ERROR = -6
};

// Each engine declares the same classes in a namespace of its own, so that one program can hold
// both (the differential tests do); the library itself is linked with the chosen engine alone.
namespace EngineZlib {
#include "foundation/engine/Engine.inc"
}
namespace EngineIsal {
#include "foundation/engine/Engine.inc"
}

// FOLDERPACK_DEFLATE_ISAL comes from the build (1 for ISA-L, 0 for zlib).
#if FOLDERPACK_DEFLATE_ISAL
namespace Engine = EngineIsal;
#else
namespace Engine = EngineZlib;
#endif

using Engine::CDeflater;
using Engine::CInflater;
using Engine::Crc32;
using Engine::Crc32Combine;

// The methods beyond stored and Deflate, read where the build found their libraries (bzip2 12
// through libbz2, LZMA 14 and xz 95 through liblzma, zstd 93 through libzstd); the Windows build
// has none of them. Their libraries' types stay behind this door as the engines' do.
enum : uint32_t {
    ZIP_METHOD_BZIP2 = 12,
    ZIP_METHOD_LZMA = 14,
    ZIP_METHOD_ZSTD = 93,
    ZIP_METHOD_XZ = 95
};

// The common name of a method the format numbers ("PPMd" for 98), or null for one it does not.
const char* MethodName(uint32_t uMethod);
// Whether this build reads uMethod: stored and Deflate always, the others where built.
bool MethodReadable(uint32_t uMethod);

class CMethodStream;

// One entry's stream of a method beyond Deflate, its cursor kept as CInflater's. One object per
// archive reader: each method's state is made by the first entry that needs it, in memory taken
// through ZipAlloc(pOpaque, ...) where the library lets it, and reset for each next one.
class CMethodDecoder {
public:
    CMethodDecoder();
    // Gives every state back, so the list pOpaque names must outlive the object.
    ~CMethodDecoder();
    CMethodDecoder(const CMethodDecoder&) = delete;
    CMethodDecoder& operator=(const CMethodDecoder&) = delete;

    // Starts an entry of uMethod (one MethodReadable accepts beyond 0 and 8) whose general
    // purpose flags are uFlags and whose declared uncompressed size is uSize (LZMA without its end
    // marker ends there). ZS_OK, ZS_MEM_ERROR, or ZS_STREAM_ERROR for a method not built.
    int Start(uint32_t uMethod, uint32_t uFlags, uint64_t uSize, void* pOpaque);
    // Decompresses from the cursor, with CInflater::Inflate's statuses: ZS_OK after progress,
    // ZS_STREAM_END once the stream has ended and all of its output is delivered (again on every
    // later call, the bytes after it left in m_uAvailIn), ZS_BUF_ERROR when no progress was
    // possible, ZS_DATA_ERROR for damaged data (again until the next Start), ZS_MEM_ERROR,
    // ZS_STREAM_ERROR without a Start.
    int Decode();

    const uint8_t* m_pNextIn;
    uint32_t m_uAvailIn;
    uint8_t* m_pNextOut;
    uint32_t m_uAvailOut;

private:
    static constexpr int STREAM_KINDS = 3;   // bzip2, liblzma's (LZMA and xz), zstd
    CMethodStream* m_apStreams[STREAM_KINDS];
    CMethodStream* m_pCurrent;
    int m_nLasting;   // ZS_STREAM_END or ZS_DATA_ERROR once the stream reached it, until the next Start
};
