// SPDX-License-Identifier: GPL-3.0-or-later
// Read, Write and Write Power of the window against radiosim on a pseudo-terminal, at a real
// baud rate: the window goes on painting behind the progress dialog, which counts the blocks and
// records, and Cancel stops where it promises to.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>

#include "AppTestSupport.h"
#include "app/BackgroundTask.h"
#include "app/CProgressDlg.h"
#include "data/ParamFile.h"
#include "link/ImageTransfer.h"
#include "link/PortSearch.h"
#include "pages/AutoMeasurePage.h"
#include "res/resource.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

using dptest::PrintTo;  // cases print as their names

namespace fs = std::filesystem;
using dpapptest::MainWindowFixture;

// How the person asks a transfer to stop.
enum class StopBy { Cancel, Escape, ClosingEveryWindow };

// The window over radiosim, whose memory starts as Default.dat's with every byte of the window
// changed (a Read then changes the loaded set), and is saved when it ends.
class TransferWindowTest : public ::testing::Test {
protected:
    void StartRadio(int baud) {
        dp::CalibData radio = fixture_.data;
        for (std::uint32_t a = dp::kWindowStart; a < dp::kWindowEnd; ++a)
            radio.ParamImage[a] ^= 0x01;
        radioStart_ = radio.ParamImage;
        const fs::path start = tmp_ / "radio-start.dat";
        ASSERT_TRUE(dp::SaveParamFileAs(radio, start).ok);
        radiosim_ = std::make_unique<dptest::RadiosimProcess>(
            (fs::path(DP_BIN_DIR) / "radiosim").string(),
            std::vector<std::string>{"--image", start.string(), "--save", saved_.string(), "--baud",
                                     std::to_string(baud)});
        ASSERT_TRUE(radiosim_->Started()) << radiosim_->Output();
        ASSERT_TRUE(dp::ProbePortsOnce(fixture_.link, {radiosim_->DevicePath()}));
    }

    // The radio's memory as radiosim saved it on its way out.
    dp::ImageBuffer RadioMemoryAtExit() {
        EXPECT_EQ(radiosim_->Stop(), 0);
        dp::ParamFileContents contents;
        EXPECT_TRUE(dp::ReadParamFile(saved_, contents).ok) << saved_;
        return contents.image;
    }

    dp::CProgressDlg* ProgressDialog() const {
        return fixture_.window->findChild<dp::CProgressDlg*>();
    }

    // Presses Cancel (or asks to stop otherwise) once the dialog shows `step` at `at` or more.
    void CancelAt(const QString& step, int at, StopBy how = StopBy::Cancel) {
        QObject::connect(&fixture_.window->Transfers(), &dp::BackgroundTask::ProgressMade,
                         fixture_.window.get(),
                         [this, step, at, how](const dp::TaskProgress& shown) {
                             if (cancelledAt_ || shown.step != step || shown.done < at) return;
                             cancelledAt_ = shown.done;
                             dp::CProgressDlg* dialog = ProgressDialog();
                             ASSERT_NE(dialog, nullptr);
                             switch (how) {
                                 case StopBy::Cancel:
                                     QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
                                     break;
                                 case StopBy::Escape:
                                     QTest::keyClick(dialog, Qt::Key_Escape);
                                     break;
                                 // What the window does on a logout's or Ctrl+C's stop signal.
                                 case StopBy::ClosingEveryWindow:
                                     QApplication::closeAllWindows();
                                     break;
                             }
                         });
    }

    std::vector<fs::path> Backups() const {
        std::vector<fs::path> kept;
        const fs::path folder = fixture_.paths.DataFolder / "backups";
        if (!fs::exists(folder)) return kept;
        for (const auto& entry : fs::directory_iterator(folder)) kept.push_back(entry.path());
        return kept;
    }

    MainWindowFixture fixture_;
    dptest::TempDir tmp_{"dp-transfer-window"};
    fs::path saved_ = tmp_ / "radio-at-exit.dat";
    std::unique_ptr<dptest::RadiosimProcess> radiosim_;
    dp::ImageBuffer radioStart_{};
    int cancelledAt_ = 0;
};

// What a timer on the user-interface thread saw while a transfer ran.
struct Watch {
    int ticks = 0;
    qint64 longestGapMs = 0;
    QSet<QString> counts;   // the dialog's "Block n of N" texts
    QSet<QString> prompts;  // the Prompt field's texts
    QSet<QString> steps;
    bool timeLeftShown = false;
    bool inputBlocked = true;
};

