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
    bBroken = !EngineCursor::TakeCursor(cursor, stream.next_in, stream.avail_in, stream.next_out, stream.avail_out);
    return bBroken ? nImpossible : nStatus;
}

}  // namespace EngineZlib
