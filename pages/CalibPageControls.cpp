// SPDX-License-Identifier: GPL-3.0-or-later
// CCalibPage: the controls of a page and their layout, made from its description.
#include <QFrame>
#include <QLabel>
#include <QValidator>
#include <algorithm>

#include "pages/CalibPage.h"
#include "pages/DialogUnits.h"
#include "res/resource.h"

namespace dp {
namespace {

constexpr std::uint32_t kRed = 255;  // OLE colour of the current cell's text
constexpr std::uint32_t kBlack = 0;
// The page font "宋体" by its Chinese and Latin names, then CJK faces a Linux set-up has, so that
// a machine without it gets a font of like metrics rather than a wide Latin one.
constexpr const char* kPageFontFamilies[] = {"宋体", "SimSun", "WenQuanYi Micro Hei",
                                             "Noto Sans CJK SC"};
constexpr int kPageFontPoints = 10;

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

void CCalibPage::SetupPage() {
    // Typing limits only: text the page sets (a cell's text, a side editor's byte) stays whole.
    freqEditor_->SetTextLimit(desc_.freqEditor.textLimit);
    for (std::size_t i = 0; i < editors_.size(); ++i) {
        const EditorDescription& e = desc_.editors[i];
        if (editors_[i].edit != nullptr) editors_[i].edit->SetTextLimit(e.textLimit);
        const ValueColumn* column = ColumnOfEditor(static_cast<int>(i));
        if (column == nullptr) continue;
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

}  // namespace dp
