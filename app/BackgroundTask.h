// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Long work with the radio or the bench (a whole-window transfer, an alignment) on a worker
// thread, while the user-interface thread goes on painting and answering. The work sees a
// TaskContext: the stop request to look at between its steps, and the way back to the
// user-interface thread, where its widgets live. Whatever it posts runs there in the order
// posted, and all of it before the task says it has ended.
//
// The calls cross over in a queue of the task's own under a mutex, and an eventfd wakes the
// user-interface thread: nothing allocated on one thread is handed to the other through Qt's
// event queue, so a thread sanitizer sees every hand-over.
#include <QObject>
#include <QString>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class QSocketNotifier;

namespace dp {

// How far the work has got: `done` of `total` `unit`s ("block", "record") in its step.
struct TaskProgress {
    QString step;
    QString unit;
    int done = 0;
    int total = 0;
};

class BackgroundTask;

class TaskContext {
public:
    explicit TaskContext(BackgroundTask& task) : task_(task) {}

    // Set once a stop is asked for; what it means (at once, after the record on the wire) is
    // the work's own.
    const std::atomic<bool>& StopRequest() const;
    bool StopRequested() const { return StopRequest().load(); }
    // Runs `call` on the user-interface thread, after every call posted before it.
    void Post(std::function<void()> call);
    // The same, returning once it has run: a message box the work must wait for.
    void PostAndWait(std::function<void()> call);
    void Progress(TaskProgress progress);

private:
    BackgroundTask& task_;
};

class BackgroundTask : public QObject {
    Q_OBJECT
public:
    using Work = std::function<void(TaskContext&)>;

    explicit BackgroundTask(QObject* parent = nullptr);
    // Asks a running work to stop and waits for it to end.
    ~BackgroundTask() override;

    // Starts `work` on a worker thread; false while an earlier work still runs.
    bool Start(Work work);
    // Runs the user-interface thread's events until the work has ended and everything it posted
    // has run.
    void WaitForEnd();
    void RequestStop();
    bool Running() const { return running_; }
    bool StopRequested() const { return stop_.load(); }

signals:
    void ProgressMade(const dp::TaskProgress& progress);
    void StopAsked();
    void Ended();

private:
    friend class TaskContext;
    // From the worker: `call` joins the queue and the user-interface thread is woken.
    void Deliver(std::function<void()> call);
    // On the user-interface thread: runs the queued calls, oldest first.
    void RunDelivered();
    void Finish();

    std::thread worker_;
    std::atomic<bool> stop_{false};
    bool running_ = false;
    std::mutex queueMutex_;
    std::deque<std::function<void()>> queue_;
    int wakeFd_ = -1;
    QSocketNotifier* wake_ = nullptr;
};

}  // namespace dp
