// SPDX-License-Identifier: GPL-3.0-or-later
// The SQL and RSSI pages driven as a technician drives them: Auto on a cell against the
// in-process radio (start records, the once-a-second poll by a direct timer call, End), the
// readings in the grid and in the buffers, stores refused while measuring, offline keys.
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <deque>
#include <functional>
#include <optional>

#include "data/Buffers.h"
#include "link/Command.h"
#include "pages/AutoMeasurePage.h"
#include "pages/CellText.h"
#include "pages/RssiPage.h"
#include "pages/SqlPage.h"
#include "res/resource.h"
#include "tests/pages/page_rig.h"
#include "tests/support/CaseName.h"
#include "tests/support/ScriptedPort.h"

namespace {

using dptest::Frame;
using dptest::PrintTo;
using pagetest::Bcd;
using pagetest::Bytes;

// Mode byte carried in the measurement frames both ways. While a measurement runs,
// link.CurrentMode holds this value, and it is 0 again after End.
constexpr std::uint8_t kMode = 0x42;
constexpr int kTab450MLeft = 8;
constexpr int kTab450MRight = 9;

using dptest::ScriptedPort;

enum class Which { Sql, Rssi };

// Shared rig for both pages. Open sets page to one of two concrete pages behind their common base,
// so the tests run the same clicks on either. A test that needs chosen radio answers calls
// UseScriptedPort before ClickAuto, which puts the start records into scripted->writes as well.
class AutoMeasureFixture : public pagetest::PageRig {
protected:
    void Open(Which which) {
        if (which == Which::Sql) {
            page = &OpenPage<dp::CSqlPage>();
        } else {
            page = &OpenPage<dp::CRssiPage>();
        }
    }

    QPushButton* Auto() { return page->Button(dp::IDC_BTN_AUTO); }
    // Cells are two bytes wide on both pages, so this fixes the size that the base class version
    // takes as an argument.
    std::uint32_t Image(std::uint16_t at) const { return PageRig::Image(at, 2); }
    // The start record with sub-code 0x00 carries the four frequency bytes exactly as they stand
    // in the frequency block at that offset.
    Bytes FreqFrame(std::uint16_t offset) const { return Frame(kMode, 0x00, FreqBytes(offset, 4)); }
    void UseScriptedPort() { link.SetPort(scripted); }
    // Auto clicked; a measurement that started polls only when a test calls the timer slot.
    void ClickAuto() {
        Click(Auto());
        // An hour keeps the real timer out of the way, so a test counts only the polls it makes
        // itself. A refused start and a click on End leave Measuring false, and the timer is then
        // not touched.
        if (page->Measuring()) page->AutoTimer().setInterval(std::chrono::hours(1));
    }

