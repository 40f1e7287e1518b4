// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/MsFlexGrid.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>

namespace dp {
namespace {

// Keeps twip sizes, the current cell and the top row in its own fields and pushes them into the
// QTableWidget that shows them. A click or a page's call runs through MoveCurrent, which sets row_
// and col_ and then Qt's cursor; a key runs the other way, from moveCursor through Qt to
// currentChanged, and moving_ tells the two apart. Changes of row count, row height or font end in
// UpdateScroll, which hides the rows above topRow_ and sets the scroll bar. LayOutHeader serves
// both painting and tooltip. The size and alignment vectors must match the table's counts before
// they are applied.
constexpr int kTwipsPerInch = 1440;
constexpr int kDefaultRowTwips = 240;
constexpr int kDefaultColTwips = 960;
const QColor kFixedBack(0xD8, 0xD8, 0xD8);
const QColor kCellBack(Qt::white);

// flexAlign 0..8: left/centre/right by top/centre/bottom.
constexpr std::array<Qt::Alignment::Int, 9> kFlexAlignments{
    Qt::AlignLeft | Qt::AlignTop,        Qt::AlignLeft | Qt::AlignVCenter,
    Qt::AlignLeft | Qt::AlignBottom,     Qt::AlignHCenter | Qt::AlignTop,
    Qt::AlignHCenter | Qt::AlignVCenter, Qt::AlignHCenter | Qt::AlignBottom,
    Qt::AlignRight | Qt::AlignTop,       Qt::AlignRight | Qt::AlignVCenter,
    Qt::AlignRight | Qt::AlignBottom,
};
// An index into kFlexAlignments: left, vertically centred. SetColAlignment also falls back to it
// for a value outside 0..8.
constexpr int kFlexAlignDefault = 1;

int ButtonCode(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton: return 1;
        case Qt::RightButton: return 2;
        case Qt::MiddleButton: return 4;
        default: return 0;
    }
}

int ShiftCode(Qt::KeyboardModifiers modifiers) {
    // The codes add up as bits: Shift with Alt gives 1 | 4 = 5.
    return (modifiers & Qt::ShiftModifier ? 1 : 0) | (modifiers & Qt::ControlModifier ? 2 : 0) |
           (modifiers & Qt::AltModifier ? 4 : 0);
}

constexpr int kHeaderRow = 0;

// One line of header text as Qt lays it out: a glyph the font lacks comes from a fallback font,
// whose ascent and descent then count too. Never less than the font's own line spacing.
QSizeF MeasureLine(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // A line width far beyond a header's length, so that it does not limit the line;
    // naturalTextWidth then gives the width the text really takes.
    line.setLineWidth(1e6);
    layout.endLayout();
    const qreal height =
        std::max<qreal>(QFontMetrics(font).lineSpacing(), std::ceil(line.height()));
    return {line.naturalTextWidth(), height};
}

// A header laid out in its room: broken at blanks only ("Low (0-FF)" as "Low" / "(0-FF)", the
// hyphen held), each line measured in the fonts it is drawn with.
struct HeaderLines {
    QStringList lines;  // the last one cut with "…" when the text does not fit
    QList<int> heights;
    bool whole = true;
};

// Fills lines greedily by width, counts how many fit by height, then folds what is left over into
// the last fitting line and cuts it there. With 15 pixel lines in a room 32 high, 15 and 30 fit
// and 45 does not, so three lines "A", "B", "C" become "A" and a cut "B C". Blank text gives no
// lines and counts as whole.
HeaderLines LayOutHeader(const QString& text, const QFont& font, const QRect& room) {
    QStringList lines;
    bool widthFits = true;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!lines.isEmpty()) {
            const QString longer = lines.back() + QLatin1Char(' ') + word;
            if (MeasureLine(longer, font).width() <= room.width()) {
                lines.back() = longer;
                continue;
            }
        }
        // A word is not broken: one wider than the room gets a line to itself, and the header is
        // marked as not whole so that the line is cut below.
        widthFits = widthFits && MeasureLine(word, font).width() <= room.width();
        lines << word;
    }
    int linesFitting = 0;
    for (int used = 0; linesFitting < lines.size(); ++linesFitting) {
        used += static_cast<int>(MeasureLine(lines[linesFitting], font).height());
        if (used > room.height()) break;
    }
    // At least one line is kept, which also stops linesFitting - 1 from going negative in the
    // mid() calls.
    linesFitting = std::max(1, linesFitting);
    HeaderLines result;
    result.whole = widthFits && lines.size() <= linesFitting;
    if (!result.whole) {
        // The lines that fit, the last of them carrying the rest of the text up to the cut.
        if (lines.size() > linesFitting) {
            const QStringList rest = lines.mid(linesFitting - 1);
            lines = lines.mid(0, linesFitting - 1);
            lines << rest.join(QLatin1Char(' '));
        }
        const QFontMetrics metrics(font);
        for (QString& line : lines) line = metrics.elidedText(line, Qt::ElideRight, room.width());
    }
    // Measured after the cutting, so that the heights belong to the strings that are drawn.
    for (const QString& line : lines)
        result.heights << static_cast<int>(MeasureLine(line, font).height());
    result.lines = lines;
    return result;
}

