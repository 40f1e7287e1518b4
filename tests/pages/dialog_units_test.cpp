// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog units to pixels: rectangles that meet in a template meet on screen, whatever the font.
#include <gtest/gtest.h>

#include "pages/DialogUnits.h"

namespace {

TEST(DialogUnits, NeighboursMeetWithoutGapOrOverlap) {
    // Average widths and heights whose quarters and eighths are not whole pixels.
    for (const dp::DialogBaseUnits units :
         {dp::DialogBaseUnits{7, 16}, dp::DialogBaseUnits{6, 13}, dp::DialogBaseUnits{9, 19}}) {
        for (int start = -3; start < 24; ++start) {
            for (int size = 1; size < 6; ++size) {
                const QRect first = dp::MapDialogRect(units, {start, start, size, size});
                const QRect next = dp::MapDialogRect(units, {start + size, start + size, 1, 1});
                EXPECT_EQ(first.right() + 1, next.left()) << start << "+" << size;
                EXPECT_EQ(first.bottom() + 1, next.top()) << start << "+" << size;
            }
        }
    }
}

TEST(DialogUnits, WholeUnitsScaleExactly) {
    const QRect r = dp::MapDialogRect({6, 16}, {4, 8, 40, 24});
    EXPECT_EQ(r, QRect(6, 16, 60, 48));
}

}  // namespace
