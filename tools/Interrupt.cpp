// Interrupt.cpp: the handler only sets a flag; everything else happens in the observer's callbacks.
#include "Interrupt.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t g_nInterrupted = 0;

extern "C" void OnInterrupt(int) { g_nInterrupted = 1; }

}  // namespace

#if defined(_WIN32)

// The C runtime resets a handler to the default before it calls it, so a second Ctrl+C kills.
void CatchInterrupts() {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
}

#else

#include <signal.h>

// Restarting calls keep a signal from failing the library's reads and writes with EINTR; the
// handler resets itself, so a second signal kills.
void CatchInterrupts() {
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

#endif

bool Interrupted() { return g_nInterrupted != 0; }
