// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/CalibPage.h"

#include <QApplication>
#include <QKeyEvent>
#include <algorithm>

#include "data/Buffers.h"
#include "link/Command.h"
#include "link/ImageTransfer.h"
#include "link/ModeRelease.h"
#include "link/TestModes.h"
#include "pages/CellRules.h"
#include "pages/CellText.h"
#include "pages/FreqEntry.h"
#include "res/resource.h"

namespace dp {
namespace {

// Moves calibration values between the radio's data buffers, a grid and the editors laid over its
// cells, and sends them to the radio. FillGrid builds the grid for the current band from the
// buffers; CommitGrid goes the other way, from open editors to the current cell and from the
// grid's rows to the buffers. The stores commit before they write, so edits still open are
// included. Grid row 0 and column 0 are not values: row r stands for entry r - 1 of the band, and
// column c for desc_.columns[c - 1].
constexpr int kFlexAlignCenterCenter = 4;
constexpr int kHeaderRowTwips = 500;
constexpr int kFreqColTwips = 1500;
constexpr int kValueColTwips = 1000;
// Right-side bands of BandList11 ("150M R", "450M R").
constexpr int kBandsWithSides = 11;
// Indexes into the band list, used by Side to look up image bases.
constexpr int kRightBands[] = {5, 9};

std::string ToStd(const QString& text) { return text.toStdString(); }

}  // namespace

CCalibPage::~CCalibPage() {
    // A page that goes away lets go of the radio: its own mode, if the radio may still be in
    // it, is ended first (another page's mode is left to that page).
    if (desc_.mode != 0) EndOutstandingStart(radio_, desc_.mode);
    // Children outlive this body; their focus changes must not reach a half-destroyed page.
    for (auto& [id, widget] : controls_) {
        if (widget != nullptr) widget->removeEventFilter(this);
    }
    removeEventFilter(this);
}

// A frequency takes 4 bytes, so row 3 lies at the band's base + 8. Rows count from 1; the header
// row 0 would point 4 bytes before the band.
std::uint16_t CCalibPage::FreqOffset(int row) const {
    return static_cast<std::uint16_t>(desc_.table->freqBases[band_] + 4 * (row - 1));
}

// With 8-byte entries, row 3 and a field offset of 2 give base + 16 + 2. A column outside the
// described ones yields the start of the entry.
std::uint16_t CCalibPage::ValueAddress(int row, int col) const {
    const int offset = col >= 1 && col <= static_cast<int>(desc_.columns.size())
                           ? desc_.columns[col - 1].offset
                           : 0;
    return static_cast<std::uint16_t>(desc_.table->imageBases[band_] +
                                      desc_.table->entrySize * (row - 1) + offset);
}

// Compares image bases, not band numbers, so a band that shares its base with a right-side band
// also gives 1. A table without exactly 11 bands gives 0.
std::uint8_t CCalibPage::Side() const {
    const PageBandTable& t = *desc_.table;
    if (static_cast<int>(t.bands.size()) != kBandsWithSides) return 0;
    for (int right : kRightBands) {
        if (t.imageBases[band_] == t.imageBases[right]) return 1;
    }
    return 0;
}

// 0 means that the focus is on none of the page's registered controls.
int CCalibPage::FocusId() const {
    const QWidget* focus = QApplication::focusWidget();
    for (const auto& [id, widget] : controls_) {
        if (widget != nullptr && widget == focus) return id;
    }
    return 0;
}

bool CCalibPage::IsValueEditorId(int id) const {
    for (const EditorDescription& e : desc_.editors) {
        if (e.kind == EditorKind::Value && e.id == id) return true;
    }
    return false;
}

bool CCalibPage::IsEditorId(int id) const {
    if (id == IDC_EDIT_FREQ) return true;
    for (const EditorDescription& e : desc_.editors) {
        if (e.id == id) return true;
    }
    return false;
}

// Gives -1 for column 0, for a column past the end and for one without a usable editor. Other
// results are checked against editors_, so the caller can index it directly.
int CCalibPage::EditorOfColumn(int col) const {
    if (col < 1 || col > static_cast<int>(desc_.columns.size())) return -1;
    const int editor = desc_.columns[col - 1].editor;
    return editor >= 0 && editor < static_cast<int>(editors_.size()) ? editor : -1;
}

// Several columns may share an editor; the first of them is returned, or null if there is none.
// The pointer leads into desc_.columns.
const ValueColumn* CCalibPage::ColumnOfEditor(int editor) const {
    const auto column = std::find_if(desc_.columns.begin(), desc_.columns.end(),
                                     [editor](const ValueColumn& c) { return c.editor == editor; });
    return column == desc_.columns.end() ? nullptr : &*column;
}

// ---- initialisation -------------------------------------------------------------------------

void CCalibPage::OnInitDialog() {
    // Starts on the first band that has points: counts 0, 0, 5 select band 2. If none has points,
    // band 0 is shown with just its header.
    const auto& counts = desc_.table->counts;
    auto first = std::find_if(counts.begin(), counts.end(), [](int n) { return n != 0; });
    band_ = first == counts.end() ? 0 : static_cast<int>(first - counts.begin());
    SetupPage();
    FillGrid();
}

void CCalibPage::SetupGrid() {
    CMSFlexGrid& g = *grid_;
    const int points = desc_.table->counts.empty() ? 0 : desc_.table->counts[band_];
    g.SetFixedCols(desc_.fixedCols);
    // A negative fixedRows leaves the grid's own number of fixed rows alone.
    if (desc_.fixedRows >= 0) g.SetFixedRows(desc_.fixedRows);
    g.SetRows(points + 1);
    g.SetCols(1 + static_cast<int>(desc_.columns.size()));
    // Fixed counts are set again: they cannot exceed the rows and columns just made.
    g.SetFixedCols(desc_.fixedCols);
    if (desc_.fixedRows >= 0) g.SetFixedRows(desc_.fixedRows);
    g.SetWordWrap(true);
    g.SetRowHeight(0, kHeaderRowTwips);
    if (desc_.header == HeaderForm::FormatString) {
        // Joins the headers with '|', one part per column. The widths and alignments are set after
        // this, so those of the loop below are the ones that stay.
        QString format = QString::fromUtf8(desc_.firstHeader);
        for (const ValueColumn& c : desc_.columns) format += '|' + QString::fromUtf8(c.header);
        g.SetFormatString(format);
    } else {
        g.SetTextMatrix(0, 0, QString::fromUtf8(desc_.firstHeader));
        for (std::size_t c = 0; c < desc_.columns.size(); ++c) {
            g.SetTextMatrix(0, static_cast<int>(c) + 1, QString::fromUtf8(desc_.columns[c].header));
        }
    }
    for (int c = 0; c < g.Cols(); ++c) {
        g.SetColAlignment(c, kFlexAlignCenterCenter);
        // Described widths come first, then the defaults: with two widths for four columns,
        // columns 2 and 3 get kValueColTwips.
        const int width = c < static_cast<int>(desc_.colWidths.size()) ? desc_.colWidths[c]
                          : c == 0                                     ? kFreqColTwips
                                                                       : kValueColTwips;
        g.SetColWidth(c, width);
    }
    if (desc_.firstColumn == FirstColumn::RowNames) {
        for (std::size_t r = 0; r < desc_.rowNames.size(); ++r) {
            g.SetTextMatrix(static_cast<int>(r) + 1, 0, QString::fromUtf8(desc_.rowNames[r]));
        }
    }
}

// ---- buffers to grid and back ---------------------------------------------------------------

QString CCalibPage::PrintNumber(std::int64_t value) const {
    return QString::fromStdString(PrintCell(value, desc_.cellForm));
}

std::int64_t CCalibPage::ParseCell(const QString& text, bool& ok) const {
    // The dp:: is needed: without it the name would find this member instead of the free function.
    // Unreadable text returns 0, which can also be a real value, so callers must look at ok.
    const std::optional<std::int64_t> value = dp::ParseCell(ToStd(text), desc_.cellForm);
    ok = value.has_value();
    return value.value_or(0);
}

QString CCalibPage::ValueText(int row, int col) const {
    const ValueColumn& column = desc_.columns[col - 1];
    const std::uint32_t raw = ReadLE(radio_.data.ParamImage, ValueAddress(row, col), column.width);
    return QString::fromStdString(
        StoredCellText(column, raw, desc_.cellForm, desc_.checkStoredOnFill));
}

void CCalibPage::FillRow(int row) {
    CMSFlexGrid& g = *grid_;
    if (desc_.firstColumn == FirstColumn::Frequency) {
        const std::uint32_t word = ReadLE(radio_.data.FreqBlock, FreqOffset(row), 4);
        g.SetTextMatrix(row, 0, QString::fromStdString(FreqWordText(word)));
    }
    for (int c = 1; c < g.Cols(); ++c) g.SetTextMatrix(row, c, ValueText(row, c));
}

void CCalibPage::FillGrid() {
    // The grid must be sized for the band first, since the loop below takes its row count from it.
    SetupGrid();
    for (int r = 1; r < grid_->Rows(); ++r) FillRow(r);
    for (std::size_t i = 0; i < sideEditors_.size(); ++i) {
        // CommitGrid reduces the offset by the same modulo, so the byte shown is the byte written
        // back.
        const std::uint8_t byte =
            radio_.data.FreqBlock[desc_.sideEditors[i].freqOffset % kFreqBlockSize];
        sideEditors_[i].edit->setText(QString::fromStdString(PrintHex(byte)));
    }
}

// Text that yields no value is skipped, so the buffer keeps the bytes it had for that cell.
void CCalibPage::CommitRow(int row) {
    CMSFlexGrid& g = *grid_;
    if (desc_.firstColumn == FirstColumn::Frequency) {
        if (auto word = FreqWordFromText(ToStd(g.TextMatrix(row, 0)))) {
            WriteLE(radio_.data.FreqBlock, FreqOffset(row), 4, *word);
        }
    }
    for (int c = 1; c < g.Cols(); ++c) {
        const ValueColumn& column = desc_.columns[c - 1];
        if (auto value = CommittedValue(column, ToStd(g.TextMatrix(row, c)), desc_.cellForm))
            WriteLE(radio_.data.ParamImage, ValueAddress(row, c), column.width, *value);
    }
}

void CCalibPage::CommitGrid() {
    const bool keepOpen = desc_.kind == PageKind::Live;
    // Editors write into the grid, and the rows are read from it afterwards. In the other order,
    // text still being typed would reach the cell but miss the buffers. Live pages keep their
    // editors open across a commit.
    CommitFreqEditor(keepOpen);
    for (std::size_t i = 0; i < editors_.size(); ++i) {
        if (desc_.editors[i].kind == EditorKind::Value) {
            CommitValueEditor(static_cast<int>(i), keepOpen);
        } else {
            CommitComboEditor(static_cast<int>(i), keepOpen);
        }
    }
    for (std::size_t i = 0; i < sideEditors_.size(); ++i) {
        // Side editors bypass the grid and go straight to the buffer; a larger number keeps just
        // its low byte.
        if (auto value = ScanHex(ToStd(sideEditors_[i].edit->text()))) {
            radio_.data.FreqBlock[desc_.sideEditors[i].freqOffset % kFreqBlockSize] =
                static_cast<std::uint8_t>(*value);
        }
    }
    for (int r = 1; r < grid_->Rows(); ++r) CommitRow(r);
    // Sent after the last write, so a listener already finds the new values in the buffers.
    emit Committed();
}

void CCalibPage::ReloadFromBuffers() {
    // An editor left open would put its old text over the reloaded cell at the next commit.
    HideEditors();
    FillGrid();
}

void CCalibPage::OnDestroy() { CommitGrid(); }

void CCalibPage::CommitToBuffers() { CommitGrid(); }

void CCalibPage::HideEditors() {
    // The buffers are the truth now: whatever an editor holds is dropped, not committed.
    hiding_ = true;
    // The focus is moved by hand before the hides, because Qt would otherwise pass it from a
    // hidden editor to some other widget. hiding_ stays set throughout, marking these focus
    // changes as the page's own.
    if (IsEditorId(FocusId())) grid_->setFocus(Qt::OtherFocusReason);
    freqEditor_->hide();
    for (Editor& e : editors_) {
        if (e.edit != nullptr) e.edit->hide();
        if (e.combo != nullptr) e.combo->hide();
        if (e.upDown != nullptr) e.upDown->hide();
    }
    hiding_ = false;
}

// ---- editors --------------------------------------------------------------------------------

QRect CCalibPage::CellEditorRect(int row, int col) const {
    const CMSFlexGrid& g = *grid_;
    const int tx = g.TwipsPerPixelX();
    const int ty = g.TwipsPerPixelY();
    const int left = g.ColPos(col) / tx;
    const int top = g.RowPos(row) / ty;
    // Twips become pixels by whole division: 1000 twips at 15 per pixel are 66, plus 1 makes 67.
    // QRect counts its bottom-right corner as inside, unlike Win32, hence the - 1 below; the
    // editor ends up 66 pixels wide.
    const int width = g.ColWidth(col) / tx + 1;
    const int height = g.RowHeight(row) / ty + 2;
    // Win32 rectangle left + 1, top + 1 .. left + width, top + height, inside the grid window.
    const QRect inGrid(QPoint(left + 1, top + 1), QPoint(left + width - 1, top + height - 1));
    // geometry() is in the parent's coordinates, so this moves the rectangle from the grid's to
    // those.
    return inGrid.translated(g.geometry().topLeft() + QPoint(1, 1));
}

void CCalibPage::OpenCellEditor() {
    const int row = grid_->Row();
    const int col = grid_->Col();
    if (row < 0 || col < 0 || row >= grid_->Rows() || col >= grid_->Cols()) return;
    const QRect rect = CellEditorRect(row, col);
    const QString text = grid_->TextMatrix(row, col);
    auto openEdit = [&](QLineEdit* edit) {
        edit->setGeometry(rect);
        edit->show();
        edit->raise();
        edit->setText(text);
        edit->setFocus(Qt::OtherFocusReason);
        // Must follow setText, which clears the selection. With the text selected, the first key
        // typed replaces the old value.
        edit->selectAll();
    };
    if (col == 0) {
        if (desc_.firstColumn == FirstColumn::Frequency) openEdit(freqEditor_);
        return;
    }
    const int editor = EditorOfColumn(col);
    // A column without an editor is read-only; the click opens nothing.
    if (editor < 0) return;
    Editor& e = editors_[editor];
    if (e.edit != nullptr) {
        openEdit(e.edit);
        if (e.upDown != nullptr) {
            const ValueColumn& column = desc_.columns[col - 1];
            // One editor can serve columns with different limits, so the range is set anew at each
            // opening.
            e.upDown->SetRange32(column.lo, column.hi);
            e.upDown->SetBuddy(e.edit);
            e.upDown->show();
        }
    } else if (e.combo != nullptr) {
        e.combo->setGeometry(rect.x(), rect.y(), rect.width(),
                             std::max(rect.height(), e.combo->sizeHint().height()));
        e.combo->show();
        e.combo->raise();
        // The editor number came from a column, so ColumnOfEditor finds one here. If no item
        // matches the cell's text, the combo keeps its previous choice.
        const int item = FirstItemBeginningWith(ColumnOfEditor(editor)->items, ToStd(text));
        if (item >= 0) e.combo->setCurrentIndex(item);
        e.combo->setFocus(Qt::OtherFocusReason);
    }
}

void CCalibPage::CommitFreqEditor(bool keepOpen) {
    // A hidden editor has nothing to commit. This check lets CommitGrid go through all the editors
    // without knowing which one is open.
    if (freqEditor_->isHidden()) return;
    const dp::Band& band = desc_.table->bands[band_];
    const std::uint32_t f = FreqFromTyped(ToStd(freqEditor_->text()), band);
    // SetText writes to the grid's current cell, so the commit has to happen before the current
    // cell moves.
    grid_->SetText(QString::fromStdString(FreqMHzText(f)));
    if (!keepOpen || desc_.freqEditor.closeOnEveryCommit) {
        hiding_ = true;
        // Closed under the focus (Tx Mod's Enter): the grid keeps it, so that it does not move
        // on to a button, where a Space would press it.
        if (freqEditor_->hasFocus()) grid_->setFocus(Qt::OtherFocusReason);
        freqEditor_->hide();
        hiding_ = false;
        return;
    }
    if (desc_.freqEditor.keepOpen.selectAll) freqEditor_->selectAll();
    if (desc_.freqEditor.keepOpen.takeFocus) freqEditor_->setFocus(Qt::OtherFocusReason);
}

void CCalibPage::CommitValueEditor(int editor, bool keepOpen) {
    QLineEdit* edit = ValueEditor(editor);
    if (edit == nullptr || edit->isHidden()) return;
    const EditorDescription& es = desc_.editors[editor];
    // The range is that of the current column when the editor serves it.
    int col = grid_->Col();
    // If the current column belongs to another editor or to none, the limits come from the first
    // column this editor serves.
    if (EditorOfColumn(col) != editor) {
        auto it = std::find_if(desc_.columns.begin(), desc_.columns.end(),
                               [&](const ValueColumn& c) { return c.editor == editor; });
        if (it == desc_.columns.end()) return;
        col = static_cast<int>(it - desc_.columns.begin()) + 1;
    }
    const ValueColumn& column = desc_.columns[col - 1];
    bool ok = false;
    const std::int64_t value = ParseCell(edit->text(), ok);
    QString cellText = edit->text();
    // Unreadable text and values out of range on either side become the lower limit, not the
    // nearest one: with limits 0 and 0xFF, 0x100 turns into 0. A value in range goes into the cell
    // exactly as typed, without reformatting.
    if (!ok || value < column.lo || value > column.hi) {
        cellText = PrintNumber(column.lo);
        // Without resetTextAboveRange an editor that stays open still shows the rejected text,
        // while the cell already holds the lower limit.
        if (ok && value > column.hi && es.resetTextAboveRange) edit->setText(cellText);
    }
    grid_->SetText(cellText);
    if (!keepOpen) {
        hiding_ = true;
        edit->hide();
        if (editors_[editor].upDown != nullptr) editors_[editor].upDown->hide();
        hiding_ = false;
        return;
    }
    if (es.keepOpen.selectAll) edit->selectAll();
    if (es.keepOpen.takeFocus) edit->setFocus(Qt::OtherFocusReason);
}

void CCalibPage::CommitComboEditor(int editor, bool keepOpen) {
    QComboBox* combo = ComboEditor(editor);
    if (combo == nullptr || combo->isHidden()) return;
    const QString text = combo->currentText();
    const ValueColumn* column = ColumnOfEditor(editor);
    // The cell changes only if an item of the column begins with the text; otherwise it keeps its
    // content.
    if (column != nullptr && FirstItemBeginningWith(column->items, ToStd(text)) >= 0)
        grid_->SetText(text);
    if (!keepOpen) {
        hiding_ = true;
        combo->hide();
        hiding_ = false;
    }
}

void CCalibPage::SpinDelta(CUpDown& upDown, int step) {
    QLineEdit* buddy = upDown.Buddy();
    if (buddy == nullptr) return;
    // Text that cannot be read counts as 0. The signed 64-bit value lets a step below 0 become -1,
    // which the range test can then catch.
    std::int64_t value = ScanHex(ToStd(buddy->text())).value_or(0);
    value += step;
    // Wrap-around at both ends.
    if (value > upDown.Upper() || value < upDown.Lower()) {
        // With a range of 0 to 0xFF, a step up from 0xFF gives 0 and a step down from 0 gives
        // 0xFF. A typed value far outside also lands on an end, picked by the direction of the
        // step.
        value = step > 0 ? upDown.Lower() : upDown.Upper();
    }
    buddy->setText(QString::fromStdString(PrintHex(static_cast<std::uint32_t>(value))));
}

// ---- stores, buttons, grid events -----------------------------------------------------------

void CCalibPage::StoreCurrent() {
    CommitGrid();
    const PageBandTable& t = *desc_.table;
    const std::uint16_t start =
        static_cast<std::uint16_t>(t.imageBases[band_] + desc_.storeFieldOffset);
    const int count = t.counts[band_];
    // Passed as lists of one band, so that both stores share the same path.
    Store(std::span(&start, 1), std::span(&count, 1));
}

void CCalibPage::StoreAll() {
    CommitGrid();
    const PageBandTable& t = *desc_.table;
    std::vector<std::uint16_t> starts;
    // Bands without points stay in the list, because starts and counts are paired by index.
    for (std::uint16_t base : t.imageBases) {
        starts.push_back(static_cast<std::uint16_t>(base + desc_.storeFieldOffset));
    }
    Store(starts, t.counts);
}

void CCalibPage::Store(std::span<const std::uint16_t> starts, std::span<const int> counts) {
    const PageBandTable& t = *desc_.table;
    const bool tables = desc_.store == StoreForm::Tables;
    const LinkStatusCode status =
        tables ? WriteImageTables(radio_, starts, counts, t.entrySize)
               : WriteImageFields(radio_, starts, counts, t.entrySize, desc_.storeFieldWidth);
    // After a failed write Stored is not emitted, so listeners do not take the values as held by
    // the radio.
    if (status != kLinkOk) return;
    // What the radio now holds of the buffers, for whoever keeps track of the radio's set.
    std::vector<ImageRange> stored;
    for (std::size_t band = 0; band < starts.size() && band < counts.size(); ++band) {
        if (tables) {
            // Ranges exclude their end: 4 entries of 8 bytes from 0x100 give 0x100 to 0x120, one
            // range per band.
            stored.push_back(
                {starts[band], starts[band] + std::uint32_t(counts[band] * t.entrySize)});
            continue;
        }
        for (int entry = 0; entry < counts[band]; ++entry) {
            // Just the stored field of an entry is reported: with 8-byte entries and width 2 from
            // 0x100, the ranges are 0x100 to 0x102, 0x108 to 0x10A and so on. The bytes between
            // them were not sent.
            const std::uint32_t at = starts[band] + std::uint32_t(entry * t.entrySize);
            stored.push_back({at, at + std::uint32_t(desc_.storeFieldWidth)});
        }
    }
    emit Stored(stored);
}

void CCalibPage::SelectTab(int tabIndex) {
    if (tabs_ != nullptr) tabs_->setCurrentIndex(tabIndex);
}

void CCalibPage::OnButton(int id) {
    // A press handler in the page's description wins over the built-in action for the same id.
    for (const ButtonDescription& button : desc_.buttons) {
        if (button.id == id && button.press != nullptr) {
            button.press(*this);
            return;
        }
    }
    switch (id) {
        case IDC_BTN_STORE_ALL: StoreAll(); break;
        case IDC_BTN_STORE_CURRENT: StoreCurrent(); break;
        case IDC_BTN_END: SendTestRecord(radio_, desc_.mode, kTestEnd); break;
        case IDC_BTN_PTT_END: SendPttEnd(radio_, desc_.mode); break;
        default: break;
    }
}

void CCalibPage::EnterRecord(int row, int col) {
    // Row 0 holds the headers and has no entry behind it.
    if (row < 1 || col < 0 || col >= grid_->Cols()) return;
    if (col == 0) {
        if (desc_.firstColumn == FirstColumn::Frequency) {
            SendFreqRecord(radio_, desc_.mode, FreqOffset(row));
        }
        return;
    }
    const ValueColumn& column = desc_.columns[col - 1];
    // The call carries an address and a width, not the cell's text, so an edit has to be committed
    // to the buffers beforehand.
    SendImageRecord(radio_, desc_.mode, column.sub, static_cast<std::uint8_t>(column.width),
                    ValueAddress(row, col));
}

// Results are not looked at: after a failed record the next ones are still sent.
void CCalibPage::SendFieldRecords(int row, std::span<const FieldRecord> fields) {
    for (const FieldRecord& field : fields) {
        SendImageRecord(radio_, desc_.mode, field.sub, field.len, ValueAddress(row, field.column));
    }
}

bool CCalibPage::SendPointAndFields(int row, std::span<const FieldRecord> fields) {
    // The frequency goes first, and if it fails no field follows. True therefore means that the
    // frequency was sent, and says nothing about the fields.
    if (SendFreqRecord(radio_, desc_.mode, FreqOffset(row)) != kLinkOk) return false;
    SendFieldRecords(row, fields);
    return true;
}

void CCalibPage::OnMouseDown(int button, int, int, int) {
    if (button == 1) {
        // With openNeedsMouseRow a click on the header row does not open the editor of the current
        // cell.
        if (!desc_.openNeedsMouseRow || grid_->MouseRow() > 0) OpenCellEditor();
    } else if (button == 2 && desc_.rightButtonFocusesGrid) {
        grid_->setFocus(Qt::MouseFocusReason);
    }
}

void CCalibPage::OnUpDownStepDone() {
    if (desc_.spinEnter == SpinEnter::OnEveryStep) SendSyntheticEnter();
}

void CCalibPage::OnUpDownReleased() {
    // Enter on release is limited to live pages, while OnEveryStep above acts on any kind of page.
    if (desc_.spinEnter == SpinEnter::OnRelease && desc_.kind == PageKind::Live) {
        SendSyntheticEnter();
    }
}

void CCalibPage::SendSyntheticEnter() {
    // The target is taken once, so press and release reach the same widget even if handling the
    // press moves the focus.
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr) return;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    // sendEvent delivers before it returns, which is why the events can live on the stack and why
    // the Enter has been handled when this method ends.
    QCoreApplication::sendEvent(focus, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(focus, &release);
}

}  // namespace dp
