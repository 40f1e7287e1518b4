// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WindowPlacement.h"

#include <algorithm>
#include <array>
#include <limits>

namespace dp {

namespace {

// Moves `start` so that a window of `size` lies inside `available`; a window larger than the
// screen keeps its top-left corner on it, where its title bar can be grabbed.
QPoint Clamped(QPoint start, const QSize& size, const QRect& available) {
    const int x = std::max(
        available.left(), std::min(start.x(), available.left() + available.width() - size.width()));
    const int y = std::max(
        available.top(), std::min(start.y(), available.top() + available.height() - size.height()));
    return {x, y};
}

qint64 Overlap(const QRect& a, const QRect& b) {
    const QRect both = a.intersected(b);
    return both.isEmpty() ? 0 : static_cast<qint64>(both.width()) * both.height();
}

}  // namespace

QPoint PlaceBeside(const QRect& anchor, const QSize& frameSize, const QRect& available, int gap) {
    const std::array<QPoint, 4> sides{
        QPoint(anchor.right() + 1 + gap, anchor.top()),                  // right
        QPoint(anchor.left() - gap - frameSize.width(), anchor.top()),   // left
        QPoint(anchor.left(), anchor.bottom() + 1 + gap),                // below
        QPoint(anchor.left(), anchor.top() - gap - frameSize.height()),  // above
    };
    QPoint best;
    qint64 least = std::numeric_limits<qint64>::max();
    for (const QPoint& side : sides) {
        const QPoint start = Clamped(side, frameSize, available);
        const qint64 covered = Overlap(QRect(start, frameSize), anchor);
        if (covered == 0) return start;
        if (covered < least) {
            least = covered;
            best = start;
        }
    }
    return best;
}

}  // namespace dp
