// TestSeam.h: the platform layer's call-counting seam, and a skip for the builds that have none.
#pragma once

#include <gtest/gtest.h>

#include "platform/Seam.h"

// The seam lives in the POSIX layer; against the real Win32 a test that counts or fails calls
// has nothing to count, so it is skipped there.
#if defined(_WIN32)
#  define SKIP_WITHOUT_SEAM() GTEST_SKIP() << "needs the POSIX layer's seam"
#else
#  define SKIP_WITHOUT_SEAM() static_cast<void>(0)
#endif
