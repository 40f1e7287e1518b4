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
#include "align/FlaggedValues.h"
#include "app/CAlignPowerDlg.h"
#include "data/ParamFile.h"
#include "data/TableMap.h"
#include "link/PortSearch.h"
#include "pages/CalibPage.h"
#include "pages/MsFlexGrid.h"
#include "records/RecordSets.h"
#include "records/RecordStore.h"
#include "res/resource.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using dpapptest::MainWindowFixture;

// Drives the power alignment dialog with a script in place of a person, then compares what the
// dialog reported with the window's buffer, the radio's saved memory, the settings and the
// records. Each test hands RunDialog a lambda, and a timer inside it watches the rows while
// WaitForEnd keeps events flowing. Values needed afterwards are copied out of the lambda into
// locals. Reading the simulator's trace or saved memory stops it, so those helpers come after the
// last use of the radio.
constexpr int kBand50M = 1;  // in the Power table's band list

class AlignPowerWindowTest : public dpapptest::AlignWindowFixture<dp::CAlignPowerDlg> {
protected:
    AlignPowerWindowTest() : AlignWindowFixture("dp-align-window") {}

    void SetUp() override {
        std::string url;
        ASSERT_NO_FATAL_FAILURE(StartRadiosim("3", url));
        // The simulator's address is known only once it has started, so the plan is written here
        // for each test. The four default targets give four levels per point, and a run over eight
        // points therefore yields 32 rows.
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
        // List gives the newest record first, so inserting each at the front turns the order
        // round. Find is called by id for the full record with its rows; an id it can't find is
        // left out.
        for (const dp::Record& listed : fixture_.recorder->Primary().List({}))
            if (auto found = fixture_.recorder->Primary().Find(listed.id))
                records.insert(records.begin(), *found);
        return records;
    }

    std::vector<std::string> RadioFrames() {
        // The trace is read only after the simulator has stopped, so nothing more can be added to
        // it. The radio can't be used after this call.
        radiosim_->Stop();
        return dptest::TracedFrames((tmp_ / "sim.trace").string());
    }
    dp::ImageBuffer RadioMemoryAtExit() {
        radiosim_->Stop();
        dp::ParamFileContents contents;
        // The simulator's saved memory is read after it has stopped, so this must follow any write
        // the test wants to see. A failed read is reported, but the contents are still returned
        // and later comparisons may fail too.
        EXPECT_TRUE(dp::ReadParamFile(saved_, contents).ok);
        return contents.image;
    }

