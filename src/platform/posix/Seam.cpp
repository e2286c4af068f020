// Seam.cpp: call counters and armed failures of the layer, for tests.
#include "platform/posix/Seam.h"
#include "platform/posix/PosixLayer.h"
#include "platform/posix/Win32Api.h"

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
bool g_bLevelWalkForced;
bool g_bNamedPendingFilesForced;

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
        __atomic_store_n(&state.dwError, NO_ERROR, __ATOMIC_SEQ_CST);
    }
    SeamForceLevelWalk(false);
    SeamForceNamedPendingFiles(false);
    PosixLayer::ForgetSweptFolders();
}

void SeamForceLevelWalk(bool bForce) { __atomic_store_n(&g_bLevelWalkForced, bForce, __ATOMIC_SEQ_CST); }

bool SeamLevelWalkForced() { return __atomic_load_n(&g_bLevelWalkForced, __ATOMIC_SEQ_CST); }

void SeamForceNamedPendingFiles(bool bForce) { __atomic_store_n(&g_bNamedPendingFilesForced, bForce, __ATOMIC_SEQ_CST); }

bool SeamNamedPendingFilesForced() { return __atomic_load_n(&g_bNamedPendingFilesForced, __ATOMIC_SEQ_CST); }

bool SeamEnter(SeamCall call) {
    SeamState& state = g_aState[static_cast<unsigned>(call)];
    const unsigned uBefore = __atomic_fetch_add(&state.uCalls, 1u, __ATOMIC_SEQ_CST);
    if (!__atomic_load_n(&state.bArmed, __ATOMIC_SEQ_CST) || uBefore < __atomic_load_n(&state.uAllowed, __ATOMIC_SEQ_CST))
        return false;
    SetLastError(__atomic_load_n(&state.dwError, __ATOMIC_SEQ_CST));
    return true;
}
