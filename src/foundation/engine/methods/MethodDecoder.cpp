// MethodDecoder.cpp: the methods' names, which of them this build reads, and the dispatch to their streams.
#include "foundation/Compression.h"

#include "foundation/engine/methods/MethodStream.h"

namespace {

// FOLDERPACK_HAVE_BZIP2, _LZMA and _ZSTD come from the build (1 where the library was found).
// The slot of CMethodDecoder's states a method's stream takes; -1 for a method not built. xz and
// LZMA share liblzma's state, which each Start makes anew for its filters.
int KindOf(uint32_t uMethod) {
    switch (uMethod) {
#if FOLDERPACK_HAVE_BZIP2
    case ZIP_METHOD_BZIP2: return 0;
#endif
#if FOLDERPACK_HAVE_LZMA
    case ZIP_METHOD_LZMA:
    case ZIP_METHOD_XZ: return 1;
#endif
#if FOLDERPACK_HAVE_ZSTD
    case ZIP_METHOD_ZSTD: return 2;
#endif
    default: return -1;
    }
}

CMethodStream* NewStream(int nKind, void* pOpaque) {
    switch (nKind) {
#if FOLDERPACK_HAVE_BZIP2
    case 0: return NewBzip2Stream(pOpaque);
#endif
#if FOLDERPACK_HAVE_LZMA
    case 1: return NewLzmaStream(pOpaque);
#endif
#if FOLDERPACK_HAVE_ZSTD
    case 2: return NewZstdStream(pOpaque);
#endif
    default: static_cast<void>(pOpaque); return nullptr;
    }
}

}  // namespace

const char* MethodName(uint32_t uMethod) {
    switch (uMethod) {
    case 0: return "stored";
    case 1: return "shrunk";
    case 2:
    case 3:
    case 4:
    case 5: return "reduced";
    case 6: return "imploded";
    case 8: return "Deflate";
    case 9: return "Deflate64";
    case 10: return "PKWARE DCL imploded";
    case ZIP_METHOD_BZIP2: return "bzip2";
    case ZIP_METHOD_LZMA: return "LZMA";
    case 18: return "IBM TERSE";
    case 19: return "IBM LZ77";
    case ZIP_METHOD_ZSTD: return "zstd";
    case 94: return "MP3";
    case ZIP_METHOD_XZ: return "xz";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case 98: return "PPMd";
    case 99: return "AES";
    default: return nullptr;
    }
}

bool MethodReadable(uint32_t uMethod) { return uMethod == 0 || uMethod == 8 || KindOf(uMethod) >= 0; }

CMethodDecoder::CMethodDecoder()
    : m_pNextIn(nullptr), m_uAvailIn(0), m_pNextOut(nullptr), m_uAvailOut(0), m_apStreams(), m_pCurrent(nullptr),
      m_nLasting(ZS_OK) {}

CMethodDecoder::~CMethodDecoder() {
    for (CMethodStream* pStream : m_apStreams) delete pStream;
}

int CMethodDecoder::Start(uint32_t uMethod, uint32_t uFlags, uint64_t uSize, void* pOpaque) {
    m_pCurrent = nullptr;
    m_nLasting = ZS_OK;
    const int nKind = KindOf(uMethod);
    if (nKind < 0) return ZS_STREAM_ERROR;
    const int nSlot = nKind;
    if (m_apStreams[nSlot] == nullptr) m_apStreams[nSlot] = NewStream(nKind, pOpaque);
    if (m_apStreams[nSlot] == nullptr) return ZS_MEM_ERROR;
    const int nStatus = m_apStreams[nSlot]->Start(SMethodEntry{uMethod, uFlags, uSize});
    if (nStatus != ZS_OK) return nStatus;
    m_pCurrent = m_apStreams[nSlot];
    return ZS_OK;
}

int CMethodDecoder::Decode() {
    if (m_pCurrent == nullptr) return ZS_STREAM_ERROR;
    if (m_nLasting != ZS_OK) return m_nLasting;
    const uint32_t uAvailIn = m_uAvailIn;
    const uint32_t uAvailOut = m_uAvailOut;
    const int nStatus = m_pCurrent->Decode(*this);
    if (nStatus == ZS_STREAM_END || nStatus == ZS_DATA_ERROR) m_nLasting = nStatus;
    // The reader loops while it has room: a call that moved nothing must say so.
    if (nStatus == ZS_OK && uAvailIn == m_uAvailIn && uAvailOut == m_uAvailOut) return ZS_BUF_ERROR;
    return nStatus;
}
