// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The page grid, with the MSFlexGrid vocabulary over a QTableWidget.
//
// Sizes and positions are twips (1440 per inch); a page turns them into pixels by integer
// division by the twips per pixel, 1440 / logical pixels per inch. Fixed rows and columns are
// ordinary cells painted grey that cannot become the current cell, so a page that sets no fixed
// row can select its header row. The current cell is the grid's only cursor: Row and Col.
// Fixed rows stay in place while the other rows scroll under them: the grid scrolls by hiding
// the rows between the fixed rows and its top row, with a scroll bar of its own.
// Row 0 is the header row. With word wrap on it is at least two lines high, each line as tall
// as its text lays out in the fonts that really draw it (the grid's font and whatever fallback
// supplies a glyph it lacks); its texts wrap only at blanks, and a header that still does not
// fit is drawn cut and shown whole in its tooltip.
#include <QColor>
#include <QScrollBar>
#include <QTableWidget>
#include <cstdint>
#include <vector>

namespace dp {

class CMSFlexGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit CMSFlexGrid(QWidget* parent = nullptr);

    int Rows() const { return rowCount(); }
    void SetRows(int rows);
    int Cols() const { return columnCount(); }
    void SetCols(int cols);
    int FixedRows() const { return fixedRows_; }
    void SetFixedRows(int rows);
    int FixedCols() const { return fixedCols_; }
    void SetFixedCols(int cols);

    // Empty text for a cell outside the grid; a write outside it is ignored.
    QString TextMatrix(int row, int col) const;
    void SetTextMatrix(int row, int col, const QString& text);
    // The current cell's text.
    QString Text() const { return TextMatrix(row_, col_); }
    void SetText(const QString& text) { SetTextMatrix(row_, col_, text); }

    int Row() const { return row_; }
    int Col() const { return col_; }
    // Moves the current cell (LeaveCell, then EnterCell); fixed or missing cells are refused.
    void SetRow(int row) { MoveCurrent(row, col_); }
    void SetCol(int col) { MoveCurrent(row_, col); }
    // Row and column under the last mouse press (-1 outside the cells).
    int MouseRow() const { return mouseRow_; }
    int MouseCol() const { return mouseCol_; }

    // Cell position inside the grid's client area, in twips (scrolling included).
    int RowPos(int row) const;
    int ColPos(int col) const;
    int ColWidth(int col) const;
    void SetColWidth(int col, int twips);
    int RowHeight(int row) const;
    void SetRowHeight(int row, int twips);

    // Column headers separated by '|' into row 0 (a leading '<', '^' or '>' is an alignment
    // mark and is dropped); after a ';' the row headers into column 0. Adds columns as needed.
    void SetFormatString(const QString& format);
    void SetWordWrap(bool on);
    // flexAlign values 0..8 (4 = centre-centre) for every cell of the column.
    void SetColAlignment(int col, int flexAlignment);
    // OLE colour 0x00BBGGRR of the current cell's text: 255 is red, 0 black.
    void SetCellForeColor(std::uint32_t oleColor);
    QColor CellForeColor(int row, int col) const;

    // The whole header text of column `col` when its cell cannot show all of it, else empty.
    QString HeaderToolTip(int col) const;

    int TwipsPerPixelX() const;
    int TwipsPerPixelY() const;

    // Typing in the grid does not jump to a cell that begins with the typed text.
    void keyboardSearch(const QString&) override {}
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    // First scrolling row shown below the fixed rows.
    int TopRow() const { return topRow_; }

signals:
    // button: 1 left, 2 right, 4 middle; shift: 1 Shift, 2 Ctrl, 4 Alt; x, y in twips.
    // Sent after the grid has taken the focus (left button) and moved its current cell.
    void MouseDown(int button, int shift, int x, int y);
    // LeaveCell while Row and Col are still the old cell, EnterCell once they are the new one.
    void EnterCell();
    void LeaveCell();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QTableWidgetItem* CellItem(int row, int col);
    void MoveCurrent(int row, int col);
    // Qt's current cell put on row_, col_ where that cell exists; not a move of the user's.
    void ShowCurrent();
    bool IsFixed(int row, int col) const { return row < fixedRows_ || col < fixedCols_; }
    void Repaint(int row, int col);
    void RepaintAll();
    void ApplyRowHeights();
    int RowPixels(int row) const;
    // The tallest line of the header texts as they are laid out, fallback fonts included.
    int HeaderLineHeight() const;
    // Rows from `top` to the end that fit below the fixed rows, at least one.
    int RowsFitting(int top) const;
    int LastTopRow() const;
    void SetTopRow(int top);
    void UpdateScroll();

    int fixedRows_ = 1;
    int fixedCols_ = 1;
    int row_ = 1;
    int col_ = 1;
    int mouseRow_ = -1;
    int mouseCol_ = -1;
    int defaultRowTwips_ = 0;
    int defaultColTwips_ = 0;
    std::vector<int> rowTwips_;
    std::vector<int> colTwips_;
    std::vector<int> colAlignment_;
    bool moving_ = false;
    int topRow_ = 1;
    QScrollBar* rowScroll_ = nullptr;
};

}  // namespace dp
