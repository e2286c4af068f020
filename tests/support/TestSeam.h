// TestSeam.h: the platform layer's call-counting seam, and a skip for tests that pin the POSIX layer's side of it.
#pragma once

#include <gtest/gtest.h>

#include "platform/Seam.h"

// These tests pin what the POSIX layer does under the seam: its own call counts (the Windows
// Beyond32 calls make real calls of their own, which count too), its '/' paths and its limits. On
// Windows they are skipped; the fault and heap sweeps hold on both.
#if defined(_WIN32)
#  define SKIP_WITHOUT_SEAM() GTEST_SKIP() << "pins the POSIX layer's behaviour under the seam"
#else
#  define SKIP_WITHOUT_SEAM() static_cast<void>(0)
#endif
