// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/UpDown.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace dp {

// Turns arrow presses, made with the mouse or with Up and Down in the buddy editor, into the
// signals DeltaPos, StepDone and ArrowReleased. Both paths meet in Step and Release; the mouse
// path adds a timer that repeats the step while pressed_ is non-zero. No value is held or clamped
// here: the range and the wrap flag are only stored for the handler of DeltaPos to read.
CUpDown::CUpDown(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    repeat_.setSingleShot(false);
    connect(&repeat_, &QTimer::timeout, this, &CUpDown::Repeat);
}

void CUpDown::SetRange32(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
}

QSize CUpDown::sizeHint() const {
    return QSize(style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this), 20);
}

void CUpDown::SetBuddy(QLineEdit* buddy) {
    if (buddy_ != nullptr) buddy_->removeEventFilter(this);
    buddy_ = buddy;
    buddyObject_ = buddy;
    if (buddy == nullptr) return;
    buddy->installEventFilter(this);
    // Align right: the control takes the right end of the buddy's rectangle.
    const QRect area = buddy->geometry();
    // At most half of the buddy is taken, so a narrow editor stays usable: with a hint of 16, a
    // buddy 60 wide keeps 44, and one 20 wide keeps 10.
    const int width = std::min(sizeHint().width(), std::max(area.width() / 2, 1));
    buddy->resize(area.width() - width, area.height());
    setGeometry(area.x() + area.width() - width, area.y(), width, area.height());
    raise();
}

void CUpDown::Step(int delta) {
    emit DeltaPos(delta);
    emit StepDone();
}

void CUpDown::Release() { emit ArrowReleased(); }

void CUpDown::Repeat() {
    // Replaces the longer first delay, which the next press sets again through start(); a held
    // arrow steps at 0, 400, 480, 560 ms and so on.
    repeat_.setInterval(kRepeatInterval);
    if (pressed_ != 0) Step(pressed_);
}

void CUpDown::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || pressed_ != 0) return;
    pressed_ = event->position().y() < height() / 2.0 ? +1 : -1;
    update();
    Step(pressed_);
    repeat_.start(kRepeatDelay);
}

void CUpDown::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || pressed_ == 0) return;
    repeat_.stop();
    pressed_ = 0;
    update();
    Release();
}

bool CUpDown::eventFilter(QObject* watched, QEvent* event) {
    // Compares the plain address because the QPointer is already null while the buddy is being
    // destroyed. A hidden control leaves the keys to the editor.
    if (watched != buddyObject_ || !isVisible()) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            if (event->type() == QEvent::KeyPress) {
                // Auto-repeated presses arrive here too, so a held key steps at the keyboard's own
                // rate, without the timer.
                Step(key->key() == Qt::Key_Up ? +1 : -1);
            } else if (!key->isAutoRepeat()) {
                Release();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CUpDown::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int half = height() / 2;
    // The lower half takes the odd pixel: a height of 21 gives 10 and 11.
    const QRect halves[2] = {QRect(0, 0, width(), half), QRect(0, half, width(), height() - half)};
    for (int i = 0; i < 2; ++i) {
        QStyleOptionButton button;
        button.initFrom(this);
        button.rect = halves[i];
        const bool down = (i == 0 && pressed_ > 0) || (i == 1 && pressed_ < 0);
        button.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &button, &painter, this);
        QStyleOption arrow;
        arrow.initFrom(this);
        arrow.rect = halves[i].adjusted(3, 2, -3, -2);
        style()->drawPrimitive(i == 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown,
                               &arrow, &painter, this);
    }
}

}  // namespace dp
