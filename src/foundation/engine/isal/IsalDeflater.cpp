// IsalDeflater.cpp: the raw Deflate stream on ISA-L's igzip, its level buffer taken through ZipAlloc
// and its stream placed (IsalPlacement.h).
#include "foundation/Compression.h"

#include <new>

#include <isa-l/igzip_lib.h>

#include "foundation/engine/CursorCheck.h"
#include "foundation/engine/isal/IsalBlock.h"
#include "foundation/engine/isal/IsalPlacement.h"

namespace {

// The level buffer holds ISA-L's hash table and the tokens of one block before its Huffman codes
// are made. Level 1 is the writer's. The small size (16 Ki tokens, 84 KiB) packs as fast as the
// default (64 Ki tokens, 276 KiB) and a little smaller, its blocks' codes fitting the data more
// closely; the minimum (1 Ki tokens) costs up to four times the time.
const uint32_t LEVEL1_BUFFER_BYTES = ISAL_DEF_LVL1_SMALL;
const uint32_t LEVEL2_BUFFER_BYTES = ISAL_DEF_LVL2_DEFAULT;
const uint32_t LEVEL3_BUFFER_BYTES = ISAL_DEF_LVL3_DEFAULT;

// zlib's levels on ISA-L's 1-3: 1 is the fastest of both, higher levels ask for more effort.
bool IsalLevel(int nLevel, uint32_t& uIsalLevel, uint32_t& uBufferBytes) {
    if (nLevel == 1) {
        uIsalLevel = 1;
        uBufferBytes = LEVEL1_BUFFER_BYTES;
    } else if (nLevel == -1 || (nLevel >= 2 && nLevel <= 6)) {
        uIsalLevel = 2;
        uBufferBytes = LEVEL2_BUFFER_BYTES;
    } else if (nLevel >= 7 && nLevel <= 9) {
        uIsalLevel = 3;
        uBufferBytes = LEVEL3_BUFFER_BYTES;
    } else {
        return false;
    }
    return true;
}

}  // namespace

