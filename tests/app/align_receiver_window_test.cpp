// SPDX-License-Identifier: GPL-3.0-or-later
// Align > Receiver... against radiosim's simulated test set: the chosen tables and bands are
// aligned with the window painting on, the pages follow each value found, Write puts them into
// the radio; Cancel and closing end the test mode and switch the generator off at once with
// nothing written. A run leaves its record, and Write its own as the menu's Write does.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "AlignWindowFixture.h"
#include "AppTestSupport.h"
#include "app/CAlignReceiverDlg.h"
#include "data/ParamFile.h"
#include "data/TableMap.h"
#include "link/PortSearch.h"
#include "pages/CalibPage.h"
#include "pages/MsFlexGrid.h"
#include "records/RecordStore.h"
#include "res/resource.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using dpapptest::MainWindowFixture;

// Index handed to the main window's Page(); the page that comes back is used as the Rx Tuning
// grid.
constexpr int kRxTuningSlot = 1;

// SetUp starts the simulator and writes the plan, so a test can open the dialog straight away.
// Whatever stops the simulator, TraceLines included, has to come after the last step that needs
// the radio or the instruments.
class AlignReceiverWindowTest : public dpapptest::AlignWindowFixture<dp::CAlignReceiverDlg> {
protected:
    AlignReceiverWindowTest() : AlignWindowFixture("dp-align-receiver-window") {}

    void SetUp() override {
        std::string url;
        // A fatal failure inside StartRadiosim returns only from that helper; the wrapper ends
        // SetUp too, so no plan is written around an empty url.
        ASSERT_NO_FATAL_FAILURE(StartRadiosim("4", url));
        // Generator and audio meter share one address, as the simulator plays both. The plan has
        // "sql" and "rx_tuning" sections but none for RSSI, which is why the dialog's third table
        // is disabled below. The stream is a temporary, so the file is flushed and closed at the
        // end of this statement, before a test reads it.
        std::ofstream(plan_) << "{\"instruments\": {\"generator\": {\"url\": \"" << url
                             << "\", \"setup\": [\"FM:DEV 3KHZ\", \"FM:STAT ON\"]}, \"audio\": "
                                "{\"url\": \""
                             << url
                             << "\"}},\n \"sql\": {\"levels_dbm\": {\"default\": {\"W SQL1\": "
                                "-122, \"W SQL9\": -110, \"N SQL1\": -121, \"N SQL9\": -109}}, "
                                "\"settle_ms\": 30, \"interval_ms\": 10},\n \"rx_tuning\": "
                                "{\"window\": 200, \"settle_ms\": 5}}\n";
    }

    void RunDialog(const std::function<void(dp::CAlignReceiverDlg&)>& drive) {
        AlignWindowFixture::RunDialog(dp::ID_ALIGN_RECEIVER, drive);
    }

    // Stops the simulator before reading, so nothing is added to the trace meanwhile. A trace that
    // cannot be opened gives an empty list.
    std::vector<std::string> TraceLines() {
        radiosim_->Stop();
        std::ifstream file(tmp_ / "sim.trace");
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        return lines;
    }
};