    // The fixture keeps its own reference, so a test can still queue replies and read writes after
    // the link has been given the port.
    std::shared_ptr<ScriptedPort> scripted = std::make_shared<ScriptedPort>();
    dp::CAutoMeasurePage* page = nullptr;
};

// ---- start records and the fallback reading, per page and cell -------------------------------

struct AutoCase {
    const char* name;
    Which which;
    int tab;
    int row;
    int col;  // the clicked cell
    // Differs from col only for a click in the frequency column: column 0 cannot hold a reading,
    // so column 1 is measured.
    int measuredCol;
    // Points lie 4 bytes apart, band after band: row 3 of tab 4 is at 0x720 and row 1 of tab 5
    // follows at 0x724.
    std::uint16_t freqOffset;
    std::uint8_t side;
    // 0x00 for the two W columns, 0xFF for the two N columns. Without a value the test expects no
    // 0x0F record at all.
    std::optional<std::uint8_t> bandwidth;  // SQL only
    std::uint8_t pollSub;
    // Depends on the measured column, not on the band: SQL columns 1 and 3 give 3A2, 2 and 4 give
    // BA; RSSI column 1 gives 174, column 2 gives 22E.
    const char* fallback;  // what the bare acknowledgement turns into
};

const AutoCase kAutoCases[] = {
    {"SqlNSql9Of450MRPoint2", Which::Sql, kTab450MRight, 2, 4, 4, 0x760, 1, 0xFF, 0x21, "BA"},
    {"SqlFrequencyColumnOf30M", Which::Sql, 0, 1, 0, 1, 0x700, 0, 0x00, 0x21, "3A2"},
    {"SqlWSql9Of150MLPoint3", Which::Sql, 4, 3, 2, 2, 0x720, 0, 0x00, 0x21, "BA"},
    {"SqlNSql1Of150MR", Which::Sql, 5, 1, 3, 3, 0x724, 1, 0xFF, 0x21, "3A2"},
    {"SqlWSql1Of850MPoint3", Which::Sql, 10, 3, 1, 1, 0x778, 0, 0x00, 0x21, "3A2"},
    {"RssiRssi9Of450MR", Which::Rssi, kTab450MRight, 1, 2, 2, 0x824, 1, std::nullopt, 0x22, "22E"},
    {"RssiFrequencyColumnOf30M", Which::Rssi, 0, 1, 0, 1, 0x800, 0, std::nullopt, 0x22, "174"},
    {"RssiRssi1Of150MR", Which::Rssi, 5, 1, 1, 1, 0x814, 1, std::nullopt, 0x22, "174"},
};

class AutoStartTest : public AutoMeasureFixture, public ::testing::WithParamInterface<AutoCase> {};

TEST_P(AutoStartTest, SendsTheStartRecordsThenPollsIntoTheMeasuredCell) {
    const AutoCase& c = GetParam();
    Open(c.which);
    page->SelectTab(c.tab);
    ClickCell(c.row, c.col);
    // Clicked directly instead of through ClickAuto, because ClickAuto would overwrite the
    // interval before it can be read and checked below.
    Click(Auto());
    const auto interval = page->AutoTimer().intervalAsDuration();
    page->AutoTimer().setInterval(std::chrono::hours(1));

    // The order matters, since the whole list is compared: frequency, side, bandwidth on the SQL
    // page only, and last 0xFD with 0x00, which starts the test. End sends the same 0xFD with
    // 0xFF.
    std::vector<Bytes> expected{FreqFrame(c.freqOffset), Frame(kMode, 0x0E, {c.side})};
    if (c.bandwidth) expected.push_back(Frame(kMode, 0x0F, {*c.bandwidth}));
    expected.push_back(Frame(kMode, 0xFD, {0x00}));
    EXPECT_EQ(port->writes, expected);
    EXPECT_TRUE(page->Measuring());
    EXPECT_EQ(Auto()->text(), "End");
    EXPECT_TRUE(page->AutoTimer().isActive());
    EXPECT_EQ(interval, std::chrono::milliseconds(1000));
    EXPECT_EQ(page->MeasuredRow(), c.row);
    EXPECT_EQ(page->MeasuredCol(), c.measuredCol);
    EXPECT_EQ(link.CurrentMode, kMode);
    EXPECT_EQ(ui.ptt, "Sql/Rssi");

    // The radio has no signal: each poll is answered by the bare acknowledgement.
    model.SetSignalLevel(0);
    ForgetFrames();
    const std::size_t prompts = ui.prompts.size();
    page->OnAutoTimer();
    // A poll is four plain bytes beginning with 'W', and one tick sends exactly one.
    EXPECT_EQ(port->writes, (std::vector<Bytes>{{'W', kMode, c.pollSub, 0x00}}));
    EXPECT_EQ(Cell(c.row, c.measuredCol), c.fallback);
    EXPECT_EQ(ui.prompts.size(), prompts);  // the poll leaves the Prompt field alone
    EXPECT_EQ(ui.ptt, "Sql/Rssi");
}

INSTANTIATE_TEST_SUITE_P(Cells, AutoStartTest, ::testing::ValuesIn(kAutoCases), dptest::CaseName{});

TEST_F(AutoMeasureFixture, AStartRefusedByAnotherModeOrWithoutAPortLeavesAuto) {
    Open(Which::Sql);
    // Any mode other than 0 stands for a measurement or transmission already running. The start
    // must be refused before the first record goes out, with a message naming that mode.
    link.CurrentMode = 0x40;  // the Power page is transmitting
    ClickCell(1, 1);
    ClickAuto();
    EXPECT_TRUE(port->writes.empty());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("Power"), std::string::npos);
    EXPECT_EQ(Auto()->text(), "Auto");
    EXPECT_FALSE(page->Measuring());

