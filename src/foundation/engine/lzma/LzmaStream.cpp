// LzmaStream.cpp: the LZMA (14) and xz (95) methods on liblzma, its memory taken through ZipAlloc.
#include <cstring>
#include <new>

#include <lzma.h>

#include "foundation/ZipAlloc.h"
#include "foundation/engine/methods/MethodStream.h"

namespace {

// ZIP's LZMA entry opens with the LZMA SDK's version (2 bytes), the size of the properties that
// follow (2 bytes, little-endian) and the properties (lc/lp/pb and the dictionary size); the
// raw LZMA1 stream comes next.
const uint32_t LZMA_HEADER_BYTES = 4;
const uint32_t LZMA_PROPERTIES_BYTES = 5;
const uint32_t LZMA_PREFIX_BYTES = LZMA_HEADER_BYTES + LZMA_PROPERTIES_BYTES;
// General purpose bit 1 of an LZMA entry: its stream ends with an end marker.
const uint32_t LZMA_FLAG_END_MARKER = 0x0002;

void* LzmaAlloc(void* pOpaque, size_t uItems, size_t uSize) {
    if (uItems > 0xFFFFFFFFu || uSize > 0xFFFFFFFFu) return nullptr;
    return ZipAlloc(pOpaque, static_cast<unsigned>(uItems), static_cast<unsigned>(uSize));
}

void LzmaFree(void* pOpaque, void* pAddress) {
    if (pAddress != nullptr) ZipFree(pOpaque, pAddress);
}

int StatusOf(lzma_ret nResult) {
    switch (nResult) {
    case LZMA_OK: return ZS_OK;
    case LZMA_STREAM_END: return ZS_STREAM_END;
    case LZMA_BUF_ERROR: return ZS_BUF_ERROR;
    case LZMA_MEM_ERROR: return ZS_MEM_ERROR;
    default: return ZS_DATA_ERROR;   // damaged data, a format or options it refuses, a memory limit
    }
}

class CLzmaStream : public CMethodStream {
public:
    explicit CLzmaStream(void* pOpaque)
        : m_allocator{LzmaAlloc, LzmaFree, pOpaque}, m_stream(LZMA_STREAM_INIT), m_pOptions(nullptr), m_entry(),
          m_aPrefix(), m_uPrefixHave(0), m_uDelivered(0), m_bCountedEnd(false) {
        m_stream.allocator = &m_allocator;
    }
    ~CLzmaStream() override {
        lzma_end(&m_stream);
        FreeOptions();
    }
    CLzmaStream(const CLzmaStream&) = delete;
    CLzmaStream& operator=(const CLzmaStream&) = delete;

    // An xz entry starts its decoder here; an LZMA entry once its properties have arrived. liblzma
    // starts a decoder on the memory of the last where it can.
    int Start(const SMethodEntry& entry) override {
        m_entry = entry;
        m_uPrefixHave = 0;
        m_uDelivered = 0;
        m_bCountedEnd = false;
        FreeOptions();
        if (entry.uMethod != ZIP_METHOD_XZ) return ZS_OK;
        // One .xz stream; its own check is verified, and bytes after it are left to the reader.
        return StatusOf(lzma_stream_decoder(&m_stream, UINT64_MAX, 0));
    }

