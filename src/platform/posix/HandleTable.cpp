// HandleTable.cpp: the one table that maps handle values to the layer's file and search objects.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/posix/PosixLayer.h"

using PosixLayer::CFileObject;
using PosixLayer::CFindObject;

namespace {

// Handle values are (slot + 1) * HANDLE_VALUE_STEP, so never null or INVALID_HANDLE_VALUE, and a
// stale or made-up value is refused instead of being dereferenced.
constexpr uintptr_t HANDLE_VALUE_STEP = 4;

struct CHandleSlot {
    std::shared_ptr<CFileObject> pFile;
    std::shared_ptr<CFindObject> pFind;
};

struct CHandleTable {
    std::mutex mutex;
    std::vector<CHandleSlot> vecSlots;
    std::vector<size_t> vecFree;
};

CHandleTable& Table() {
    // Made on first use and never destroyed, so no work runs at load or exit.
    static CHandleTable* pTable = new CHandleTable;
    return *pTable;
}

HANDLE AddSlot(CHandleSlot slot) {
    CHandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    size_t uIndex;
    if (!table.vecFree.empty()) {
        uIndex = table.vecFree.back();
        table.vecFree.pop_back();
        table.vecSlots[uIndex] = std::move(slot);
    } else {
        // Room in the free list for every slot, so that a removal, which may run in a destructor
        // or on a failure path, never needs memory.
        if (table.vecFree.capacity() <= table.vecSlots.size()) table.vecFree.reserve(2 * table.vecSlots.size() + 1);
        uIndex = table.vecSlots.size();
        table.vecSlots.push_back(std::move(slot));
    }
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>((uIndex + 1) * HANDLE_VALUE_STEP));
}

bool SlotIndex(HANDLE hHandle, size_t uSlots, size_t* puIndex) {
    const uintptr_t uValue = reinterpret_cast<uintptr_t>(hHandle);
    if (uValue == 0 || uValue % HANDLE_VALUE_STEP != 0 || uValue / HANDLE_VALUE_STEP > uSlots) return false;
    *puIndex = uValue / HANDLE_VALUE_STEP - 1;
    return true;
}

}  // namespace

namespace PosixLayer {

CFileObject::~CFileObject() {
    if (nFd >= 0) ::close(nFd);
}

HANDLE AddFileObject(std::shared_ptr<CFileObject> pFile) {
    CHandleSlot slot;
    slot.pFile = std::move(pFile);
    return AddSlot(std::move(slot));
}

HANDLE AddFindObject(std::shared_ptr<CFindObject> pFind) {
    CHandleSlot slot;
    slot.pFind = std::move(pFind);
    return AddSlot(std::move(slot));
}

std::shared_ptr<CFileObject> LookupFileObject(HANDLE hHandle) {
    CHandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    size_t uIndex;
    if (!SlotIndex(hHandle, table.vecSlots.size(), &uIndex)) return nullptr;
    return table.vecSlots[uIndex].pFile;
}

std::shared_ptr<CFindObject> LookupFindObject(HANDLE hHandle) {
    CHandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    size_t uIndex;
    if (!SlotIndex(hHandle, table.vecSlots.size(), &uIndex)) return nullptr;
    return table.vecSlots[uIndex].pFind;
}

bool RemoveFileObject(HANDLE hHandle) {
    std::shared_ptr<CFileObject> pClosing;  // released after the table's lock
    CHandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    size_t uIndex;
    if (!SlotIndex(hHandle, table.vecSlots.size(), &uIndex) || !table.vecSlots[uIndex].pFile) return false;
    pClosing = std::move(table.vecSlots[uIndex].pFile);
    table.vecFree.push_back(uIndex);
    return true;
}

bool RemoveFindObject(HANDLE hHandle) {
    std::shared_ptr<CFindObject> pClosing;
    CHandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    size_t uIndex;
    if (!SlotIndex(hHandle, table.vecSlots.size(), &uIndex) || !table.vecSlots[uIndex].pFind) return false;
    pClosing = std::move(table.vecSlots[uIndex].pFind);
    table.vecFree.push_back(uIndex);
    return true;
}

}  // namespace PosixLayer
