// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The modal progress dialog of a background task: its step, "Block n of N" (or record), a bar
// and the time left in the step, and a Cancel button that asks the work to stop. While it is
// up the other windows take no input, but they go on painting. The dialog stays until the work
// has ended: closing it or Escape asks to stop as Cancel does.
#include <QDialog>
#include <QElapsedTimer>

#include "app/BackgroundTask.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace dp {

class CProgressDlg : public QDialog {
    Q_OBJECT
public:
    CProgressDlg(const QString& title, QWidget* parent = nullptr);

    // Shows the dialog, runs `work` on `task`'s worker thread and returns once it has ended
    // (task.StopRequested() then says whether Cancel was pressed); false, with nothing run,
    // while `task` still runs an earlier work.
    bool Run(BackgroundTask& task, BackgroundTask::Work work);

    QLabel* StepLabel() const { return step_; }
    QLabel* CountLabel() const { return count_; }
    QLabel* TimeLeftLabel() const { return timeLeft_; }
    QProgressBar* Bar() const { return bar_; }
    QPushButton* CancelButton() const { return cancel_; }

    // "About 12 s left" from the rate of the step so far; empty before there is one.
    static QString TimeLeftText(qint64 elapsedMs, int doneInStep, int left);

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Show(const TaskProgress& progress);
    void AskToStop();

    BackgroundTask* task_ = nullptr;
    QLabel* step_ = nullptr;
    QLabel* count_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* timeLeft_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QString shownStep_;
    int doneAtStepStart_ = 0;
    QElapsedTimer stepClock_;
};

}  // namespace dp
