// SPDX-License-Identifier: GPL-3.0-or-later
// The window's records: Read, Write and Write Power leave a record with the serial typed in
// under Records > Radio serial... (forgotten when the port changes), Records > History... finds
// them by its filters and opens a record's set as the current file (asking first about unsaved
// changes), and the chart window draws the line's mean +- 2 sigma. Driven through the widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <fstream>
#include <memory>

#include "AppTestSupport.h"
#include "app/CAlignPowerDlg.h"
#include "app/CChartWindow.h"
#include "app/CRecordDlg.h"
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

// An address in the radio's memory, so it indexes ImageBuffer directly. A record's sets begin at
// dp::kWindowStart, which has to be subtracted first. On the window's first page the same byte is
// shown, in hex, in grid cell (1, 1).
constexpr std::uint16_t kPower30MPoint1Low = 0xF400;

// A radio whose memory is the default set with a few bytes changed, on the window's port.
struct WindowRadio {
    // The default image gets 0x21 at one byte, so a set that came from the radio can be told from
    // the default set the fixture also holds. The name passed to Publish is what the window's
    // records later carry as their port.
    explicit WindowRadio(MainWindowFixture& fixture, const std::string& name = "/dev/ttyUSB7") {
        model.Memory() = fixture.data.DefaultImage;
        model.Memory()[kPower30MPoint1Low] = 0x21;
        fixture.link.SetPort(port);
        fixture.link.Publish(port, name);
    }
    // Declared before port because port's initializer is built on it, and members are initialized
    // in declaration order. The tests change model.Memory() later to alter what the window reads
    // through the port, and look there for what it wrote.
    sim::RadioModel model;
    std::shared_ptr<dptest::SimulatedPort> port = std::make_shared<dptest::SimulatedPort>(model);
};

// Answers Records > Radio serial... with `serial`.
void TypeSerial(MainWindowFixture& fixture, const QString& serial) {
    // The handler stays installed after this function returns, until another one replaces it, so
    // it captures serial by value. A dialog of another kind is rejected instead of being filled
    // in.
    fixture.presenters.onModal = [serial](QDialog& dialog) {
        auto* input = dynamic_cast<QInputDialog*>(&dialog);
        if (!input) return static_cast<int>(QDialog::Rejected);
        input->setTextValue(serial);
        return static_cast<int>(QDialog::Accepted);
    };
    fixture.window->OnCommand(dp::ID_RECORDS_SERIAL);
}

// An empty filter lists the whole store, newest record first. Callers depend on that order: they
// reverse the list to compare it with the commands as they were run, or take back() for the
// oldest.
std::vector<dp::Record> AllRecords(MainWindowFixture& fixture) {
    return fixture.recorder->Primary().List({});
}

