// SPDX-License-Identifier: GPL-3.0-or-later
// Align > Power... against radiosim's simulated test set: the dialog remembers its plan file,
// shows the instruments' identities, the progress and each reading while the window goes on
// painting; the Power page and the charts follow each level found; Write Power puts them into
// the radio; Cancel and closing let the radio go at once with nothing written. Each run leaves
// its record with the rows it found.
#include <gtest/gtest.h>

#include <algorithm>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>

#include "AlignWindowFixture.h"
#include "AppTestSupport.h"
#include "app/CAlignPowerDlg.h"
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

constexpr int kBand50M = 1;  // in the Power table's band list

class AlignPowerWindowTest : public dpapptest::AlignWindowFixture<dp::CAlignPowerDlg> {
protected:
    AlignPowerWindowTest() : AlignWindowFixture("dp-align-window") {}

    void SetUp() override {
        std::string url;
        ASSERT_NO_FATAL_FAILURE(StartRadiosim("3", url));
        std::ofstream(plan_) << "{\"instruments\": {\"meter\": {\"url\": \"" << url
                             << "\", \"settle_ms\": 170}},\n \"power\": {\"targets_w\": "
                                "{\"default\": {\"Low\": 1, \"Mid 2\": 5, \"Mid 1\": 10, "
                                "\"High\": 25}}}}\n";
    }

    // Runs Align > Power... with `drive` in place of the person at the dialog.
    void RunDialog(const std::function<void(dp::CAlignPowerDlg&)>& drive) {
        AlignWindowFixture::RunDialog(dp::ID_ALIGN_POWER, drive);
    }

    // Only 50M ticked: eight points.
    static void Only50M(dp::CAlignPowerDlg& dialog) { OnlyBand(dialog, "50M"); }

    // The window's records, oldest first, each with its rows.
    std::vector<dp::Record> Records() {
        std::vector<dp::Record> records;
        for (const dp::Record& listed : fixture_.recorder->Primary().List({}))
            if (auto found = fixture_.recorder->Primary().Find(listed.id))
                records.insert(records.begin(), *found);
        return records;
    }

    std::vector<std::string> RadioFrames() {
        radiosim_->Stop();
        return dptest::TracedFrames((tmp_ / "sim.trace").string());
    }
    dp::ImageBuffer RadioMemoryAtExit() {
        radiosim_->Stop();
        dp::ParamFileContents contents;
        EXPECT_TRUE(dp::ReadParamFile(saved_, contents).ok);
        return contents.image;
    }

    static void ExpectLetGoWithNothingWritten(const std::vector<std::string>& frames) {
        std::string lastPtt;
        for (const std::string& frame : frames) {
            EXPECT_NE(frame.rfind("57 FF 00", 0), 0u) << "a memory write: " << frame;
            if (frame.rfind("57 40 FE 01", 0) == 0) lastPtt = frame;
        }
        EXPECT_EQ(lastPtt, "57 40 FE 01 FF") << "the radio was left keyed";
    }
};

