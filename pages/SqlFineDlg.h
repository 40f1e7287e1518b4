// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sql Fine (dialog 183): the radio's signed fine-squelch corrections, "W SQL" and "N SQL" for
// eleven bands, one byte each in two's complement at 0xF7E0 + (row - 1) + 11 * (col - 1), valid
// from -64 to 63. No tabs and no test mode: every value committed with Enter, and every step of
// the up-down arrows, is written into the radio at once as a one-byte memory write; "Read"
// fetches the block 0xF7E0..0xF7FF from the radio. Closing commits the grid, sending nothing.
#include <QDialog>

#include "pages/CalibPage.h"

class QKeyEvent;

namespace dp {

// The table of the dialog, on the page framework: row names in a fixed column, "%d" cells.
class CSqlFineTable : public CCalibPage {
    Q_OBJECT
public:
    CSqlFineTable(Radio& radio, QWidget* parent);

    static PageDescription Describe();

    // "Read" (1006): the four blocks 0xF7E0..0xF7F8 straight from the port into ParamImage,
    // then a refill; "Port Invail" without a port, "Read fail!" on a short reply (the grid
    // keeps what it shows).
    void Read();

protected:
    void OnButton(int id) override;
    // One memory write of the cell's byte.
    void EnterRecord(int row, int col) override;
    // The editor's decimal text as a signed byte plus the step in 8-bit arithmetic, wrapping
    // to -64 above 63 and to 63 below -64.
    void SpinDelta(CUpDown& upDown, int step) override;
};

class CSqlFineDlg : public QDialog {
    Q_OBJECT
public:
    CSqlFineDlg(Radio& radio, QWidget* parent);

    CSqlFineTable& Table() { return *table_; }

    // Every way of closing commits the grid into ParamImage.
    void done(int result) override;

protected:
    // Enter and Escape never close the dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    CSqlFineTable* table_;
};

}  // namespace dp