    int Decode(CMethodDecoder& cursor) override {
        if (m_entry.uMethod == ZIP_METHOD_LZMA && m_uPrefixHave < LZMA_PREFIX_BYTES) {
            const int nStatus = TakePrefix(cursor);
            if (nStatus != ZS_OK || m_uPrefixHave < LZMA_PREFIX_BYTES) return nStatus;
        }
        if (m_bCountedEnd && m_uDelivered == m_entry.uSize) return ZS_STREAM_END;
        lzma_ret nResult = LZMA_OK;
        const uint32_t uRoom = cursor.m_uAvailOut;
        const bool bKept = RunOnMethodCursor(cursor, [&](const uint8_t*& pIn, uint32_t& uIn, uint8_t*& pOut,
                                                         uint32_t& uOut) {
            // Without the size of the entry known to liblzma, never more than it declares.
            uint32_t uGiven = uOut;
            if (m_bCountedEnd && uOut > m_entry.uSize - m_uDelivered)
                uGiven = static_cast<uint32_t>(m_entry.uSize - m_uDelivered);
            m_stream.next_in = pIn;
            m_stream.avail_in = uIn;
            m_stream.next_out = pOut;
            m_stream.avail_out = uGiven;
            nResult = lzma_code(&m_stream, LZMA_RUN);
            pIn = m_stream.next_in;
            uIn = static_cast<uint32_t>(m_stream.avail_in);
            pOut = m_stream.next_out;
            uOut = static_cast<uint32_t>(m_stream.avail_out) + (uOut - uGiven);
        });
        if (!bKept) return ZS_DATA_ERROR;
        m_uDelivered += uRoom - cursor.m_uAvailOut;
        return StatusOf(nResult);
    }

private:
    // Gathers the entry's prefix, which may arrive in pieces, and starts the raw decoder on it.
    int TakePrefix(CMethodDecoder& cursor) {
        while (m_uPrefixHave < LZMA_PREFIX_BYTES && cursor.m_uAvailIn > 0) {
            m_aPrefix[m_uPrefixHave++] = *cursor.m_pNextIn++;
            --cursor.m_uAvailIn;
        }
        if (m_uPrefixHave < LZMA_PREFIX_BYTES) return ZS_OK;
        const uint32_t uPropertiesSize = m_aPrefix[2] | (static_cast<uint32_t>(m_aPrefix[3]) << 8);
        if (uPropertiesSize != LZMA_PROPERTIES_BYTES) return ZS_DATA_ERROR;
        lzma_filter filters[2];
        filters[0].id = LZMA_FILTER_LZMA1;
        filters[0].options = nullptr;
        filters[1].id = LZMA_VLI_UNKNOWN;
        filters[1].options = nullptr;
        const lzma_ret nDecoded =
            lzma_properties_decode(&filters[0], &m_allocator, m_aPrefix + LZMA_HEADER_BYTES, LZMA_PROPERTIES_BYTES);
        if (nDecoded != LZMA_OK) return nDecoded == LZMA_MEM_ERROR ? ZS_MEM_ERROR : ZS_DATA_ERROR;
        m_pOptions = static_cast<lzma_options_lzma*>(filters[0].options);
        m_bCountedEnd = false;
        if (!(m_entry.uFlags & LZMA_FLAG_END_MARKER)) {
#if defined(LZMA_FILTER_LZMA1EXT)
            // Told the size, liblzma ends there and checks that the range coder has finished.
            filters[0].id = LZMA_FILTER_LZMA1EXT;
            m_pOptions->ext_flags = 0;
            m_pOptions->ext_size_low = static_cast<uint32_t>(m_entry.uSize);
            m_pOptions->ext_size_high = static_cast<uint32_t>(m_entry.uSize >> 32);
#else
            // An older liblzma knows no size: the stream ends where the entry's size is reached.
            m_bCountedEnd = true;
#endif
        }
        return StatusOf(lzma_raw_decoder(&m_stream, filters));
    }

    void FreeOptions() {
        if (m_pOptions != nullptr) LzmaFree(m_allocator.opaque, m_pOptions);
        m_pOptions = nullptr;
    }

    lzma_allocator m_allocator;
    lzma_stream m_stream;
    lzma_options_lzma* m_pOptions;   // the entry's properties, from the allocator
    SMethodEntry m_entry;
    uint8_t m_aPrefix[LZMA_PREFIX_BYTES];
    uint32_t m_uPrefixHave;
    uint64_t m_uDelivered;   // with m_bCountedEnd, the output so far
    bool m_bCountedEnd;      // the stream ends at the entry's size, liblzma not knowing it
};

}  // namespace

CMethodStream* NewLzmaStream(void* pOpaque) { return new (std::nothrow) CLzmaStream(pOpaque); }
