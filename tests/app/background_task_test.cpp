// SPDX-License-Identifier: GPL-3.0-or-later
// The worker machinery of long transfers and alignments: what the work posts reaches the
// user-interface thread in order and before the end, a stop request reaches the work, and the
// progress dialog counts and asks to stop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/BackgroundTask.h"
#include "app/CProgressDlg.h"

namespace {

TEST(BackgroundTask, PostsRunOnTheUiThreadInOrderAndAllBeforeTheEnd) {
    dp::BackgroundTask task;
    std::vector<int> seen;
    bool endedAfterPosts = false;
    QObject::connect(&task, &dp::BackgroundTask::Ended,
                     [&] { endedAfterPosts = seen.size() == 201; });
    QThread* uiThread = QThread::currentThread();
    bool allOnUiThread = true;
    std::atomic<bool> workerOffUiThread{false};
    int answered = 0;

    ASSERT_TRUE(task.Start([&](dp::TaskContext& context) {
        workerOffUiThread = QThread::currentThread() != uiThread;
        for (int i = 0; i < 200; ++i)
            context.Post([&, i] {
                allOnUiThread &= QThread::currentThread() == uiThread;
                seen.push_back(i);
            });
        // A message box the work waits for: after every earlier post, before the next line.
        context.PostAndWait([&] {
            answered = static_cast<int>(seen.size());
            seen.push_back(200);
        });
    }));
    EXPECT_FALSE(task.Start([](dp::TaskContext&) {})) << "a second work while one runs";
    task.WaitForEnd();

    EXPECT_FALSE(task.Running());
    EXPECT_TRUE(workerOffUiThread);
    EXPECT_TRUE(allOnUiThread);
    EXPECT_EQ(answered, 200);
    ASSERT_EQ(seen.size(), 201u);
    for (int i = 0; i <= 200; ++i) ASSERT_EQ(seen[i], i);
    EXPECT_TRUE(endedAfterPosts);
}

TEST(BackgroundTask, AStopRequestReachesTheWorkAndDestroyingATaskEndsItsWork) {
    std::atomic<bool> sawStop{false};
    {
        dp::BackgroundTask task;
        ASSERT_TRUE(task.Start([&](dp::TaskContext& context) {
            while (!context.StopRequested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sawStop = true;
        }));
        EXPECT_TRUE(task.Running());
    }  // would hang here if the stop never reached the work
    EXPECT_TRUE(sawStop);

    // A task runs again after a stopped work, with the request cleared.
    dp::BackgroundTask task;
    ASSERT_TRUE(task.Start([](dp::TaskContext&) {}));
    task.RequestStop();
    task.WaitForEnd();
    bool stopSeen = true;
    ASSERT_TRUE(task.Start([&](dp::TaskContext& context) { stopSeen = context.StopRequested(); }));
    task.WaitForEnd();
    EXPECT_FALSE(stopSeen);
}

TEST(ProgressDialog, CountsTheStepAndCancelAsksTheWorkToStop) {
    dp::BackgroundTask task;
    dp::CProgressDlg dialog(QStringLiteral("Write Power"));
    std::vector<std::string> counts;
    std::vector<int> bar;
    int stepsAfterStop = -1;
    ASSERT_TRUE(dialog.Run(task, [&](dp::TaskContext& context) {
        for (int done = 1; done <= 1000; ++done) {
            if (context.StopRequested()) {
                stepsAfterStop = done;
                return;
            }
            context.Progress({QStringLiteral("Writing"), QStringLiteral("record"), done, 1000});
            // Runs after the progress it follows has been shown: what the person sees now.
            context.PostAndWait([&, done] {
                counts.push_back(dialog.CountLabel()->text().toStdString());
                bar.push_back(dialog.Bar()->value());
                if (done == 3) QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
            });
        }
    }));
    EXPECT_TRUE(task.StopRequested());
    // The stop is seen before the next record: nothing is counted after the third.
    EXPECT_EQ(stepsAfterStop, 4);
    EXPECT_EQ(counts, (std::vector<std::string>{"Record 1 of 1000", "Record 2 of 1000",
                                                "Record 3 of 1000"}));
    EXPECT_EQ(bar, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(dialog.StepLabel()->text(), "Writing");
    EXPECT_EQ(dialog.TimeLeftLabel()->text(), "Stopping...");
    EXPECT_FALSE(dialog.CancelButton()->isEnabled());
    EXPECT_FALSE(dialog.isVisible());
}

TEST(ProgressDialog, TimeLeftFollowsThePaceOfTheStep) {
    struct Case {
        qint64 elapsedMs;
        int done;
        int left;
        const char* text;
    };
    for (const Case& c : {Case{1000, 10, 90, "About 9 s left"}, Case{1000, 10, 0, "About 0 s left"},
                          Case{300, 7, 1, "About 1 s left"}, Case{0, 0, 100, ""},
                          Case{500, 0, 100, ""}, Case{500, 5, -1, ""}})
        EXPECT_EQ(dp::CProgressDlg::TimeLeftText(c.elapsedMs, c.done, c.left), c.text)
            << c.elapsedMs << " ms for " << c.done << ", " << c.left << " left";
}

}  // namespace