// With no plan used yet the dialog starts with the example plan (the package's, else the built-in
// one written into the data folder), its instruments at the test set's address from the
// environment, and says so; a plan chosen is the last one used next time.
TEST_F(AlignReceiverWindowTest, StartsWithTheExamplePlanThenTheLastOneUsed) {
    const std::string url = radiosim_->OutputLine(1);
    // Set before the first dialog opens, since the example plan's instruments take their address
    // from it.
    setenv(dp::kTestSetVariable, url.c_str(), 1);
    RunDialog([&](dp::CAlignReceiverDlg& dialog) {
        const fs::path shown = dialog.PlanEdit()->text().toStdString();
        EXPECT_EQ(shown.filename(), "plan-example.json");
        EXPECT_TRUE(fs::is_regular_file(shown));
        EXPECT_TRUE(dialog.PlanOriginLabel()->text().startsWith("The example plan"))
            << dialog.PlanOriginLabel()->text().toStdString();
        // Fatal, because item(0) on the next line would be null in an empty list.
        ASSERT_EQ(dialog.Instruments()->count(), 2) << dialog.StatusLabel()->text().toStdString();
        EXPECT_EQ(dialog.Instruments()->item(0)->text().toStdString(), "generator: " + url);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(dialog.Table(i)->isChecked()) << i;
    });
    // A missing key and an empty value both pass.
    EXPECT_EQ(fixture_.ini.Read("Align", "Plan").value_or(""), "");  // the example is not kept
    RunDialog([&](dp::CAlignReceiverDlg& dialog) {
        ASSERT_TRUE(dialog.SetPlanFile(plan_)) << dialog.StatusLabel()->text().toStdString();
        EXPECT_EQ(dialog.PlanOriginLabel()->text(), "The plan chosen.");
    });
    // SetPlanFile is not called here: the path can only come from what the dialog before it
    // stored, so the order of these three runs matters.
    RunDialog([&](dp::CAlignReceiverDlg& dialog) {
        EXPECT_EQ(dialog.PlanEdit()->text().toStdString(), plan_.string());
        EXPECT_EQ(dialog.PlanOriginLabel()->text(), "The last plan used.");
    });
    // The variable belongs to the whole process and would reach later tests. An ASSERT that fails
    // in a lambda above leaves only that lambda, so this line still runs.
    unsetenv(dp::kTestSetVariable);
}

TEST_F(AlignReceiverWindowTest, AlignsTheChosenTablesWithThePagesFollowingAndWrites) {
    auto* tuning = static_cast<dp::CCalibPage*>(fixture_.window->Page(kRxTuningSlot));
    // Only ever and-ed, so a single mismatch at one tick lasts until the check after the run.
    bool pageFollowed = true;
    std::vector<dp::AlignRow> rows;
    RunDialog([&](dp::CAlignReceiverDlg& dialog) {
        ASSERT_TRUE(dialog.SetPlanFile(plan_)) << dialog.StatusLabel()->text().toStdString();
        // RSSI is not in the plan: not offered.
        EXPECT_FALSE(dialog.Table(2)->isEnabled());
        EXPECT_FALSE(dialog.Table(2)->isChecked());
        OnlyBand(dialog, "AM");
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // back() on an empty vector is undefined, and ticks can come before the first value is
            // found.
            if (dialog.Rows().empty()) return;
            const dp::AlignRow& last = dialog.Rows().back();
            // The run also yields SQL rows, which this grid does not show. A point's number is its
            // grid row, and the cell holds upper-case hex without padding: 419 reads "1A3".
            if (last.table == "Rx Tuning")  // the page shows AM from the start
                pageFollowed &= tuning->Grid().TextMatrix(last.point, 1) ==
                                QString::number(last.newValue, 16).toUpper();
        });
        watch.start();
        ASSERT_TRUE(dialog.Start());
        EXPECT_TRUE(dialog.CancelButton()->isEnabled());
        dialog.WaitForEnd();
        watch.stop();
        rows = dialog.Rows();
        EXPECT_TRUE(dialog.Finished());
        EXPECT_EQ(dialog.Bar()->value(), dialog.Bar()->maximum());
        const QString status = dialog.StatusLabel()->text();
        EXPECT_TRUE(status.contains("Rx Tuning: 3 points aligned")) << status.toStdString();
        EXPECT_TRUE(status.contains("SQL: 8 fields aligned")) << status.toStdString();
        ASSERT_EQ(dialog.Instruments()->count(), 2);
        ASSERT_TRUE(dialog.WriteButton()->isEnabled());
        QTest::mouseClick(dialog.WriteButton(), Qt::LeftButton);
    });
    // 3 Rx Tuning points and 8 SQL fields for the one band ticked.
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_TRUE(pageFollowed);
    EXPECT_EQ(fixture_.ini.Read("Align", "Plan"), plan_.string());
    // The saved image is read once the simulator has stopped, so it holds the radio's memory after
    // the Write.
    radiosim_->Stop();
    dp::ParamFileContents radio;
    ASSERT_TRUE(dp::ReadParamFile(saved_, radio).ok);
    for (const dp::AlignRow& row : rows) {
        const std::optional<std::uint16_t> address = dp::ReceiverValueAddress(row);
        ASSERT_TRUE(address) << row.table << " " << row.band << " " << row.field;
        // Receiver values are two bytes, low byte first: 0x1A3 lies in memory as A3 01. The
        // window's image and the radio's must both hold the value found.
        EXPECT_EQ(dp::ReadLE(fixture_.data.ParamImage, *address, 2), row.newValue)
            << row.table << " " << row.point << " " << row.field;
        EXPECT_EQ(dp::ReadLE(radio.image, *address, 2), row.newValue)
            << row.table << " " << row.point << " " << row.field;
    }
    // Newest first: the Write, then the run with its rows.
    const std::vector<dp::Record> listed = fixture_.recorder->Primary().List({});
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].command, "write");
    EXPECT_EQ(listed[0].outcome, "done");
    EXPECT_FALSE(listed[0].beforeSha256.empty() || listed[0].afterSha256.empty());
    // Looked up by id to get the record together with its rows.
    const std::optional<dp::Record> run = fixture_.recorder->Primary().Find(listed[1].id);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->command, "align receiver");
    EXPECT_EQ(run->outcome, "done");
    EXPECT_EQ(run->rows.size(), rows.size());
}

