// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BackgroundTask.h"

#include <QEventLoop>
#include <QThread>

namespace dp {

const std::atomic<bool>& TaskContext::StopRequest() const { return task_.stop_; }

void TaskContext::Post(std::function<void()> call) {
    // Queued calls to one receiver are delivered in the order they were posted.
    QMetaObject::invokeMethod(&task_, std::move(call), Qt::QueuedConnection);
}

void TaskContext::PostAndWait(std::function<void()> call) {
    if (QThread::currentThread() == task_.thread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(&task_, std::move(call), Qt::BlockingQueuedConnection);
}

void TaskContext::Progress(TaskProgress progress) {
    BackgroundTask* task = &task_;
    Post([task, progress = std::move(progress)] { emit task->ProgressMade(progress); });
}

BackgroundTask::BackgroundTask(QObject* parent) : QObject(parent) {}

BackgroundTask::~BackgroundTask() {
    if (!running_) return;
    RequestStop();
    WaitForEnd();
}

bool BackgroundTask::Start(Work work) {
    if (running_) return false;
    running_ = true;
    stop_.store(false);
    worker_ = std::thread([this, work = std::move(work)] {
        TaskContext context(*this);
        work(context);
        // Posted last, so it runs after everything the work posted.
        QMetaObject::invokeMethod(
            this, [this] { Finish(); }, Qt::QueuedConnection);
    });
    return true;
}

void BackgroundTask::Finish() {
    if (worker_.joinable()) worker_.join();
    running_ = false;
    emit Ended();
}

void BackgroundTask::WaitForEnd() {
    if (!running_) return;
    QEventLoop loop;
    connect(this, &BackgroundTask::Ended, &loop, &QEventLoop::quit);
    if (running_) loop.exec();
}

void BackgroundTask::RequestStop() {
    if (!running_ || stop_.exchange(true)) return;
    emit StopAsked();
}

}  // namespace dp