    // Looks through the whole trace, since a single memory write anywhere breaks the promise, but
    // judges keying by its last frame only. A trace without any keying frame fails as well,
    // because lastPtt then stays empty.
    static void ExpectLetGoWithNothingWritten(const std::vector<std::string>& frames) {
        std::string lastPtt;
        for (const std::string& frame : frames) {
            // rfind with position 0 only tests whether the frame starts with the prefix: it
            // returns 0 on a match and npos otherwise.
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
        // Write Power as the menu runs it: its own backup and read-back; flagged levels keep the
        // radio's bytes.
        fixture_.presenters.yesNoAnswers = {false};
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
        // A level not found keeps the radio's byte: Write Power's question was answered No.
        const std::uint32_t written = dp::FoundValue(row) ? row.newValue : row.oldValue;
        EXPECT_EQ(fixture_.data.ParamImage[address], written) << row.point << row.field;
        EXPECT_EQ(radio[address], written) << row.point << row.field;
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

// Waits until two levels are found, then cancels or closes from a timer tick, so the stop arrives
// in the middle of a run. The record must hold as many rows as the dialog had, and the trace must
// show the radio unkeyed and no memory written.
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
            // Stopped before acting, so that a later tick can't press Cancel or close a second
            // time while the run winds down.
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
    // Fewer than the full 32 proves that the stop cut the run short.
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

// Escape while the run goes on asks first: No lets it go on, Yes stops it, and the stopped run
// stays in the dialog with its rows, to be saved.
TEST_F(AlignPowerWindowTest, EscapeAsksBeforeStoppingAndTheStoppedRunStaysToBeSaved) {
    fixture_.presenters.yesNoAnswers = {false, true};
    std::size_t rowsAtNo = 0;
    RunDialog([&](dp::CAlignPowerDlg& dialog) {
        ASSERT_TRUE(dialog.SetPlanFile(plan_));
        Only50M(dialog);
        dialog.show();
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!dialog.Running()) return;
            if (rowsAtNo == 0 && !dialog.Rows().empty()) {
                rowsAtNo = dialog.Rows().size();
                QTest::keyClick(&dialog, Qt::Key_Escape);
                EXPECT_TRUE(dialog.Running());
            } else if (rowsAtNo > 0 && dialog.Rows().size() > rowsAtNo) {
                watch.stop();
                QTest::keyClick(&dialog, Qt::Key_Escape);
            }
        });
        watch.start();
        ASSERT_TRUE(dialog.Start());
        dialog.WaitForEnd();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_GT(dialog.Rows().size(), rowsAtNo);
        EXPECT_LT(dialog.Rows().size(), 32u);
        EXPECT_TRUE(dialog.StatusLabel()->text().contains("Cancelled; nothing was written"))
            << dialog.StatusLabel()->text().toStdString();
        EXPECT_FALSE(dialog.WritePowerButton()->isEnabled());
        ASSERT_TRUE(dialog.SaveResultsButton()->isEnabled());
        std::string error;
        ASSERT_TRUE(dialog.SaveResults(tmp_ / "stopped.csv", error)) << error;
        EXPECT_EQ(dptest::Lines(dptest::ReadText(tmp_ / "stopped.csv")).size(),
                  dialog.Rows().size() + 1);
        // Stopped, Escape closes it.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
    });
    EXPECT_EQ(fixture_.presenters.questions,
              QStringList({"Stop the alignment?", "Stop the alignment?"}));
    ExpectLetGoWithNothingWritten(RadioFrames());
}

// A radio whose calibration is not Default.dat's: every Power byte moved, the rest as it is.
class AlignPowerOwnRadioTest : public AlignPowerWindowTest {
protected:
    void SetUp() override {
        dp::ParamFileContents defaults;
        ASSERT_TRUE(dp::ReadParamFile(dpapptest::BuiltDefaultDat(), defaults).ok);
        dp::CalibData radio;
        radio.FreqBlock = defaults.freqBlock;
        radio.ParamImage = defaults.image;
        const dp::BandTable& table = dp::CalibTable(dp::TableId::Power);
        for (std::size_t band = 0; band < table.bands.size(); ++band)
            for (int at = 0; at < table.counts[band] * table.entrySize; ++at) {
                std::uint8_t& byte = radio.ParamImage[table.imageBases[band] + at];
                byte = static_cast<std::uint8_t>(byte % 0xF0 + 7);  // still 01..FF
            }
        ASSERT_TRUE(dp::SaveParamFileAs(radio, tmp_ / "radio.dat").ok);
        radioImage_ = radio.ParamImage;
        std::string url;
        ASSERT_NO_FATAL_FAILURE(StartRadiosim("3", url, tmp_ / "radio.dat"));
        std::ofstream(plan_) << "{\"instruments\": {\"meter\": {\"url\": \"" << url
                             << "\", \"settle_ms\": 170}},\n \"power\": {\"targets_w\": "
                                "{\"default\": {\"Low\": 1, \"Mid 2\": 5, \"Mid 1\": 10, "
                                "\"High\": 25}}}}\n";
    }

    // Reads of the whole calibration window the radio answered (of its last block, which no
    // table read touches).
    int WindowReads() {
        int reads = 0;
        for (const std::string& frame : RadioFrames())
            reads += frame.rfind("57 FF FF 03 E8 FC", 0) == 0;
        return reads;
    }

    dp::ImageBuffer radioImage_{};
};

