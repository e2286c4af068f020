// ZlibEngine.cpp: what the zlib engine is: its name, and the statuses the door shares with zlib.
#include "foundation/Compression.h"

#include <zlib.h>

// The door's statuses are zlib's own, so this engine passes zlib's results through unchanged.
static_assert(ZS_OK == Z_OK && ZS_STREAM_END == Z_STREAM_END && ZS_STREAM_ERROR == Z_STREAM_ERROR &&
                  ZS_DATA_ERROR == Z_DATA_ERROR && ZS_MEM_ERROR == Z_MEM_ERROR && ZS_BUF_ERROR == Z_BUF_ERROR,
              "the door's statuses carry zlib's values");
static_assert(ZS_NEED_DICT == Z_NEED_DICT && ZS_ERRNO == Z_ERRNO && ZS_VERSION_ERROR == Z_VERSION_ERROR,
              "the door's other codes carry zlib's values");

const char* EngineZlib::EngineName() { return "zlib " ZLIB_VERSION; }
