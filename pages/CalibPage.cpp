#include "pages/CalibPage.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QValidator>
#include <algorithm>

#include "data/Buffers.h"
#include "link/Command.h"
#include "link/ImageTransfer.h"
#include "link/ModeRelease.h"
#include "pages/CellText.h"
#include "pages/FreqEntry.h"
#include "res/resource.h"

namespace dp {
namespace {

constexpr std::uint32_t kRed = 255;  // OLE colour of the current cell's text
constexpr std::uint32_t kBlack = 0;
constexpr int kFlexAlignCenterCenter = 4;
constexpr int kHeaderRowTwips = 500;
constexpr int kFreqColTwips = 1500;
constexpr int kValueColTwips = 1000;
constexpr const char* kFrequencyCharacters = "1234567890.\b";
// Characters that always pass the filter: Ctrl+C, Ctrl+V, Ctrl+X.
constexpr char16_t kCtrlC = 3, kCtrlV = 22, kCtrlX = 24;
constexpr char16_t kBackspace = 8;
// The page font "宋体" by its Chinese and Latin names, then CJK faces a Linux set-up has, so that
// a machine without it gets a font of like metrics rather than a wide Latin one.
constexpr const char* kPageFontFamilies[] = {"宋体", "SimSun", "WenQuanYi Micro Hei",
                                             "Noto Sans CJK SC"};
constexpr int kPageFontPoints = 10;
// Right-side bands of BandList11 ("150M R", "450M R").
constexpr int kBandsWithSides = 11;
constexpr int kRightBands[] = {5, 9};

// The edit style that shows and stores typed letters in upper case, pasted text included.
class UpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        input = input.toUpper();
        return Acceptable;
    }
};

// A band tab control whose tabs are at least minWidth pixels wide.
class BandTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;
    int minWidth = 0;

protected:
    QSize tabSizeHint(int index) const override {
        QSize size = QTabBar::tabSizeHint(index);
        size.setWidth(std::max(size.width(), minWidth));
        return size;
    }
};

