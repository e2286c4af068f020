// inflate_fuzzer.cpp: libFuzzer harness that inflates an arbitrary raw Deflate stream with both engines.
//
// The first two bytes choose how the stream is handed over (input piece and output buffer
// sizes); the rest is the stream. Both engines must agree as EngineCompare.h says: the same
// verdict, the same bytes when both end, and outputs that agree as far as both went.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "engine/EngineCompare.h"

namespace {

// Twice the window, so that matches reach back over all of it; a stream that would give more
// is compared on its first bytes only, so that a small input fed byte by byte stays cheap.
constexpr size_t MAX_OUT_BYTES = 64u << 10;
constexpr size_t PIECE_SIZES[] = {1, 2, 3, 7, 64, 1000, 16384, 65536};

EngineZlib::CInflater* g_pZlib = nullptr;
EngineIsal::CInflater* g_pIsal = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Made once, as the reader makes its stream once per archive; every input starts with a reset.
    g_pZlib = new EngineZlib::CInflater;
    g_pIsal = new EngineIsal::CInflater;
    if (g_pZlib->Init(nullptr) != ZS_OK || g_pIsal->Init(nullptr) != ZS_OK) FuzzFail("an inflater could not be made");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize) {
    if (uSize < 2) return 0;
    const size_t uInPiece = PIECE_SIZES[pData[0] % 8];
    const size_t uOutPiece = PIECE_SIZES[pData[1] % 8];
    const std::string strStream(reinterpret_cast<const char*>(pData) + 2, uSize - 2);
    const std::string strDiff = CompareInflations(*g_pZlib, *g_pIsal, strStream, uInPiece, uOutPiece, MAX_OUT_BYTES);
    if (!strDiff.empty()) {
        FuzzFail("the engines differ with pieces " + std::to_string(uInPiece) + "/" + std::to_string(uOutPiece) + ": " +
                 strDiff);
    }
    return 0;
}
