// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/LimitedEdit.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <algorithm>

namespace dp {

// Sends typed keys, pastes, the middle-click selection paste and input method commits through one
// length check, Fitting, before the text reaches the line edit. Input that fits whole goes to the
// base class unchanged, so its normal handling stays; otherwise InsertFitting or a rebuilt event
// brings in the front part.
CLimitedEdit::CLimitedEdit(QWidget* parent) : QLineEdit(parent) {
    // An edit control takes no dropped text; a drop would bypass the limit.
    setAcceptDrops(false);
}

QString CLimitedEdit::Fitting(const QString& incoming) const {
    if (limit_ <= 0) return incoming;
    // Selected text counts as room because the insertion replaces it: with limit 5, "abcd" and
    // "cd" selected, kept is 2 and three characters fit. Text already past the limit gives room 0.
    const qsizetype kept = text().size() - selectedText().size();
    const qsizetype room = std::max<qsizetype>(0, limit_ - kept);
    return incoming.left(room);
}

void CLimitedEdit::InsertFitting(const QString& incoming) {
    const QString fitting = Fitting(incoming);
    // Nothing fits: the text and its selection stay as they are.
    if (fitting.isEmpty() && !incoming.isEmpty()) return;
    // An empty incoming text still gets here and deletes the selection.
    insert(fitting);
}

void CLimitedEdit::PasteFitting() {
    if (isReadOnly()) return;
    InsertFitting(QGuiApplication::clipboard()->text(QClipboard::Clipboard));
}

void CLimitedEdit::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste)) {
        PasteFitting();
        event->accept();
        return;
    }
    const QString typed = event->text();
    const bool printable = !typed.isEmpty() && typed.front().isPrint();
    // Backspace and other control keys carry no printable text, so a full editor still handles
    // them.
    if (printable && !isReadOnly() && Fitting(typed).size() < typed.size()) {
        InsertFitting(typed);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CLimitedEdit::mouseReleaseEvent(QMouseEvent* event) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (event->button() == Qt::MiddleButton && clipboard->supportsSelection() && !isReadOnly() &&
        rect().contains(event->position().toPoint())) {
        // Without this the paste would replace the selected text instead of adding to it.
        deselect();
        InsertFitting(clipboard->text(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void CLimitedEdit::inputMethodEvent(QInputMethodEvent* event) {
    const QString fitting = Fitting(event->commitString());
    if (fitting.size() == event->commitString().size()) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent cut(event->preeditString(), event->attributes());
    cut.setCommitString(fitting, event->replacementStart(), event->replacementLength());
    QLineEdit::inputMethodEvent(&cut);
}

void CLimitedEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    if (auto* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
        // The menu's own paste slot must go, or one click would paste twice.
        QObject::disconnect(paste, &QAction::triggered, nullptr, nullptr);
        connect(paste, &QAction::triggered, this, &CLimitedEdit::PasteFitting);
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

}  // namespace dp
