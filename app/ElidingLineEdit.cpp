// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ElidingLineEdit.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace dp {

namespace {

// Draws a read-only line edit whose text, when too wide, is shortened in the middle at paint time
// while text() is left alone. Both the elision width and the drawing rectangle come from
// TextRoom(), so the shortened string is measured against the very space it is drawn in.
constexpr int kTextMargin = 2;  // QLineEdit's own horizontal margin inside its contents

}  // namespace

ElidingLineEdit::ElidingLineEdit(QWidget* parent) : QLineEdit(parent) { setReadOnly(true); }

QRect ElidingLineEdit::TextRoom() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    return contents.marginsRemoved(textMargins()).adjusted(kTextMargin, 0, -kTextMargin, 0);
}

QString ElidingLineEdit::DisplayedText() const {
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, TextRoom().width());
}

void ElidingLineEdit::paintEvent(QPaintEvent* event) {
    const QString shown = DisplayedText();
    // Text that fits comes back from elidedText unchanged, so equality means the base class can do
    // the painting.
    if (shown == text()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(TextRoom(), static_cast<int>(alignment()), shown);
}

}  // namespace dp