// The lines one under another, as a block aligned in the room; nothing is drawn outside it.
void DrawHeader(QPainter& painter, const HeaderLines& header, const QRect& room,
                Qt::Alignment alignment) {
    // Two lines of 15 in a room 40 high make a block of 30, which starts 5 pixels down when
    // centred and 10 when at the bottom. The + 1 is there because QRect::bottom() is the last row
    // inside the rectangle.
    int total = 0;
    for (int height : header.heights) total += height;
    int y = room.top();
    if (alignment & Qt::AlignBottom)
        y = room.bottom() + 1 - total;
    else if (alignment & Qt::AlignVCenter)
        y = room.top() + (room.height() - total) / 2;
    const int horizontal = static_cast<int>(alignment & Qt::AlignHorizontal_Mask);
    for (int i = 0; i < header.lines.size(); ++i) {
        const QRect line(room.left(), y, room.width(), header.heights[i]);
        painter.drawText(line, horizontal | Qt::AlignTop | Qt::TextSingleLine, header.lines[i]);
        y += header.heights[i];
    }
}

// Where a cell's text goes: the cell (the item view keeps the grid lines out of it) less the
// style's text margin at the sides.
QRect TextRoom(const QRect& cell, const QWidget& grid) {
    // Painting and HeaderToolTip both take their room from here; a margin changed in one place
    // alone would make the tooltip disagree with what is drawn.
    const int margin = grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1;
    return cell.adjusted(margin, 0, -margin, 0);
}

// Cells draw as the item view draws them; header cells lay out their text themselves.
class BlankWrapDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (index.row() != kHeaderRow || option.widget == nullptr) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const QString text = cell.text;
        // The style draws the cell with its text emptied, which leaves the background; the
        // header's own lines then go on top.
        cell.text.clear();
        const QWidget& grid = *option.widget;
        grid.style()->drawControl(QStyle::CE_ItemViewItem, &cell, painter, &grid);
        const QRect room = TextRoom(cell.rect, grid);
        painter->save();
        // Intersecting keeps the painter's existing clip in force, and a block taller than the
        // cell cannot spill into its neighbours.
        painter->setClipRect(cell.rect, Qt::IntersectClip);
        painter->setFont(cell.font);
        painter->setPen(cell.palette.color(QPalette::Text));
        DrawHeader(*painter, LayOutHeader(text, cell.font, room), room, cell.displayAlignment);
        painter->restore();
    }
};

// Beyond the last row and column the grid shows its background, as the flex grid does.
const QColor kBackground(0xA0, 0xA0, 0xA0);

// Where the current row (column) lands when it is removed: on the last one left, but not on a
// fixed one while there are others.
int LandingIndex(int count, int fixed) {
    // An emptied grid gives 0, which names no cell; SetRows and SetCols compare the result with
    // the count before they send EnterCell.
    const int last = std::max(count - 1, 0);
    return fixed < count ? std::max(last, fixed) : last;
}

}  // namespace

