// SPDX-License-Identifier: GPL-3.0-or-later
// Station > Run... against radiosim's simulated test set: the serial typed and Enter pressed
// runs the same station operation as the command line, ends in a large PASS with its report and
// record, and leaves the serial field empty and focused for the next radio; Cancel asks first,
// and a cancelled run is recorded as stopped with nothing written; a unit that cannot reach a
// target ends in a large red FAIL that lists its failing rows. The first time, the dialog starts
// with the example plan and says so.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "AlignWindowFixture.h"
#include "AppTestSupport.h"
#include "align/Plan.h"
#include "app/CStationDlg.h"
#include "records/RecordStore.h"
#include "res/resource.h"

namespace {

namespace fs = std::filesystem;

class StationWindowTest : public dpapptest::AlignWindowFixture<dp::CStationDlg> {
protected:
    StationWindowTest() : AlignWindowFixture("dp-station-window") {}

    void SetUp() override {
        std::string url;
        ASSERT_NO_FATAL_FAILURE(StartRadiosim("4", url));
        std::ofstream(plan_) << R"({"instruments": {"meter": {"url": ")" << url
                             << R"(", "settle_ms": 170}, "generator": {"url": ")" << url << R"("}},
          "power": {"targets_w": {"default": {"High": 25}}},
          "sql": {"levels_dbm": {"default": {"W SQL1": -122, "W SQL9": -110,
                                             "N SQL1": -121, "N SQL9": -109}},
                  "settle_ms": 30, "interval_ms": 10},
          "rssi": {"levels_dbm": {"default": {"RSSI1": -120, "RSSI9": -80}},
                   "settle_ms": 30, "interval_ms": 10}})";
        std::ofstream(limits_) << R"({"version": "bench 2",
          "sql": {"default": {"W SQL1": [-48, 48], "N SQL9": [-48, 48]}},
          "rssi": {"default": {"RSSI1": [-48, 48], "RSSI9": [-48, 48]}}})";
    }

    void RunDialog(const std::function<void(dp::CStationDlg&)>& drive) {
        AlignWindowFixture::RunDialog(dp::ID_STATION_RUN, drive);
    }
    static void OnlySteps(dp::CStationDlg& dialog, const QStringList& names) {
        for (int i = 0; i < dialog.Steps()->count(); ++i)
            dialog.Steps()->item(i)->setCheckState(
                names.contains(dialog.Steps()->item(i)->text()) ? Qt::Checked : Qt::Unchecked);
    }
    std::vector<std::string> TraceLines() {
        radiosim_->Stop();
        std::ifstream file(tmp_ / "sim.trace");
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        return lines;
    }
    std::optional<dp::Record> OnlyRecord() {
        const std::vector<dp::Record> listed = fixture_.recorder->Primary().List({});
        EXPECT_EQ(listed.size(), 1u);
        if (listed.empty()) return std::nullopt;
        return fixture_.recorder->Primary().Find(listed.front().id);
    }

    fs::path limits_ = tmp_ / "limits.json";
};

