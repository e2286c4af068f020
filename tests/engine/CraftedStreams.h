// CraftedStreams.h: the table of hand-built streams, sound and damaged, and what each engine gives for them.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct SCrafted {
    const char* pszWhat;
    std::function<std::string()> fnBuild;
    int nZlibStatus;
    int nIsalStatus;
    std::string strOut;   // what an engine that ends gives
};

// ZS_BUF_ERROR in the table: the stream is unfinished when the input runs out, and no progress
// is possible. One engine ends where the other fails only for the incomplete codes ISA-L takes
// (EngineCompare.h); a damaged header that zlib needs more input to see through fails on both,
// with ZS_BUF_ERROR on zlib and ZS_DATA_ERROR on ISA-L.
const std::vector<SCrafted>& CraftedStreams();
