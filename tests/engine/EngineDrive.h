// EngineDrive.h: drives one engine's streams as the writer and the reader do, for the engine tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Compression.h"

// The end of a stream driven to its end: the last status (ZS_STREAM_END when it ended) and every
// byte it gave before.
struct SStreamResult {
    int nStatus;
    std::string strOut;
};

// Calls that move nothing yet report ZS_OK would loop for ever: a driver gives up after so many.
constexpr unsigned DRIVE_IDLE_CALLS = 64;
// What a stream-driving helper returns when a stream kept reporting ZS_OK without progress.
constexpr int DRIVE_STALLED = -1000;
// What InflateWith returns when the output reached its cap before the stream ended.
constexpr int DRIVE_CAPPED = -1001;

// Compresses strIn as the writer does: pieces of uInPiece bytes (0: all at once), each taken with
// Deflate(false) while the output is drained in uOutPiece-byte buffers, then Deflate(true) until
// the end. The deflater has its state (Init or Reset) already.
template <class TDeflater>
SStreamResult DeflateWith(TDeflater& deflater, const std::string& strIn, size_t uInPiece, size_t uOutPiece) {
    SStreamResult result{ZS_OK, std::string()};
    std::vector<uint8_t> vecOut(uOutPiece);
    auto drain = [&]() {
        result.strOut.append(reinterpret_cast<const char*>(vecOut.data()), uOutPiece - deflater.m_uAvailOut);
        deflater.m_pNextOut = vecOut.data();
        deflater.m_uAvailOut = static_cast<uint32_t>(uOutPiece);
    };
    deflater.m_pNextOut = vecOut.data();
    deflater.m_uAvailOut = static_cast<uint32_t>(uOutPiece);
    const size_t uPiece = uInPiece == 0 ? strIn.size() : uInPiece;
    for (size_t uAt = 0; uAt < strIn.size(); uAt += uPiece) {
        deflater.m_pNextIn = reinterpret_cast<const uint8_t*>(strIn.data()) + uAt;
        deflater.m_uAvailIn = static_cast<uint32_t>(strIn.size() - uAt < uPiece ? strIn.size() - uAt : uPiece);
        while (deflater.m_uAvailIn > 0) {
            if (deflater.m_uAvailOut == 0) drain();
            result.nStatus = deflater.Deflate(false);
            if (result.nStatus != ZS_OK) return result;
        }
    }
    deflater.m_uAvailIn = 0;
    unsigned uIdle = 0;
    do {
        if (deflater.m_uAvailOut == 0) drain();
        const uint32_t uRoomBefore = deflater.m_uAvailOut;
        result.nStatus = deflater.Deflate(true);
        uIdle = deflater.m_uAvailOut == uRoomBefore ? uIdle + 1 : 0;
        if (uIdle > DRIVE_IDLE_CALLS) result.nStatus = DRIVE_STALLED;
    } while (result.nStatus == ZS_OK);
    drain();
    return result;
}

// Decompresses strIn as the reader does: the input handed over in pieces of uInPiece bytes (0:
// all at once) whenever the last is used up, the output taken in uOutPiece-byte buffers, until
// the stream ends or fails (a call with no input left gives the engine's verdict on a cut
// stream). Stops with DRIVE_CAPPED, keeping the first uMaxOut bytes, once more came out (0: no cap).
template <class TInflater>
SStreamResult InflateWith(TInflater& inflater, const std::string& strIn, size_t uInPiece, size_t uOutPiece,
                          size_t uMaxOut = 0) {
    SStreamResult result{ZS_OK, std::string()};
    std::vector<uint8_t> vecOut(uOutPiece);
    const size_t uPiece = uInPiece == 0 ? strIn.size() : uInPiece;
    size_t uFed = 0;
    inflater.m_pNextIn = reinterpret_cast<const uint8_t*>(strIn.data());
    inflater.m_uAvailIn = 0;
    unsigned uIdle = 0;
    for (;;) {
        if (inflater.m_uAvailIn == 0 && uFed < strIn.size()) {
            inflater.m_pNextIn = reinterpret_cast<const uint8_t*>(strIn.data()) + uFed;
            inflater.m_uAvailIn = static_cast<uint32_t>(strIn.size() - uFed < uPiece ? strIn.size() - uFed : uPiece);
            uFed += inflater.m_uAvailIn;
        }
        inflater.m_pNextOut = vecOut.data();
        inflater.m_uAvailOut = static_cast<uint32_t>(uOutPiece);
        const uint32_t uInBefore = inflater.m_uAvailIn;
        result.nStatus = inflater.Inflate();
        const size_t uGot = uOutPiece - inflater.m_uAvailOut;
        result.strOut.append(reinterpret_cast<const char*>(vecOut.data()), uGot);
        // Past the cap, not at it: a stream of exactly uMaxOut bytes still ends alike on every
        // engine. Before the status: engines that end or fail in different calls past the cap
        // still stop alike.
        if (uMaxOut != 0 && result.strOut.size() > uMaxOut) {
            result.strOut.resize(uMaxOut);
            result.nStatus = DRIVE_CAPPED;
            return result;
        }
        if (result.nStatus != ZS_OK) return result;
        uIdle = uGot == 0 && inflater.m_uAvailIn == uInBefore ? uIdle + 1 : 0;
        if (uIdle > DRIVE_IDLE_CALLS) {
            result.nStatus = DRIVE_STALLED;
            return result;
        }
    }
}