// Three successful commands run first, then a read on a port that doesn't answer, which must leave
// a record too. The sets in the records are compared with the simulated radio's memory, the other
// fields with fixed text.
TEST(WindowRecords, ReadWriteAndWritePowerLeaveRecordsWithTheSerialOfThePort) {
    MainWindowFixture fixture(true);
    WindowRadio radio(fixture);
    // The blanks around the serial are deliberate: the records must hold "SN-77" without them.
    TypeSerial(fixture, " SN-77 ");
    fixture.window->OnCommand(dp::ID_PROGRAM_READ);
    // The two writes below send the set this read brought in. Without a successful read they would
    // send another set, and the byte 0x21 expected in the records would no longer follow.
    ASSERT_EQ(fixture.window->PromptField()->text(), "Read success!");
    fixture.window->OnCommand(dp::ID_PROGRAM_WRITE_POWER);
    fixture.window->OnCommand(dp::ID_PROGRAM_WRITE);

    std::vector<dp::Record> records = AllRecords(fixture);
    ASSERT_EQ(records.size(), 3u);
    std::reverse(records.begin(), records.end());  // oldest first
    const std::vector<std::string> commands{"read", "write-power", "write"};
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The record is fetched again by its id, and the checks on its sets and other fields run
        // on what Find returns, not on the list entry.
        const std::optional<dp::Record> record = fixture.recorder->Primary().Find(records[i].id);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->command, commands[i]);
        EXPECT_EQ(record->serial, "SN-77");
        EXPECT_EQ(record->port, "/dev/ttyUSB7");
        EXPECT_EQ(record->station, "bench-test");
        EXPECT_EQ(record->outcome, "done") << record->error;
        // Both sets are optional, so their presence is asserted before they are dereferenced
        // below. A read fills both as well, although it changes nothing in the radio.
        ASSERT_TRUE(record->after) << record->command;
        ASSERT_TRUE(record->before) << record->command;
        // What the radio held before, and the set now in it after.
        EXPECT_EQ((*record->after)[kPower30MPoint1Low - dp::kWindowStart], 0x21);
        EXPECT_EQ(*record->after, dp::WindowOf(radio.model.Memory())) << record->command;
    }
    EXPECT_TRUE(records[1].file.empty());  // New's set, in no file yet

    // Another port: the serial was the other radio's.
    radio.port->noAnswer = true;
    // The port object is the same one as before; it is published under a new name, and that is
    // what makes the window forget the serial. Since the port no longer answers, the read ends as
    // link_failed.
    fixture.link.Publish(radio.port, "/dev/ttyUSB8");
    fixture.window->OnCommand(dp::ID_PROGRAM_READ);
    records = AllRecords(fixture);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].serial, "");
    EXPECT_EQ(records[0].port, "/dev/ttyUSB8");
    EXPECT_EQ(records[0].outcome, "link_failed");
    EXPECT_FALSE(records[0].error.empty());
    // A read that failed has no set to show for the radio, so no hash of one either.
    EXPECT_TRUE(records[0].afterSha256.empty());
}

// The serial typed in is the radio's: shown in the title, kept while the window knows the set
// it reads there (written by the window or not), gone when a read finds another radio's set.
TEST(WindowRecords, TheSerialBelongsToTheRadioItWasTypedFor) {
    MainWindowFixture fixture;
    WindowRadio radio(fixture);
    TypeSerial(fixture, "SN-77");
    EXPECT_EQ(fixture.window->windowTitle(), "Debug Parameter - radio SN-77");
    fixture.window->OnCommand(dp::ID_PROGRAM_READ);
    // Written by the window: still the radio it knows.
    dp::CMSFlexGrid& grid = static_cast<dp::CCalibPage*>(fixture.window->Page(0))->Grid();
    // Picks a value that differs from the one shown, so that the cell really changes. After the
    // read the cell holds "21", so 0x30 is written; 0x31 would be used if it already held "30".
    // The grid takes its text in hex, hence the base 16 below.
    const std::uint8_t written = grid.TextMatrix(1, 1) == "30" ? 0x31 : 0x30;
    grid.SetTextMatrix(1, 1, QString::number(written, 16));
    ASSERT_TRUE(fixture.window->HasUnsavedChanges());  // the page commits its grid
    fixture.window->OnCommand(dp::ID_PROGRAM_WRITE_POWER);
    ASSERT_EQ(radio.model.Memory()[kPower30MPoint1Low], written);
    fixture.window->OnCommand(dp::ID_PROGRAM_READ);
    EXPECT_EQ(fixture.window->windowTitle(), "Debug Parameter - radio SN-77");
    // Stored by the page: the same.
    grid.SetTextMatrix(1, 1, QString::number(written ^ 0x02, 16));
    // The page sends its value to the radio itself, without a window command. The window must
    // still recognise the set at the next read, yet no record is left: the list checked at the end
    // has five entries and none for this step.
    static_cast<dp::CCalibPage*>(fixture.window->Page(0))->StoreCurrent();
    ASSERT_EQ(radio.model.Memory()[kPower30MPoint1Low], written ^ 0x02);
    fixture.window->OnCommand(dp::ID_PROGRAM_READ);
    EXPECT_EQ(fixture.window->windowTitle(), "Debug Parameter - radio SN-77");
    // Another radio on the same port.
    radio.model.Memory()[kPower30MPoint1Low + 1] ^= 0x01;
    // The byte next to the edited one was flipped in the radio's memory behind the window's back.
    // The set found here is therefore neither the one last read nor one the window wrote, and the
    // serial is dropped.
    fixture.window->OnCommand(dp::ID_PROGRAM_READ);
    EXPECT_EQ(fixture.window->windowTitle(), "Debug Parameter");

    std::vector<dp::Record> records = AllRecords(fixture);
    ASSERT_EQ(records.size(), 5u);
    std::reverse(records.begin(), records.end());
    const std::vector<std::string> commands{"read", "write-power", "read", "read", "read"};
    // The last serial is empty: the read that discovers the other radio is itself recorded without
    // "SN-77". The set must be compared before the serial goes into the record, or another radio's
    // data would be filed under this one's serial.
    const std::vector<std::string> serials{"SN-77", "SN-77", "SN-77", "SN-77", ""};
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].command, commands[i]);
        EXPECT_EQ(records[i].serial, serials[i]) << i;
        EXPECT_EQ(records[i].outcome, "done") << i;
    }
}

