// MessagesTest.cpp: the tool's figures, worked out by hand.
#include <gtest/gtest.h>

#include <cstdint>

#include "Messages.h"

// The progress line shows done in its total's unit; even 1 % of it keeps two figures.
TEST(MessagesTest, SizesKeepTwoFiguresInTheUnitTheyShare) {
    const uint64_t GIB = uint64_t(1) << 30;
    const SizeUnit gib = UnitFor(3 * GIB);
    const SizeUnit kib = UnitFor(2048);
    const struct { uint64_t uBytes; SizeUnit unit; const char* pszText; } kSizes[] = {
        {0, gib, "0.0 GiB"},
        {3 * GIB / 100, gib, "0.030 GiB"},      // 1 % of 3 GiB, 0.02999... GiB
        {GIB / 2, gib, "0.50 GiB"},
        {GIB / 1000, gib, "0.0010 GiB"},
        {GIB / 100000, gib, "0.0000 GiB"},      // past a ten-thousandth: the figures end there
        {3 * GIB / 2, gib, "1.5 GiB"},
        {3 * GIB, gib, "3.0 GiB"},
        {100, kib, "0.098 KiB"},
        {512, UnitFor(512), "512 B"},
    };
    for (const auto& c : kSizes) {
        SCOPED_TRACE(c.pszText);
        EXPECT_EQ(c.pszText, SizeText(c.uBytes, c.unit));
    }
    // In its own unit a size is never below one of it: as before, one decimal.
    EXPECT_EQ("1.5 KiB", SizeText(1536));
    EXPECT_EQ("300.0 MiB", SizeText(300u << 20));
}
