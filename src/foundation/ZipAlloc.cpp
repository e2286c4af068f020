// ZipAlloc.cpp: zlib's allocation hooks, recording each block in its archive object's list.
#include "foundation/ZipAlloc.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Plain words, constant-initialised (the library has no global constructors), reached through the
// compiler's atomic built-ins: worker threads allocate at once. A test arms the failure only around
// its own calls.
unsigned g_uAllocCalls = 0;
bool g_bAllocArmed = false;
unsigned g_uAllocAllowed = 0;

}  // namespace

void ZipAllocFailAfter(unsigned uAllowed) {
    __atomic_store_n(&g_uAllocAllowed, uAllowed, __ATOMIC_SEQ_CST);
    __atomic_store_n(&g_bAllocArmed, true, __ATOMIC_SEQ_CST);
}

unsigned ZipAllocCallCount() { return __atomic_load_n(&g_uAllocCalls, __ATOMIC_SEQ_CST); }

void ZipAllocReset() {
    __atomic_store_n(&g_bAllocArmed, false, __ATOMIC_SEQ_CST);
    __atomic_store_n(&g_uAllocCalls, 0u, __ATOMIC_SEQ_CST);
    __atomic_store_n(&g_uAllocAllowed, 0u, __ATOMIC_SEQ_CST);
}

void* ZipAlloc(void* pOpaque, unsigned int uItems, unsigned int uSize) {
    const unsigned uCalls = __atomic_add_fetch(&g_uAllocCalls, 1u, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&g_bAllocArmed, __ATOMIC_SEQ_CST) && uCalls > __atomic_load_n(&g_uAllocAllowed, __ATOMIC_SEQ_CST))
        return nullptr;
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
