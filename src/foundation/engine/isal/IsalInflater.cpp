// IsalInflater.cpp: the raw Inflate stream on ISA-L's igzip, its results told in zlib's statuses.
#include "foundation/Compression.h"

#include <algorithm>
#include <new>

#include <isa-l/igzip_lib.h>

#include "foundation/engine/CursorCheck.h"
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

// ISA-L loads its bit buffer eight bytes at a time and keeps the whole bytes it has not decoded
// there from call to call. Given back to the cursor when the output is full or the stream's last
// block is decoded (ISA-L loads them again from the cursor next time), they never count as used:
// at the stream's end the bytes after it stay in m_uAvailIn, as zlib leaves them, even when the
// call that finds the end was given no input. Only bytes of this call's input go back: the
// cursor never shows more than it was given.
void GiveBackWholeBytes(inflate_state& stream, uint32_t uAvailInGiven) {
    // A block header cut by the end of the input waits in ISA-L's own buffer, taken as used, and
    // the bit buffer holds older bytes than those just before the cursor: nothing goes back then.
    if (stream.read_in_length < 8 || stream.avail_in > uAvailInGiven || stream.tmp_in_size != 0) return;
    const uint32_t uHeld = static_cast<uint32_t>(stream.read_in_length) / 8;
    const uint32_t uBack = std::min(uHeld, uAvailInGiven - stream.avail_in);
    stream.next_in -= uBack;
    stream.avail_in += uBack;
    stream.read_in_length -= static_cast<int32_t>(uBack * 8);
    // The bits above the buffer's length must be clear: ISA-L ORs the next bytes in there.
    stream.read_in &= stream.read_in_length == 0 ? 0 : ~uint64_t(0) >> (64 - stream.read_in_length);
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
    // Not when it stopped for want of input: it needs those bytes, and the caller gives more
    // only once m_uAvailIn is 0.
    const bool bInputDone = stream.block_state == ISAL_BLOCK_INPUT_DONE || stream.block_state == ISAL_BLOCK_FINISH;
    if (nResult == ISAL_DECOMP_OK && (bInputDone || stream.avail_out == 0)) GiveBackWholeBytes(stream, m_uAvailIn);
    const bool bFinished = nResult == ISAL_DECOMP_OK && stream.block_state == ISAL_BLOCK_FINISH;
    const uint32_t uInGiven = m_uAvailIn;
    const uint32_t uOutGiven = m_uAvailOut;
    const bool bPossible =
        EngineCursor::TakeCursor(*this, stream.next_in, stream.avail_in, stream.next_out, stream.avail_out);
    const bool bProgress = m_uAvailIn != uInGiven || m_uAvailOut != uOutGiven;
    // Every failure of raw Inflate is damaged data: an invalid block, symbol or distance. Counts
    // that cannot be are taken as one: ISA-L 2.30 gives them on some damaged streams.
    if (nResult != ISAL_DECOMP_OK || !bPossible) {
        state.nFinal = ZS_DATA_ERROR;
        return ZS_DATA_ERROR;
    }
    if (bFinished) {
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
