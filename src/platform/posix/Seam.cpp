// Seam.cpp: the POSIX layer's part of the seam: the switches to its fallback paths, and what a reset forgets.
#include "platform/posix/Seam.h"
#include "platform/posix/PosixLayer.h"

namespace {

bool g_bLevelWalkForced;
bool g_bNamedPendingFilesForced;

}  // namespace

void SeamResetLayer() {
    SeamForceLevelWalk(false);
    SeamForceNamedPendingFiles(false);
    PosixLayer::ForgetSweptFolders();
}

void SeamForceLevelWalk(bool bForce) { __atomic_store_n(&g_bLevelWalkForced, bForce, __ATOMIC_SEQ_CST); }

bool SeamLevelWalkForced() { return __atomic_load_n(&g_bLevelWalkForced, __ATOMIC_SEQ_CST); }

void SeamForceNamedPendingFiles(bool bForce) { __atomic_store_n(&g_bNamedPendingFilesForced, bForce, __ATOMIC_SEQ_CST); }

bool SeamNamedPendingFilesForced() { return __atomic_load_n(&g_bNamedPendingFilesForced, __ATOMIC_SEQ_CST); }
