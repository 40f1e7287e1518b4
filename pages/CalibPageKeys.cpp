// SPDX-License-Identifier: GPL-3.0-or-later
// CCalibPage: the key filter, which stands for PreTranslateMessage on the page and its children.
#include <QKeyEvent>

#include "pages/CalibPage.h"
#include "res/resource.h"

namespace dp {
namespace {

constexpr const char* kFrequencyCharacters = "1234567890.\b";
// Characters that always pass the filter: Ctrl+C, Ctrl+V, Ctrl+X.
constexpr char16_t kCtrlC = 3, kCtrlV = 22, kCtrlX = 24;
constexpr char16_t kBackspace = 8;

bool IsHexDigit(char16_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

}  // namespace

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
