// ZlibCursor.h: one zlib call on the door's cursor, which is copied into the stream and back.
#pragma once

#include <zlib.h>

#include "foundation/engine/CursorCheck.h"

namespace EngineZlib {

// TCursor is a CDeflater or a CInflater; fnCall makes the one deflate or inflate call. Counts
// zlib gives back that cannot be (more input or room than the call had) leave the cursor as
// given and give nImpossible, and bBroken is set: the caller refuses the stream until a reset.
template <class TCursor, class TCall>
int RunOnCursor(z_stream& stream, TCursor& cursor, TCall fnCall, int nImpossible, bool& bBroken) {
    // zlib's next_in is not const in older headers; it is only read.
    stream.next_in = const_cast<Bytef*>(cursor.m_pNextIn);
    stream.avail_in = cursor.m_uAvailIn;
    stream.next_out = cursor.m_pNextOut;
    stream.avail_out = cursor.m_uAvailOut;
    const int nStatus = fnCall(stream);
    const Bytef* pNextIn = stream.next_in;
    uint32_t uAvailIn = stream.avail_in;
    Bytef* pNextOut = stream.next_out;
    uint32_t uAvailOut = stream.avail_out;
    bBroken = !EngineCursor::KeepCursor(cursor.m_pNextIn, cursor.m_uAvailIn, pNextIn, uAvailIn, cursor.m_pNextOut,
                                        cursor.m_uAvailOut, pNextOut, uAvailOut);
    cursor.m_pNextIn = pNextIn;
    cursor.m_uAvailIn = uAvailIn;
    cursor.m_pNextOut = pNextOut;
    cursor.m_uAvailOut = uAvailOut;
    return bBroken ? nImpossible : nStatus;
}

}  // namespace EngineZlib
