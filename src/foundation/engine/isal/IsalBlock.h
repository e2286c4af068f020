// IsalBlock.h: one tracked block holding an ISA-L state, aligned to a cache line as ISA-L asks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/ZipAlloc.h"

namespace EngineIsal {

// ISA-L wants its hash tables on a cache line; ZipAlloc gives malloc's 16-byte alignment.
constexpr size_t ISAL_ALIGN_BYTES = 64;

// Takes uBytes through ZipAlloc, aligned to ISAL_ALIGN_BYTES and zeroed (ISA-L's vector code reads
// ahead inside its own buffers, which then hold no undefined bytes). Stores the block's own
// address for ReleaseIsalBlock in *ppBlock. Null when memory ran out (or uBytes is too large).
inline void* TakeIsalBlock(void* pOpaque, size_t uBytes, void** ppBlock) {
    *ppBlock = nullptr;
    if (uBytes > UINT32_MAX - ISAL_ALIGN_BYTES) return nullptr;
    const unsigned uTotal = static_cast<unsigned>(uBytes + ISAL_ALIGN_BYTES - 1);
    void* pBlock = ZipAlloc(pOpaque, 1, uTotal);
    if (pBlock == nullptr) return nullptr;
    std::memset(pBlock, 0, uTotal);
    *ppBlock = pBlock;
    const uintptr_t uAddress = reinterpret_cast<uintptr_t>(pBlock);
    return reinterpret_cast<void*>((uAddress + ISAL_ALIGN_BYTES - 1) & ~static_cast<uintptr_t>(ISAL_ALIGN_BYTES - 1));
}

}  // namespace EngineIsal
