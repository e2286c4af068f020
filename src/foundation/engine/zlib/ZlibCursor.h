// ZlibCursor.h: one zlib call on the door's cursor, which is copied into the stream and back.
#pragma once

#include <zlib.h>

namespace EngineZlib {

// TCursor is a CDeflater or a CInflater; fnCall makes the one deflate or inflate call.
template <class TCursor, class TCall>
int RunOnCursor(z_stream& stream, TCursor& cursor, TCall fnCall) {
    // zlib's next_in is not const in older headers; it is only read.
    stream.next_in = const_cast<Bytef*>(cursor.m_pNextIn);
    stream.avail_in = cursor.m_uAvailIn;
    stream.next_out = cursor.m_pNextOut;
    stream.avail_out = cursor.m_uAvailOut;
    const int nStatus = fnCall(stream);
    cursor.m_pNextIn = stream.next_in;
    cursor.m_uAvailIn = stream.avail_in;
    cursor.m_pNextOut = stream.next_out;
    cursor.m_uAvailOut = stream.avail_out;
    return nStatus;
}

}  // namespace EngineZlib
