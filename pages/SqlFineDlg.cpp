// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/SqlFineDlg.h"

#include <QKeyEvent>
#include <cstdint>

#include "data/BandPlan.h"
#include "data/TableFields.h"
#include "data/TableMap.h"
#include "link/ImageTransfer.h"
#include "pages/CellText.h"
#include "res/resource.h"

namespace dp {
namespace {

// Runs the modal dialog for the signed one-byte Sql Fine values, reusing the calibration page as a
// single band without tabs or frequencies. A row's N value lies 11 bytes after its W value, so row
// 3 uses base + 2 and base + 13. An arrow step gets its new text from SpinDelta and reaches the
// radio through EnterRecord; closing the dialog commits the grid.
constexpr std::uint16_t kNarrowOffset = kSqlFineRows;  // the N values follow the 11 W values
// "Read" fetches the radio's whole block, the last ten bytes included (not shown).
constexpr std::uint16_t kReadStart = kSqlFineBase;
constexpr std::uint16_t kReadEnd = 0xF800;

// One "band" of eleven one-byte entries: row r is the byte at kSqlFineBase + r - 1. No
// frequency points belong to it.
const PageBandTable& SqlFineTable() {
    // Static because the page description keeps only a pointer to it, which must stay valid as
    // long as the dialog.
    static const PageBandTable table{
        .bands = BandList(BandList9.data(), 1),
        .counts = {kSqlFineRows},
        .imageBases = {kSqlFineBase},
        .freqBases = {0},
        .entrySize = 1,
    };
    return table;
}

}  // namespace

PageDescription CSqlFineTable::Describe() {
    return {
        .dialogId = IDD_SQL_FINE_DIALOG,
        .table = &SqlFineTable(),
        .columns =
            {
                {.header = kSqlFineWideName, .lo = kSqlFineMin, .hi = kSqlFineMax},
                {.offset = kNarrowOffset,
                 .header = kSqlFineNarrowName,
                 .lo = kSqlFineMin,
                 .hi = kSqlFineMax},
            },
        // The editor keeps its text above the range; the cell gets -64.
        .editors = {{.id = IDC_EDIT_SQL_VALUE, .textLimit = 3, .upDownId = IDC_SPIN_SQL_VALUE}},
        .hasTabs = false,
        .fixedCols = 1,
        .firstHeader = "",
        .firstColumn = FirstColumn::RowNames,
        .rowNames = {SqlFineRowNames.begin(), SqlFineRowNames.end()},
        .cellForm = CellForm::SignedDecimal,
        .checkStoredOnFill = true,  // outside -64..63 shows "0*"
        .f2Opens = true,
        .spinEnter = SpinEnter::OnEveryStep,  // every arrow step is written to the radio
        .size = {0, 0, 347, 258},
        .gridRect = {24, 40, 300, 153},
        .buttons = {{IDC_BTN_READ, "Read", {30, 210, 287, 21}}},
    };
}

CSqlFineTable::CSqlFineTable(Radio& radio, QWidget* parent)
    : CCalibPage(Describe(), radio, parent) {}

void CSqlFineTable::OnButton(int id) {
    if (id == IDC_BTN_READ) Read();
}

void CSqlFineTable::Read() {
    // The grid is refilled only after a successful read; after a failure it keeps the values it
    // was showing.
    if (ReadImageBlocks(radio_, kReadStart, kReadEnd) == kLinkOk) FillGrid();
}

void CSqlFineTable::EnterRecord(int row, int col) {
    // Row 0 is the header and column 0 the row names, so neither has a byte in the image to write.
    if (row < 1 || row >= Grid().Rows() || col < 1 || col >= Grid().Cols()) return;
    const std::uint16_t address = ValueAddress(row, col);
    WriteImageRange(radio_, address, static_cast<std::uint16_t>(address + 1));
}

void CSqlFineTable::SpinDelta(CUpDown& upDown, int step) {
    QLineEdit* buddy = upDown.Buddy();
    if (buddy == nullptr) return;
    const std::int32_t typed = ScanDecimal(buddy->text().toStdString()).value_or(0);
    // The number wraps to a signed byte, so 200 counts as -56; text that is no number already
    // became 0.
    const auto byte = static_cast<std::int8_t>(static_cast<std::uint8_t>(typed));
    std::int32_t value = static_cast<std::int8_t>(static_cast<std::uint8_t>(byte + step));
    // Leaving the range wraps by direction: with limits -64 and 63, a step up from 63 gives 64 and
    // so -64, a step down from -64 gives 63.
    if (value > upDown.Upper() || value < upDown.Lower()) {
        value = step > 0 ? upDown.Lower() : upDown.Upper();
    }
    buddy->setText(QString::fromStdString(PrintDecimal(value)));
}

CSqlFineDlg::CSqlFineDlg(Radio& radio, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setModal(true);
    setWindowTitle(QString());
    table_ = new CSqlFineTable(radio, this);
    setFixedSize(table_->size());
    table_->OnInitDialog();
}

// QDialog's accept and reject, and with them the close button, end here, so this one place commits
// the last edit while the table still exists.
void CSqlFineDlg::done(int result) {
    table_->CommitGrid();
    QDialog::done(result);
}

// QDialog would close on Escape and press a default button on Enter; both are swallowed so that
// neither key ends the dialog.
void CSqlFineDlg::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

int RunSqlFineDialog(Radio& radio, QWidget* parent) {
    CSqlFineDlg dialog(radio, parent);
    return dialog.exec();
}

}  // namespace dp
