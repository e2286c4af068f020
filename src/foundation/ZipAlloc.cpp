// ZipAlloc.cpp: zlib's allocation hooks, recording each block in its archive object's list.
#include "foundation/ZipAlloc.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Constant-initialised atomics: the library has no global constructors. Worker threads of a Zip
// take their Deflate states through here too, so the count is shared; a test arms the failure
// only around its own calls, from its own thread.
std::atomic<unsigned> g_uAllocCalls{0};
std::atomic<bool> g_bAllocArmed{false};
std::atomic<unsigned> g_uAllocAllowed{0};

}  // namespace

void ZipAllocFailAfter(unsigned uAllowed) {
    g_bAllocArmed = true;
    g_uAllocAllowed = uAllowed;
}

unsigned ZipAllocCallCount() { return g_uAllocCalls; }

void ZipAllocReset() {
    g_uAllocCalls = 0;
    g_bAllocArmed = false;
    g_uAllocAllowed = 0;
}

void* ZipAlloc(void* pOpaque, unsigned int uItems, unsigned int uSize) {
    const unsigned uCall = ++g_uAllocCalls;
    if (g_bAllocArmed && uCall > g_uAllocAllowed) return nullptr;
    // A product that wraps round 32 bits would hand zlib a block smaller than it asked for.
    if (uItems != 0 && uSize > UINT32_MAX / uItems) return nullptr;
    void* pBlock = std::malloc(static_cast<size_t>(uItems * uSize));
    if (pBlock == nullptr || pOpaque == nullptr) return pBlock;
    // zlib is C: a bad_alloc from the list must become the null result zlib understands.
    try {
        static_cast<std::vector<void*>*>(pOpaque)->push_back(pBlock);
    } catch (...) {
        std::free(pBlock);
        return nullptr;
    }
    return pBlock;
}

void ZipFree(void* pOpaque, void* pAddress) {
    if (pOpaque != nullptr) {
        std::vector<void*>& vecBlocks = *static_cast<std::vector<void*>*>(pOpaque);
        auto it = std::find(vecBlocks.begin(), vecBlocks.end(), pAddress);
        if (it != vecBlocks.end()) vecBlocks.erase(it);
    }
    std::free(pAddress);
}
