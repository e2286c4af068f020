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

int CDeflater::SetDictionary(const void* pData, uint32_t uSize) {
    if (m_pState == nullptr || m_pState->bBroken || m_pState->stream.total_in != 0 || m_pState->stream.total_out != 0)
        return ZS_STREAM_ERROR;
    return deflateSetDictionary(&m_pState->stream, static_cast<const Bytef*>(pData), uSize);
}

int CDeflater::Flush(bool& bDone) {
    bDone = false;
    if (m_pState == nullptr || m_pState->bBroken) return ZS_STREAM_ERROR;
    const int nStatus = RunOnCursor(m_pState->stream, *this,
                                    [](z_stream& stream) { return deflate(&stream, Z_SYNC_FLUSH); }, ZS_STREAM_ERROR,
                                    m_pState->bBroken);
    if (nStatus != Z_OK || m_uAvailIn != 0) return nStatus;
    // Room left over means zlib had nothing more to give; output that filled the room exactly
    // may still have bytes pending, which only zlib can tell. Another call would not find the
    // flush done, but make a second empty block.
    unsigned uPending = 0;
    int nBits = 0;
    bDone = m_uAvailOut > 0 || (deflatePending(&m_pState->stream, &uPending, &nBits) == Z_OK && uPending == 0 && nBits == 0);
    return ZS_OK;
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