CMSFlexGrid::CMSFlexGrid(QWidget* parent) : QTableWidget(2, 2, parent) {
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // Qt's default minimum depends on the style and would hold narrow columns and low rows above
    // the size a page asks for.
    horizontalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setTabKeyNavigation(false);
    setWordWrap(false);
    // The page gives the grid the focus itself on a left press; a right press takes none.
    setFocusPolicy(Qt::TabFocus);
    // A one-pixel frame, so that the cells start one pixel inside the grid window.
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setAutoScroll(true);  // keyboard moves bring the current cell into view
    // Qt's own vertical bar would scroll the fixed rows away too, so rowScroll_ takes its place.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rowScroll_ = new QScrollBar(Qt::Vertical, this);
    rowScroll_->setFocusPolicy(Qt::NoFocus);
    rowScroll_->hide();
    // Bar value 0 stands for the first row below the fixed ones: with one fixed row, value 4 makes
    // row 5 the top row.
    connect(rowScroll_, &QScrollBar::valueChanged, this,
            [this](int value) { SetTopRow(fixedRows_ + value); });
    // The view does not take ownership of a delegate; the parent passed here deletes it.
    setItemDelegate(new BlankWrapDelegate(this));
    QPalette colours = palette();
    colours.setColor(QPalette::Base, kBackground);
    setPalette(colours);
    defaultRowTwips_ = kDefaultRowTwips;
    defaultColTwips_ = kDefaultColTwips;
    // The vectors start with two entries to match the 2 x 2 table made above. They must be filled
    // before RepaintAll and ApplyRowHeights, which index them without a check.
    rowTwips_.assign(2, defaultRowTwips_);
    colTwips_.assign(2, defaultColTwips_);
    colAlignment_.assign(2, kFlexAlignDefault);
    RepaintAll();
    ApplyRowHeights();
    for (int c = 0; c < 2; ++c) setColumnWidth(c, colTwips_[c] / TwipsPerPixelX());
    ShowCurrent();
}

// 96 dots per inch give 15 twips per pixel and 120 give 12; 110 gives 13, the fraction being
// dropped. The lower bound of 1 avoids a division by zero.
int CMSFlexGrid::TwipsPerPixelX() const { return kTwipsPerInch / std::max(1, logicalDpiX()); }
int CMSFlexGrid::TwipsPerPixelY() const { return kTwipsPerInch / std::max(1, logicalDpiY()); }

// Going from 10 rows to 4 with row 7 current sends LeaveCell while row 7 still exists, removes the
// rows, lands on row 3 and sends EnterCell. If the current row survives, neither signal is sent;
// with no rows left there is no EnterCell.
void CMSFlexGrid::SetRows(int rows) {
    rows = std::max(rows, 0);
    if (rows == rowCount()) return;
    const bool leaves = row_ >= rows;
    if (leaves) emit LeaveCell();
    // Qt picks a new current cell itself when the old one is removed; the flag keeps
    // currentChanged from reporting that as a move by the user.
    moving_ = true;
    setRowCount(rows);
    moving_ = false;
    // Has to come before ApplyRowHeights, since RowPixels reads an entry for each row of the
    // table.
    rowTwips_.resize(rows, defaultRowTwips_);
    RepaintAll();
    ApplyRowHeights();
    if (leaves) row_ = LandingIndex(rows, fixedRows_);
    ShowCurrent();
    if (leaves && row_ < rows) emit EnterCell();
}

void CMSFlexGrid::SetCols(int cols) {
    cols = std::max(cols, 0);
    if (cols == columnCount()) return;
    const bool leaves = col_ >= cols;
    if (leaves) emit LeaveCell();
    moving_ = true;
    setColumnCount(cols);
    moving_ = false;
    const int oldCount = static_cast<int>(colTwips_.size());
    colTwips_.resize(cols, defaultColTwips_);
    // Has to come before RepaintAll, which looks up the alignment of the new columns.
    colAlignment_.resize(cols, kFlexAlignDefault);
    // Just the added columns get a width here; the others keep the one they have.
    for (int c = oldCount; c < cols; ++c) setColumnWidth(c, colTwips_[c] / TwipsPerPixelX());
    RepaintAll();
    if (leaves) col_ = LandingIndex(cols, fixedCols_);
    ShowCurrent();
    if (leaves && col_ < cols) emit EnterCell();
}

void CMSFlexGrid::SetFixedRows(int rows) {
    // Leaves at least one row that can be current: asking for 5 fixed rows in a grid of 2 gives 1.
    fixedRows_ = std::clamp(rows, 0, std::max(rowCount() - 1, 0));
    RepaintAll();
    // The top row and the bar's range both count from fixedRows_, so they are worked out again.
    UpdateScroll();
    if (row_ < fixedRows_) MoveCurrent(fixedRows_, col_);
}

void CMSFlexGrid::SetFixedCols(int cols) {
    fixedCols_ = std::clamp(cols, 0, std::max(columnCount() - 1, 0));
    RepaintAll();
    if (col_ < fixedCols_) MoveCurrent(row_, fixedCols_);
}