    // The mode is cleared so that the missing port is the only reason left for a refusal.
    link.CurrentMode = 0;
    link.SetPort(nullptr);
    ClickAuto();
    EXPECT_EQ(link.LinkStatus, dp::kLinkNoPort);
    EXPECT_EQ(Auto()->text(), "Auto");
    EXPECT_FALSE(page->AutoTimer().isActive());
    page->OnAutoTimer();  // a stray tick without measuring writes nothing
    EXPECT_EQ(Cell(1, 1), dp::PrintHex(Image(0xFB48)));
}

// ---- readings ---------------------------------------------------------------------------------

TEST_F(AutoMeasureFixture, AReadingGoesIntoTheCellAndReachesTheImageOnlyAtTheNextCommit) {
    Open(Which::Sql);
    page->SelectTab(kTab450MRight);
    ClickCell(2, 4);
    UseScriptedPort();
    ClickAuto();
    ASSERT_TRUE(page->Measuring());
    // Row 2 lies one 8-byte row after the band's base, and column 4 is the fourth 2-byte word, at
    // +6: 0xFC68 + 8 + 6 = 0xFC76.
    const std::uint16_t at = 0xFC68 + 8 + 6;
    const std::uint32_t before = Image(at);

    scripted->writes.clear();
    // The last two bytes are the value, low byte first: 34 12 reads as 1234.
    scripted->replies = {{'V', kMode, 0x21, 0x02, 0x34, 0x12}};
    page->OnAutoTimer();
    EXPECT_EQ(scripted->writes, (std::vector<Bytes>{{'W', kMode, 0x21, 0x00}}));
    EXPECT_EQ(Cell(2, 4), "1234");
    EXPECT_EQ(Image(at), before);

    // End sends only the test end and commits nothing; the reading stays in the cell.
    scripted->writes.clear();
    // The same button now reads End, so this click stops the measurement.
    ClickAuto();
    EXPECT_EQ(scripted->writes, (std::vector<Bytes>{Frame(kMode, 0xFD, {0xFF})}));
    EXPECT_EQ(Auto()->text(), "Auto");
    EXPECT_FALSE(page->AutoTimer().isActive());
    EXPECT_EQ(link.CurrentMode, 0);
    EXPECT_EQ(Cell(2, 4), "1234");
    EXPECT_EQ(Image(at), before);

    page->SelectTab(0);  // the band switch commits
    EXPECT_EQ(Image(at), 0x1234u);
}

TEST_F(AutoMeasureFixture, AReadingAboveTheRangeIsKeptAsReadAndShowsZeroStarAfterARefill) {
    Open(Which::Rssi);
    UseScriptedPort();
    ClickCell(1, 2);
    ClickAuto();
    // 00 40 is 0x4000, one above the highest value the column accepts. A reading is not checked
    // against the range when it arrives.
    scripted->replies = {{'V', kMode, 0x22, 0x02, 0x00, 0x40}};
    page->OnAutoTimer();
    EXPECT_EQ(Cell(1, 2), "4000");

    page->SelectTab(1);
    EXPECT_EQ(Image(0xFC00 + 2), 0x4000u);
    // Coming back refills the grid from the image, and it is the fill that checks the range and
    // turns 4000 into "0*". Leaving the band once more commits that text as 0, so the reading is
    // lost from the image only on this second switch.
    page->SelectTab(0);
    EXPECT_EQ(Cell(1, 2), "0*");
    page->SelectTab(1);
    EXPECT_EQ(Image(0xFC00 + 2), 0u);
}