// The window has not read the radio: the dialog reads it first, so that the run starts from the
// radio's values and Write Power leaves every band but the aligned one as the radio had it.
TEST_F(AlignPowerOwnRadioTest, AFreshWindowAlignsFromTheRadioAndWritesOnlyWhatItAligned) {
    std::vector<dp::AlignRow> rows;
    RunDialog([&](dp::CAlignPowerDlg& dialog) {
        ASSERT_TRUE(dialog.SetPlanFile(plan_));
        OnlyBand(dialog, "30M");
        ASSERT_TRUE(dialog.Start()) << dialog.StatusLabel()->text().toStdString();
        dialog.WaitForEnd();
        rows = dialog.Rows();
        ASSERT_TRUE(dialog.WritePowerButton()->isEnabled())
            << dialog.StatusLabel()->text().toStdString();
        QTest::mouseClick(dialog.WritePowerButton(), Qt::LeftButton);
    });
    ASSERT_FALSE(rows.empty());
    const dp::BandTable& table = dp::CalibTable(dp::TableId::Power);
    dp::ImageBuffer expected = radioImage_;
    for (const dp::AlignRow& row : rows) {
        const auto level = std::find(dp::kPowerLevels.begin(), dp::kPowerLevels.end(), row.field) -
                           dp::kPowerLevels.begin();
        const auto address = table.imageBases[0] + table.entrySize * (row.point - 1) + level;
        EXPECT_EQ(row.band, "30M");
        EXPECT_EQ(row.oldValue, int{radioImage_[address]}) << row.point << " " << row.field;
        expected[address] = static_cast<std::uint8_t>(row.newValue);
    }
    const std::vector<dp::Record> records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].command, "align power");
    ASSERT_TRUE(records[0].before);
    EXPECT_EQ(*records[0].before, dp::WindowOf(radioImage_));
    EXPECT_EQ(records[1].command, "write-power");
    EXPECT_EQ(records[1].outcome, "done") << records[1].error;
    EXPECT_EQ(dp::WindowOf(RadioMemoryAtExit()), dp::WindowOf(expected));
}

// A radio that cannot be read is not aligned: nothing is keyed, no record is left.
TEST_F(AlignPowerOwnRadioTest, ARadioThatCannotBeReadIsNotAligned) {
    radiosim_->Stop();
    RunDialog([&](dp::CAlignPowerDlg& dialog) {
        ASSERT_TRUE(dialog.SetPlanFile(plan_));
        OnlyBand(dialog, "30M");
        EXPECT_FALSE(dialog.Start());
        EXPECT_FALSE(dialog.Running());
        EXPECT_TRUE(dialog.StatusLabel()->text().contains("could not be read; nothing was keyed"))
            << dialog.StatusLabel()->text().toStdString();
        EXPECT_TRUE(dialog.StartButton()->isEnabled());
        EXPECT_FALSE(dialog.WritePowerButton()->isEnabled());
    });
    EXPECT_EQ(fixture_.window->PromptField()->text(), "Read fail!");
    EXPECT_TRUE(Records().empty());
    // The window shows what it showed before: Default.dat's set, not a half-read radio.
    EXPECT_EQ(dp::WindowOf(fixture_.data.ParamImage), dp::WindowOf(fixture_.data.DefaultImage));
}

// A set read from this radio in this window and unchanged since is not read again, once the
// radio is seen to hold it still in the table the run writes; a set edited since is read again,
// and so is a radio that holds another table than the one read (exchanged on the cable).
struct ReadFirstCase {
    const char* name;
    bool editShown;   // the page's grid edited after the read
    bool storeRadio;  // a value stored to the radio, the grid then set back as it was read
    int windowReads;  // whole-window reads, the window's own Read among them
};

class AlignPowerReadFirstTest : public AlignPowerOwnRadioTest,
                                public ::testing::WithParamInterface<ReadFirstCase> {};