QTableWidgetItem* CMSFlexGrid::CellItem(int row, int col) {
    if (row < 0 || col < 0 || row >= rowCount() || col >= columnCount()) return nullptr;
    QTableWidgetItem* cell = item(row, col);
    if (cell == nullptr) {
        cell = new QTableWidgetItem;
        // Enabled alone lets the keyboard reach the cell, while Qt can neither select it nor edit
        // it in place.
        cell->setFlags(Qt::ItemIsEnabled);
        cell->setForeground(Qt::black);
        // The table owns the cell from here on. It must be in place before Repaint, which looks it
        // up by position.
        setItem(row, col, cell);
        Repaint(row, col);
    }
    return cell;
}

void CMSFlexGrid::Repaint(int row, int col) {
    QTableWidgetItem* cell = item(row, col);
    if (cell == nullptr) return;
    // Background and alignment follow from the cell's position, so this can be repeated after a
    // change of the fixed counts or of the column's alignment. The text colour is left alone.
    cell->setBackground(IsFixed(row, col) ? kFixedBack : kCellBack);
    cell->setTextAlignment(
        Qt::Alignment(kFlexAlignments[static_cast<std::size_t>(colAlignment_[col])]));
}

void CMSFlexGrid::RepaintAll() {
    for (int r = 0; r < rowCount(); ++r) {
        for (int c = 0; c < columnCount(); ++c) {
            if (item(r, c) == nullptr) {
                CellItem(r, c);
            } else {
                Repaint(r, c);
            }
        }
    }
}

int CMSFlexGrid::RowPixels(int row) const {
    const int pixels = rowTwips_[row] / TwipsPerPixelY();
    if (row != kHeaderRow || !wordWrap()) return pixels;
    // Two lines as the headers are drawn, and the grid line below them.
    return std::max(pixels, 2 * HeaderLineHeight() + 1);
}

int CMSFlexGrid::HeaderLineHeight() const {
    // Sets a base height for when the header texts are empty.
    int height = static_cast<int>(MeasureLine(QStringLiteral("Xg"), font()).height());
    if (rowCount() <= kHeaderRow) return height;
    for (int c = 0; c < columnCount(); ++c) {
        const QTableWidgetItem* cell = item(kHeaderRow, c);
        if (cell != nullptr && !cell->text().isEmpty())
            height = std::max(height, static_cast<int>(MeasureLine(cell->text(), font()).height()));
    }
    return height;
}

void CMSFlexGrid::ApplyRowHeights() {
    for (int r = 0; r < rowCount(); ++r) setRowHeight(r, RowPixels(r));
    UpdateScroll();
}

void CMSFlexGrid::SetWordWrap(bool on) {
    // RowPixels reads this setting, so it is changed before the heights are applied. Turning it
    // off brings the header row back to its stored height.
    setWordWrap(on);
    ApplyRowHeights();
}

QString CMSFlexGrid::HeaderToolTip(int col) const {
    const QTableWidgetItem* cell = col >= 0 && col < columnCount() && rowCount() > kHeaderRow
                                       ? item(kHeaderRow, col)
                                       : nullptr;
    if (cell == nullptr || cell->text().isEmpty()) return {};
    // Uses the cell's present size, so the answer can change after SetColWidth or SetRowHeight.
    const QRect room = TextRoom(visualRect(indexFromItem(cell)), *this);
    const bool whole = LayOutHeader(cell->text(), font(), room).whole;
    return whole ? QString() : cell->text();
}

bool CMSFlexGrid::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        if (index.isValid() && index.row() == kHeaderRow) {
            const QString tip = HeaderToolTip(index.column());
            if (tip.isEmpty()) {
                // The event is consumed for a header that fits as well, and a tooltip left from a
                // neighbouring header is taken down.
                QToolTip::hideText();
            } else {
                // Passing the cell's rectangle makes Qt hide the tooltip once the mouse leaves
                // that cell.
                QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(index));
            }
            return true;
        }
    }
    return QTableWidget::viewportEvent(event);
}

void CMSFlexGrid::changeEvent(QEvent* event) {
    QTableWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) ApplyRowHeights();
}