// A transfer as the window shows it: its steps in the dialog, a count of each step, and a text
// the Prompt field shows meanwhile.
struct ResponsiveCase {
    const char* name;
    int command;
    int baud;
    QStringList steps;
    QStringList lastCounts;  // of each step, one of them must be seen
    QString prompt;          // seen in the Prompt field while the dialog is up
    const char* endPrompt;
};

class ResponsiveWindowTest : public TransferWindowTest,
                             public ::testing::WithParamInterface<ResponsiveCase> {};

TEST_P(ResponsiveWindowTest, TheWindowGoesOnAnsweringAndCountsWhileItRuns) {
    const ResponsiveCase& c = GetParam();
    StartRadio(c.baud);
    if (c.command != dp::ID_PROGRAM_READ) {
        fixture_.window->OnCommand(dp::ID_PROGRAM_READ);
        ASSERT_EQ(fixture_.window->PromptField()->text(), "Read success!");
    }

    Watch watch;
    QElapsedTimer sinceLastTick;
    QTimer timer;
    timer.setInterval(25);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        dp::CProgressDlg* dialog = ProgressDialog();
        if (!fixture_.window->Transfers().Running() || !dialog || !dialog->isVisible()) return;
        if (watch.ticks++ > 0)
            watch.longestGapMs = std::max(watch.longestGapMs, sinceLastTick.elapsed());
        sinceLastTick.start();
        watch.counts.insert(dialog->CountLabel()->text());
        watch.steps.insert(dialog->StepLabel()->text());
        watch.prompts.insert(fixture_.window->PromptField()->text());
        watch.timeLeftShown |= dialog->TimeLeftLabel()->text().endsWith(" s left");
        // Pages and menus take no input while the dialog is up.
        watch.inputBlocked &= QApplication::activeModalWidget() == dialog;
    });
    timer.start();
    fixture_.window->OnCommand(c.command);
    timer.stop();

    const std::string seen = watch.counts.values().join(", ").toStdString();
    EXPECT_EQ(fixture_.window->PromptField()->text(), c.endPrompt);
    EXPECT_TRUE(fixture_.presenters.messages.empty());
    // A window frozen by the transfer would see no tick at all; here seconds of transfer, a
    // tick due every 25 ms.
    EXPECT_GE(watch.ticks, 20);
    EXPECT_GE(watch.counts.size(), 20) << seen;
    RecordProperty("longest_gap_ms", static_cast<int>(watch.longestGapMs));
    for (const QString& step : c.steps)
        EXPECT_TRUE(watch.steps.contains(step)) << step.toStdString();
    // Besides them only what the dialog says before the first step (a slow machine sees it).
    watch.steps.remove("Starting...");
    EXPECT_EQ(watch.steps.size(), c.steps.size());
    for (const QString& lastCount : c.lastCounts) {
        const QString prefix = lastCount.section(' ', 0, 0) + ' ';
        const QString total = " of " + lastCount.section(' ', -1);
        EXPECT_TRUE(std::any_of(
            watch.counts.begin(), watch.counts.end(),
            [&](const QString& text) { return text.startsWith(prefix) && text.endsWith(total); }))
            << lastCount.toStdString() << ": " << seen;
    }
    EXPECT_TRUE(watch.timeLeftShown);
    EXPECT_TRUE(watch.inputBlocked);
    // The Prompt field goes on showing its own texts beside the dialog's count.
    EXPECT_TRUE(std::any_of(watch.prompts.begin(), watch.prompts.end(), [&](const QString& text) {
        return text.startsWith(c.prompt);
    })) << watch.prompts.values().join(", ").toStdString();
    EXPECT_FALSE(ProgressDialog() && ProgressDialog()->isVisible());
    RadioMemoryAtExit();
}

