#include "pages/SqlFineDlg.h"

#include <QKeyEvent>
#include <cstdint>

#include "data/BandPlan.h"
#include "data/TableMap.h"
#include "link/ImageTransfer.h"
#include "pages/CellText.h"
#include "res/resource.h"

namespace dp {
namespace {

constexpr std::int32_t kFineMin = -64;
constexpr std::int32_t kFineMax = 63;
constexpr std::uint16_t kNarrowOffset = kSqlFineRows;  // the N values follow the 11 W values
// "Read" fetches the radio's whole block, the last ten bytes included (not shown).
constexpr std::uint16_t kReadStart = kSqlFineBase;
constexpr std::uint16_t kReadEnd = 0xF800;

// One "band" of eleven one-byte entries: row r is the byte at kSqlFineBase + r - 1. No
// frequency points belong to it.
const PageBandTable& SqlFineTable() {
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

PageDescription CSqlFineTable::Description() {
    PageDescription description;
    description.dialogId = IDD_SQL_FINE_DIALOG;
    description.table = &SqlFineTable();
    description.kind = PageKind::Live;

    EditorDescription value;
    value.id = IDC_EDIT_SQL_VALUE;
    value.kind = EditorKind::Value;
    value.textLimit = 3;
    value.upDownId = IDC_SPIN_SQL_VALUE;
    value.upperCase = true;
    value.keepOpen = {.selectAll = true, .takeFocus = true};
    value.resetTextAboveRange = false;  // the editor keeps its text, the cell gets -64
    description.editors = {value};

    // offset, width, header, lo, hi, fallback, editor, sub, items
    description.columns = {
        ValueColumn{0, 1, "W SQL", kFineMin, kFineMax, kFineMin, 0, 0, {}},
        ValueColumn{kNarrowOffset, 1, "N SQL", kFineMin, kFineMax, kFineMin, 0, 0, {}},
    };

    description.hasTabs = false;
    description.fixedCols = 1;
    description.header = HeaderForm::FormatString;
    description.formatString = "|W SQL|N SQL";
    description.colWidths = {1500, 1000, 1000};
    description.firstColumn = FirstColumn::RowNames;
    description.rowNames.assign(SqlFineRowNames.begin(), SqlFineRowNames.end());
    description.cellForm = CellForm::SignedDecimal;
    description.checkStoredOnFill = true;  // outside -64..63 shows "0*"

    description.openNeedsMouseRow = true;
    description.f2Opens = true;
    description.rightButtonFocusesGrid = false;
    description.spinEnter = SpinEnter::OnEveryStep;  // every arrow step is written to the radio

    description.size = {0, 0, 347, 258};
    description.gridRect = {24, 40, 300, 153};
    description.buttons = {{IDC_BTN_READ, "Read", {30, 210, 287, 21}}};
    return description;
}

CSqlFineTable::CSqlFineTable(Radio& radio, QWidget* parent)
    : CCalibPage(Description(), radio, parent) {}

void CSqlFineTable::OnButton(int id) {
    if (id == IDC_BTN_READ) Read();
}

void CSqlFineTable::Read() {
    if (ReadImageBlocks(radio_, kReadStart, kReadEnd)) FillGrid();
}

void CSqlFineTable::EnterRecord(int row, int col) {
    if (row < 1 || row >= Grid().Rows() || col < 1 || col >= Grid().Cols()) return;
    const std::uint16_t address = ValueAddress(row, col);
    WriteImageRange(radio_, address, static_cast<std::uint16_t>(address + 1));
}

void CSqlFineTable::SpinDelta(CUpDown& upDown, int step) {
    QLineEdit* buddy = upDown.Buddy();
    if (buddy == nullptr) return;
    const std::int32_t typed = ScanDecimal(buddy->text().toStdString()).value_or(0);
    const auto byte = static_cast<std::int8_t>(static_cast<std::uint8_t>(typed));
    std::int32_t value = static_cast<std::int8_t>(static_cast<std::uint8_t>(byte + step));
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

void CSqlFineDlg::done(int result) {
    table_->CommitGrid();
    QDialog::done(result);
}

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
