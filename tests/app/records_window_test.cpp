// SPDX-License-Identifier: GPL-3.0-or-later
// The window's records: Read, Write and Write Power leave a record with the serial typed in
// under Records > Radio serial... (forgotten when the port changes), Records > History... finds
// them by its filters and opens a record's set as the current file (asking first about unsaved
// changes), and the chart window draws the line's mean +- 2 sigma. Driven through the widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <memory>

#include "AppTestSupport.h"
#include "app/CChartWindow.h"
#include "app/CRecordsHistoryDlg.h"
#include "data/TableFields.h"
#include "pages/CalibPage.h"
#include "records/RecordSets.h"
#include "records/RecordStore.h"
#include "res/resource.h"
#include "sim/RadioModel.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using dpapptest::MainWindowFixture;

constexpr std::uint16_t kPower30MPoint1Low = 0xF400;

// A radio whose memory is the default set with a few bytes changed, on the window's port.
struct WindowRadio {
    explicit WindowRadio(MainWindowFixture& fixture, const std::string& name = "/dev/ttyUSB7") {
        model.Memory() = fixture.data.DefaultImage;
        model.Memory()[kPower30MPoint1Low] = 0x21;
        fixture.link.SetPort(port);
        fixture.link.Publish(port, name);
    }
    sim::RadioModel model;
    std::shared_ptr<dptest::SimulatedPort> port = std::make_shared<dptest::SimulatedPort>(model);
};

// Answers Records > Radio serial... with `serial`.
void TypeSerial(MainWindowFixture& fixture, const QString& serial) {
    fixture.presenters.onModal = [serial](QDialog& dialog) {
        auto* input = dynamic_cast<QInputDialog*>(&dialog);
        if (!input) return static_cast<int>(QDialog::Rejected);
        input->setTextValue(serial);
        return static_cast<int>(QDialog::Accepted);
    };
    fixture.window->OnCommand(dp::ID_RECORDS_SERIAL);
}

std::vector<dp::Record> AllRecords(MainWindowFixture& fixture) {
    return fixture.recorder->Primary().List({});
}

TEST(WindowRecords, ReadWriteAndWritePowerLeaveRecordsWithTheSerialOfThePort) {
    MainWindowFixture fixture(true);
    WindowRadio radio(fixture);
    TypeSerial(fixture, " SN-77 ");
    fixture.window->OnCommand(dp::ID_PROGRAM_READ);
    ASSERT_EQ(fixture.window->PromptField()->text(), "Read success!");
    fixture.window->OnCommand(dp::ID_PROGRAM_WRITE_POWER);
    fixture.window->OnCommand(dp::ID_PROGRAM_WRITE);

    std::vector<dp::Record> records = AllRecords(fixture);
    ASSERT_EQ(records.size(), 3u);
    std::reverse(records.begin(), records.end());  // oldest first
    const std::vector<std::string> commands{"read", "write-power", "write"};
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::optional<dp::Record> record = fixture.recorder->Primary().Find(records[i].id);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->command, commands[i]);
        EXPECT_EQ(record->serial, "SN-77");
        EXPECT_EQ(record->port, "/dev/ttyUSB7");
        EXPECT_EQ(record->station, "bench-test");
        EXPECT_EQ(record->outcome, "done") << record->error;
        ASSERT_TRUE(record->after) << record->command;
        ASSERT_TRUE(record->before) << record->command;
        // What the radio held before, and the set now in it after.
        EXPECT_EQ((*record->after)[kPower30MPoint1Low - dp::kWindowStart], 0x21);
        EXPECT_EQ(*record->after, dp::WindowOf(radio.model.Memory())) << record->command;
    }
    EXPECT_TRUE(records[1].file.empty());  // New's set, in no file yet

    // Another port: the serial was the other radio's.
    radio.port->noAnswer = true;
    fixture.link.Publish(radio.port, "/dev/ttyUSB8");
    fixture.window->OnCommand(dp::ID_PROGRAM_READ);
    records = AllRecords(fixture);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].serial, "");
    EXPECT_EQ(records[0].port, "/dev/ttyUSB8");
    EXPECT_EQ(records[0].outcome, "link_failed");
    EXPECT_FALSE(records[0].error.empty());
    EXPECT_TRUE(records[0].afterSha256.empty());
}