INSTANTIATE_TEST_SUITE_P(Transfers, ResponsiveWindowTest,
                         ::testing::Values(ResponsiveCase{"Read",
                                                          dp::ID_PROGRAM_READ,
                                                          19200,
                                                          {"Reading the radio"},
                                                          {"Block 286"},
                                                          "==",
                                                          "Read success!"},
                                           ResponsiveCase{
                                               "WritePower",
                                               dp::ID_PROGRAM_WRITE_POWER,
                                               9600,
                                               {"Backup: reading the radio's blocks before writing",
                                                "Writing", "Reading back what was written"},
                                               {"Block 77", "Record 80"},
                                               "Complete",
                                               "Verified"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReadStopCase {
    const char* name;
    StopBy how;
};

class ReadStopTest : public TransferWindowTest,
                     public ::testing::WithParamInterface<ReadStopCase> {};

// Cancel, Escape, and closing every window (the dialog refuses to close, but stops the work; the
// window stays open) end a Read before its next block with nothing changed.
TEST_P(ReadStopTest, StoppingAReadKeepsTheLoadedSetAndMakesNoBackup) {
    StartRadio(38400);
    const auto before = std::make_unique<dp::CalibData>(fixture_.data);
    CancelAt("Reading the radio", 40, GetParam().how);

    fixture_.window->OnCommand(dp::ID_PROGRAM_READ);

    ASSERT_GE(cancelledAt_, 40);
    EXPECT_TRUE(fixture_.window->isVisible());
    EXPECT_TRUE(fixture_.window->PromptField()->toolTip().startsWith("Stopped during the read"))
        << fixture_.window->PromptField()->toolTip().toStdString();
    EXPECT_TRUE(fixture_.data.ParamImage == before->ParamImage);
    EXPECT_FALSE(fixture_.data.ImageLoaded);
    EXPECT_TRUE(Backups().empty());
    EXPECT_TRUE(fixture_.presenters.messages.empty());
    EXPECT_FALSE(fixture_.window->HasUnsavedChanges());
    RadioMemoryAtExit();
}

INSTANTIATE_TEST_SUITE_P(Transfers, ReadStopTest,
                         ::testing::Values(ReadStopCase{"Cancel", StopBy::Cancel},
                                           ReadStopCase{"Escape", StopBy::Escape},
                                           ReadStopCase{"ClosingEveryWindow",
                                                        StopBy::ClosingEveryWindow}),
                         [](const auto& info) { return std::string(info.param.name); });

// The SQL and RSSI pages poll the radio from a timer on the user-interface thread: during a
// transfer the port is the worker's, so their timers wait and go on afterwards.
TEST_F(TransferWindowTest, AMeasuringPageHoldsItsPollsForTheTransfer) {
    StartRadio(38400);
    std::vector<dp::CAutoMeasurePage*> measuring;
    for (int slot = 0; slot < dp::kPageSlots; ++slot)
        if (auto* page = dynamic_cast<dp::CAutoMeasurePage*>(fixture_.window->Page(slot)))
            measuring.push_back(page);
    ASSERT_EQ(measuring.size(), 2u);
    measuring[0]->AutoTimer().start(10);  // the other one not measuring
    int ticks = 0;
    bool pollsWaited = true;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!fixture_.window->Transfers().Running()) return;
        ++ticks;
        for (dp::CAutoMeasurePage* page : measuring) pollsWaited &= !page->AutoTimer().isActive();
    });
    watch.start(10);

    fixture_.window->OnCommand(dp::ID_PROGRAM_READ);

    EXPECT_EQ(fixture_.window->PromptField()->text(), "Read success!");
    EXPECT_GT(ticks, 5);
    EXPECT_TRUE(pollsWaited);
    EXPECT_TRUE(measuring[0]->AutoTimer().isActive());
    EXPECT_FALSE(measuring[1]->AutoTimer().isActive());
    measuring[0]->AutoTimer().stop();
    RadioMemoryAtExit();
}

struct WriteCancelCase {
    const char* name;
    int command;
};

class WriteCancelTest : public TransferWindowTest,
                        public ::testing::WithParamInterface<WriteCancelCase> {};

struct SentRecord {
    dp::ImageRange bytes;
    bool zeros;  // Write's cleared blocks
};

// The records a command sends, in order: Write's blocks of the window, then its four cleared
// blocks; Write Power's records band by band, none crossing a block.
std::vector<SentRecord> RecordsOf(int command) {
    std::vector<SentRecord> records;
    auto add = [&records](std::uint32_t start, std::uint32_t end, bool zeros) {
        for (std::uint32_t a = start; a < end; a = (a / 8 + 1) * 8)
            records.push_back({{a, std::min<std::uint32_t>((a / 8 + 1) * 8, end)}, zeros});
    };
    if (command == dp::ID_PROGRAM_WRITE) {
        add(dp::kWindowStart, dp::kWindowEnd, false);
        add(0xF7E0, 0xF800, true);
    } else {
        for (const dp::ImageRange& range : dp::PowerTableRanges())
            add(range.start, range.end, false);
    }
    return records;
}