// The parameter is true to close the dialog, false to click Cancel.
class AlignReceiverStopTest : public AlignReceiverWindowTest,
                              public ::testing::WithParamInterface<bool> {};

TEST_P(AlignReceiverStopTest, EndsTheModeAndSwitchesTheGeneratorOffWithNothingWritten) {
    const bool closeDialog = GetParam();
    // These starting values fail the checks below, so a drive that returns early cannot pass as a
    // stopped run.
    std::size_t found = 0;
    bool writable = true;
    RunDialog([&](dp::CAlignReceiverDlg& dialog) {
        ASSERT_TRUE(dialog.SetPlanFile(plan_));
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // Waits for two values, so that the stop falls in the middle of a run that has already
            // found something.
            if (dialog.Rows().size() < 2 || !dialog.Running()) return;
            // Stopped before the close or click, so that a later tick cannot do it a second time.
            watch.stop();
            if (closeDialog)
                dialog.close();
            else
                QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
        });
        watch.start();
        ASSERT_TRUE(dialog.Start());
        dialog.WaitForEnd();
        found = dialog.Rows().size();
        writable = dialog.WriteButton()->isEnabled();
        if (!closeDialog) {
            EXPECT_TRUE(dialog.StatusLabel()->text().contains("Cancelled; nothing was written"))
                << dialog.StatusLabel()->text().toStdString();
        }
    });
    EXPECT_GE(found, 2u);
    // No band is unticked here, which leaves the run enough work to be caught well before its end.
    EXPECT_LT(found, 20u);
    EXPECT_FALSE(writable);
    std::string lastMode;
    std::string lastOutput;
    for (const std::string& line : TraceLines()) {
        // rfind with position 0 matches only at the start of the line, so 0 would mean the line is
        // such a write.
        EXPECT_NE(line.rfind("57 FF 00", 0), 0u) << "a memory write: " << line;
        if (line.rfind("57 41 FD 01", 0) == 0 || line.rfind("57 42 FD 01", 0) == 0)
            lastMode = line.substr(0, line.find(" -> "));
        if (line.rfind("scpi < OUTP", 0) == 0) lastOutput = line;
    }
    // FF in the last byte is the record that ends a test mode. Each match replaced the one before,
    // so a mode entered again after its end would fail here, as would a trace with no mode record.
    EXPECT_TRUE(lastMode.ends_with("FD 01 FF")) << lastMode;
    // Compared whole, so an output switched on again after the OFF fails.
    EXPECT_EQ(lastOutput, "scpi < OUTP OFF");
}

// The two cases run as separate tests, named Cancel for false and Close for true.
INSTANTIATE_TEST_SUITE_P(Align, AlignReceiverStopTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Close" : "Cancel"; });

}  // namespace
