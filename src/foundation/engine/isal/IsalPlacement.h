// IsalPlacement.h: deflate streams placed where ISA-L's output does not depend on their address.
#pragma once

#include <isa-l/igzip_lib.h>

namespace EngineIsal {

// ISA-L 2.30's level-1 body, at the start of a stream, takes the hash of the stream's third byte
// from the stream's own address (bits 16 to 47, a register it does not reload) instead of from
// the byte. So that byte is filed under a slot that depends on where the stream lies, and now
// and then another, equally valid match is chosen: the same input gave other Deflate bytes from
// run to run and from worker to worker. Streams are therefore placed where that slot is the same
// for all of them.

// A zeroed stream at such a place, or null when memory ran out. Should the search find no such
// place (about 1 time in 3000), one anywhere serves.
isal_zstream* TakePlacedStream();
// Takes the stream back for the next Take; its memory is kept for the process.
void GivePlacedStream(isal_zstream* pStream);

}  // namespace EngineIsal