TEST_P(WriteCancelTest, CancelDuringTheBackupLeavesTheRadioAsItWas) {
    StartRadio(38400);
    fixture_.window->OnCommand(dp::ID_PROGRAM_READ);
    ASSERT_EQ(fixture_.window->PromptField()->text(), "Read success!");
    const dp::ImageBuffer& radioBefore = radioStart_;
    for (std::uint32_t a = dp::kWindowStart; a < dp::kWindowEnd; ++a)
        fixture_.data.ParamImage[a] ^= 0x5A;
    const std::size_t backupsOfRead = Backups().size();
    CancelAt("Backup: reading the radio's blocks before writing", 20);

    fixture_.window->OnCommand(GetParam().command);

    ASSERT_GE(cancelledAt_, 20);
    EXPECT_EQ(Backups().size(), backupsOfRead);
    EXPECT_TRUE(fixture_.presenters.messages.empty());
    EXPECT_EQ(fixture_.window->PromptField()->toolTip(),
              "Stopped during the backup, before anything was written; the radio is as it was.");
    const dp::ImageBuffer radio = RadioMemoryAtExit();
    EXPECT_TRUE(std::equal(radio.begin() + dp::kWindowStart, radio.begin() + dp::kWindowEnd,
                           radioBefore.begin() + dp::kWindowStart));
}

TEST_P(WriteCancelTest, CancelDuringWritingEndsAfterTheRecordInFlightAndSaysWhatWasWritten) {
    StartRadio(38400);
    fixture_.window->OnCommand(dp::ID_PROGRAM_READ);
    ASSERT_EQ(fixture_.window->PromptField()->text(), "Read success!");
    const dp::ImageBuffer& radioBefore = radioStart_;
    for (std::uint32_t a = dp::kWindowStart; a < dp::kWindowEnd; ++a)
        fixture_.data.ParamImage[a] ^= 0x5A;
    const dp::ImageBuffer toWrite = fixture_.data.ParamImage;
    CancelAt("Writing", 10);

    fixture_.window->OnCommand(GetParam().command);

    ASSERT_GE(cancelledAt_, 10);
    ASSERT_EQ(fixture_.presenters.messages.size(), 1u);
    const std::string message = fixture_.presenters.messages[0].text.toStdString();
    std::smatch counts;
    ASSERT_TRUE(std::regex_search(message, counts,
                                  std::regex("^Stopped after (\\d+) of (\\d+) records: wrote ")))
        << message;
    const std::vector<SentRecord> records = RecordsOf(GetParam().command);
    const int written = std::stoi(counts[1]);
    EXPECT_EQ(std::stoi(counts[2]), static_cast<int>(records.size()));
    EXPECT_GE(written, cancelledAt_);
    EXPECT_LT(written, static_cast<int>(records.size()));

    // The backup named in the message holds the radio's bytes from before.
    const std::vector<fs::path> backups = Backups();
    const auto backup = std::find_if(backups.begin(), backups.end(), [&](const fs::path& path) {
        return message.find(path.string()) != std::string::npos;
    });
    ASSERT_NE(backup, backups.end()) << message;
    dp::ParamFileContents kept;
    ASSERT_TRUE(dp::ReadParamFile(*backup, kept).ok);
    for (const SentRecord& record : records)
        for (std::uint32_t a = record.bytes.start; a < record.bytes.end; ++a)
            ASSERT_EQ(kept.image[a], radioBefore[a]) << std::hex << a;

    // The radio took exactly the records before the stop, and nothing after them.
    auto expected = std::make_unique<dp::ImageBuffer>(radioBefore);
    for (int i = 0; i < written; ++i)
        for (std::uint32_t a = records[i].bytes.start; a < records[i].bytes.end; ++a)
            (*expected)[a] = records[i].zeros ? 0 : toWrite[a];
    const dp::ImageBuffer radio = RadioMemoryAtExit();
    for (const SentRecord& record : records)
        for (std::uint32_t a = record.bytes.start; a < record.bytes.end; ++a)
            ASSERT_EQ(radio[a], (*expected)[a]) << std::hex << a;
    // The loaded set is what the person edited, not what the radio holds.
    EXPECT_TRUE(fixture_.data.ParamImage == toWrite);
}

INSTANTIATE_TEST_SUITE_P(Transfers, WriteCancelTest,
                         ::testing::Values(WriteCancelCase{"WritePower",
                                                           dp::ID_PROGRAM_WRITE_POWER},
                                           WriteCancelCase{"Write", dp::ID_PROGRAM_WRITE}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
