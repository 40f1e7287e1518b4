// SPDX-License-Identifier: GPL-3.0-or-later
// Every column header of every page in the whole window can be read: laid out in the fonts that
// draw it against the header cell it is drawn in, and drawn inside that cell, or, where it cannot
// fit, shown in its tooltip. The suite runs under two font sets (with and without CJK fonts,
// which supply fallback glyphs of other heights).
#include <gtest/gtest.h>
#include <QApplication>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QImage>
#include <QStyle>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "AppTestSupport.h"
#include "pages/CalibPage.h"
#include "pages/MsFlexGrid.h"

namespace {

// The cell (grid lines excluded) less the style's side margins.
QRect TextRoom(const dp::CMSFlexGrid& grid, int col) {
    const int margin = grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1;
    return grid.visualRect(grid.model()->index(0, col)).adjusted(margin, 0, -margin, 0);
}

// One line in the fonts that really draw it: a glyph the grid's font lacks comes from a
// fallback font, with its own ascent and descent.
QSize LineSize(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    const int height =
        std::max(QFontMetrics(font).lineSpacing(), static_cast<int>(std::ceil(line.height())));
    return {static_cast<int>(std::ceil(line.naturalTextWidth())), height};
}

// Wrapped at blanks only (hyphens held together, as the grid holds them).
QSize WrappedText(const dp::CMSFlexGrid& grid, int col) {
    const QRect room = TextRoom(grid, col);
    QStringList lines;
    for (const QString& word : grid.TextMatrix(0, col).split(' ', Qt::SkipEmptyParts)) {
        if (!lines.isEmpty() &&
            LineSize(lines.back() + ' ' + word, grid.font()).width() <= room.width())
            lines.back() += ' ' + word;
        else
            lines << word;
    }
    QSize size;
    for (const QString& line : lines) {
        const QSize one = LineSize(line, grid.font());
        size = {std::max(size.width(), one.width()), size.height() + one.height()};
    }
    return size;
}

// The dark pixels of a header cell as drawn, relative to the cell.
QRect InkOf(const QImage& picture, const QRect& cell) {
    QRect ink;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            if (qGray(picture.pixel(x, y)) < 128)
                ink |= QRect(x - cell.left(), y - cell.top(), 1, 1);
    return ink;
}

TEST(HeaderLegibility, EveryHeaderOfEveryPageFitsItsCellOrItsTooltip) {
    dpapptest::MainWindowFixture fixture(true);
    int headers = 0;
    for (int slot = 0; slot < dp::kPageSlots; ++slot) {
        auto* page = dynamic_cast<dp::CCalibPage*>(fixture.window->Page(slot));
        ASSERT_NE(page, nullptr) << "slot " << slot;
        const dp::CMSFlexGrid& grid = page->Grid();
        const QFontMetrics metrics(grid.font());
        // Two lines of whatever font was found, and never below the page's 500 twips.
        EXPECT_GE(grid.rowHeight(0), 2 * metrics.lineSpacing() + 1) << "slot " << slot;
        EXPECT_GE(grid.rowHeight(0), 500 / grid.TwipsPerPixelY()) << "slot " << slot;
        const QImage picture = page->Grid().viewport()->grab().toImage();
        for (int col = 0; col < grid.Cols(); ++col) {
            const QString header = grid.TextMatrix(0, col);
            if (header.isEmpty()) continue;
            ++headers;
            // Two lines as this header's characters lay out.
            EXPECT_GE(grid.rowHeight(0), 2 * LineSize(header, grid.font()).height() + 1)
                << "slot " << slot << " \"" << header.toStdString() << "\"";
            const QRect room = TextRoom(grid, col);
            const QSize text = WrappedText(grid, col);
            const bool fits = text.width() <= room.width() && text.height() <= room.height();
            EXPECT_EQ(grid.HeaderToolTip(col).toStdString(), fits ? "" : header.toStdString())
                << "slot " << slot << " \"" << header.toStdString() << "\" needs " << text.width()
                << "x" << text.height() << " in " << room.width() << "x" << room.height();
            if (!fits) continue;
            // Drawn whole: no glyph touches the cell's edges or the grid line below it.
            const QRect cell = grid.visualRect(grid.model()->index(0, col));
            const QRect ink = InkOf(picture, cell);
            EXPECT_FALSE(ink.isEmpty()) << "slot " << slot << " \"" << header.toStdString() << "\"";
            EXPECT_TRUE(QRect(1, 1, cell.width() - 2, cell.height() - 2).contains(ink))
                << "slot " << slot << " \"" << header.toStdString() << "\" ink at " << ink.x()
                << "," << ink.y() << " " << ink.width() << "x" << ink.height() << " in "
                << cell.width() << "x" << cell.height();
        }
    }
    EXPECT_GT(headers, 2 * dp::kPageSlots);
}

// Too narrow for one word: drawn cut, and hovering shows it whole.
TEST(HeaderLegibility, AHeaderTooWideForItsCellShowsWholeInTheTooltip) {
    dp::CMSFlexGrid grid;
    grid.SetCols(2);
    grid.SetWordWrap(true);
    grid.SetRowHeight(0, 500);
    grid.SetFormatString("Freq|Adjustment (0-FF)");
    grid.resize(600, 200);
    grid.SetColWidth(1, 2400);
    grid.show();
    EXPECT_TRUE(grid.HeaderToolTip(1).isEmpty());

    grid.SetColWidth(1, 300);
    ASSERT_GT(WrappedText(grid, 1).width(), TextRoom(grid, 1).width());
    EXPECT_EQ(grid.HeaderToolTip(1).toStdString(), "Adjustment (0-FF)");

    const QPoint inCell = grid.visualRect(grid.model()->index(0, 1)).center();
    QHelpEvent hover(QEvent::ToolTip, inCell, grid.viewport()->mapToGlobal(inCell));
    QApplication::sendEvent(grid.viewport(), &hover);
    EXPECT_EQ(QToolTip::text().toStdString(), "Adjustment (0-FF)");
    QToolTip::hideText();
}

// The header row follows the font: a larger font makes it taller than its 500 twips.
TEST(HeaderLegibility, TheHeaderRowGrowsWithTheFont) {
    dp::CMSFlexGrid grid;
    grid.SetWordWrap(true);
    grid.SetRowHeight(0, 500);
    QFont large = grid.font();
    large.setPixelSize(30);
    grid.setFont(large);
    EXPECT_GE(grid.rowHeight(0), 2 * QFontMetrics(large).lineSpacing() + 1);
    EXPECT_EQ(grid.RowHeight(0), 500);  // the twips the page asked for are kept
}

// The font-set runs of this suite get the fonts they are named for: hidden CJK fonts are really
// hidden, and a run with them has one to show (or, on a machine without any, says so).
TEST(HeaderLegibility, RunsUnderTheFontSetItIsNamedFor) {
    const QByteArray set = qgetenv("DP_FONT_SET");
    if (set.isEmpty()) GTEST_SKIP() << "run under the system's fonts";
    const QStringList cjk = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    if (set == "without-cjk") {
        EXPECT_TRUE(cjk.isEmpty()) << cjk.join(", ").toStdString();
    } else {
        ASSERT_EQ(set, "with-cjk");
        if (cjk.isEmpty()) GTEST_SKIP() << "no CJK font installed";
    }
}

}  // namespace
