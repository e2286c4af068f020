// PieceDeflate.cpp: one piece of a file deflated on its own: primed with the bytes before it, ended on a byte boundary.
#include "writer/PieceDeflate.h"

namespace {

// The steps of the writer's own stream: it was given the data in reads of this size and room for
// output in this much at a time. Some engines' output depends on the steps it is given; kept the
// same, a file of one piece keeps the bytes it always had.
const uint32_t IN_STEP_BYTES = 65536;
const uint32_t OUT_STEP_BYTES = 16384;

// Room for the next output step at the end of the piece's output.
void MakeOutputRoom(SFilePiece& piece, CLevelDeflater& deflater) {
    piece.uOut = static_cast<uint32_t>(deflater.m_pNextOut - piece.vecOut.data());
    if (piece.vecOut.size() < piece.uOut + OUT_STEP_BYTES) piece.vecOut.resize(piece.uOut + OUT_STEP_BYTES);
    deflater.m_pNextOut = piece.vecOut.data() + piece.uOut;
    deflater.m_uAvailOut = OUT_STEP_BYTES;
}

int Compress(SFilePiece& piece, CLevelDeflater& deflater) {
    if (piece.uWindow > 0) {
        const int nStatus = deflater.SetDictionary(piece.vecData.data(), piece.uWindow);
        if (nStatus != ZS_OK) return nStatus;
    }
    piece.uOut = 0;
    if (piece.vecOut.size() < OUT_STEP_BYTES) piece.vecOut.resize(OUT_STEP_BYTES);
    deflater.m_pNextOut = piece.vecOut.data();
    deflater.m_uAvailOut = OUT_STEP_BYTES;
    const uint8_t* pIn = piece.Bytes();
    for (uint32_t uDone = 0; uDone < piece.uSize;) {
        const uint32_t uStep = piece.uSize - uDone < IN_STEP_BYTES ? piece.uSize - uDone : IN_STEP_BYTES;
        deflater.m_pNextIn = pIn + uDone;
        deflater.m_uAvailIn = uStep;
        while (deflater.m_uAvailIn > 0) {
            if (deflater.m_uAvailOut == 0) MakeOutputRoom(piece, deflater);
            const int nStatus = deflater.Deflate(false);
            if (nStatus != ZS_OK) return nStatus;
        }
        uDone += uStep;
    }
    deflater.m_uAvailIn = 0;
    int nStatus = ZS_OK;
    if (piece.bLast) {
        do {
            if (deflater.m_uAvailOut == 0) MakeOutputRoom(piece, deflater);
            nStatus = deflater.Deflate(true);
        } while (nStatus == ZS_OK);
        if (nStatus != ZS_STREAM_END) return nStatus;
    } else {
        bool bDone = false;
        do {
            if (deflater.m_uAvailOut == 0) MakeOutputRoom(piece, deflater);
            nStatus = deflater.Flush(bDone);
        } while (nStatus == ZS_OK && !bDone);
        if (nStatus != ZS_OK) return nStatus;
    }
    piece.uOut = static_cast<uint32_t>(deflater.m_pNextOut - piece.vecOut.data());
    return ZS_OK;
}

}  // namespace

void DeflatePiece(SFilePiece& piece, int nLevel, CLevelDeflater& deflater, void* pOpaque) {
    piece.uOut = 0;
    piece.uCrc = Crc32(0, piece.Bytes(), piece.uSize);
    piece.nStatus = ZS_OK;
    if (nLevel == 0) return;
    // A state is made once per level and reset for each piece, as the writer's own is per entry.
    piece.nStatus = deflater.Start(nLevel, pOpaque);
    if (piece.nStatus == ZS_OK) piece.nStatus = Compress(piece, deflater);
}
