// ZlibInflater.cpp: the raw Inflate stream on zlib, its memory taken through ZipAlloc.
#include "foundation/Compression.h"

#include <cstring>
#include <new>

#include <zlib.h>

#include "foundation/ZipAlloc.h"
#include "foundation/engine/zlib/ZlibCursor.h"

namespace EngineZlib {

struct SInflateState {
    z_stream stream;
    bool bBroken;   // a call gave counts that cannot be; refused until Reset
};

CInflater::CInflater()
    : m_pNextIn(nullptr), m_uAvailIn(0), m_pNextOut(nullptr), m_uAvailOut(0), m_pState(nullptr), m_pOpaque(nullptr) {}

CInflater::~CInflater() { End(); }

int CInflater::Init(void* pOpaque) {
    End();
    void* pBlock = ZipAlloc(pOpaque, 1, sizeof(SInflateState));
    if (pBlock == nullptr) return ZS_MEM_ERROR;
    SInflateState* pState = new (pBlock) SInflateState;
    std::memset(&pState->stream, 0, sizeof(pState->stream));
    pState->bBroken = false;
    pState->stream.zalloc = ZipAlloc;
    pState->stream.zfree = ZipFree;
    pState->stream.opaque = pOpaque;
    const int nStatus = inflateInit2(&pState->stream, -MAX_WBITS);
    if (nStatus != Z_OK) {
        ZipFree(pOpaque, pBlock);
        return nStatus;
    }
    m_pState = pState;
    m_pOpaque = pOpaque;
    return ZS_OK;
}

// inflateReset keeps the state and the window (once taken), so the tracked list does not change.
int CInflater::Reset() {
    if (m_pState == nullptr) return ZS_STREAM_ERROR;
    m_pState->bBroken = false;
    return inflateReset(&m_pState->stream);
}

int CInflater::Inflate() {
    if (m_pState == nullptr) return ZS_STREAM_ERROR;
    // As zlib's own failures on damaged data, the impossible counts' stays until a reset.
    if (m_pState->bBroken) return ZS_DATA_ERROR;
    return RunOnCursor(m_pState->stream, *this, [](z_stream& stream) { return inflate(&stream, Z_SYNC_FLUSH); },
                       ZS_DATA_ERROR, m_pState->bBroken);
}

void CInflater::End() {
    if (m_pState == nullptr) return;
    inflateEnd(&m_pState->stream);
    ZipFree(m_pOpaque, m_pState);
    m_pState = nullptr;
    m_pOpaque = nullptr;
}

}  // namespace EngineZlib