int CMSFlexGrid::RowsFitting(int top) const {
    // With a viewport 100 high, a fixed row of 20 and further rows of 16, 80 pixels are left and 5
    // rows fit. A row that shows in part does not count.
    int room = viewport()->height();
    for (int r = 0; r < fixedRows_ && r < rowCount(); ++r) room -= rowHeight(r);
    int rows = 0;
    for (int r = top; r < rowCount(); ++r) {
        room -= rowHeight(r);
        if (room < 0) break;
        ++rows;
    }
    // Page moves and the bar's page step use this number, so it must not be 0.
    return std::max(rows, 1);
}

int CMSFlexGrid::LastTopRow() const {
    int room = viewport()->height();
    for (int r = 0; r < fixedRows_ && r < rowCount(); ++r) room -= rowHeight(r);
    int top = rowCount();
    while (top - 1 >= fixedRows_ && room - rowHeight(top - 1) >= 0) room -= rowHeight(--top);
    // The upper bound is raised to fixedRows_ because clamp needs its bounds in order, even when
    // there are no scrolling rows.
    return std::clamp(top, fixedRows_, std::max(rowCount() - 1, fixedRows_));
}

void CMSFlexGrid::SetTopRow(int top) {
    top = std::clamp(top, fixedRows_, LastTopRow());
    // Both values are compared: when the user drags the bar its value is already new while topRow_
    // is still old, and the rows have yet to follow.
    if (top == topRow_ && rowScroll_->value() == top - fixedRows_) return;
    topRow_ = top;
    UpdateScroll();
}

void CMSFlexGrid::UpdateScroll() {
    // The bar is null until the constructor has made it.
    if (rowScroll_ == nullptr) return;
    const int last = LastTopRow();
    topRow_ = std::clamp(topRow_, fixedRows_, last);
    for (int r = 0; r < rowCount(); ++r) {
        const bool hidden = r >= fixedRows_ && r < topRow_;
        if (isRowHidden(r) != hidden) setRowHidden(r, hidden);
    }
    const bool scrolls = last > fixedRows_;
    // Setting the range or value would otherwise send valueChanged, which calls SetTopRow and
    // leads back here.
    const QSignalBlocker block(rowScroll_);
    rowScroll_->setRange(0, last - fixedRows_);
    rowScroll_->setPageStep(RowsFitting(topRow_));
    rowScroll_->setValue(topRow_ - fixedRows_);
    const int width = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // A changed margin resizes the viewport, and resizeEvent then calls this method again. Acting
    // on a difference lets that come to rest.
    if (scrolls != rowScroll_->isVisible() || (scrolls && viewportMargins().right() != width)) {
        setViewportMargins(0, 0, scrolls ? width : 0, 0);
        rowScroll_->setVisible(scrolls);
    }
    // Read after the margin is set, since the bar goes into the strip the viewport has just given
    // up.
    const QRect area = viewport()->geometry();
    rowScroll_->setGeometry(area.right() + 1, area.top(), width, area.height());
}

void CMSFlexGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (index.isValid() && index.row() >= fixedRows_) {
        const int row = index.row();
        if (row < topRow_) {
            SetTopRow(row);
        } else if (row >= topRow_ + RowsFitting(topRow_)) {
            // With top row 1 and 5 rows fitting, row 9 lies past row 5, so the top becomes 9 - 5 +
            // 1 = 5. The 5 was counted from the old top; where the rows now shown are taller, the
            // loop below moves on one row at a time.
            SetTopRow(row - RowsFitting(topRow_) + 1);
            while (row >= topRow_ + RowsFitting(topRow_) && topRow_ < row) SetTopRow(topRow_ + 1);
        }
    }
    // Horizontally as the table does; vertically everything wanted is shown now.
    QTableWidget::scrollTo(index, hint);
}

void CMSFlexGrid::wheelEvent(QWheelEvent* event) {
    constexpr int kRowsPerNotch = 3;
    // A turn away from the user is positive and moves towards the first row: a delta of 240 is 2
    // notches, so the top row goes up by 6. SetTopRow holds the result in range.
    const int notches = event->angleDelta().y() / 120;
    if (notches != 0) SetTopRow(topRow_ - notches * kRowsPerNotch);
    event->accept();
}

void CMSFlexGrid::resizeEvent(QResizeEvent* event) {
    QTableWidget::resizeEvent(event);
    UpdateScroll();
}

QString CMSFlexGrid::TextMatrix(int row, int col) const {
    if (row < 0 || col < 0 || row >= rowCount() || col >= columnCount()) return {};
    const QTableWidgetItem* cell = item(row, col);
    return cell == nullptr ? QString() : cell->text();
}

