// ZstdStream.cpp: the zstd method (93), one zstd frame, on libzstd, its memory taken through ZipAlloc.
#include <cstddef>
#include <new>

// ZSTD_customMem and ZSTD_createDStream_advanced are in the section libzstd calls experimental;
// the shared library exports them.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include "foundation/ZipAlloc.h"
#include "foundation/engine/methods/MethodStream.h"

namespace {

void* ZstdAlloc(void* pOpaque, size_t uSize) {
    if (uSize > 0xFFFFFFFFu) return nullptr;
    return ZipAlloc(pOpaque, 1, static_cast<unsigned>(uSize));
}

void ZstdFree(void* pOpaque, void* pAddress) {
    if (pAddress != nullptr) ZipFree(pOpaque, pAddress);
}

class CZstdStream : public CMethodStream {
public:
    explicit CZstdStream(void* pOpaque) : m_pOpaque(pOpaque), m_pStream(nullptr) {}
    ~CZstdStream() override { ZSTD_freeDStream(m_pStream); }
    CZstdStream(const CZstdStream&) = delete;
    CZstdStream& operator=(const CZstdStream&) = delete;

    // The context is made once and reset per entry; its buffers grow to what a frame asks for,
    // bounded by libzstd's default window limit (a larger window fails as damaged data).
    int Start(const SMethodEntry&) override {
        if (m_pStream == nullptr) {
            const ZSTD_customMem mem = {ZstdAlloc, ZstdFree, m_pOpaque};
            m_pStream = ZSTD_createDStream_advanced(mem);
            if (m_pStream == nullptr) return ZS_MEM_ERROR;
        }
        if (ZSTD_isError(ZSTD_DCtx_reset(m_pStream, ZSTD_reset_session_only))) return ZS_STREAM_ERROR;
        return ZS_OK;
    }

    int Decode(CMethodDecoder& cursor) override {
        size_t uResult = 0;
        const bool bKept = RunOnMethodCursor(cursor, [&](const uint8_t*& pIn, uint32_t& uIn, uint8_t*& pOut,
                                                         uint32_t& uOut) {
            ZSTD_inBuffer in = {pIn, uIn, 0};
            ZSTD_outBuffer out = {pOut, uOut, 0};
            uResult = ZSTD_decompressStream(m_pStream, &out, &in);
            // pos beyond size would wrap the counts; the cursor check refuses that.
            pIn += in.pos;
            uIn = static_cast<uint32_t>(in.size - in.pos);
            pOut += out.pos;
            uOut = static_cast<uint32_t>(out.size - out.pos);
        });
        if (!bKept) return ZS_DATA_ERROR;
        if (ZSTD_isError(uResult))
            return ZSTD_getErrorCode(uResult) == ZSTD_error_memory_allocation ? ZS_MEM_ERROR : ZS_DATA_ERROR;
        // 0: the frame is complete and flushed; libzstd stops there, before any next frame.
        return uResult == 0 ? ZS_STREAM_END : ZS_OK;
    }

private:
    void* m_pOpaque;
    ZSTD_DStream* m_pStream;
};

}  // namespace

CMethodStream* NewZstdStream(void* pOpaque) { return new (std::nothrow) CZstdStream(pOpaque); }