TEST_F(StationWindowTest, EnterInTheSerialRunsTheStationAndShowsAPassForTheNextRadio) {
    RunDialog([&](dp::CStationDlg& dialog) {
        ASSERT_TRUE(dialog.SetPlanFile(plan_)) << dialog.StatusLabel()->text().toStdString();
        ASSERT_TRUE(dialog.SetLimitsFile(limits_)) << dialog.StatusLabel()->text().toStdString();
        // The plan aligns power, sql and rssi: those are offered; the others are not.
        for (int i = 0; i < dialog.Steps()->count(); ++i) {
            const QListWidgetItem* step = dialog.Steps()->item(i);
            const bool inPlan = QStringList{"power", "sql", "rssi"}.contains(step->text());
            EXPECT_EQ(step->checkState() == Qt::Checked, inPlan) << step->text().toStdString();
            EXPECT_EQ(bool(step->flags() & Qt::ItemIsEnabled), inPlan);
        }
        OnlySteps(dialog, {"sql", "rssi"});
        OnlyBand(dialog, "450M R");
        // The field that has the focus whenever the dialog is the active window.
        dialog.show();
        EXPECT_EQ(dialog.focusWidget(), dialog.SerialEdit());
        dialog.OperatorEdit()->setText("Ann");
        QTest::keyClicks(dialog.SerialEdit(), "SN-77");
        QTest::keyClick(dialog.SerialEdit(), Qt::Key_Return);
        ASSERT_TRUE(dialog.Running()) << dialog.StatusLabel()->text().toStdString();
        dialog.WaitForEnd();

        ASSERT_TRUE(dialog.Result());
        EXPECT_EQ(dialog.Result()->verdict, "PASS") << dialog.StatusLabel()->text().toStdString();
        EXPECT_EQ(dialog.VerdictLabel()->text(), "PASS");
        EXPECT_TRUE(dialog.VerdictLabel()->styleSheet().contains("#1a7f37"));
        // Readable from a metre away: far larger than the dialog's text.
        EXPECT_GE(dialog.VerdictLabel()->font().pointSizeF(),
                  4 * dialog.StatusLabel()->font().pointSizeF());
        EXPECT_EQ(dialog.Failing()->count(), 0);
        EXPECT_TRUE(dialog.OpenReportButton()->isEnabled());
        EXPECT_TRUE(fs::exists(dialog.ReportPdf()));
        EXPECT_TRUE(dialog.ReportPdf().filename().string().starts_with("SN-77-"));
        EXPECT_TRUE(dialog.SerialEdit()->text().isEmpty());
        EXPECT_EQ(dialog.focusWidget(), dialog.SerialEdit());
    });
    const std::optional<dp::Record> record = OnlyRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->command, "station");
    EXPECT_EQ(record->serial, "SN-77");
    EXPECT_EQ(record->operatorName, "Ann");
    EXPECT_EQ(record->verdict, "PASS");
    EXPECT_EQ(record->limitsVersion, "bench 2");
    int verified = 0;
    for (const dp::ResultRow& row : record->rows)
        if (row.phase == dp::kPhaseVerify) {
            ++verified;
            if (row.field == "RSSI1") {
                EXPECT_EQ(row.pass, true);
            }
        }
    EXPECT_GT(verified, 0);
    // Written to the radio: the run's one write, behind its backup.
    bool wrote = false;
    for (const std::string& line : TraceLines()) wrote |= line.rfind("57 FF 00", 0) == 0;
    EXPECT_TRUE(wrote);
}

// With no plan used yet the dialog starts with the example plan, its instruments at the test set's
// address from the environment and every step offered, and says so; the example is not kept, a
// plan chosen is the last one used next time.
TEST_F(StationWindowTest, StartsWithTheExamplePlanThenTheLastOneUsed) {
    const std::string url = radiosim_->OutputLine(1);
    setenv(dp::kTestSetVariable, url.c_str(), 1);
    RunDialog([&](dp::CStationDlg& dialog) {
        const fs::path shown = dialog.PlanEdit()->text().toStdString();
        EXPECT_EQ(shown.filename(), "plan-example.json");
        EXPECT_TRUE(fs::is_regular_file(shown));
        EXPECT_TRUE(dialog.PlanOriginLabel()->text().startsWith("The example plan"))
            << dialog.PlanOriginLabel()->text().toStdString();
        ASSERT_GE(dialog.Instruments()->count(), 2) << dialog.StatusLabel()->text().toStdString();
        for (int i = 0; i < dialog.Instruments()->count(); ++i)
            EXPECT_TRUE(dialog.Instruments()->item(i)->text().endsWith(QString::fromStdString(url)))
                << dialog.Instruments()->item(i)->text().toStdString();
        for (int i = 0; i < dialog.Steps()->count(); ++i) {
            const QListWidgetItem* step = dialog.Steps()->item(i);
            EXPECT_EQ(step->checkState(), Qt::Checked) << step->text().toStdString();
            EXPECT_TRUE(step->flags() & Qt::ItemIsEnabled) << step->text().toStdString();
        }
    });
    EXPECT_EQ(fixture_.ini.Read("Station", "Plan").value_or(""), "");
    RunDialog([&](dp::CStationDlg& dialog) {
        ASSERT_TRUE(dialog.SetPlanFile(plan_)) << dialog.StatusLabel()->text().toStdString();
        EXPECT_EQ(dialog.PlanOriginLabel()->text(), "The plan chosen.");
    });
    RunDialog([&](dp::CStationDlg& dialog) {
        EXPECT_EQ(dialog.PlanEdit()->text().toStdString(), plan_.string());
        EXPECT_EQ(dialog.PlanOriginLabel()->text(), "The last plan used.");
    });
    unsetenv(dp::kTestSetVariable);
}