namespace EngineIsal {

// Aligned for ISA-L; the level buffer follows it in the same block.
struct alignas(ISAL_ALIGN_BYTES) SDeflateState {
    void* pBlock;     // the block's address as ZipAlloc gave it
    bool bFinishing;  // the caller has asked for the end
    bool bEnded;      // the final block is written
    bool bBroken;     // a call gave counts that cannot be; refused until Reset
    isal_zstream* pStream;   // TakePlacedStream's
};

CDeflater::CDeflater()
    : m_pNextIn(nullptr), m_uAvailIn(0), m_pNextOut(nullptr), m_uAvailOut(0), m_pState(nullptr),
      m_pOpaque(nullptr), m_nLevel(0) {}

CDeflater::~CDeflater() { End(); }

int CDeflater::Init(int nLevel, void* pOpaque) {
    End();
    uint32_t uIsalLevel = 0;
    uint32_t uBufferBytes = 0;
    if (!IsalLevel(nLevel, uIsalLevel, uBufferBytes)) return ZS_STREAM_ERROR;
    void* pBlock = nullptr;
    void* pAligned = TakeIsalBlock(pOpaque, sizeof(SDeflateState) + uBufferBytes, &pBlock);
    if (pAligned == nullptr) return ZS_MEM_ERROR;
    isal_zstream* pStream = TakePlacedStream();
    if (pStream == nullptr) {
        ZipFree(pOpaque, pBlock);
        return ZS_MEM_ERROR;
    }
    SDeflateState* pState = new (pAligned) SDeflateState;
    pState->pBlock = pBlock;
    pState->bFinishing = false;
    pState->bEnded = false;
    pState->bBroken = false;
    pState->pStream = pStream;
    isal_deflate_init(pStream);
    pStream->level = uIsalLevel;
    pStream->level_buf = reinterpret_cast<uint8_t*>(pState + 1);
    pStream->level_buf_size = uBufferBytes;
    pStream->gzip_flag = IGZIP_DEFLATE;   // raw: no header, no trailer
    pStream->hist_bits = 0;               // the whole 32 KiB window, as zlib's
    pStream->flush = NO_FLUSH;
    m_pState = pState;
    m_pOpaque = pOpaque;
    m_nLevel = nLevel;
    return ZS_OK;
}

// isal_deflate_reset keeps the level and its buffer: nothing is taken or given back.
int CDeflater::Reset() {
    if (m_pState == nullptr) return ZS_STREAM_ERROR;
    isal_deflate_reset(m_pState->pStream);
    m_pState->pStream->end_of_stream = 0;
    m_pState->bFinishing = false;
    m_pState->bEnded = false;
    m_pState->bBroken = false;
    return ZS_OK;
}

int CDeflater::Deflate(bool bFinish) {
    if (m_pState == nullptr) return ZS_STREAM_ERROR;
    SDeflateState& state = *m_pState;
    // As zlib: once the end is asked for, only more calls for the end are allowed.
    if (state.bBroken || (state.bFinishing && !bFinish)) return ZS_STREAM_ERROR;
    if (state.bEnded) return ZS_STREAM_END;
    if (m_uAvailOut == 0) return ZS_BUF_ERROR;
    state.bFinishing = bFinish;
    isal_zstream& stream = *state.pStream;
    // ISA-L's next_in is not const; it is only read.
    stream.next_in = const_cast<uint8_t*>(m_pNextIn);
    stream.avail_in = m_uAvailIn;
    stream.next_out = m_pNextOut;
    stream.avail_out = m_uAvailOut;
    stream.end_of_stream = bFinish ? 1 : 0;
    stream.flush = NO_FLUSH;
    const uint32_t uInGiven = m_uAvailIn;
    const uint32_t uOutGiven = m_uAvailOut;
    const int nResult = isal_deflate(&stream);
    // Counts that cannot be leave the stream in a state nobody knows: refused from now on.
    state.bBroken = !EngineCursor::TakeCursor(*this, stream.next_in, stream.avail_in, stream.next_out, stream.avail_out);
    const bool bProgress = m_uAvailIn != uInGiven || m_uAvailOut != uOutGiven;
    // Its other results name a level, flush or buffer it refuses: a call zlib would refuse too.
    if (nResult != COMP_OK || state.bBroken) return ZS_STREAM_ERROR;
    if (stream.internal_state.state == ZSTATE_END) {
        state.bEnded = true;
        return ZS_STREAM_END;
    }
    return bProgress ? ZS_OK : ZS_BUF_ERROR;
}

int CDeflater::SetDictionary(const void* pData, uint32_t uSize) {
    if (m_pState == nullptr || m_pState->bBroken || m_pState->bFinishing || m_pState->pStream->total_in != 0)
        return ZS_STREAM_ERROR;
    // ISA-L's dictionary is not const; it is only read.
    uint8_t* pDict = const_cast<uint8_t*>(static_cast<const uint8_t*>(pData));
    return isal_deflate_set_dict(m_pState->pStream, pDict, uSize) == COMP_OK ? ZS_OK : ZS_STREAM_ERROR;
}

int CDeflater::Flush(bool& bDone) {
    bDone = false;
    if (m_pState == nullptr) return ZS_STREAM_ERROR;
    SDeflateState& state = *m_pState;
    if (state.bBroken || state.bFinishing) return ZS_STREAM_ERROR;
    if (m_uAvailOut == 0) return ZS_BUF_ERROR;
    isal_zstream& stream = *state.pStream;
    stream.next_in = const_cast<uint8_t*>(m_pNextIn);
    stream.avail_in = m_uAvailIn;
    stream.next_out = m_pNextOut;
    stream.avail_out = m_uAvailOut;
    stream.end_of_stream = 0;
    stream.flush = SYNC_FLUSH;
    const uint32_t uInGiven = m_uAvailIn;
    const uint32_t uOutGiven = m_uAvailOut;
    const int nResult = isal_deflate(&stream);
    state.bBroken = !EngineCursor::TakeCursor(*this, stream.next_in, stream.avail_in, stream.next_out, stream.avail_out);
    if (nResult != COMP_OK || state.bBroken) return ZS_STREAM_ERROR;
    // ISA-L's word for it: with the input taken, room left over or a state waiting for a new
    // block's header means everything, the empty stored block included, is out.
    bDone = m_uAvailIn == 0 && (m_uAvailOut > 0 || stream.internal_state.state == ZSTATE_NEW_HDR);
    const bool bProgress = m_uAvailIn != uInGiven || m_uAvailOut != uOutGiven;
    return bProgress || bDone ? ZS_OK : ZS_BUF_ERROR;
}

void CDeflater::End() {
    if (m_pState == nullptr) return;
    void* pBlock = m_pState->pBlock;
    GivePlacedStream(m_pState->pStream);
    m_pState->~SDeflateState();
    ZipFree(m_pOpaque, pBlock);
    m_pState = nullptr;
    m_pOpaque = nullptr;
    m_nLevel = 0;
}

}  // namespace EngineIsal
