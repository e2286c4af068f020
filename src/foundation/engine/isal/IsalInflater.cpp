// IsalInflater.cpp: the raw Inflate stream on ISA-L's igzip, its results told in zlib's statuses.
#include "foundation/Compression.h"

#include <new>

#include <isa-l/igzip_lib.h>

#include "foundation/engine/isal/IsalBlock.h"

namespace EngineIsal {

struct alignas(ISAL_ALIGN_BYTES) SInflateState {
    void* pBlock;   // the block's address as ZipAlloc gave it
    int nFinal;     // ZS_OK while the stream runs; ZS_STREAM_END or ZS_DATA_ERROR once it is over
    inflate_state state;
};

namespace {

// Raw Deflate with the whole 32 KiB window, as zlib's -MAX_WBITS.
void StartStream(SInflateState& state) {
    state.state.crc_flag = ISAL_DEFLATE;
    state.state.hist_bits = 0;
    state.nFinal = ZS_OK;
}

}  // namespace

CInflater::CInflater()
    : m_pNextIn(nullptr), m_uAvailIn(0), m_pNextOut(nullptr), m_uAvailOut(0), m_pState(nullptr), m_pOpaque(nullptr) {}

CInflater::~CInflater() { End(); }

int CInflater::Init(void* pOpaque) {
    End();
    void* pBlock = nullptr;
    void* pAligned = TakeIsalBlock(pOpaque, sizeof(SInflateState), &pBlock);
    if (pAligned == nullptr) return ZS_MEM_ERROR;
    SInflateState* pState = new (pAligned) SInflateState;
    pState->pBlock = pBlock;
    isal_inflate_init(&pState->state);
    StartStream(*pState);
    m_pState = pState;
    m_pOpaque = pOpaque;
    return ZS_OK;
}

// isal_inflate_reset forgets the last stream's history on the same memory.
int CInflater::Reset() {
    if (m_pState == nullptr) return ZS_STREAM_ERROR;
    isal_inflate_reset(&m_pState->state);
    StartStream(*m_pState);
    return ZS_OK;
}

int CInflater::Inflate() {
    if (m_pState == nullptr) return ZS_STREAM_ERROR;
    SInflateState& state = *m_pState;
    // zlib stays at its end, or at its error, until a reset; ISA-L is not asked again.
    if (state.nFinal != ZS_OK) return state.nFinal;
    inflate_state& stream = state.state;
    stream.next_in = const_cast<uint8_t*>(m_pNextIn);
    stream.avail_in = m_uAvailIn;
    stream.next_out = m_pNextOut;
    stream.avail_out = m_uAvailOut;
    const int nResult = isal_inflate(&stream);
    const bool bProgress = stream.avail_in != m_uAvailIn || stream.avail_out != m_uAvailOut;
    m_pNextIn = stream.next_in;
    m_uAvailIn = stream.avail_in;
    m_pNextOut = stream.next_out;
    m_uAvailOut = stream.avail_out;
    // Every failure of raw Inflate is damaged data: an invalid block, symbol or distance.
    if (nResult != ISAL_DECOMP_OK) {
        state.nFinal = ZS_DATA_ERROR;
        return ZS_DATA_ERROR;
    }
    if (stream.block_state == ISAL_BLOCK_FINISH) {
        state.nFinal = ZS_STREAM_END;
        return ZS_STREAM_END;
    }
    // Input that ends before the stream does: zlib's "no progress possible".
    return bProgress ? ZS_OK : ZS_BUF_ERROR;
}

void CInflater::End() {
    if (m_pState == nullptr) return;
    void* pBlock = m_pState->pBlock;
    m_pState->~SInflateState();
    ZipFree(m_pOpaque, pBlock);
    m_pState = nullptr;
    m_pOpaque = nullptr;
}

}  // namespace EngineIsal
