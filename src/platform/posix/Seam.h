// Seam.h: the seam of the POSIX layer: the shared counters (platform/Seam.h), and the switches
// that force the layer's fallback paths.
#pragma once

#include "platform/Seam.h"

// Whether the beneath calls must walk the levels, and whether pending files must be named.
bool SeamLevelWalkForced();
bool SeamNamedPendingFilesForced();
