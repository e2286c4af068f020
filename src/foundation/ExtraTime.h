// ExtraTime.h: the exact modification time an entry's extra field can hold.
#pragma once

#include <string>

#include "foundation/FileTime.h"

// The modification time that strExtra, a central header's extra field, gives as an instant
// rather than as a local DOS time; 0 when it gives none that is sane. Two blocks hold one:
// - Info-ZIP's extended timestamp (0x5455): a flags byte, then, when bit 0 is set, the time as a
//   32-bit count of seconds since 1970 UTC. A central header holds no other time, whatever its
//   flags say. A count of 0 or with bit 31 set is no time here, as Info-ZIP's unzip reads it
//   (such counts come only with DOS times of 2038 and later, which this reader does not check).
// - The NTFS block (0x000a): 4 reserved bytes, then tagged attributes; tag 1, of exactly 24
//   bytes, holds the modification, access and creation times as FILETIMEs. A modification time
//   of 0 or outside what Time64 holds (1970..3000) is no time; the others are not looked at
//   (7-Zip writes them as 0 unless asked for them).
// The first block of each id counts. With both sane, the extended timestamp wins, as it does for
// unzip and bsdtar (which read no NTFS block on Linux); 7-Zip alone would take the NTFS one.
// Either holds whole seconds here: the NTFS time's fraction is dropped.
Time64 ExtraModifiedTime(const std::string& strExtra);