TEST(WindowRecords, HistoryFiltersAndOpensARecordsSetAsTheCurrentFile) {
    MainWindowFixture fixture;
    WindowRadio radio(fixture);
    TypeSerial(fixture, "SN-1");
    fixture.window->OnCommand(dp::ID_PROGRAM_READ);
    TypeSerial(fixture, "SN-2");
    fixture.window->OnCommand(dp::ID_PROGRAM_READ);
    ASSERT_EQ(AllRecords(fixture).size(), 2u);
    const std::int64_t first = AllRecords(fixture).back().id;

    // An edit not saved: the first opening is cancelled at the question.
    dp::CMSFlexGrid& grid = static_cast<dp::CCalibPage*>(fixture.window->Page(0))->Grid();
    const QString edited = grid.TextMatrix(1, 1) == "1" ? "2" : "1";
    grid.SetTextMatrix(1, 1, edited);
    fixture.presenters.saveAnswers = {dp::SaveAnswer::Cancel, dp::SaveAnswer::Discard};
    int dialogs = 0;
    fixture.presenters.onModal = [&](QDialog& dialog) {
        auto* history = dynamic_cast<dp::CRecordsHistoryDlg*>(&dialog);
        if (!history) return static_cast<int>(QDialog::Rejected);
        ++dialogs;
        // It starts with the radio's serial.
        EXPECT_EQ(history->SerialFilter()->text(), "SN-2");
        EXPECT_EQ(history->Table()->rowCount(), 1);
        struct Case {
            QString serial, station, since, command;
            int rows;
        };
        const Case cases[] = {
            {"", "", "", "", 2},
            {"SN-1", "", "", "", 1},
            {"", "bench-test", "2000-01-01", "read", 2},
            {"", "elsewhere", "", "", 0},
            {"", "", "2999-01-01T00:00", "", 0},
            {"", "", "", "write-power", 0},
        };
        for (const Case& c : cases) {
            history->SerialFilter()->setText(c.serial);
            history->StationFilter()->setText(c.station);
            history->SinceFilter()->setText(c.since);
            history->CommandFilter()->setEditText(c.command);
            history->SearchButton()->click();
            EXPECT_EQ(history->Table()->rowCount(), c.rows)
                << c.serial.toStdString() << c.station.toStdString();
        }
        history->SinceFilter()->setText("last week");
        history->SearchButton()->click();
        EXPECT_TRUE(history->Status()->text().contains("not a UTC date"));
        EXPECT_EQ(history->Table()->rowCount(), 0);

        history->SinceFilter()->clear();
        history->CommandFilter()->setEditText("");
        history->SerialFilter()->setText("SN-1");
        history->SearchButton()->click();
        if (history->Table()->rowCount() != 1) {
            ADD_FAILURE() << "SN-1's record not found";
            return static_cast<int>(QDialog::Rejected);
        }
        EXPECT_FALSE(history->OpenAfterButton()->isEnabled());  // nothing chosen yet
        history->Table()->selectRow(0);
        EXPECT_EQ(history->Table()->item(0, 0)->text().toLongLong(), first);
        EXPECT_TRUE(history->OpenAfterButton()->isEnabled());
        history->OpenAfterButton()->click();
        return history->result();
    };
    fixture.window->OnCommand(dp::ID_RECORDS_HISTORY);
    EXPECT_EQ(fixture.presenters.saveQuestions.size(), 1);
    EXPECT_EQ(grid.TextMatrix(1, 1), edited) << "opened after Cancel";
    EXPECT_TRUE(fixture.window->HasUnsavedChanges());

    fixture.window->OnCommand(dp::ID_RECORDS_HISTORY);
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(fixture.presenters.saveQuestions.size(), 2);
    const fs::path opened = fixture.data.CurrentFilePath;
    EXPECT_EQ(opened, fixture.paths.DataFolder / "records" /
                          ("record-" + std::to_string(first) + "-after.dat"));
    EXPECT_EQ(fixture.window->FileNameField()->text().toStdString(), opened.string());
    EXPECT_EQ(dp::WindowOf(fixture.data.ParamImage), dp::WindowOf(radio.model.Memory()));
    EXPECT_FALSE(fixture.window->HasUnsavedChanges());

    // Opened again: the file of the first opening, maybe edited since, is kept.
    fixture.window->OnCommand(dp::ID_RECORDS_HISTORY);
    EXPECT_EQ(fixture.data.CurrentFilePath, (fixture.paths.DataFolder / "records" /
                                             ("record-" + std::to_string(first) + "-after-2.dat"))
                                                .string());
}

