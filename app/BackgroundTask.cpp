// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BackgroundTask.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <condition_variable>
#include <cstdint>

namespace dp {

const std::atomic<bool>& TaskContext::StopRequest() const { return task_.stop_; }

void TaskContext::Post(std::function<void()> call) { task_.Deliver(std::move(call)); }

void TaskContext::PostAndWait(std::function<void()> call) {
    if (QThread::currentThread() == task_.thread()) {
        call();
        return;
    }
    std::mutex mutex;
    std::condition_variable ran;
    bool done = false;
    task_.Deliver([&] {
        call();
        const std::lock_guard lock(mutex);
        done = true;
        ran.notify_one();
    });
    std::unique_lock lock(mutex);
    ran.wait(lock, [&] { return done; });
}

void TaskContext::Progress(TaskProgress progress) {
    BackgroundTask* task = &task_;
    Post([task, progress = std::move(progress)] { emit task->ProgressMade(progress); });
}

BackgroundTask::BackgroundTask(QObject* parent) : QObject(parent) {
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Out of descriptors, Qt's own event queue wakes the thread instead.
    if (wakeFd_ < 0) return;
    wake_ = new QSocketNotifier(wakeFd_, QSocketNotifier::Read, this);
    connect(wake_, &QSocketNotifier::activated, this, [this] { RunDelivered(); });
}

BackgroundTask::~BackgroundTask() {
    if (running_) {
        RequestStop();
        WaitForEnd();
    }
    delete wake_;
    if (wakeFd_ >= 0) close(wakeFd_);
}

bool BackgroundTask::Start(Work work) {
    if (running_) return false;
    running_ = true;
    stop_.store(false);
    worker_ = std::thread([this, work = std::move(work)] {
        TaskContext context(*this);
        work(context);
        // Queued last, so it runs after everything the work posted.
        Deliver([this] { Finish(); });
    });
    return true;
}

void BackgroundTask::Deliver(std::function<void()> call) {
    {
        const std::lock_guard lock(queueMutex_);
        queue_.push_back(std::move(call));
    }
    if (wakeFd_ < 0) {
        QMetaObject::invokeMethod(
            this, [this] { RunDelivered(); }, Qt::QueuedConnection);
        return;
    }
    const std::uint64_t one = 1;
    // The counter only fails to take one more at its limit, and then it is readable anyway.
    [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
}

void BackgroundTask::RunDelivered() {
    if (wakeFd_ >= 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = read(wakeFd_, &count, sizeof count);
    }
    for (;;) {
        std::function<void()> call;
        {
            const std::lock_guard lock(queueMutex_);
            if (queue_.empty()) return;
            call = std::move(queue_.front());
            queue_.pop_front();
        }
        call();
    }
}

void BackgroundTask::Finish() {
    if (worker_.joinable()) worker_.join();
    running_ = false;
    emit Ended();
}

void BackgroundTask::WaitForEnd() {
    // Not a nested QEventLoop: an application asked to quit ends every event loop at once,
    // and the work must still end before whatever it uses goes away.
    while (running_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BackgroundTask::RequestStop() {
    if (!running_ || stop_.exchange(true)) return;
    emit StopAsked();
}

}  // namespace dp
