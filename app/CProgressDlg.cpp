// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CProgressDlg.h"

#include <QCloseEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace dp {

CProgressDlg::CProgressDlg(const QString& title, QWidget* parent) : QDialog(parent) {
    setWindowTitle(title);
    setModal(true);
    // Naming the flags outright leaves the title bar without a close button; a close request that
    // still arrives ends in closeEvent.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    // Until the work tells its first step there is nothing to count.
    step_ = new QLabel(QStringLiteral("Starting..."), this);
    QFont stepFont = step_->font();
    stepFont.setBold(true);
    step_->setFont(stepFont);
    count_ = new QLabel(this);
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    bar_->setRange(0, 0);  // busy until the first progress
    timeLeft_ = new QLabel(this);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    // Keeps Enter from pressing Cancel by accident, since a dialog makes its push buttons
    // automatic defaults otherwise.
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &CProgressDlg::AskToStop);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(step_);
    layout->addWidget(count_);
    layout->addWidget(bar_);
    layout->addWidget(timeLeft_);
    layout->addLayout(buttons);
    setMinimumWidth(360);
}

// Sets task_ before the work starts, so that Show and AskToStop can reach it, and listens to
// progress for this one run only. The result is true for a stopped work too.
bool CProgressDlg::Run(BackgroundTask& task, BackgroundTask::Work work) {
    if (task.Running()) return false;
    task_ = &task;
    const QMetaObject::Connection progress =
        connect(&task, &BackgroundTask::ProgressMade, this, &CProgressDlg::Show);
    cancel_->setEnabled(true);
    // Uses show and not exec, because control must come back here to start the work; WaitForEnd
    // then holds this call until it has ended.
    show();
    task.Start(std::move(work));
    task.WaitForEnd();
    disconnect(progress);
    // From here on AskToStop finds no task and does nothing.
    task_ = nullptr;
    hide();
    return true;
}

// Scales the average time per item to the items left and rounds up: 3000 ms for 10 items with 25
// left gives 7.5 s, shown as 8. The first check also keeps the division from meeting a zero count.
QString CProgressDlg::TimeLeftText(qint64 elapsedMs, int doneInStep, int left) {
    if (doneInStep <= 0 || left < 0 || elapsedMs <= 0) return {};
    const double seconds = static_cast<double>(elapsedMs) / doneInStep * left / 1000.0;
    return QStringLiteral("About %1 s left").arg(static_cast<int>(std::ceil(seconds)));
}

void CProgressDlg::Show(const TaskProgress& progress) {
    if (progress.step != shownStep_) {
        shownStep_ = progress.step;
        step_->setText(progress.step);
        // The time left counts from this step's own pace: a backup reads faster than a write.
        doneAtStepStart_ = progress.done;
        stepClock_.start();
    }
    // The unit "block" becomes "Block ", giving "Block 5 of 40"; without a unit the text is just
    // "5 of 40".
    const QString unit = progress.unit.isEmpty()
                             ? QString()
                             : progress.unit.left(1).toUpper() + progress.unit.mid(1) + ' ';
    count_->setText(QStringLiteral("%1%2 of %3").arg(unit).arg(progress.done).arg(progress.total));
    bar_->setRange(0, progress.total);
    bar_->setValue(progress.done);
    // Once a stop is requested, late progress must not overwrite "Stopping...".
    if (!task_ || !task_->StopRequested())
        timeLeft_->setText(TimeLeftText(stepClock_.elapsed(), progress.done - doneAtStepStart_,
                                        progress.total - progress.done));
}

void CProgressDlg::AskToStop() {
    if (!task_ || task_->StopRequested()) return;
    task_->RequestStop();
    cancel_->setEnabled(false);
    timeLeft_->setText(QStringLiteral("Stopping..."));
}

// Leaves out QDialog::reject on purpose of the design: that call would hide the dialog while the
// work still runs.
void CProgressDlg::reject() { AskToStop(); }

// Ignoring the event keeps the window up; Run hides it when the work has ended.
void CProgressDlg::closeEvent(QCloseEvent* event) {
    AskToStop();
    event->ignore();
}

}  // namespace dp