TEST_F(AlignPowerWindowTest, AlignsABandWithProgressTheGridFollowingAndWritesPower) {
    auto* power = static_cast<dp::CCalibPage*>(fixture_.window->Page(0));
    power->Tabs()->setCurrentIndex(kBand50M);
    int buffersChanged = 0;
    QObject::connect(fixture_.window.get(), &dp::CMainDlg::BuffersChanged,
                     [&] { ++buffersChanged; });
    std::vector<dp::AlignRow> rows;
    int ticks = 0;
    qint64 longestGapMs = 0;
    QStringList readings;
    bool gridFollowed = true;
    bool remainingShown = false;
    RunDialog([&](dp::CAlignPowerDlg& dialog) {
        ASSERT_TRUE(dialog.SetPlanFile(plan_)) << dialog.StatusLabel()->text().toStdString();
        Only50M(dialog);
        QElapsedTimer sinceLastTick;
        QTimer watch;
        watch.setInterval(25);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (ticks++ > 0) longestGapMs = std::max(longestGapMs, sinceLastTick.elapsed());
            sinceLastTick.start();
            if (!dialog.CurrentLabel()->text().isEmpty())
                readings.append(dialog.CurrentLabel()->text());
            remainingShown |= dialog.TimeLabel()->text().contains(" left");
            if (!dialog.Rows().empty()) {
                const dp::AlignRow& last = dialog.Rows().back();
                const int level = last.field == "Low"     ? 1
                                  : last.field == "Mid 2" ? 2
                                  : last.field == "Mid 1" ? 3
                                                          : 4;
                gridFollowed &=
                    power->Grid().TextMatrix(last.point, level) ==
                    QStringLiteral("%1").arg(last.newValue, 2, 16, QChar('0')).toUpper();
            }
        });
        watch.start();
        ASSERT_TRUE(dialog.Start());
        EXPECT_FALSE(dialog.StartButton()->isEnabled());
        EXPECT_TRUE(dialog.CancelButton()->isEnabled());
        dialog.WaitForEnd();
        watch.stop();
        rows = dialog.Rows();

        EXPECT_EQ(dialog.Bar()->value(), dialog.Bar()->maximum());
        EXPECT_EQ(dialog.PointsLabel()->text(), "Point 8 of 8");
        EXPECT_TRUE(dialog.TimeLabel()->text().startsWith("Elapsed "))
            << dialog.TimeLabel()->text().toStdString();
        ASSERT_EQ(dialog.Instruments()->count(), 1);
        EXPECT_EQ(dialog.Instruments()->item(0)->text().toStdString(),
                  "meter: " + radiosim_->OutputLine(1) + " (DebugParam,radiosim test set,3,1.0)");
        EXPECT_TRUE(dialog.StatusLabel()->text().startsWith("Power: 32 levels aligned"))
            << dialog.StatusLabel()->text().toStdString();
        int flagged = 0;
        for (const dp::AlignRow& row : rows) flagged += row.Flagged();
        EXPECT_EQ(dialog.Flagged()->count(), flagged);
        EXPECT_TRUE(dialog.SaveResultsButton()->isEnabled());
        std::string error;
        ASSERT_TRUE(dialog.SaveResults(tmp_ / "results.csv", error)) << error;
        // Write Power as the menu runs it: its own backup and read-back.
        ASSERT_TRUE(dialog.WritePowerButton()->isEnabled());
        QTest::mouseClick(dialog.WritePowerButton(), Qt::LeftButton);
    });
    ASSERT_EQ(rows.size(), 32u);
    EXPECT_GE(buffersChanged, 32);
    EXPECT_TRUE(gridFollowed);
    EXPECT_TRUE(remainingShown);
    // A window frozen by the run would see no tick; here some seconds of it, a tick every 25 ms.
    EXPECT_GE(ticks, 40);
    RecordProperty("longest_gap_ms", static_cast<int>(longestGapMs));
    EXPECT_TRUE(std::any_of(readings.begin(), readings.end(), [](const QString& text) {
        return text.startsWith("50M point ") && text.contains(": target ") &&
               text.contains(", byte 0x") && text.contains(", last reading ");
    }));
    EXPECT_EQ(fixture_.ini.Read("Align", "Plan"), plan_.string());
    EXPECT_EQ(dptest::Lines(dptest::ReadText(tmp_ / "results.csv")).size(), 33u);

    const dp::BandTable& table = dp::CalibTable(dp::TableId::Power);
    const dp::ImageBuffer radio = RadioMemoryAtExit();
    for (const dp::AlignRow& row : rows) {
        const int level = row.field == "Low"     ? 0
                          : row.field == "Mid 2" ? 1
                          : row.field == "Mid 1" ? 2
                                                 : 3;
        const auto address = static_cast<std::uint16_t>(table.imageBases[kBand50M] +
                                                        table.entrySize * (row.point - 1) + level);
        EXPECT_EQ(fixture_.data.ParamImage[address], row.newValue) << row.point << row.field;
        EXPECT_EQ(radio[address], row.newValue) << row.point << row.field;
    }
    // The run's record, then Write Power's.
    const std::vector<dp::Record> records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].command, "align power");
    // A run with a flagged level is recorded as such, so that a look-up finds it.
    const bool flagged = std::any_of(rows.begin(), rows.end(),
                                     [](const dp::AlignRow& row) { return row.Flagged(); });
    EXPECT_EQ(records[0].outcome, flagged ? "flagged" : "done");
    EXPECT_NE(records[0].beforeSha256, records[0].afterSha256);
    ASSERT_EQ(records[0].rows.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(records[0].rows[i].newValue, rows[i].newValue) << i;
        EXPECT_FALSE(records[0].rows[i].readings.empty()) << i;
    }
    EXPECT_EQ(records[1].command, "write-power");
    EXPECT_EQ(records[1].outcome, "done");
}

// Cancel, and closing the dialog, while the radio is keyed: it is let go at once, the levels
// found so far stay in the window, nothing is written to the radio.
class AlignPowerStopTest : public AlignPowerWindowTest,
                           public ::testing::WithParamInterface<bool> {};

TEST_P(AlignPowerStopTest, LetsTheRadioGoWithNothingWritten) {
    const bool closeDialog = GetParam();
    bool endedUnfinished = false;
    std::size_t found = 0;
    RunDialog([&](dp::CAlignPowerDlg& dialog) {
        ASSERT_TRUE(dialog.SetPlanFile(plan_));
        Only50M(dialog);
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (dialog.Rows().size() < 2 || !dialog.Running()) return;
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
        endedUnfinished = !dialog.WritePowerButton()->isEnabled();
        EXPECT_FALSE(dialog.Running());
        if (!closeDialog) {
            EXPECT_TRUE(dialog.StatusLabel()->text().contains("Cancelled; nothing was written"))
                << dialog.StatusLabel()->text().toStdString();
        }
    });
    EXPECT_GE(found, 2u);
    EXPECT_LT(found, 32u);
    EXPECT_TRUE(endedUnfinished);
    const std::vector<dp::Record> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].outcome, "stopped");
    EXPECT_EQ(records[0].rows.size(), found);
    ExpectLetGoWithNothingWritten(RadioFrames());
}

INSTANTIATE_TEST_SUITE_P(Align, AlignPowerStopTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Close" : "Cancel"; });

TEST_F(AlignPowerWindowTest, APlanThatDoesNotReadSaysWhyAndCannotStart) {
    std::ofstream(tmp_ / "bad.json") << R"({"power": {"targets_w": {"default": {"Low": 2000}}}})";
    RunDialog([&](dp::CAlignPowerDlg& dialog) {
        EXPECT_FALSE(dialog.SetPlanFile(tmp_ / "bad.json"));
        EXPECT_TRUE(dialog.StatusLabel()->text().contains("power.targets_w.default.Low"))
            << dialog.StatusLabel()->text().toStdString();
        EXPECT_FALSE(dialog.StartButton()->isEnabled());
        EXPECT_FALSE(dialog.Start());
    });
    EXPECT_EQ(fixture_.ini.Read("Align", "Plan"), std::nullopt);
}

}  // namespace
