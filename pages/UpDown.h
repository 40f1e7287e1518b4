// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The up-down control of the pages: two arrow buttons at the right edge of a buddy editor.
// It never writes its buddy's text; the page does that on DeltaPos (SpinDelta). The arrow keys
// in the buddy step it as the arrow buttons do. It takes no keyboard focus: the buddy keeps it.
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>

namespace dp {

class CUpDown : public QWidget {
    Q_OBJECT
public:
    explicit CUpDown(QWidget* parent = nullptr);

    void SetRange32(int lower, int upper);
    int Lower() const { return lower_; }
    int Upper() const { return upper_; }
    void SetWrap(bool wrap) { wrap_ = wrap; }
    bool Wrap() const { return wrap_; }

    // Attaches to the buddy's right edge, narrowing the buddy by the control's width.
    void SetBuddy(QLineEdit* buddy);
    QLineEdit* Buddy() const { return buddy_; }

    // One step as an arrow press makes it: DeltaPos(delta), then StepDone.
    void Step(int delta);
    // The end of a press: ArrowReleased.
    void Release();

    QSize sizeHint() const override;

    // Held arrow: first repeat after the delay, then one step per interval.
    static constexpr std::chrono::milliseconds kRepeatDelay{400};
    static constexpr std::chrono::milliseconds kRepeatInterval{80};

signals:
    void DeltaPos(int step);  // +1 up, -1 down
    void StepDone();          // after every step (the thumb-position notification)
    void ArrowReleased();     // the arrow or arrow key was released (the end-scroll notification)

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Repeat();

    int lower_ = 0;
    int upper_ = 100;
    bool wrap_ = true;
    int pressed_ = 0;  // +1 upper arrow held, -1 lower arrow held
    QPointer<QLineEdit> buddy_;
    // Identity of the buddy for the event filter, which also sees the buddy's last events
    // while it is being destroyed; never dereferenced.
    const QObject* buddyObject_ = nullptr;
    QTimer repeat_;
};

}  // namespace dp
