// SeamCounts.cpp: the seam's call counters and armed failures, the same for both layers.
#include "platform/Seam.h"

namespace {

constexpr unsigned CALL_KINDS = static_cast<unsigned>(SeamCall::Count);

// Plain integers reached through the compiler's atomic built-ins: a zero-filled POD needs no
// constructor, so loading the library runs nothing (std::atomic arrays get an initialiser at -O0).
struct SeamState {
    unsigned uCalls;
    unsigned uAllowed;
    DWORD dwError;
    bool bArmed;
};
SeamState g_aState[CALL_KINDS];
DWORD g_dwReadCap;

}  // namespace

unsigned SeamCallCount(SeamCall call) {
    return __atomic_load_n(&g_aState[static_cast<unsigned>(call)].uCalls, __ATOMIC_SEQ_CST);
}

void SeamFailAfter(SeamCall call, unsigned nAllowed, DWORD dwError) {
    SeamState& state = g_aState[static_cast<unsigned>(call)];
    __atomic_store_n(&state.uAllowed, nAllowed, __ATOMIC_SEQ_CST);
    __atomic_store_n(&state.dwError, dwError, __ATOMIC_SEQ_CST);
    __atomic_store_n(&state.bArmed, true, __ATOMIC_SEQ_CST);
}

void SeamReset() {
    for (SeamState& state : g_aState) {
        __atomic_store_n(&state.bArmed, false, __ATOMIC_SEQ_CST);
        __atomic_store_n(&state.uCalls, 0u, __ATOMIC_SEQ_CST);
        __atomic_store_n(&state.uAllowed, 0u, __ATOMIC_SEQ_CST);
        __atomic_store_n(&state.dwError, static_cast<DWORD>(NO_ERROR), __ATOMIC_SEQ_CST);
    }
    SeamCapReads(0);
    SeamResetLayer();
}

void SeamCapReads(DWORD dwMaxBytes) { __atomic_store_n(&g_dwReadCap, dwMaxBytes, __ATOMIC_SEQ_CST); }

DWORD SeamCappedRead(DWORD dwToRead) {
    const DWORD dwCap = __atomic_load_n(&g_dwReadCap, __ATOMIC_SEQ_CST);
    return dwCap != 0 && dwToRead > dwCap ? dwCap : dwToRead;
}

bool SeamEnter(SeamCall call) {
    SeamState& state = g_aState[static_cast<unsigned>(call)];
    const unsigned uBefore = __atomic_fetch_add(&state.uCalls, 1u, __ATOMIC_SEQ_CST);
    if (!__atomic_load_n(&state.bArmed, __ATOMIC_SEQ_CST) || uBefore < __atomic_load_n(&state.uAllowed, __ATOMIC_SEQ_CST))
        return false;
    SetLastError(__atomic_load_n(&state.dwError, __ATOMIC_SEQ_CST));
    return true;
}