// Align > Power... on a set the window read: the radio is looked at again in the Power table
// (what Write Power writes), and read whole when it holds another one there, as a radio
// exchanged on the cable does. No instrument answers here: the run ends before anything is keyed.
struct ExchangedCase {
    // Used as the suffix of the generated test's name, so it may hold letters and digits but no
    // blanks or hyphens, and must differ between cases.
    const char* name;
    std::uint16_t changed;  // the byte the radio on the cable holds otherwise
    // True when the changed byte lies in the Power table, where the alignment must notice it and
    // read the radio whole; false when it lies elsewhere and the window keeps its set and serial.
    bool readAgain;
};

class AlignOnAReadSetTest : public ::testing::TestWithParam<ExchangedCase> {};

// One byte of the radio is changed after the window has read it, then the alignment is started and
// left to fail for want of an instrument. What the window holds afterwards tells whether it read
// the radio again.
TEST_P(AlignOnAReadSetTest, LooksAtTheTableItWritesAndReadsAnotherRadioWhole) {
    const ExchangedCase& c = GetParam();
    MainWindowFixture fixture;
    WindowRadio radio(fixture);
    fixture.window->OnCommand(dp::ID_PROGRAM_READ);
    // Typed after the read, so the serial belongs to the set now in the window. A title without it
    // at the end can then only come from the alignment's look at the radio.
    TypeSerial(fixture, "SN-77");
    const std::uint8_t shown = fixture.data.ParamImage[c.changed];
    radio.model.Memory()[c.changed] = static_cast<std::uint8_t>(shown ^ 0x01);
    const fs::path plan = fixture.folder.path() / "plan.json";
    // The stream is a temporary: it is destroyed at the end of this statement, which flushes and
    // closes the file before SetPlanFile opens it.
    std::ofstream(plan) << R"({"instruments": {"meter": {"url": "tcp://127.0.0.1:1"}},
        "power": {"targets_w": {"default": {"Low": 1, "Mid 2": 5, "Mid 1": 10, "High": 25}}}})";
    fixture.presenters.onModal = [&](QDialog& dialog) {
        auto* align = dynamic_cast<dp::CAlignPowerDlg*>(&dialog);
        if (!align) return static_cast<int>(QDialog::Rejected);
        EXPECT_TRUE(align->SetPlanFile(plan)) << align->StatusLabel()->text().toStdString();
        EXPECT_TRUE(align->Start()) << align->StatusLabel()->text().toStdString();
        // Start only sets the run going. The status text is the final one, and the window's image
        // can be compared, once the run has ended.
        align->WaitForEnd();
        EXPECT_TRUE(align->StatusLabel()->text().contains("nothing was keyed"))
            << align->StatusLabel()->text().toStdString();
        return static_cast<int>(QDialog::Rejected);
    };
    fixture.window->OnCommand(dp::ID_ALIGN_POWER);
    // For the byte at 0xF401 the image must take over the radio's flipped value and the title lose
    // the serial. For 0xF710 the image keeps the old value although the radio holds another, which
    // shows that the radio was not read whole.
    if (c.readAgain) {
        EXPECT_EQ(fixture.data.ParamImage[c.changed], shown ^ 0x01);
        EXPECT_EQ(fixture.window->windowTitle(), "Debug Parameter");  // another radio's serial
    } else {
        EXPECT_EQ(fixture.data.ParamImage[c.changed], shown);
        EXPECT_EQ(fixture.window->windowTitle(), "Debug Parameter - radio SN-77");
    }
}