void CMSFlexGrid::SetTextMatrix(int row, int col, const QString& text) {
    // Null for a position outside the grid, which is how such a write comes to be ignored.
    QTableWidgetItem* cell = CellItem(row, col);
    if (cell == nullptr) return;
    cell->setText(text);
    // A header's characters may come from a taller fallback font.
    if (row == kHeaderRow && wordWrap() && rowHeight(kHeaderRow) != RowPixels(kHeaderRow)) {
        setRowHeight(kHeaderRow, RowPixels(kHeaderRow));
        UpdateScroll();
    }
}

void CMSFlexGrid::MoveCurrent(int row, int col) {
    if (row < 0 || col < 0 || row >= rowCount() || col >= columnCount() || IsFixed(row, col)) {
        return;
    }
    // Naming the cell that is already current sends no signals; Qt's cursor is merely put back on
    // it.
    if (row == row_ && col == col_) {
        ShowCurrent();
        return;
    }
    emit LeaveCell();
    row_ = row;
    col_ = col;
    ShowCurrent();
    // Scrolled before EnterCell, so a handler that asks RowPos where to place something gets the
    // position after scrolling.
    scrollTo(model()->index(row, col));
    emit EnterCell();
}

void CMSFlexGrid::ShowCurrent() {
    // setCurrentCell calls currentChanged before it returns. Without the flag, after a row
    // removal, Qt's cursor could be taken for a key move and LeaveCell and EnterCell sent from
    // there.
    moving_ = true;
    if (row_ < rowCount() && col_ < columnCount()) setCurrentCell(row_, col_);
    moving_ = false;
}

void CMSFlexGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableWidget::currentChanged(current, previous);
    if (moving_ || !current.isValid()) return;
    // Qt has already moved its cursor when this runs, but row_ and col_ still hold the old cell,
    // which is what lets LeaveCell be sent in time.
    if (current.row() == row_ && current.column() == col_) return;
    // Keyboard navigation inside the grid.
    emit LeaveCell();
    row_ = current.row();
    col_ = current.column();
    emit EnterCell();
}

QModelIndex CMSFlexGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // Rows hidden by scrolling are still rows: up and down count them.
    const int page = RowsFitting(topRow_);
    // Stays -1 for actions other than the four vertical ones and leaves those to the table.
    int row = -1;
    switch (action) {
        case MoveUp: row = row_ - 1; break;
        case MoveDown: row = row_ + 1; break;
        // From row 3 with a page of 5 and one fixed row, 3 - 5 = -2 is raised to row 1.
        case MovePageUp: row = std::max(row_ - page, fixedRows_); break;
        case MovePageDown: row = std::min(row_ + page, rowCount() - 1); break;
        default: break;
    }
    if (row >= 0) {
        // Returning the current cell makes the key do nothing at the edges.
        if (row < fixedRows_ || row >= rowCount()) return model()->index(row_, col_);
        return model()->index(row, col_);
    }
    QModelIndex next = QTableWidget::moveCursor(action, modifiers);
    // The table knows nothing of fixed cells and may choose one, for example on a move left from
    // the first movable column; the cursor then stays where it is.
    if (!next.isValid() || IsFixed(next.row(), next.column())) {
        return model()->index(row_, col_);
    }
    return next;
}

void CMSFlexGrid::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // Recorded for whichever button was pressed, and before the focus change and the signals, so
    // that handlers can already read it. A right press does not move the current cell, so MouseRow
    // and MouseCol are how a page learns where it fell.
    mouseRow_ = index.isValid() ? index.row() : -1;
    mouseCol_ = index.isValid() ? index.column() : -1;
    const int button = ButtonCode(event->button());
    if (event->button() == Qt::LeftButton) {
        // The focus first: an open editor commits into the cell that is still current.
        setFocus(Qt::MouseFocusReason);
        if (index.isValid()) {
            // A press on a fixed cell moves to the first movable cell of its column or row.
            int row = std::max(index.row(), std::min(fixedRows_, rowCount() - 1));
            int col = std::max(index.column(), std::min(fixedCols_, columnCount() - 1));
            MoveCurrent(row, col);
        }
    }
    // The event counts from the viewport, MouseDown from the grid window with its frame: viewport
    // pixel 10 behind a one-pixel frame is 11, or 165 twips at 15 per pixel.
    const QPoint inGrid = pos + viewport()->pos();
    emit MouseDown(button, ShiftCode(event->modifiers()), inGrid.x() * TwipsPerPixelX(),
                   inGrid.y() * TwipsPerPixelY());
    event->accept();
}

