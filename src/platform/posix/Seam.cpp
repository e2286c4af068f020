// Seam.cpp: call counters and armed failures of the layer, for tests.
#include <atomic>

#include "platform/posix/Seam.h"
#include "platform/posix/Win32Api.h"

namespace {

constexpr unsigned CALL_KINDS = static_cast<unsigned>(SeamCall::Count);

// Static atomics are zero-initialised before anything runs: no constructor at load time.
std::atomic<unsigned> g_auCalls[CALL_KINDS];
std::atomic<bool> g_abArmed[CALL_KINDS];
std::atomic<unsigned> g_auAllowed[CALL_KINDS];
std::atomic<DWORD> g_adwError[CALL_KINDS];

}  // namespace

unsigned SeamCallCount(SeamCall call) { return g_auCalls[static_cast<unsigned>(call)].load(); }

void SeamFailAfter(SeamCall call, unsigned nAllowed, DWORD dwError) {
    const unsigned uIndex = static_cast<unsigned>(call);
    g_auAllowed[uIndex].store(nAllowed);
    g_adwError[uIndex].store(dwError);
    g_abArmed[uIndex].store(true);
}

void SeamReset() {
    for (unsigned u = 0; u < CALL_KINDS; ++u) {
        g_abArmed[u].store(false);
        g_auCalls[u].store(0);
        g_auAllowed[u].store(0);
        g_adwError[u].store(NO_ERROR);
    }
}

bool SeamEnter(SeamCall call) {
    const unsigned uIndex = static_cast<unsigned>(call);
    const unsigned uBefore = g_auCalls[uIndex].fetch_add(1);
    if (!g_abArmed[uIndex].load() || uBefore < g_auAllowed[uIndex].load()) return false;
    SetLastError(g_adwError[uIndex].load());
    return true;
}
