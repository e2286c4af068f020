// Bzip2Stream.cpp: the bzip2 method (12) on libbz2, its memory taken through ZipAlloc.
#include <cstring>
#include <new>

#include <bzlib.h>

#include "foundation/ZipAlloc.h"
#include "foundation/engine/methods/MethodStream.h"

namespace {

void* BzAlloc(void* pOpaque, int nItems, int nSize) {
    if (nItems < 0 || nSize < 0) return nullptr;
    return ZipAlloc(pOpaque, static_cast<unsigned>(nItems), static_cast<unsigned>(nSize));
}

void BzFree(void* pOpaque, void* pAddress) { ZipFree(pOpaque, pAddress); }

class CBzip2Stream : public CMethodStream {
public:
    explicit CBzip2Stream(void* pOpaque) : m_stream(), m_bReady(false) {
        std::memset(&m_stream, 0, sizeof(m_stream));
        m_stream.bzalloc = BzAlloc;
        m_stream.bzfree = BzFree;
        m_stream.opaque = pOpaque;
    }
    ~CBzip2Stream() override { EndStream(); }
    CBzip2Stream(const CBzip2Stream&) = delete;
    CBzip2Stream& operator=(const CBzip2Stream&) = delete;

    // libbz2 has no reset: the state is made anew for each entry.
    int Start(const SMethodEntry&) override {
        EndStream();
        const int nStatus = BZ2_bzDecompressInit(&m_stream, 0, 0);
        if (nStatus == BZ_MEM_ERROR) return ZS_MEM_ERROR;
        if (nStatus != BZ_OK) return ZS_STREAM_ERROR;
        m_bReady = true;
        return ZS_OK;
    }

    int Decode(CMethodDecoder& cursor) override {
        int nStatus = BZ_OK;
        const bool bKept = RunOnMethodCursor(cursor, [&](const uint8_t*& pIn, uint32_t& uIn, uint8_t*& pOut,
                                                         uint32_t& uOut) {
            // libbz2 only reads through next_in.
            m_stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(pIn));
            m_stream.avail_in = uIn;
            m_stream.next_out = reinterpret_cast<char*>(pOut);
            m_stream.avail_out = uOut;
            nStatus = BZ2_bzDecompress(&m_stream);
            pIn = reinterpret_cast<const uint8_t*>(m_stream.next_in);
            uIn = m_stream.avail_in;
            pOut = reinterpret_cast<uint8_t*>(m_stream.next_out);
            uOut = m_stream.avail_out;
        });
        if (!bKept) return ZS_DATA_ERROR;
        switch (nStatus) {
        case BZ_OK: return ZS_OK;
        case BZ_STREAM_END: return ZS_STREAM_END;
        case BZ_MEM_ERROR: return ZS_MEM_ERROR;
        default: return ZS_DATA_ERROR;   // BZ_DATA_ERROR, BZ_DATA_ERROR_MAGIC
        }
    }

private:
    void EndStream() {
        if (m_bReady) BZ2_bzDecompressEnd(&m_stream);
        m_bReady = false;
    }

    bz_stream m_stream;
    bool m_bReady;
};

}  // namespace

CMethodStream* NewBzip2Stream(void* pOpaque) { return new (std::nothrow) CBzip2Stream(pOpaque); }