// The two cases lie on either side of the rule: one byte inside the Power table, one outside it.
// The lambda turns each case's name into the test's name, so a failure names the case instead of
// an index.
INSTANTIATE_TEST_SUITE_P(WindowRecords, AlignOnAReadSetTest,
                         ::testing::Values(ExchangedCase{"PowerOtherwise", kPower30MPoint1Low + 1,
                                                         true},
                                           ExchangedCase{"OnlyRxTuningOtherwise", 0xF710, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Records > Operator... names the operator of every record the window leaves, remembered in
// Program.ini for the next start; emptied, the records name the login name again.
TEST(WindowRecords, TheOperatorChosenNamesEveryRecordAndIsRemembered) {
    MainWindowFixture fixture;
    WindowRadio radio(fixture);
    // Installs a handler for one answer and opens the dialog. The title is checked as well as the
    // type, because the serial is asked for with a QInputDialog too and must not receive the
    // operator's name.
    auto chooseOperator = [&](const QString& name) {
        fixture.presenters.onModal = [name](QDialog& dialog) {
            auto* input = dynamic_cast<QInputDialog*>(&dialog);
            if (!input || dialog.windowTitle() != "Operator")
                return static_cast<int>(QDialog::Rejected);
            input->setTextValue(name);
            return static_cast<int>(QDialog::Accepted);
        };
        fixture.window->OnCommand(dp::ID_RECORDS_OPERATOR);
    };
    chooseOperator(" Ann Smith ");
    fixture.window->OnCommand(dp::ID_PROGRAM_READ);
    // The name reaches the ini when it is chosen, not when the window closes, and without the
    // blanks typed around it.
    EXPECT_EQ(fixture.ini.Read("Records", "Operator"), "Ann Smith");

    // The next start takes it from Program.ini.
    dp::MainDlgOptions options;
    // The new window gets the same recorder, so the records of both windows end up in one store
    // and can be counted together below.
    options.recorder = fixture.recorder;
    // The old window is destroyed before the new one is built. With the assignment alone,
    // make_unique would run first and two windows would share the data, link and ini for a while.
    fixture.window.reset();
    fixture.window =
        std::make_unique<dp::CMainDlg>(fixture.data, fixture.link, fixture.paths, fixture.ini,
                                       *fixture.search, fixture.presenters.Make(), options);
    fixture.window->OnInitDialog();
    // No operator has been chosen in the new window yet, so the name in this record can only come
    // from Program.ini.
    fixture.window->OnCommand(dp::ID_PROGRAM_WRITE_POWER);
    chooseOperator("");
    fixture.window->OnCommand(dp::ID_PROGRAM_READ);

    std::vector<dp::Record> records = AllRecords(fixture);
    ASSERT_EQ(records.size(), 3u);
    std::reverse(records.begin(), records.end());
    EXPECT_EQ(records[0].operatorName, "Ann Smith");
    EXPECT_EQ(records[1].operatorName, "Ann Smith");
    EXPECT_EQ(records[2].operatorName, "tester");  // the records settings' login name
}

// The history is opened three times with the same handler, which searches, picks SN-1's record and
// opens its set. The first time the question about unsaved changes is answered with Cancel, the
// second with Discard; the third time there is nothing to ask.
TEST(WindowRecords, HistoryFiltersAndOpensARecordsSetAsTheCurrentFile) {
    MainWindowFixture fixture;
    WindowRadio radio(fixture);
    TypeSerial(fixture, "SN-1");
    fixture.window->OnCommand(dp::ID_PROGRAM_READ);
    // Same radio, same memory: the two records differ in their serial, which is what the filters
    // below have to tell apart.
    TypeSerial(fixture, "SN-2");
    fixture.window->OnCommand(dp::ID_PROGRAM_READ);
    ASSERT_EQ(AllRecords(fixture).size(), 2u);
    const std::int64_t first = AllRecords(fixture).back().id;

    // An edit not saved: the first opening is cancelled at the question.
    dp::CMSFlexGrid& grid = static_cast<dp::CCalibPage*>(fixture.window->Page(0))->Grid();
    // Either value will do as long as it isn't the one shown, since the set must count as changed
    // for the question to be asked.
    const QString edited = grid.TextMatrix(1, 1) == "1" ? "2" : "1";
    grid.SetTextMatrix(1, 1, edited);
    // One answer is used up for each question, in this order.
    fixture.presenters.saveAnswers = {dp::SaveAnswer::Cancel, dp::SaveAnswer::Discard};
    int dialogs = 0;
    fixture.presenters.onModal = [&](QDialog& dialog) {
        auto* history = dynamic_cast<dp::CRecordsHistoryDlg*>(&dialog);
        if (!history) return static_cast<int>(QDialog::Rejected);
        ++dialogs;
        // It starts with the radio's serial.
        EXPECT_EQ(history->SerialFilter()->text(), "SN-2");
        EXPECT_EQ(history->Table()->rowCount(), 1);
        // Filters for one search and the number of rows it must give. An empty filter doesn't
        // restrict, and filled ones must hold together: station, date and command in the third
        // case match both reads, while the date in 2999 excludes both.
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
        // A date that can't be read gives a message and an empty table, not a search without the
        // date.
        history->SinceFilter()->setText("last week");
        history->SearchButton()->click();
        EXPECT_TRUE(history->Status()->text().contains("not a UTC date"));
        EXPECT_EQ(history->Table()->rowCount(), 0);

        // The filters keep their text between searches. Left alone, "last week" and the last
        // case's "write-power" would still apply and SN-1's read would not be found.
        history->SinceFilter()->clear();
        history->CommandFilter()->setEditText("");
        history->SerialFilter()->setText("SN-1");
        history->SearchButton()->click();
        // ASSERT_EQ can't stand here: on failure it returns without a value, and this lambda has
        // to return an int. The failure is added by hand and the dialog rejected, so that no
        // missing row is touched below.
        if (history->Table()->rowCount() != 1) {
            ADD_FAILURE() << "SN-1's record not found";
            return static_cast<int>(QDialog::Rejected);
        }
        EXPECT_FALSE(history->OpenAfterButton()->isEnabled());  // nothing chosen yet
        history->Table()->selectRow(0);
        EXPECT_EQ(history->Table()->item(0, 0)->text().toLongLong(), first);
        EXPECT_TRUE(history->OpenAfterButton()->isEnabled());
        history->OpenAfterButton()->click();
        // Clicking the button sets the dialog's result, and the handler passes it on as the modal
        // call's answer. The window acts on it after that, which is why the question about unsaved
        // changes comes once the dialog is done.
        return history->result();
    };
    fixture.window->OnCommand(dp::ID_RECORDS_HISTORY);
    EXPECT_EQ(fixture.presenters.saveQuestions.size(), 1);
    EXPECT_EQ(grid.TextMatrix(1, 1), edited) << "opened after Cancel";
    EXPECT_TRUE(fixture.window->HasUnsavedChanges());

    fixture.window->OnCommand(dp::ID_RECORDS_HISTORY);
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(fixture.presenters.saveQuestions.size(), 2);
    // Opening a record's set makes a file of it, named after the record's id and the set chosen:
    // for id 1, record-1-after.dat in the data folder's records. The window then treats it like
    // any other current file.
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

// History shows each record's outcome, operator and flagged rows; Open record... shows its rows,
// and its own Load set before loads that set as the current file.
TEST(WindowRecords, HistoryShowsOutcomesAndFlagsAndARecordsRows) {
    MainWindowFixture fixture;
    // The records are made by hand and put straight into the store, so no radio is needed and
    // their rows and flags are known exactly.
    dp::RecordStore& store = fixture.recorder->Primary();
    dp::Record align = fixture.recorder->NewRecord("align power", "/dev/ttyUSB0", "SN-9", "t");
    align.outcome = "flagged";
    align.operatorName = "Ann";
    dp::ImageBuffer before = fixture.data.DefaultImage;
    // Makes the set before differ from the set after at one byte. The 0x44 found in the image at
    // the end proves that the set before was loaded, not the one after.
    before[kPower30MPoint1Low] = 0x44;
    align.before = dp::WindowOf(before);
    align.after = dp::WindowOf(fixture.data.DefaultImage);
    for (int point = 1; point <= 3; ++point) {
        dp::ResultRow row;
        row.table = "Power";
        row.band = "30M";
        row.point = point;
        row.field = "High";
        row.target = 25.0;
        row.oldValue = 0x44;
        // Gives 0xA1, 0xA2 and 0xA3 for points 1 to 3, so a row shown in the wrong place would be
        // noticed. Only point 2 gets a flag, hence the "1" under Flags in the history.
        row.newValue = 0xA0 + point;
        row.measured = 25.1;
        row.unit = "W";
        row.readings = {25.0, 25.1, 25.2};
        row.flag = point == 2 ? "at the end of the range" : "";
        align.rows.push_back(row);
    }
    ASSERT_TRUE(store.Put(align));
    dp::Record read = fixture.recorder->NewRecord("read", "/dev/ttyUSB0", "SN-9", "t");
    read.outcome = "done";
    read.before = read.after = align.before;
    ASSERT_TRUE(store.Put(read));

    QStringList shownRows;
    // This handler is entered twice, one call inside the other: first for the history, whose Open
    // record button opens the record's dialog and so calls it again. The rows collected in the
    // inner call reach the test through shownRows, captured by reference.
    fixture.presenters.onModal = [&](QDialog& dialog) {
        if (auto* record = dynamic_cast<dp::CRecordDlg*>(&dialog)) {
            for (int row = 0; row < record->Rows()->rowCount(); ++row) {
                QStringList cells;
                for (int column = 0; column < record->Rows()->columnCount(); ++column)
                    cells << record->Rows()->item(row, column)->text();
                shownRows << cells.join('|');
            }
            EXPECT_TRUE(record->Summary()->text().contains("flagged"));
            EXPECT_TRUE(record->Summary()->text().contains("Ann"));
            record->LoadBeforeButton()->click();
            return record->result();
        }
        auto* history = dynamic_cast<dp::CRecordsHistoryDlg*>(&dialog);
        if (!history) return static_cast<int>(QDialog::Rejected);
        EXPECT_EQ(history->Table()->rowCount(), 2);
        // Looks a cell up by its column's heading, so the checks don't depend on the order of the
        // columns. A missing heading is reported and gives an empty text instead of a null item.
        auto cell = [&](int row, const QString& header) {
            for (int column = 0; column < history->Table()->columnCount(); ++column)
                if (history->Table()->horizontalHeaderItem(column)->text() == header)
                    return history->Table()->item(row, column)->text();
            ADD_FAILURE() << "no column " << header.toStdString();
            return QString();
        };
        // Newest first: the read, then the alignment.
        EXPECT_EQ(cell(0, "Outcome"), "done");
        EXPECT_EQ(cell(0, "Flags"), "");
        EXPECT_EQ(cell(1, "Outcome"), "flagged");
        EXPECT_EQ(cell(1, "Operator"), "Ann");
        EXPECT_EQ(cell(1, "Flags"), "1");
        EXPECT_FALSE(history->OpenRecordButton()->isEnabled());
        history->Table()->selectRow(1);
        // The click returns when the record's dialog has closed. Load set before, pressed in
        // there, must also end the history with a result that makes the window load the set; the
        // next line hands that result on.
        history->OpenRecordButton()->click();
        return history->result();
    };
    fixture.window->OnCommand(dp::ID_RECORDS_HISTORY);
    // One line for each row, cells joined with '|'. For point 1: target 25 W, old value 0x44, new
    // value 0xA1, measured 25.1 W, two cells without a value, 3 for the number of readings, and an
    // empty flag.
    EXPECT_EQ(shownRows.join('\n').toStdString(),
              "align|Power|30M|1|High|25 W|0x44|0xA1|25.1 W|||3|\n"
              "align|Power|30M|2|High|25 W|0x44|0xA2|25.1 W|||3|at the end of the range\n"
              "align|Power|30M|3|High|25 W|0x44|0xA3|25.1 W|||3|");
    EXPECT_EQ(fixture.data.CurrentFilePath, (fixture.paths.DataFolder / "records" /
                                             ("record-" + std::to_string(align.id) + "-before.dat"))
                                                .string());
    EXPECT_EQ(fixture.data.ParamImage[kPower30MPoint1Low], 0x44);
}

// A station run's verdict stands beside its outcome, in History and in the record: one that
// failed verification with nothing flagged is "done" and FAIL, in red, never a plain "done".
TEST(WindowRecords, HistoryAndTheRecordShowAStationRunsVerdictBesideItsOutcome) {
    MainWindowFixture fixture;
    dp::RecordStore& store = fixture.recorder->Primary();
    struct Shown {
        const char* command;
        const char* outcome;
        const char* verdict;
    };
    // Oldest first; History shows them newest first.
    const Shown records[] = {{"station", "done", "PASS"},
                             {"station", "flagged", "FAIL"},
                             {"read", "done", ""},
                             {"station", "done", "FAIL"}};
    for (const Shown& shown : records) {
        dp::Record record = fixture.recorder->NewRecord(shown.command, "/dev/ttyUSB0", "SN-5", "t");
        record.outcome = shown.outcome;
        record.verdict = shown.verdict;
        record.before = record.after = dp::WindowOf(fixture.data.DefaultImage);
        ASSERT_TRUE(store.Put(record));
    }
    // Filled by the inner call of the handler, when the record's dialog opens from within the
    // history, and checked after both have closed.
    QString summary;
    fixture.presenters.onModal = [&](QDialog& dialog) {
        if (auto* record = dynamic_cast<dp::CRecordDlg*>(&dialog)) {
            summary = record->Summary()->text();
            return static_cast<int>(QDialog::Rejected);
        }
        auto* history = dynamic_cast<dp::CRecordsHistoryDlg*>(&dialog);
        if (!history) return static_cast<int>(QDialog::Rejected);
        QTableWidget& table = *history->Table();
        int outcome = -1;
        int verdict = -1;
        for (int column = 0; column < table.columnCount(); ++column) {
            if (table.horizontalHeaderItem(column)->text() == "Outcome") outcome = column;
            if (table.horizontalHeaderItem(column)->text() == "Verdict") verdict = column;
        }
        EXPECT_EQ(verdict, outcome + 1) << "the verdict stands beside the outcome";
        // Without both columns the loop below would ask for items in column -1 and dereference
        // null, so the handler leaves here; the check above has already failed.
        if (outcome < 0 || verdict < 0) return static_cast<int>(QDialog::Rejected);
        EXPECT_EQ(table.rowCount(), static_cast<int>(std::size(records)));
        for (int row = 0; row < table.rowCount(); ++row) {
            // The table runs newest first and the array oldest first. With four records, row 0 is
            // records[3], the run that is done and FAIL, and row 3 is records[0].
            const Shown& shown = records[std::size(records) - 1 - row];
            EXPECT_EQ(table.item(row, outcome)->text(), shown.outcome) << row;
            EXPECT_EQ(table.item(row, verdict)->text(), shown.verdict) << row;
            const bool red = table.item(row, verdict)->foreground().color() == QColor("#c62828");
            // Checked in both directions: FAIL must be red, and PASS or an empty verdict must not
            // be.
            EXPECT_EQ(red, std::string(shown.verdict) == "FAIL") << row;
        }
        table.selectRow(0);  // the run that failed with nothing flagged
        history->OpenRecordButton()->click();
        return static_cast<int>(QDialog::Rejected);
    };
    fixture.window->OnCommand(dp::ID_RECORDS_HISTORY);
    EXPECT_TRUE(summary.contains("(done, FAIL)")) << summary.toStdString();
}

TEST(WindowRecords, ChartsCompareWithTheLinesMeanAndTwoSigma) {
    MainWindowFixture fixture;
    dp::RecordStore& store = fixture.recorder->Primary();
    // Three radios written with 10, 20 and 30 at one point, the default set elsewhere.
    const auto written = [&](std::uint8_t value, const std::string& serial) {
        // Stores one finished Power write as if made to a radio of its own. The serial has to be
        // new at each call for the write to count as another radio. The assertion inside leaves
        // just this lambda, not the test.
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
    // The three series are read with the same index below, or searched for the same x, so their
    // lengths have to agree first.
    ASSERT_EQ(upper.size(), current.size());
    ASSERT_EQ(lower.size(), current.size());
    int spread = 0;
    for (int i = 0; i < upper.size(); ++i) {
        EXPECT_EQ(upper[i].x(), lower[i].x());
        if (upper[i].y() != lower[i].y()) {
            ++spread;
            // For 10, 20 and 30 the mean is 20 and the squared deviations add up to 200. Divided
            // by n - 1 = 2 that gives a variance of 100 and sigma 10, so the top is 20 + 2 x 10 =
            // 40. Dividing by n = 3 would give about 36.3.
            EXPECT_DOUBLE_EQ(upper[i].y(), 40.0);
            EXPECT_DOUBLE_EQ(lower[i].y(), lowField.min);  // 20 - 2 x 10, clipped to the field
            continue;
        }
        // Where the three radios agree sigma is 0, and both edges fall on the mean, which is the
        // default value. The window still shows the default set, so its curve must pass through
        // the same point; it is looked up by x, not by position.
        const auto at = std::find_if(current.begin(), current.end(),
                                     [&](const QPointF& p) { return p.x() == upper[i].x(); });
        ASSERT_NE(at, current.end());
        EXPECT_DOUBLE_EQ(upper[i].y(), at->y());
    }
    EXPECT_EQ(spread, 1);

    // Two radios at the field's top spread the band beyond what the field holds: it is clipped.
    written(255, "SN-255");
    written(255, "SN-256");
    // Asking again while the comparison is already on takes in the two records just stored. The
    // five values 10, 20, 30, 255 and 255 have mean 114 and sigma about 129, so the unclipped band
    // would run from about -144 to 372.
    ASSERT_TRUE(charts->CompareWithLine(true));
    // Start values beyond the other end of the range, so that the first point replaces them. The
    // extremes are taken over the whole curve because the spread point's position in it isn't
    // known here.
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
    // The comparison stays on when the band changes, and the new band has data because the stored
    // writes hold the whole set, not just the point that was varied.
    EXPECT_FALSE(charts->LineUpperSeries().empty());
    charts->LineButton()->click();
    EXPECT_FALSE(charts->ComparingWithLine());
    EXPECT_TRUE(charts->LineUpperSeries().empty());
}

// With an empty store there is nothing to take a mean from. The call must report that by returning
// false, leave no band on the chart, and give the reason in the note, naming the table.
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
