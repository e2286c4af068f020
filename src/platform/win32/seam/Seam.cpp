// Seam.cpp: the Windows layer's part of the seam, which keeps nothing for it: the beneath calls always
// walk the levels and pending files are always named, so the switches to those paths do nothing.
#include "platform/Seam.h"

void SeamResetLayer() {}

void SeamForceLevelWalk(bool /*bForce*/) {}

void SeamForceNamedPendingFiles(bool /*bForce*/) {}
