// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a second window opens beside the one it belongs to: right of it, else left, below or
// above, the first of these that the screen has room for; without room anywhere, the place
// that covers the least of it. Frame rectangles, in screen coordinates.
#include <QPoint>
#include <QRect>
#include <QSize>

namespace dp {

// The top-left corner of the frame of a window of `frameSize`, `gap` pixels beside `anchor`
// and inside `available` (a screen's available geometry) as far as it fits.
QPoint PlaceBeside(const QRect& anchor, const QSize& frameSize, const QRect& available, int gap);

}  // namespace dp
