// IsalPlacement.cpp: a pool of deflate streams, each mapped at a 64 KiB window whose number files
// ISA-L's misread hash in the one slot.
#include "foundation/engine/isal/IsalPlacement.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace EngineIsal {

namespace {

// The misread value is the stream's address shifted right by 16, hashed as ISA-L hashes four
// bytes (the CRC-32C instruction from zero) and masked by level 1's hash mask, 13 bits (a smaller
// mask takes fewer of the same bits). One window in 8192 qualifies, about one per 512 MiB.
constexpr unsigned WINDOW_SHIFT = 16;
constexpr uint32_t SLOT_MASK = 0x1FFF;
constexpr uint32_t SLOT = 0;
// The address space searched, reserved without memory and given back but for the stream's pages:
// it holds a qualifying window but for about 1 time in 3000.
constexpr size_t SEARCH_BYTES = size_t{4} << 30;

uint32_t Crc32cOfWord(uint32_t uWord) {
    uint32_t uCrc = 0;
    for (int nByte = 0; nByte < 4; ++nByte) {
        uCrc ^= (uWord >> (8 * nByte)) & 0xFF;
        for (int nBit = 0; nBit < 8; ++nBit) uCrc = (uCrc >> 1) ^ (0x82F63B78u & (0u - (uCrc & 1u)));
    }
    return uCrc;
}

bool WindowQualifies(uintptr_t uWindow) {
    return (Crc32cOfWord(static_cast<uint32_t>(uWindow)) & SLOT_MASK) == SLOT;
}

size_t StreamBytes() {
    const size_t uPage = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return (sizeof(isal_zstream) + uPage - 1) / uPage * uPage;
}

void* Map(void* pAddress, size_t uBytes, int nProtection, int nFlags) {
    void* p = ::mmap(pAddress, uBytes, nProtection, MAP_PRIVATE | MAP_ANONYMOUS | nFlags, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// A new mapping for one stream at a qualifying window. The search reserves its range first, so
// that the fixed mapping can only replace the reservation's own pages (a hint alone is not
// followed under valgrind).
isal_zstream* MapStream() {
    const size_t uBytes = StreamBytes();
    void* pReserved = Map(nullptr, SEARCH_BYTES, PROT_NONE, MAP_NORESERVE);
    if (pReserved != nullptr) {
        const uintptr_t uBegin = reinterpret_cast<uintptr_t>(pReserved);
        const uintptr_t uEnd = uBegin + SEARCH_BYTES;
        const uintptr_t uWindowSize = uintptr_t{1} << WINDOW_SHIFT;
        for (uintptr_t uWindow = (uBegin + uWindowSize - 1) >> WINDOW_SHIFT; ((uWindow << WINDOW_SHIFT) + uBytes) <= uEnd;
             ++uWindow) {
            if (!WindowQualifies(uWindow)) continue;
            const uintptr_t uAt = uWindow << WINDOW_SHIFT;
            void* p = Map(reinterpret_cast<void*>(uAt), uBytes, PROT_READ | PROT_WRITE, MAP_FIXED);
            if (p == nullptr) break;
            if (uAt > uBegin) ::munmap(pReserved, uAt - uBegin);
            if (uAt + uBytes < uEnd) ::munmap(reinterpret_cast<void*>(uAt + uBytes), uEnd - uAt - uBytes);
            return static_cast<isal_zstream*>(p);
        }
        ::munmap(pReserved, SEARCH_BYTES);
    }
    return static_cast<isal_zstream*>(Map(nullptr, uBytes, PROT_READ | PROT_WRITE, 0));
}

std::mutex g_mutex;
std::vector<isal_zstream*>* g_pFree = nullptr;   // never freed: the streams live for the process

}  // namespace

isal_zstream* TakePlacedStream() {
    isal_zstream* pStream = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_pFree != nullptr && !g_pFree->empty()) {
            pStream = g_pFree->back();
            g_pFree->pop_back();
        }
    }
    // A new mapping is zeroed; a used stream is cleared outside the lock.
    if (pStream == nullptr) return MapStream();
    std::memset(static_cast<void*>(pStream), 0, sizeof(isal_zstream));
    return pStream;
}

void GivePlacedStream(isal_zstream* pStream) {
    if (pStream == nullptr) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    try {
        if (g_pFree == nullptr) g_pFree = new std::vector<isal_zstream*>;
        g_pFree->push_back(pStream);
    } catch (const std::bad_alloc&) {
        ::munmap(pStream, StreamBytes());
    }
}

}  // namespace EngineIsal