bool IsHexDigit(char16_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

std::string ToStd(const QString& text) { return text.toStdString(); }

int FirstItemBeginningWith(const std::vector<const char*>& items, const QString& text) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (QString::fromUtf8(items[i]).startsWith(text, Qt::CaseInsensitive)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int FirstItemBeginningWith(const QComboBox& combo, const QString& text) {
    for (int i = 0; i < combo.count(); ++i) {
        if (combo.itemText(i).startsWith(text, Qt::CaseInsensitive)) return i;
    }
    return -1;
}

}  // namespace

CCalibPage::CCalibPage(PageDescription desc, Radio& radio, QWidget* parent)
    : CPageBase(desc.dialogId, parent), radio_(radio), desc_(std::move(desc)) {
    QStringList families;
    for (const char* family : kPageFontFamilies) families << QString::fromUtf8(family);
    QFont font;
    font.setFamilies(families);
    font.setPointSize(kPageFontPoints);
    setFont(font);
    BuildControls();
    resize(MapDialogRect(BaseUnitsOf(fontMetrics()), desc_.size).size());
    Relayout();
    installEventFilter(this);
}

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

void CCalibPage::RegisterControl(QWidget* widget, int id) {
    widget->setProperty("controlId", id);
    widget->setObjectName(QStringLiteral("ctl%1").arg(id));
    controls_.emplace_back(id, widget);
    widget->installEventFilter(this);
}

void CCalibPage::resizeEvent(QResizeEvent* event) {
    CPageBase::resizeEvent(event);
    Relayout();
}

QRect CCalibPage::PageRect(const DluRect& rect) const {
    // The template's geometry, shrunk as a whole when the host gives the page less room than
    // the template asks for (the page font may be larger than the one the template was drawn
    // for), so that no control is cut off.
    const DialogBaseUnits units = BaseUnitsOf(fontMetrics());
    const QRect design = MapDialogRect(units, desc_.size);
    const double sx = design.width() > 0 ? std::min(1.0, width() / double(design.width())) : 1.0;
    const double sy = design.height() > 0 ? std::min(1.0, height() / double(design.height())) : 1.0;
    const QRect r = MapDialogRect(units, rect);
    return QRect(int(r.x() * sx), int(r.y() * sy), int(r.width() * sx), int(r.height() * sy));
}

void CCalibPage::Relayout() {
    for (const auto& [widget, rect] : layout_) {
        if (widget != nullptr) widget->setGeometry(PageRect(rect));
    }
    if (tabs_ != nullptr && tabBody_ != nullptr) {
        const QRect area = PageRect(desc_.tabRect);
        const int barHeight = std::max(tabs_->sizeHint().height(), fontMetrics().height() + 8);
        tabs_->setGeometry(area.x(), area.y(), area.width(), barHeight);
        tabBody_->setGeometry(area.x(), area.y() + barHeight - 1, area.width(),
                              area.height() - barHeight + 1);
    }
    for (SideEditor& side : sideEditors_) {
        if (side.upDown != nullptr) side.upDown->SetBuddy(side.edit);
    }
}

void CCalibPage::BuildControls() {
    auto place = [&](QWidget* widget, const DluRect& rect) { layout_.emplace_back(widget, rect); };

    if (desc_.hasTabs) {
        auto* body = new QFrame(this);
        body->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
        body->lower();
        tabBody_ = body;
        auto* tabs = new BandTabBar(this);
        tabs->setExpanding(false);
        tabs->setUsesScrollButtons(true);
        tabs->setDrawBase(false);
        tabs->raise();
        tabs_ = tabs;
        RegisterControl(tabs, IDC_TAB_BAND);
        connect(tabs, &QTabBar::currentChanged, this, [this](int index) {
            if (switchingTab_) return;
            // The selection is changing: the open editor commits and closes on losing the
            // focus, the band being left goes into the buffers, then the new band is shown.
            tabs_->setFocus(Qt::TabFocusReason);
            CommitGrid();
            const int band = BandFromTab(index, desc_.table->counts,
                                         static_cast<int>(desc_.table->bands.size()));
            if (band < 0) return;
            band_ = band;
            FillGrid();
        });
    }

    grid_ = new CMSFlexGrid(this);
    place(grid_, desc_.gridRect);
    RegisterControl(grid_, IDC_GRID);
    connect(grid_, &CMSFlexGrid::MouseDown, this, &CCalibPage::OnMouseDown);
    connect(grid_, &CMSFlexGrid::EnterCell, this, [this] { grid_->SetCellForeColor(kRed); });
    connect(grid_, &CMSFlexGrid::LeaveCell, this, [this] { grid_->SetCellForeColor(kBlack); });

    const QString editorLook = QStringLiteral("QLineEdit { border: 1px solid #2f5fb3; }");
    freqEditor_ = new CLimitedEdit(this);
    freqEditor_->setStyleSheet(editorLook);
    freqEditor_->hide();
    RegisterControl(freqEditor_, IDC_EDIT_FREQ);

    for (const EditorDescription& e : desc_.editors) {
        Editor editor;
        if (e.kind == EditorKind::Value) {
            editor.edit = new CLimitedEdit(this);
            editor.edit->setStyleSheet(editorLook);
            if (e.upperCase) editor.edit->setValidator(new UpperCaseValidator(editor.edit));
            editor.edit->hide();
            RegisterControl(editor.edit, e.id);
        } else {
            editor.combo = new QComboBox(this);
            editor.combo->setEditable(false);
            editor.combo->hide();
            RegisterControl(editor.combo, e.id);
        }
        if (e.upDownId != 0) {
            editor.upDown = new CUpDown(this);
            editor.upDown->SetWrap(true);
            editor.upDown->hide();
            RegisterControl(editor.upDown, e.upDownId);
        }
        editors_.push_back(editor);
    }

    for (const SideEditorDescription& s : desc_.sideEditors) {
        SideEditor side;
        if (s.label != nullptr && *s.label != '\0') {
            auto* label = new QLabel(QString::fromUtf8(s.label), this);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            place(label, s.labelRect);
        }
        side.edit = new CLimitedEdit(this);
        side.edit->setValidator(new UpperCaseValidator(side.edit));
        place(side.edit, s.rect);
        RegisterControl(side.edit, s.id);
        if (s.upDownId != 0) {
            side.upDown = new CUpDown(this);
            side.upDown->SetWrap(true);
            RegisterControl(side.upDown, s.upDownId);
        }
        sideEditors_.push_back(side);
    }

    for (const ButtonDescription& b : desc_.buttons) {
        auto* button = new QPushButton(QString::fromUtf8(b.caption), this);
        button->setAutoDefault(false);
        place(button, b.rect);
        RegisterControl(button, b.id);
        buttons_.emplace_back(button);
        const int id = b.id;
        connect(button, &QPushButton::clicked, this, [this, id] { OnButton(id); });
    }

    auto connectUpDown = [this](CUpDown* upDown) {
        if (upDown == nullptr) return;
        connect(upDown, &CUpDown::DeltaPos, this,
                [this, upDown](int step) { SpinDelta(*upDown, step); });
        connect(upDown, &CUpDown::StepDone, this, &CCalibPage::OnUpDownStepDone);
        connect(upDown, &CUpDown::ArrowReleased, this, &CCalibPage::OnUpDownReleased);
    };
    for (Editor& e : editors_) connectUpDown(e.upDown);
    for (SideEditor& s : sideEditors_) connectUpDown(s.upDown);
}

QWidget* CCalibPage::Control(int id) const {
    for (const auto& [controlId, widget] : controls_) {
        if (controlId == id) return widget;
    }
    return nullptr;
}

QLineEdit* CCalibPage::ValueEditor(int editor) const {
    return editor >= 0 && editor < static_cast<int>(editors_.size()) ? editors_[editor].edit.data()
                                                                     : nullptr;
}

QComboBox* CCalibPage::ComboEditor(int editor) const {
    return editor >= 0 && editor < static_cast<int>(editors_.size()) ? editors_[editor].combo.data()
                                                                     : nullptr;
}

CUpDown* CCalibPage::EditorUpDown(int editor) const {
    return editor >= 0 && editor < static_cast<int>(editors_.size())
               ? editors_[editor].upDown.data()
               : nullptr;
}

QPushButton* CCalibPage::Button(int id) const {
    for (const auto& button : buttons_) {
        if (button != nullptr && button->property("controlId").toInt() == id) return button;
    }
    return nullptr;
}

std::uint16_t CCalibPage::FreqOffset(int row) const {
    return static_cast<std::uint16_t>(desc_.table->freqBases[band_] + 4 * (row - 1));
}

std::uint16_t CCalibPage::ValueAddress(int row, int col) const {
    const int offset = col >= 1 && col <= static_cast<int>(desc_.columns.size())
                           ? desc_.columns[col - 1].offset
                           : 0;
    return static_cast<std::uint16_t>(desc_.table->imageBases[band_] +
                                      desc_.table->entrySize * (row - 1) + offset);
}

std::uint8_t CCalibPage::Side() const {
    const PageBandTable& t = *desc_.table;
    if (static_cast<int>(t.bands.size()) != kBandsWithSides) return 0;
    for (int right : kRightBands) {
        if (t.imageBases[band_] == t.imageBases[right]) return 1;
    }
    return 0;
}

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

int CCalibPage::EditorOfColumn(int col) const {
    if (col < 1 || col > static_cast<int>(desc_.columns.size())) return -1;
    const int editor = desc_.columns[col - 1].editor;
    return editor >= 0 && editor < static_cast<int>(editors_.size()) ? editor : -1;
}

// ---- initialisation -------------------------------------------------------------------------

void CCalibPage::OnInitDialog() {
    const auto& counts = desc_.table->counts;
    auto first = std::find_if(counts.begin(), counts.end(), [](int n) { return n != 0; });
    band_ = first == counts.end() ? 0 : static_cast<int>(first - counts.begin());
    SetupPage();
    FillGrid();
}

void CCalibPage::SetupPage() {
    // Typing limits only: text the page sets (a cell's text, a side editor's byte) stays whole.
    freqEditor_->SetTextLimit(desc_.freqEditor.textLimit);
    for (std::size_t i = 0; i < editors_.size(); ++i) {
        const EditorDescription& e = desc_.editors[i];
        if (editors_[i].edit != nullptr) editors_[i].edit->SetTextLimit(e.textLimit);
        auto column = std::find_if(desc_.columns.begin(), desc_.columns.end(),
                                   [&](const ValueColumn& c) { return c.editor == int(i); });
        if (column == desc_.columns.end()) continue;
        if (editors_[i].upDown != nullptr) editors_[i].upDown->SetRange32(column->lo, column->hi);
        if (editors_[i].combo != nullptr) {
            editors_[i].combo->clear();
            for (const char* item : column->items) editors_[i].combo->addItem(item);
        }
    }
    for (std::size_t i = 0; i < sideEditors_.size(); ++i) {
        const SideEditorDescription& s = desc_.sideEditors[i];
        sideEditors_[i].edit->SetTextLimit(s.textLimit);
        if (sideEditors_[i].upDown != nullptr) sideEditors_[i].upDown->SetRange32(s.lo, s.hi);
    }
    if (tabs_ != nullptr) {
        switchingTab_ = true;
        static_cast<BandTabBar*>(tabs_.data())->minWidth = desc_.minTabWidth;
        while (tabs_->count() > 0) tabs_->removeTab(0);
        const PageBandTable& t = *desc_.table;
        // Tab i is inserted at item index i of the band list: an index past the end appends,
        // so the n-th tab is the n-th band with points, which BandFromTab undoes.
        for (std::size_t i = 0; i < t.bands.size() && i < t.counts.size(); ++i) {
            if (t.counts[i] != 0) tabs_->insertTab(static_cast<int>(i), t.bands[i].name);
        }
        tabs_->setCurrentIndex(0);
        switchingTab_ = false;
        Relayout();  // the tab strip's height is known once it has tabs
    }
    SetupGrid();
}

void CCalibPage::SetupGrid() {
    CMSFlexGrid& g = *grid_;
    const int points = desc_.table->counts.empty() ? 0 : desc_.table->counts[band_];
    g.SetFixedCols(desc_.fixedCols);
    if (desc_.fixedRows >= 0) g.SetFixedRows(desc_.fixedRows);
    g.SetRows(points + 1);
    g.SetCols(1 + static_cast<int>(desc_.columns.size()));
    // Fixed counts are set again: they cannot exceed the rows and columns just made.
    g.SetFixedCols(desc_.fixedCols);
    if (desc_.fixedRows >= 0) g.SetFixedRows(desc_.fixedRows);
    g.SetWordWrap(true);
    g.SetRowHeight(0, kHeaderRowTwips);
    if (desc_.header == HeaderForm::FormatString) {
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
    if (desc_.cellForm == CellForm::SignedDecimal) {
        return QString::fromStdString(PrintDecimal(static_cast<std::int32_t>(value)));
    }
    return QString::fromStdString(PrintHex(static_cast<std::uint32_t>(value)));
}

std::int64_t CCalibPage::ParseCell(const QString& text, bool& ok) const {
    const std::string s = ToStd(text);
    if (desc_.cellForm == CellForm::SignedDecimal) {
        auto v = ScanDecimal(s);
        ok = v.has_value();
        return ok ? *v : 0;
    }
    auto v = ScanHex(s);
    ok = v.has_value();
    return ok ? static_cast<std::int64_t>(*v) : 0;
}

QString CCalibPage::ValueText(int row, int col) const {
    const ValueColumn& column = desc_.columns[col - 1];
    const std::uint32_t raw = ReadLE(radio_.data.ParamImage, ValueAddress(row, col), column.width);
    if (!column.items.empty()) {
        const std::size_t code = raw < column.items.size() ? raw : 0;
        return QString::fromUtf8(column.items[code]);
    }
    std::int64_t value = raw;
    if (desc_.cellForm == CellForm::SignedDecimal) {
        const int bits = 8 * column.width;
        if (raw & (1u << (bits - 1))) value -= std::int64_t{1} << bits;
    }
    if (desc_.checkStoredOnFill &&
        (value > column.hi || (desc_.cellForm == CellForm::SignedDecimal && value < column.lo))) {
        return QString::fromUtf8(kOutOfRangeText.data(), kOutOfRangeText.size());
    }
    return PrintNumber(value);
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
    SetupGrid();
    for (int r = 1; r < grid_->Rows(); ++r) FillRow(r);
    for (std::size_t i = 0; i < sideEditors_.size(); ++i) {
        const std::uint8_t byte =
            radio_.data.FreqBlock[desc_.sideEditors[i].freqOffset % kFreqBlockSize];
        sideEditors_[i].edit->setText(QString::fromStdString(PrintHex(byte)));
    }
}

void CCalibPage::CommitRow(int row) {
    CMSFlexGrid& g = *grid_;
    if (desc_.firstColumn == FirstColumn::Frequency) {
        if (auto word = FreqWordFromText(ToStd(g.TextMatrix(row, 0)))) {
            WriteLE(radio_.data.FreqBlock, FreqOffset(row), 4, *word);
        }
    }
    for (int c = 1; c < g.Cols(); ++c) {
        const ValueColumn& column = desc_.columns[c - 1];
        const QString text = g.TextMatrix(row, c);
        if (!column.items.empty()) {
            const int code = FirstItemBeginningWith(column.items, text);
            WriteLE(radio_.data.ParamImage, ValueAddress(row, c), column.width,
                    code < 0 ? 0xFF : static_cast<std::uint32_t>(code));
            continue;
        }
        bool ok = false;
        const std::int64_t value = ParseCell(text, ok);
        if (ok) {
            WriteLE(radio_.data.ParamImage, ValueAddress(row, c), column.width,
                    static_cast<std::uint32_t>(value));
        }
    }
}

void CCalibPage::CommitGrid() {
    const bool keepOpen = desc_.kind == PageKind::Live;
    CommitFreqEditor(keepOpen);
    for (std::size_t i = 0; i < editors_.size(); ++i) {
        if (desc_.editors[i].kind == EditorKind::Value) {
            CommitValueEditor(static_cast<int>(i), keepOpen);
        } else {
            CommitComboEditor(static_cast<int>(i), keepOpen);
        }
    }
    for (std::size_t i = 0; i < sideEditors_.size(); ++i) {
        if (auto value = ScanHex(ToStd(sideEditors_[i].edit->text()))) {
            radio_.data.FreqBlock[desc_.sideEditors[i].freqOffset % kFreqBlockSize] =
                static_cast<std::uint8_t>(*value);
        }
    }
    for (int r = 1; r < grid_->Rows(); ++r) CommitRow(r);
    emit Committed();
}

void CCalibPage::ReloadFromBuffers() {
    HideEditors();
    FillGrid();
}

void CCalibPage::OnDestroy() { CommitGrid(); }

void CCalibPage::CommitToBuffers() { CommitGrid(); }

void CCalibPage::HideEditors() {
    // The buffers are the truth now: whatever an editor holds is dropped, not committed.
    hiding_ = true;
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
    const int width = g.ColWidth(col) / tx + 1;
    const int height = g.RowHeight(row) / ty + 2;
    // Win32 rectangle left + 1, top + 1 .. left + width, top + height, inside the grid window.
    const QRect inGrid(QPoint(left + 1, top + 1), QPoint(left + width - 1, top + height - 1));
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
        edit->selectAll();
    };
    if (col == 0) {
        if (desc_.firstColumn == FirstColumn::Frequency) openEdit(freqEditor_);
        return;
    }
    const int editor = EditorOfColumn(col);
    if (editor < 0) return;
    Editor& e = editors_[editor];
    if (e.edit != nullptr) {
        openEdit(e.edit);
        if (e.upDown != nullptr) {
            const ValueColumn& column = desc_.columns[col - 1];
            e.upDown->SetRange32(column.lo, column.hi);
            e.upDown->SetBuddy(e.edit);
            e.upDown->show();
        }
    } else if (e.combo != nullptr) {
        e.combo->setGeometry(rect.x(), rect.y(), rect.width(),
                             std::max(rect.height(), e.combo->sizeHint().height()));
        e.combo->show();
        e.combo->raise();
        const int item = FirstItemBeginningWith(*e.combo, text);
        if (item >= 0) e.combo->setCurrentIndex(item);
        e.combo->setFocus(Qt::OtherFocusReason);
    }
}

void CCalibPage::CommitFreqEditor(bool keepOpen) {
    if (freqEditor_->isHidden()) return;
    const dp::Band& band = desc_.table->bands[band_];
    const std::uint32_t f = FreqFromTyped(ToStd(freqEditor_->text()), band);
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
    if (!ok || value < column.lo || value > column.hi) {
        cellText = PrintNumber(column.lo);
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
    if (FirstItemBeginningWith(*combo, text) >= 0) grid_->SetText(text);
    if (!keepOpen) {
        hiding_ = true;
        combo->hide();
        hiding_ = false;
    }
}

void CCalibPage::SpinDelta(CUpDown& upDown, int step) {
    QLineEdit* buddy = upDown.Buddy();
    if (buddy == nullptr) return;
    std::int64_t value = ScanHex(ToStd(buddy->text())).value_or(0);
    value += step;
    // Wrap-around at both ends.
    if (value > upDown.Upper() || value < upDown.Lower()) {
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
    if (desc_.store == StoreForm::Tables) {
        WriteImageTables(radio_, std::span(&start, 1), std::span(&count, 1), t.entrySize);
    } else {
        WriteImageFields(radio_, std::span(&start, 1), std::span(&count, 1), t.entrySize,
                         desc_.storeFieldWidth);
    }
}

void CCalibPage::StoreAll() {
    CommitGrid();
    const PageBandTable& t = *desc_.table;
    std::vector<std::uint16_t> starts;
    for (std::uint16_t base : t.imageBases) {
        starts.push_back(static_cast<std::uint16_t>(base + desc_.storeFieldOffset));
    }
    if (desc_.store == StoreForm::Tables) {
        WriteImageTables(radio_, starts, t.counts, t.entrySize);
    } else {
        WriteImageFields(radio_, starts, t.counts, t.entrySize, desc_.storeFieldWidth);
    }
}

void CCalibPage::SelectTab(int tabIndex) {
    if (tabs_ != nullptr) tabs_->setCurrentIndex(tabIndex);
}

void CCalibPage::OnButton(int id) {
    if (id == IDC_BTN_STORE_ALL) StoreAll();
    if (id == IDC_BTN_STORE_CURRENT) StoreCurrent();
}

void CCalibPage::EnterRecord(int row, int col) {
    if (row < 1 || col < 0 || col >= grid_->Cols()) return;
    if (col == 0) {
        if (desc_.firstColumn == FirstColumn::Frequency) {
            SendFreqRecord(radio_, desc_.mode, FreqOffset(row));
        }
        return;
    }
    const ValueColumn& column = desc_.columns[col - 1];
    SendImageRecord(radio_, desc_.mode, column.sub, static_cast<std::uint8_t>(column.width),
                    ValueAddress(row, col));
}

void CCalibPage::SendFieldRecords(int row, std::span<const FieldRecord> fields) {
    for (const FieldRecord& field : fields) {
        SendImageRecord(radio_, desc_.mode, field.sub, field.len, ValueAddress(row, field.column));
    }
}

void CCalibPage::OnMouseDown(int button, int, int, int) {
    if (button == 1) {
        if (!desc_.openNeedsMouseRow || grid_->MouseRow() > 0) OpenCellEditor();
    } else if (button == 2 && desc_.rightButtonFocusesGrid) {
        grid_->setFocus(Qt::MouseFocusReason);
    }
}

void CCalibPage::OnUpDownStepDone() {
    if (desc_.spinEnter == SpinEnter::OnEveryStep) SendSyntheticEnter();
}

void CCalibPage::OnUpDownReleased() {
    if (desc_.spinEnter == SpinEnter::OnRelease && desc_.kind == PageKind::Live) {
        SendSyntheticEnter();
    }
}

void CCalibPage::SendSyntheticEnter() {
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr) return;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(focus, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(focus, &release);
}

// ---- key filter -----------------------------------------------------------------------------

bool CCalibPage::FilterCharacter(int id, QChar ch) const {
    const char16_t c = ch.toUpper().unicode();
    if (c == kCtrlC || c == kCtrlV || c == kCtrlX) return true;
    if (id == IDC_EDIT_FREQ) {
        return c < 128 && std::string_view(kFrequencyCharacters).find(static_cast<char>(c)) !=
                              std::string_view::npos;
    }
    if (IsValueEditorId(id)) return IsHexDigit(c) || c == kBackspace;
    return true;
}

bool CCalibPage::FilterKeyPress(QObject* watched, QKeyEvent* key) {
    const int k = key->key();
    const int focus = FocusId();
    const bool focusInEditor = IsEditorId(focus);
    if (k == Qt::Key_Return || k == Qt::Key_Enter) {
        // An Enter passed on by a child comes up through the page once more: handled already.
        if (watched == this && desc_.enterPassesOn) return false;
        if (desc_.kind == PageKind::Live) {
            const int row = grid_->Row();
            const int col = grid_->Col();
            CommitGrid();
            if (focusInEditor || focus == IDC_GRID) {
                EnterRecord(row, col);
            } else {
                for (const SideEditorDescription& s : desc_.sideEditors) {
                    if (s.id == focus) EnterSideEditor(s.id);
                }
            }
        } else if (focusInEditor) {
            grid_->setFocus(Qt::OtherFocusReason);
        }
        return !(desc_.kind == PageKind::Live && desc_.enterPassesOn);
    }
    if (k == Qt::Key_Escape) {
        if (focusInEditor) grid_->setFocus(Qt::OtherFocusReason);
        return true;
    }
    if (k == Qt::Key_F2 && desc_.f2Opens && focus == IDC_GRID) {
        OpenCellEditor();
        return true;
    }
    // Character part of the key: Ctrl+C/V/X are recognised by key, whatever text they carry.
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    if (ctrl && (k == Qt::Key_C || k == Qt::Key_V || k == Qt::Key_X)) return false;
    const QString text = key->text();
    if (text.isEmpty() || k == Qt::Key_Tab || k == Qt::Key_Backtab || k == Qt::Key_Delete) {
        return false;
    }
    const int id = watched->property("controlId").toInt();
    return !FilterCharacter(id, text.front());
}

bool CCalibPage::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress: return FilterKeyPress(watched, static_cast<QKeyEvent*>(event));
        case QEvent::FocusOut: {
            // Kill focus of an editor commits and closes it; a popup (the combo box's own list,
            // a menu) does not take the focus away from it.
            if (hiding_ || static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason)
                break;
            if (watched == freqEditor_) {
                CommitFreqEditor(false);
                break;
            }
            for (std::size_t i = 0; i < editors_.size(); ++i) {
                if (watched == editors_[i].edit) CommitValueEditor(static_cast<int>(i), false);
                if (watched == editors_[i].combo) CommitComboEditor(static_cast<int>(i), false);
            }
            break;
        }
        default: break;
    }
    return CPageBase::eventFilter(watched, event);
}

}  // namespace dp