// Moves and releases are swallowed, so that dragging with the button held does not take the
// current cell along as it would in a plain table.
void CMSFlexGrid::mouseMoveEvent(QMouseEvent* event) { event->accept(); }
void CMSFlexGrid::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
// Qt sends a double click in place of the second press; treating it as a press gives the page a
// MouseDown for both.
void CMSFlexGrid::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

int CMSFlexGrid::RowPos(int row) const { return rowViewportPosition(row) * TwipsPerPixelY(); }
int CMSFlexGrid::ColPos(int col) const { return columnViewportPosition(col) * TwipsPerPixelX(); }

// The twips as they were set, not recomputed from pixels: 1000 twips show as 66 pixels but still
// read back as 1000.
int CMSFlexGrid::ColWidth(int col) const {
    return col >= 0 && col < static_cast<int>(colTwips_.size()) ? colTwips_[col] : 0;
}

void CMSFlexGrid::SetColWidth(int col, int twips) {
    if (col < 0 || col >= static_cast<int>(colTwips_.size())) return;
    colTwips_[col] = std::max(twips, 0);
    setColumnWidth(col, colTwips_[col] / TwipsPerPixelX());
}

int CMSFlexGrid::RowHeight(int row) const {
    return row >= 0 && row < static_cast<int>(rowTwips_.size()) ? rowTwips_[row] : 0;
}

void CMSFlexGrid::SetRowHeight(int row, int twips) {
    if (row < 0 || row >= static_cast<int>(rowTwips_.size())) return;
    rowTwips_[row] = std::max(twips, 0);
    // Goes through RowPixels, so a wrapped header row does not drop below its two lines.
    setRowHeight(row, RowPixels(row));
    UpdateScroll();
}

// "<Ch|^Name;|1|2" puts "Ch" and "Name" into row 0, then "1" and "2" into column 0 of rows 1 and
// 2. The grid grows to hold the headers but is not shrunk to them.
void CMSFlexGrid::SetFormatString(const QString& format) {
    const QStringList parts = format.split(QLatin1Char(';'));
    auto header = [](QString text) {
        if (!text.isEmpty() && QStringLiteral("<^>").contains(text.front())) text.remove(0, 1);
        return text;
    };
    const QStringList cols = parts[0].split(QLatin1Char('|'));
    if (cols.size() > columnCount()) SetCols(static_cast<int>(cols.size()));
    for (int c = 0; c < cols.size(); ++c) SetTextMatrix(0, c, header(cols[c]));
    if (parts.size() > 1) {
        const QStringList rows = parts[1].split(QLatin1Char('|'));
        if (rows.size() > rowCount()) SetRows(static_cast<int>(rows.size()));
        // Starts at 1 because the corner cell already has its text from the column part.
        for (int r = 1; r < rows.size(); ++r) SetTextMatrix(r, 0, header(rows[r]));
    }
}

void CMSFlexGrid::SetColAlignment(int col, int flexAlignment) {
    if (col < 0 || col >= static_cast<int>(colAlignment_.size())) return;
    if (flexAlignment < 0 || flexAlignment >= static_cast<int>(kFlexAlignments.size())) {
        flexAlignment = kFlexAlignDefault;
    }
    // Stored as well as applied, so that rows added later take it when CellItem creates their
    // cells.
    colAlignment_[col] = flexAlignment;
    for (int r = 0; r < rowCount(); ++r) Repaint(r, col);
}

void CMSFlexGrid::SetCellForeColor(std::uint32_t oleColor) {
    if (QTableWidgetItem* cell = CellItem(row_, col_)) {
        // Red is the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
        cell->setForeground(QColor(static_cast<int>(oleColor & 0xFF),
                                   static_cast<int>((oleColor >> 8) & 0xFF),
                                   static_cast<int>((oleColor >> 16) & 0xFF)));
    }
}

QColor CMSFlexGrid::CellForeColor(int row, int col) const {
    const QTableWidgetItem* cell =
        row >= 0 && col >= 0 && row < rowCount() && col < columnCount() ? item(row, col) : nullptr;
    // Black is also the colour CellItem gives a new cell, so a missing one reads the same as an
    // untouched one.
    return cell == nullptr ? QColor(Qt::black) : cell->foreground().color();
}

}  // namespace dp
