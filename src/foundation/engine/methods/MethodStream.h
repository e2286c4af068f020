// MethodStream.h: what each method's library gives CMethodDecoder: one stream state, started per entry.
#pragma once

#include <cstdint>

#include "foundation/Compression.h"
#include "foundation/engine/CursorCheck.h"

// The entry a stream is started for.
struct SMethodEntry {
    uint32_t uMethod;
    uint32_t uFlags;   // the entry's general purpose flags
    uint64_t uSize;    // the declared uncompressed size
};

class CMethodStream {
public:
    virtual ~CMethodStream() = default;
    // Starts the entry's stream on the state's memory where the library can reset it. ZS_OK or
    // ZS_MEM_ERROR; a stream whose start fails is asked nothing before the next Start.
    virtual int Start(const SMethodEntry& entry) = 0;
    // One call on the cursor, with CMethodDecoder::Decode's statuses; the decoder keeps the
    // stream's end and failures sticky and turns a call without progress into ZS_BUF_ERROR.
    virtual int Decode(CMethodDecoder& cursor) = 0;
};

// Each with the library's state in ZipAlloc's memory where the library lets it; null when memory
// ran out. Defined only where the build has the library.
CMethodStream* NewBzip2Stream(void* pOpaque);
CMethodStream* NewLzmaStream(void* pOpaque);   // LZMA (14) and xz (95)
CMethodStream* NewZstdStream(void* pOpaque);

// Runs fnCall(pNextIn, uAvailIn, pNextOut, uAvailOut) on copies of the cursor that the library
// moves on, and takes them back only where they are possible (CursorCheck.h); false otherwise,
// with the cursor as given.
template <class TCall>
bool RunOnMethodCursor(CMethodDecoder& cursor, TCall fnCall) {
    const uint8_t* pNextIn = cursor.m_pNextIn;
    uint32_t uAvailIn = cursor.m_uAvailIn;
    uint8_t* pNextOut = cursor.m_pNextOut;
    uint32_t uAvailOut = cursor.m_uAvailOut;
    fnCall(pNextIn, uAvailIn, pNextOut, uAvailOut);
    return EngineCursor::TakeCursor(cursor, pNextIn, uAvailIn, pNextOut, uAvailOut);
}
