// PieceDeflate.h: a file's data cut in pieces, each deflated on its own, which join into the file's one stream.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Compression.h"
#include "writer/LevelDeflater.h"

// A file is cut into pieces of this many bytes (the last one shorter), each deflated apart from
// the others, so that any thread may take any piece and the archive's bytes depend on the data
// alone. A file of one piece is deflated as one stream over the whole of it.
const uint32_t PACK_PIECE_BYTES = 1u << 20;
// What a piece after the first is primed with: Deflate's whole window of the bytes before it.
const uint32_t PACK_WINDOW_BYTES = 32768;

// One piece of a file, as the reader filled it and DeflatePiece completed it.
struct SFilePiece {
    // The last uWindow bytes of the piece before (none for the first), then the piece's own bytes.
    std::vector<uint8_t> vecData;
    uint32_t uWindow = 0;
    uint32_t uSize = 0;        // the piece's own bytes, after the window; vecData may hold more room
    bool bLast = false;        // the file's last piece: its output ends the stream with a final block
    // What DeflatePiece gives.
    std::vector<uint8_t> vecOut;   // the deflated bytes (uOut of them); none when the entry is stored
    uint32_t uOut = 0;
    uint32_t uCrc = 0;             // CRC-32 of the piece's own bytes, from 0
    int nStatus = ZS_OK;           // the engine's failure, or ZS_OK

    const uint8_t* Bytes() const { return vecData.data() + uWindow; }
};

// Completes the piece: its CRC-32, and at nLevel 1-9 its deflated bytes, by deflater, started for
// nLevel (its state made through ZipAlloc with pOpaque when it has none for the level, else reset). The output is primed with
// the window and ends on a byte boundary unless the piece is the last; nLevel 0 (a stored entry)
// only counts the CRC. The same piece gives the same bytes on every call, and a file's one piece
// the bytes the writer's own stream gives. Touches nothing but its arguments, so it runs on any
// thread; an engine failure is left in nStatus, and std::bad_alloc is thrown when the output
// cannot grow.
void DeflatePiece(SFilePiece& piece, int nLevel, CLevelDeflater& deflater, void* pOpaque);
