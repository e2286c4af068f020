// ZlibDeflater.cpp: the raw Deflate stream on zlib, its memory taken through ZipAlloc.
#include "foundation/Compression.h"

#include <cstring>
#include <new>

#include <zlib.h>

#include "foundation/ZipAlloc.h"
#include "foundation/engine/zlib/ZlibCursor.h"

namespace {

// zlib's defaults for the window and its hash memory: the writer's streams have always used them.
const int DEFLATE_MEM_LEVEL = 8;

}  // namespace

namespace EngineZlib {

struct SDeflateState {
    z_stream stream;
    bool bBroken;   // a call gave counts that cannot be; refused until Reset
};

CDeflater::CDeflater()
    : m_pNextIn(nullptr), m_uAvailIn(0), m_pNextOut(nullptr), m_uAvailOut(0), m_pState(nullptr),
      m_pOpaque(nullptr), m_nLevel(0) {}

CDeflater::~CDeflater() { End(); }

int CDeflater::Init(int nLevel, void* pOpaque) {
    End();
    // Level 0 would store instead of compress, which the other engine cannot do alike.
    if (nLevel != Z_DEFAULT_COMPRESSION && (nLevel < 1 || nLevel > 9)) return ZS_STREAM_ERROR;
    void* pBlock = ZipAlloc(pOpaque, 1, sizeof(SDeflateState));
    if (pBlock == nullptr) return ZS_MEM_ERROR;
    SDeflateState* pState = new (pBlock) SDeflateState;
    std::memset(&pState->stream, 0, sizeof(pState->stream));
    pState->bBroken = false;
    pState->stream.zalloc = ZipAlloc;
    pState->stream.zfree = ZipFree;
    pState->stream.opaque = pOpaque;
    // Negative window bits: raw Deflate, no zlib header or Adler-32 trailer.
    const int nStatus = deflateInit2(&pState->stream, nLevel, Z_DEFLATED, -MAX_WBITS, DEFLATE_MEM_LEVEL,
                                     Z_DEFAULT_STRATEGY);
    if (nStatus != Z_OK) {
        // zlib gave back what it took before failing; only our block is left.
        ZipFree(pOpaque, pBlock);
        return nStatus;
    }
    m_pState = pState;
    m_pOpaque = pOpaque;
    m_nLevel = nLevel;
    return ZS_OK;
}

// deflateReset keeps every block zlib took, so the tracked list does not change.
int CDeflater::Reset() {
    if (m_pState == nullptr) return ZS_STREAM_ERROR;
    m_pState->bBroken = false;
    return deflateReset(&m_pState->stream);
}

int CDeflater::Deflate(bool bFinish) {
    if (m_pState == nullptr || m_pState->bBroken) return ZS_STREAM_ERROR;
    return RunOnCursor(m_pState->stream, *this,
                       [bFinish](z_stream& stream) { return deflate(&stream, bFinish ? Z_FINISH : Z_NO_FLUSH); },
                       ZS_STREAM_ERROR, m_pState->bBroken);
}

void CDeflater::End() {
    if (m_pState == nullptr) return;
    deflateEnd(&m_pState->stream);
    ZipFree(m_pOpaque, m_pState);
    m_pState = nullptr;
    m_pOpaque = nullptr;
    m_nLevel = 0;
}

}  // namespace EngineZlib