// No unit reaches 200 W: the run ends in a large red FAIL with each point it could not align
// listed, recorded as FAIL; the serial field is ready for the next radio.
TEST_F(StationWindowTest, AUnitThatCannotReachATargetShowsARedFailWithItsFailingRows) {
    std::ofstream(plan_) << R"({"instruments": {"meter": {"url": ")" << radiosim_->OutputLine(1)
                         << R"(", "settle_ms": 170}},
          "power": {"targets_w": {"default": {"High": 200}}}})";
    std::ofstream(limits_) << R"({"version": "bench 3",
          "power": {"default": {"High": [23.3, 26.8]}}})";
    RunDialog([&](dp::CStationDlg& dialog) {
        ASSERT_TRUE(dialog.SetPlanFile(plan_)) << dialog.StatusLabel()->text().toStdString();
        ASSERT_TRUE(dialog.SetLimitsFile(limits_)) << dialog.StatusLabel()->text().toStdString();
        OnlySteps(dialog, {"power"});
        OnlyBand(dialog, "150M");
        dialog.resize(dialog.sizeHint().expandedTo(dialog.size()));
        dialog.show();
        QTest::keyClicks(dialog.SerialEdit(), "SN-79");
        QTest::keyClick(dialog.SerialEdit(), Qt::Key_Return);
        ASSERT_TRUE(dialog.Running()) << dialog.StatusLabel()->text().toStdString();
        dialog.WaitForEnd();

        ASSERT_TRUE(dialog.Result());
        EXPECT_EQ(dialog.Result()->verdict, "FAIL") << dialog.StatusLabel()->text().toStdString();
        EXPECT_EQ(dialog.VerdictLabel()->text(), "FAIL");
        EXPECT_TRUE(dialog.VerdictLabel()->styleSheet().contains("#c62828"));
        EXPECT_GE(dialog.VerdictLabel()->font().pointSizeF(),
                  4 * dialog.StatusLabel()->font().pointSizeF());
        QStringList failing;
        for (int i = 0; i < dialog.Failing()->count(); ++i)
            failing << dialog.Failing()->item(i)->text();
        EXPECT_TRUE(failing.contains("Power 150M point 1 High: flagged (unreachable)"))
            << failing.join('\n').toStdString();
        EXPECT_TRUE(failing.contains("Power 150M point 21 High: flagged (unreachable)"))
            << failing.join('\n').toStdString();
        EXPECT_TRUE(dialog.OpenReportButton()->isEnabled());
        EXPECT_TRUE(dialog.SerialEdit()->text().isEmpty());
    });
    const std::optional<dp::Record> record = OnlyRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->verdict, "FAIL");
    EXPECT_EQ(record->serial, "SN-79");
}

TEST_F(StationWindowTest, CancelAsksFirstAndACancelledRunIsStoppedWithNothingWritten) {
    fixture_.presenters.yesNoAnswers = {false, true};
    RunDialog([&](dp::CStationDlg& dialog) {
        ASSERT_TRUE(dialog.SetPlanFile(plan_));
        ASSERT_TRUE(dialog.SetLimitsFile(limits_));
        OnlySteps(dialog, {"power"});
        OnlyBand(dialog, "450M");
        dialog.SerialEdit()->setText("SN-78");
        ASSERT_TRUE(dialog.Start());
        int asked = 0;
        QTimer watch;
        watch.setInterval(300);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!dialog.Running()) return;
            ++asked;
            QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
            // The first answer is No: the run goes on.
            if (asked == 1) {
                EXPECT_TRUE(dialog.Running());
            }
            if (asked == 2) watch.stop();
        });
        watch.start();
        dialog.WaitForEnd();
        EXPECT_EQ(asked, 2);
        ASSERT_TRUE(dialog.Result());
        EXPECT_EQ(dialog.Result()->outcome, dp::Outcome::Stopped);
        EXPECT_EQ(dialog.VerdictLabel()->text(), "NOT FINISHED");
    });
    EXPECT_EQ(fixture_.presenters.questions.size(), 2);
    const std::optional<dp::Record> record = OnlyRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->outcome, "stopped");
    EXPECT_EQ(record->verdict, "");
    for (const std::string& line : TraceLines())
        EXPECT_NE(line.rfind("57 FF 00", 0), 0u) << "a memory write: " << line;
}

}  // namespace
