// LevelDeflater.h: the writer's raw Deflate stream for a level: the build's engine at level 1, zlib above.
#pragma once

#include <cstdint>

#include "foundation/Compression.h"

// Level 1 is the build's engine (ISA-L's level 1 where it is built, else zlib's), as archives
// have always been made; levels 2 to 9 are zlib's own, in every build: ISA-L's levels 2 and 3 come
// out no smaller than its level 1 on the benchmark sets (larger on the big file), while zlib's 2
// is already smaller, and only zlib reaches the sizes of zip -6 and -9. The cursor is CDeflater's.
class CLevelDeflater {
public:
    CLevelDeflater();
    CLevelDeflater(const CLevelDeflater&) = delete;
    CLevelDeflater& operator=(const CLevelDeflater&) = delete;

    // Starts a stream at nLevel (1-9, or -1 for zlib's default) on the memory of the last one when it had the same level,
    // else on a new state, taken through ZipAlloc(pOpaque, ...). CDeflater::Init's statuses.
    int Start(int nLevel, void* pOpaque);
    // CDeflater::Deflate on the started stream; ZS_STREAM_ERROR before a Start.
    int Deflate(bool bFinish);

    const uint8_t* m_pNextIn;
    uint32_t m_uAvailIn;
    uint8_t* m_pNextOut;
    uint32_t m_uAvailOut;

private:
    // The engine's state that Start chose; each lasts until the object ends, so that alternating
    // levels allocate once per engine.
    CDeflater m_engine;
#if FOLDERPACK_DEFLATE_ISAL
    EngineZlib::CDeflater m_zlib;
#endif
    bool m_bZlib;      // the started stream is m_zlib's
    bool m_bStarted;
};