TEST_P(AlignPowerReadFirstTest, ReadsAgainOnlyWhenTheSetIsNotTheRadiosAsRead) {
    const ReadFirstCase& c = GetParam();
    fixture_.window->OnCommand(dp::ID_PROGRAM_READ);
    ASSERT_EQ(fixture_.window->PromptField()->text(), "Read success!");
    auto* power = static_cast<dp::CCalibPage*>(fixture_.window->Page(0));
    dp::CMSFlexGrid& grid = power->Grid();
    const QString asRead = grid.TextMatrix(1, 1);
    const QString other = asRead == "10" ? "11" : "10";
    int expectedOld = radioImage_[0xF400];
    if (c.editShown || c.storeRadio) grid.SetTextMatrix(1, 1, other);
    if (c.storeRadio) {
        power->StoreCurrent();
        grid.SetTextMatrix(1, 1, asRead);
        power->CommitGrid();
        expectedOld = other.toInt(nullptr, 16);
    }
    RunDialog([&](dp::CAlignPowerDlg& dialog) {
        ASSERT_TRUE(dialog.SetPlanFile(plan_));
        OnlyBand(dialog, "30M");
        dialog.Level(1)->setChecked(false);
        dialog.Level(2)->setChecked(false);
        dialog.Level(3)->setChecked(false);
        ASSERT_TRUE(dialog.Start()) << dialog.StatusLabel()->text().toStdString();
        dialog.WaitForEnd();
        ASSERT_FALSE(dialog.Rows().empty());
        EXPECT_EQ(dialog.Rows().front().oldValue, expectedOld);
    });
    EXPECT_EQ(WindowReads(), c.windowReads);
}