TEST_F(AutoMeasureFixture, AnUnansweredOrShortPollLeavesTheCellAlone) {
    Open(Which::Sql);
    ClickCell(1, 2);
    UseScriptedPort();
    ClickAuto();
    const std::string shown = Cell(1, 2);
    // One reply per poll: no bytes at all, two bytes with 0x41 in place of the page's mode, and a
    // reading that lacks its high byte.
    scripted->replies = {{}, {0x06, 0x41}, {'V', kMode, 0x21, 0x02, 0x34}};
    for (int poll = 0; poll < 3; ++poll) {
        page->OnAutoTimer();
        EXPECT_EQ(Cell(1, 2), shown) << "poll " << poll;
    }
    // Four start records and three polls: a failed poll is neither repeated nor does it end the
    // measurement.
    EXPECT_EQ(scripted->writes.size(), 4u + 3u);
}

TEST_F(AutoMeasureFixture, TheRunningTimerPollsTheRadio) {
    Open(Which::Sql);
    model.SetSignalLevel(0);
    ClickCell(1, 2);
    Click(Auto());  // the real timer, shortened
    // Puts a known other text in the cell, so that BA can only come from a tick of the timer.
    Grid().SetTextMatrix(1, 2, "0");
    // Changing the interval of an active QTimer restarts it with the new value; qWaitFor then runs
    // the event loop that delivers the ticks.
    page->AutoTimer().setInterval(std::chrono::milliseconds(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Cell(1, 2) == "BA"; }, 5000));
}

// ---- while measuring --------------------------------------------------------------------------