TEST(WindowRecords, ChartsCompareWithTheLinesMeanAndTwoSigma) {
    MainWindowFixture fixture;
    dp::RecordStore& store = fixture.recorder->Primary();
    // Three radios written with 10, 20 and 30 at one point, the default set elsewhere.
    const auto written = [&](std::uint8_t value, const std::string& serial) {
        dp::ImageBuffer image = fixture.data.DefaultImage;
        image[kPower30MPoint1Low] = value;
        dp::Record record = fixture.recorder->NewRecord("write-power", "/dev/ttyUSB0", serial, "t");
        record.outcome = dp::kOutcomeDone;
        record.after = dp::WindowOf(image);
        ASSERT_TRUE(store.Put(record));
    };
    for (std::uint8_t value : {10, 20, 30}) written(value, "SN-" + std::to_string(value));
    fixture.window->OnCommand(dp::ID_VIEW_CHARTS);
    dp::CChartWindow* charts = fixture.window->Charts();
    ASSERT_TRUE(charts);
    ASSERT_EQ(charts->Table(), dp::TableId::Power);
    ASSERT_TRUE(charts->LineButton()->isEnabled());
    charts->LineButton()->click();
    ASSERT_TRUE(charts->ComparingWithLine());
    ASSERT_FALSE(charts->LineUpperSeries().empty());
    EXPECT_TRUE(charts->Note()->text().contains("drawn from 3 radios"))
        << charts->Note()->text().toStdString();

    // The Low field: one point spreads (mean 20, sigma 10), the rest are the default everywhere.
    const dp::Field& lowField = dp::TableFields(dp::TableId::Power)[0];
    const QList<QPointF> upper = charts->LineUpperSeries()[0]->points();
    const QList<QPointF> lower = charts->LineLowerSeries()[0]->points();
    const QList<QPointF> current = charts->CurrentSeries()[0]->points();
    ASSERT_EQ(upper.size(), current.size());
    ASSERT_EQ(lower.size(), current.size());
    int spread = 0;
    for (int i = 0; i < upper.size(); ++i) {
        EXPECT_EQ(upper[i].x(), lower[i].x());
        if (upper[i].y() != lower[i].y()) {
            ++spread;
            EXPECT_DOUBLE_EQ(upper[i].y(), 40.0);
            EXPECT_DOUBLE_EQ(lower[i].y(), lowField.min);  // 20 - 2 x 10, clipped to the field
            continue;
        }
        const auto at = std::find_if(current.begin(), current.end(),
                                     [&](const QPointF& p) { return p.x() == upper[i].x(); });
        ASSERT_NE(at, current.end());
        EXPECT_DOUBLE_EQ(upper[i].y(), at->y());
    }
    EXPECT_EQ(spread, 1);

    // Two radios at the field's top spread the band beyond what the field holds: it is clipped.
    written(255, "SN-255");
    written(255, "SN-256");
    ASSERT_TRUE(charts->CompareWithLine(true));
    double highest = 0, lowest = 1e9;
    for (const QPointF& p : charts->LineUpperSeries()[0]->points())
        highest = std::max(highest, p.y());
    for (const QPointF& p : charts->LineLowerSeries()[0]->points())
        lowest = std::min(lowest, p.y());
    EXPECT_DOUBLE_EQ(highest, lowField.max);
    EXPECT_DOUBLE_EQ(lowest, lowField.min);
    EXPECT_TRUE(charts->Note()->text().contains("drawn from 5 radios"));

    // Another band of the table has its own statistics; taken away, the band is gone.
    ASSERT_TRUE(charts->SelectBand(charts->BandChooser()->itemData(1).toInt()));
    EXPECT_FALSE(charts->LineUpperSeries().empty());
    charts->LineButton()->click();
    EXPECT_FALSE(charts->ComparingWithLine());
    EXPECT_TRUE(charts->LineUpperSeries().empty());
}

TEST(WindowRecords, ChartsSayWhenTheLineHasNothingToCompareWith) {
    MainWindowFixture fixture;
    fixture.window->OnCommand(dp::ID_VIEW_CHARTS);
    dp::CChartWindow* charts = fixture.window->Charts();
    ASSERT_TRUE(charts);
    EXPECT_FALSE(charts->CompareWithLine(true));
    EXPECT_TRUE(charts->LineUpperSeries().empty());
    EXPECT_TRUE(charts->Note()->text().contains("no write to a radio of Power"))
        << charts->Note()->text().toStdString();
}

}  // namespace
