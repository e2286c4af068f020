// Compression.h: the one door to raw Deflate, raw Inflate and CRC-32, whichever engine the build chose.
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