TEST_F(AutoMeasureFixture, StoresAreRefusedWhileMeasuringNamingTheMode) {
    Open(Which::Sql);
    ClickCell(1, 1);
    ClickAuto();
    ForgetFrames();
    ClickButton(dp::IDC_BTN_STORE_CURRENT);
    ClickButton(dp::IDC_BTN_STORE_ALL);
    EXPECT_TRUE(port->writes.empty());
    ASSERT_EQ(ui.messages.size(), 2u);
    for (const std::string& m : ui.messages) EXPECT_NE(m.find("Sql/Rssi"), std::string::npos);

    ClickAuto();
    ForgetFrames();
    ClickButton(dp::IDC_BTN_STORE_CURRENT);
    EXPECT_FALSE(port->writes.empty());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(AutoMeasureFixture, AfterABandSwitchReadingsLandInTheNewBandsCellOrAreDropped) {
    Open(Which::Sql);
    model.SetSignalLevel(0);
    page->SelectTab(kTab450MLeft);
    ClickCell(5, 3);
    ClickAuto();
    ASSERT_TRUE(page->Measuring());

    // "30M" has one point: row 5 does not exist there, so the radio is not asked.
    ForgetFrames();
    page->SelectTab(0);
    ASSERT_EQ(Grid().Rows(), 2);
    const std::string shown = Cell(1, 3);
    page->OnAutoTimer();
    EXPECT_TRUE(port->writes.empty());
    EXPECT_EQ(Cell(1, 3), shown);
    EXPECT_EQ(Grid().Rows(), 2);

    page->SelectTab(kTab450MRight);
    page->OnAutoTimer();
    EXPECT_EQ(Cell(5, 3), "3A2");
    EXPECT_EQ(port->writes, (std::vector<Bytes>{{'W', kMode, 0x21, 0x00}}));
    page->SelectTab(0);
    // Row 5 is four 8-byte rows down and column 3 is at +4, which gives 0xFC8C.
    EXPECT_EQ(Image(0xFC68 + 4 * 8 + 4), 0x3A2u);
}

TEST_F(AutoMeasureFixture, RssiBandSwitchSendsNothingAndTheNextReadingLandsInRowOne) {
    Open(Which::Rssi);
    model.SetSignalLevel(0);
    ClickCell(1, 2);
    ClickAuto();
    ForgetFrames();
    page->SelectTab(6);
    EXPECT_TRUE(port->writes.empty());
    page->OnAutoTimer();
    EXPECT_EQ(Cell(1, 2), "22E");
    page->SelectTab(7);
    EXPECT_EQ(Image(0xFC14 + 2), 0x22Eu);
}

TEST_F(AutoMeasureFixture, DestroyStopsTheTimerAndCommitsTheLastReading) {
    Open(Which::Rssi);
    model.SetSignalLevel(0);
    ClickCell(1, 1);
    ClickAuto();
    page->OnAutoTimer();
    // Called while still measuring and without a band switch, so the commit checked below can only
    // come from OnDestroy itself.
    page->OnDestroy();
    EXPECT_FALSE(page->AutoTimer().isActive());
    EXPECT_EQ(Image(0xFC00), 0x174u);
    ClosePage();  // the running page's timer goes with it
}

// ---- offline editing --------------------------------------------------------------------------

TEST_F(AutoMeasureFixture, EnterEscapeAndTheArrowsOnlyEditTheCell) {
    Open(Which::Sql);
    auto* editor = qobject_cast<QLineEdit*>(page->Control(dp::IDC_EDIT_SQL_VALUE));
    ASSERT_NE(editor, nullptr);
    page->SelectTab(4);  // "150M L", three points
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        ClickCell(2, 3);
        ASSERT_TRUE(editor->isVisible());
        // Z is refused and the f is upper-cased, leaving 1F; one step up in hexadecimal gives 20.
        // The second round starts from 20 and ends the same, because typing replaces the selected
        // text.
        QTest::keyClicks(editor, "1fZ");
        ClickArrow(page->Control(dp::IDC_SPIN_SQL_VALUE), 1);
        EXPECT_EQ(editor->text(), "20");
        QTest::keyClick(editor, key);
        EXPECT_TRUE(editor->isHidden());
        EXPECT_EQ(Focus(), &Grid());
        EXPECT_EQ(Cell(2, 3), "20");
        QTest::keyClick(&Grid(), key);  // on the grid: nothing
    }
    EXPECT_TRUE(port->writes.empty());
    EXPECT_TRUE(page->isVisible());

    ClickCell(2, 3);
    QTest::keyClicks(editor, "4000");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(Cell(2, 3), "0");  // above 0x3FFF: the fallback
    ClickCell(0, 3);             // the header row opens nothing
    EXPECT_TRUE(editor->isHidden());
}

TEST_F(AutoMeasureFixture, SqlShowsEveryBandWithWideTabsAndTheFourThresholds) {
    Open(Which::Sql);
    QTabBar* tabs = page->Tabs();
    ASSERT_EQ(tabs->count(), 11);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(tabs->tabText(i), dp::BandList11[static_cast<std::size_t>(i)].name);
        EXPECT_GE(tabs->tabRect(i).width(), 30);
    }
    const char* headers[] = {"Freq", "W SQL1 (0-3FFF)", "W SQL9 (0-3FFF)", "N SQL1 (0-3FFF)",
                             "N SQL9 (0-3FFF)"};
    ASSERT_EQ(Grid().Cols(), 5);
    for (int c = 0; c < 5; ++c) EXPECT_EQ(Cell(0, c), headers[c]);
    auto* editor = qobject_cast<QLineEdit*>(page->Control(dp::IDC_EDIT_SQL_VALUE));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(pagetest::TextLimit(editor), 4);
    page->SelectTab(kTab450MRight);
    // The header row and five points.
    EXPECT_EQ(Grid().Rows(), 6);
    EXPECT_EQ(Cell(2, 4), dp::PrintHex(Image(0xFC68 + 8 + 6)));
}

}  // namespace