INSTANTIATE_TEST_SUITE_P(Align, AlignPowerReadFirstTest,
                         ::testing::Values(ReadFirstCase{"AsRead", false, false, 1},
                                           ReadFirstCase{"Edited", true, false, 2},
                                           ReadFirstCase{"RadioChanged", false, true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Values an alignment found that are not in the radio yet: Program > Read asks before it puts
// the radio's over them, and reads only when told so.
TEST_F(AlignPowerWindowTest, ReadAfterAnAlignmentNotWrittenAsksFirst) {
    RunDialog([&](dp::CAlignPowerDlg& dialog) {
        ASSERT_TRUE(dialog.SetPlanFile(plan_));
        Only50M(dialog);
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (dialog.Rows().empty() || !dialog.Running()) return;
            watch.stop();
            QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
        });
        watch.start();
        ASSERT_TRUE(dialog.Start());
        dialog.WaitForEnd();
    });
    fixture_.presenters.questions.clear();  // "Stop the alignment?", answered Yes
    ASSERT_EQ(Records().size(), 1u);
    fixture_.presenters.yesNoAnswers = {false};
    fixture_.window->OnCommand(dp::ID_PROGRAM_READ);
    ASSERT_EQ(fixture_.presenters.questions.size(), 1u);
    EXPECT_TRUE(fixture_.presenters.questions[0].contains("not written to the radio"));
    EXPECT_EQ(Records().size(), 1u);  // no Read
    fixture_.presenters.yesNoAnswers = {true};
    fixture_.window->OnCommand(dp::ID_PROGRAM_READ);
    ASSERT_EQ(Records().size(), 2u);
    EXPECT_EQ(Records()[1].command, "read");
    // Read, the window holds the radio's values again: the next Read asks nothing.
    fixture_.window->OnCommand(dp::ID_PROGRAM_READ);
    EXPECT_EQ(fixture_.presenters.questions.size(), 2u);
    EXPECT_EQ(Records().size(), 3u);
}

// Write Power after a run with flagged levels asks, naming their count; No keeps the radio's
// old bytes there, in the window and in the radio.
TEST_F(AlignPowerWindowTest, WritingFlaggedLevelsAsksAndNoKeepsTheOldBytes) {
    std::string url = radiosim_->OutputLine(1);
    std::ofstream(plan_) << "{\"instruments\": {\"meter\": {\"url\": \"" << url
                         << "\", \"settle_ms\": 170}},\n \"power\": {\"targets_w\": "
                            "{\"default\": {\"Low\": 0.0001}}}}\n";
    const dp::ImageBuffer old = fixture_.data.ParamImage;
    std::vector<dp::AlignRow> rows;
    fixture_.presenters.yesNoAnswers = {false};
    RunDialog([&](dp::CAlignPowerDlg& dialog) {
        ASSERT_TRUE(dialog.SetPlanFile(plan_)) << dialog.StatusLabel()->text().toStdString();
        Only50M(dialog);
        ASSERT_TRUE(dialog.Start());
        dialog.WaitForEnd();
        rows = dialog.Rows();
        ASSERT_TRUE(dialog.WritePowerButton()->isEnabled());
        QTest::mouseClick(dialog.WritePowerButton(), Qt::LeftButton);
    });
    ASSERT_EQ(rows.size(), 8u);
    ASSERT_EQ(fixture_.presenters.questions.size(), 1u);
    EXPECT_TRUE(fixture_.presenters.questions[0].startsWith("8 of the values found are flagged"))
        << fixture_.presenters.questions[0].toStdString();
    const dp::ImageBuffer radio = RadioMemoryAtExit();
    for (const dp::AlignRow& row : rows) {
        ASSERT_TRUE(row.Flagged());
        EXPECT_EQ(fixture_.data.ParamImage[row.address], old[row.address]) << row.point;
        EXPECT_EQ(radio[row.address], old[row.address]) << row.point;
    }
}

// Align > Release Radio: the end record of every test mode, and what the radio answered.
TEST_F(AlignPowerWindowTest, ReleaseRadioEndsEveryTestMode) {
    fixture_.window->OnCommand(dp::ID_ALIGN_RELEASE);
    ASSERT_FALSE(fixture_.presenters.messages.empty());
    const QString said = fixture_.presenters.messages.back().text;
    for (const char* mode : {"Tx Mod", "Power", "Analog Rx", "Rx Tuning", "Sql/Rssi"})
        EXPECT_TRUE(said.contains(QString(mode) + ": acknowledged")) << said.toStdString();
    const std::vector<std::string> frames = RadioFrames();
    for (const char* end :
         {"57 20 FE 01 FF", "57 40 FE 01 FF", "57 30 FD 01 FF", "57 41 FD 01 FF", "57 42 FD 01 FF"})
        EXPECT_NE(std::find(frames.begin(), frames.end(), end), frames.end()) << end;
}

// Every way a plan cannot be read is said in the dialog, never thrown through Qt: a value out of
// range, a number too large for the parser, a key given twice, a folder in place of the file.
TEST_F(AlignPowerWindowTest, APlanThatDoesNotReadSaysWhyAndCannotStart) {
    std::ofstream(tmp_ / "bad.json") << R"({"power": {"targets_w": {"default": {"Low": 2000}}}})";
    std::ofstream(tmp_ / "huge.json") << R"({"power": {"tolerance_db": 1e400}})";
    std::ofstream(tmp_ / "twice.json") << R"({"power": {}, "power": {}})";
    std::filesystem::create_directory(tmp_ / "folder.json");
    const std::pair<const char*, const char*> plans[]{
        {"bad.json", "power.targets_w.default.Low"},
        {"huge.json", "power.tolerance_db: the number is out of range"},
        {"twice.json", "power: given twice"},
        {"folder.json", "is a folder"},
    };
    RunDialog([&](dp::CAlignPowerDlg& dialog) {
        for (const auto& [file, says] : plans) {
            EXPECT_FALSE(dialog.SetPlanFile(tmp_ / file));
            EXPECT_TRUE(dialog.StatusLabel()->text().contains(says))
                << dialog.StatusLabel()->text().toStdString();
            EXPECT_FALSE(dialog.StartButton()->isEnabled());
            EXPECT_FALSE(dialog.Start());
        }
    });
    EXPECT_EQ(fixture_.ini.Read("Align", "Plan"), std::nullopt);
}

}  // namespace
