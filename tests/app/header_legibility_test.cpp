// Every column header of every page in the whole window can be read: measured with the grid's
// own font against the header cell it is drawn in, or, where it cannot fit, shown in its tooltip.
#include <gtest/gtest.h>
#include <QApplication>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

#include "AppTestSupport.h"
#include "pages/CalibPage.h"
#include "pages/MsFlexGrid.h"

namespace {

// The cell (grid lines excluded) less the style's side margins.
QRect TextRoom(const dp::CMSFlexGrid& grid, int col) {
    const int margin = grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1;
    return grid.visualRect(grid.model()->index(0, col)).adjusted(margin, 0, -margin, 0);
}

// Wrapped at blanks only (hyphens held together, as the grid holds them).
QRect WrappedText(const dp::CMSFlexGrid& grid, int col) {
    QString text = grid.TextMatrix(0, col);
    text.replace(QLatin1Char('-'), QChar(0x2011));
    const QRect room = TextRoom(grid, col);
    return QFontMetrics(grid.font())
        .boundingRect(QRect(room.topLeft(), QSize(room.width(), 10000)), Qt::TextWordWrap, text);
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
        for (int col = 0; col < grid.Cols(); ++col) {
            const QString header = grid.TextMatrix(0, col);
            if (header.isEmpty()) continue;
            ++headers;
            const QRect room = TextRoom(grid, col);
            const QRect text = WrappedText(grid, col);
            const bool fits = text.width() <= room.width() && text.height() <= room.height();
            EXPECT_EQ(grid.HeaderToolTip(col).toStdString(), fits ? "" : header.toStdString())
                << "slot " << slot << " \"" << header.toStdString() << "\" needs " << text.width()
                << "x" << text.height() << " in " << room.width() << "x" << room.height();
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

}  // namespace
