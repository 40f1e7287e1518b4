// SPDX-License-Identifier: GPL-3.0-or-later
// The Power page driven as a technician drives it, against the in-process virtual radio: the
// exact frames of Enter, PTT Start and End and the stores, and what ends up in the buffers.
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

#include "data/ParamFile.h"
#include "pages/CellText.h"
#include "pages/PowerPage.h"
#include "res/resource.h"
#include "tests/pages/page_rig.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

namespace {

using dptest::Frame;
using dptest::PrintTo;
using pagetest::Bytes;

// Drives the page with clicks and keys and follows an edit through the grid text, the buffers in
// data, and the radio, seen as frames in port->writes and bytes in model.Memory(). Leaving an
// editor puts its text into the grid, a tab change or a store commits the grid to ParamImage, and
// Enter also sends the cell's record at once. Frames pile up, so a test calls ForgetFrames before
// an action whose frames it counts separately. In 30M a level lies at kPowerImage + 4 * (row - 1)
// + (col - 1), a frequency at kPowerFreq + 4 * (row - 1).
constexpr std::uint16_t kPowerImage = 0xF400;  // 30M, point 1
constexpr std::uint16_t kPowerFreq = 0xD00;

// Each test starts on a newly seeded page at the 30M tab. One level editor serves the level
// columns, so Level() is the same widget whichever level cell is open.
class PowerPageTest : public pagetest::PageTest<dp::CPowerPage> {
protected:
    QLineEdit* Level() { return qobject_cast<QLineEdit*>(page->Control(dp::IDC_EDIT_POWER_VALUE)); }
    QLineEdit* Freq() { return page->FreqEditor(); }
    QPushButton* Button(int id) { return page->Button(id); }

    // Reads the buffer at the moment of the call, so the expected frame follows an edit that has
    // already been stored.
    Bytes FreqFrame(std::uint16_t offset) const { return Frame(0x40, 0x00, FreqBytes(offset, 4)); }
};

TEST_F(PowerPageTest, ShowsSevenBandTabsAndThe30MTable) {
    QTabBar* tabs = page->Tabs();
    ASSERT_EQ(tabs->count(), 7);
    const char* names[] = {"30M", "50M", "66M", "150M", "250M", "350M", "450M"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(tabs->tabText(i), names[i]);
    // One header row plus the 14 points of 30M. Grid row r is therefore point r - 1 in the
    // buffers.
    EXPECT_EQ(Grid().Rows(), 15);
    EXPECT_EQ(Grid().Cols(), 5);
    const char* headers[] = {"Freq", "Low (0-FF)", "Mid 2 (0-FF)", "Mid 1 (0-FF)", "High (0-FF)"};
    for (int c = 0; c < 5; ++c) EXPECT_EQ(Grid().TextMatrix(0, c), headers[c]);
    EXPECT_EQ(Grid().FixedRows(), 1);
    EXPECT_EQ(Grid().FixedCols(), 0);
    EXPECT_EQ(Grid().TextMatrix(1, 0).toStdString(),
              dp::FreqWordText(dp::ReadLE(data.FreqBlock, kPowerFreq, 4)));
    EXPECT_EQ(Grid().TextMatrix(1, 4).toStdString(),
              dp::PrintHex(data.ParamImage[kPowerImage + 3]));
    EXPECT_EQ(pagetest::TextLimit(Level()), 2);
    // Nine characters hold three MHz digits, the point and five decimals.
    EXPECT_EQ(pagetest::TextLimit(Freq()), 9);
}

TEST_F(PowerPageTest, SwitchingTo450MShows42Rows) {
    page->SelectTab(6);
    // Tab index and band number are not interchangeable: tab 6 is band 7.
    EXPECT_EQ(page->Band(), 7);
    EXPECT_EQ(Grid().Rows(), 42);
    // Row 41 is point 40 counted from zero, so its word lies at 0xEC4 + 160 = 0xF64.
    EXPECT_EQ(Grid().TextMatrix(41, 0).toStdString(),
              dp::FreqWordText(dp::ReadLE(data.FreqBlock, 0xEC4 + 4 * 40, 4)));
}

TEST_F(PowerPageTest, TheHeaderRowStaysInPlaceWhileTheLastPointIsEdited) {
    page->SelectTab(6);
    Grid().setFocus();
    // 45 presses are more than the band's 41 points, so the extra ones show that the selection
    // stops at the last row.
    for (int i = 0; i < 45; ++i) QTest::keyClick(&Grid(), Qt::Key_Down);
    ASSERT_EQ(Grid().Row(), 41);
    EXPECT_GT(Grid().TopRow(), 1);
    EXPECT_EQ(Grid().RowPos(0), 0);
    const QRect last = Grid().visualItemRect(Grid().item(41, 2));
    EXPECT_TRUE(Grid().viewport()->rect().contains(last)) << last.y();
    QTest::keyClick(&Grid(), Qt::Key_F2);
    ASSERT_TRUE(Level()->isVisible());
    EXPECT_TRUE(Grid().geometry().contains(Level()->geometry()));
    EXPECT_EQ(Level()->text(), Grid().TextMatrix(41, Grid().Col()));
}

TEST_F(PowerPageTest, PttStartThenTyped3AAndEnterSendsTheLevelLive) {
    ClickCell(Grid(), 1, 1);
    ASSERT_TRUE(Level()->isVisible());
    Click(Button(dp::IDC_BTN_PTT_START));
    EXPECT_TRUE(Level()->isHidden());  // the button took the focus: the editor closed
    // PTT Start sends three records in a fixed order: the frequency of the current row, the level
    // of the current cell, then 0xFE.
    ASSERT_EQ(port->writes.size(), 3u);
    EXPECT_EQ(port->writes[0], FreqFrame(kPowerFreq));
    EXPECT_EQ(port->writes[1], Frame(0x40, 0x22, {data.ParamImage[kPowerImage]}));
    EXPECT_EQ(port->writes[2], Frame(0x40, 0xFE, {0x00}));
    EXPECT_EQ(link.CurrentMode, 0x40);
    EXPECT_EQ(ui.ptt, "Power");

    ForgetFrames();
    // PTT Start closed the editor, so the cell has to be clicked again. The two typed digits
    // replace the old value, which works within the two-character limit because the editor opens
    // with its text selected.
    ClickCell(Grid(), 1, 1);
    ASSERT_EQ(QApplication::focusWidget(), Level());
    QTest::keyClicks(Level(), "3A");
    QTest::keyClick(Level(), Qt::Key_Return);
    ASSERT_EQ(port->writes.size(), 1u);
    EXPECT_EQ(port->writes[0], Frame(0x40, 0x22, {0x3A}));
    EXPECT_EQ(data.ParamImage[kPowerImage], 0x3A);
    EXPECT_TRUE(Level()->isVisible());
    // Enter leaves the new level selected and focused, so the next digits typed replace it without
    // another click.
    EXPECT_EQ(Level()->selectedText(), "3A");
    EXPECT_EQ(QApplication::focusWidget(), Level());
    EXPECT_EQ(Grid().TextMatrix(1, 1), "3A");
}

TEST_F(PowerPageTest, EnterOnTheFrequencyColumnSendsTheFrequencyRecord) {
    ClickCell(Grid(), 3, 0);
    ASSERT_TRUE(Freq()->isVisible());
    QTest::keyClick(Freq(), Qt::Key_Return);
    ASSERT_EQ(port->writes.size(), 1u);
    // Row 3 is the third point, 2 * 4 = 8 bytes after the first.
    EXPECT_EQ(port->writes[0], FreqFrame(kPowerFreq + 8));
    EXPECT_TRUE(Freq()->isVisible());  // kept open with the focus
    EXPECT_EQ(QApplication::focusWidget(), Freq());

    ForgetFrames();
    Grid().setFocus();  // and from the grid itself
    QTest::keyClick(&Grid(), Qt::Key_Return);
    ASSERT_EQ(port->writes.size(), 1u);
    EXPECT_EQ(port->writes[0], FreqFrame(kPowerFreq + 8));
}

TEST_F(PowerPageTest, ATypedFrequencyIsSnappedAndSentOnEnter) {
    ClickCell(Grid(), 1, 0);
    QTest::keyClicks(Freq(), "20.0070");
    QTest::keyClick(Freq(), Qt::Key_Return);
    EXPECT_EQ(Grid().TextMatrix(1, 0), "20.00625");
    // The word is eight BCD digits counting 10 Hz steps: 20.00625 MHz is 02000625, sent low byte
    // first as 25 06 00 02.
    EXPECT_EQ(dp::ReadLE(data.FreqBlock, kPowerFreq, 4), 0x02000625u);
    ASSERT_EQ(port->writes.size(), 1u);
    EXPECT_EQ(port->writes[0], Frame(0x40, 0x00, {0x25, 0x06, 0x00, 0x02}));
    // The editor keeps the typed text, with the focus but not selected.
    EXPECT_EQ(Freq()->text(), "20.0070");
    EXPECT_EQ(QApplication::focusWidget(), Freq());
    EXPECT_FALSE(Freq()->hasSelectedText());
}

// Zero is not accepted as a typed level; it is raised to 1 when the editor closes, before the grid
// is committed.
TEST_F(PowerPageTest, ZeroTypedBecomesOne) {
    ClickCell(Grid(), 2, 3);
    QTest::keyClicks(Level(), "00");
    ClickCell(Grid(), 4, 4);  // leaving the editor commits it
    EXPECT_EQ(Grid().TextMatrix(2, 3), "1");
    // The tab change commits the 30M grid. Row 2, column 3 is entry 1, byte 2, hence the offset 4
    // + 2.
    page->SelectTab(1);
    EXPECT_EQ(data.ParamImage[kPowerImage + 4 + 2], 0x01);
}

// The counterpart of the typed zero: a zero that came from the buffer must survive a display and a
// commit, so the raise to 1 belongs to the editor and not to CommitGrid.
TEST_F(PowerPageTest, AStoredZeroIsShownAndStoredBackUnchanged) {
    data.ParamImage[kPowerImage + 1] = 0;
    page->ReloadFromBuffers();
    EXPECT_EQ(Grid().TextMatrix(1, 2), "0");
    page->CommitGrid();
    EXPECT_EQ(data.ParamImage[kPowerImage + 1], 0);
}

TEST_F(PowerPageTest, RightButtonFocusesTheGridAndOpensNothing) {
    // Focus starts on a button so that its move to the grid can be seen.
    Button(dp::IDC_BTN_STORE_ALL)->setFocus();
    const int row = Grid().Row();
    const int col = Grid().Col();
    ClickCell(Grid(), 5, 2, Qt::RightButton);
    EXPECT_EQ(QApplication::focusWidget(), &Grid());
    EXPECT_TRUE(Level()->isHidden());
    EXPECT_TRUE(Freq()->isHidden());
    EXPECT_EQ(Grid().Row(), row);
    EXPECT_EQ(Grid().Col(), col);
}

TEST_F(PowerPageTest, LeftButtonOpensTheEditorWhateverTheMouseRowAndF2OpensItToo) {
    ClickCell(Grid(), 0, 2);  // the header: the first row of that column becomes current
    EXPECT_EQ(Grid().MouseRow(), 0);
    // MouseRow keeps the header row that was pressed, while Row moves to the first data row, which
    // is the one the editor edits.
    EXPECT_EQ(Grid().Row(), 1);
    EXPECT_TRUE(Level()->isVisible());
    EXPECT_EQ(Level()->text(), Grid().TextMatrix(1, 2));

    QTest::keyClick(Level(), Qt::Key_Escape);
    EXPECT_TRUE(Level()->isHidden());
    EXPECT_EQ(QApplication::focusWidget(), &Grid());
    // Escape gave the focus back to the grid, so Down moves the selection from row 1 to row 2 and
    // F2 opens the editor there.
    QTest::keyClick(&Grid(), Qt::Key_Down);
    QTest::keyClick(&Grid(), Qt::Key_F2);
    EXPECT_TRUE(Level()->isVisible());
    EXPECT_EQ(Level()->text(), Grid().TextMatrix(2, 2));
    EXPECT_EQ(Level()->selectedText(), Level()->text());
}

TEST_F(PowerPageTest, CurrentCellTextIsRed) {
    // The first click makes another cell current, so the second one also shows that the old cell
    // returns to black.
    ClickCell(Grid(), 2, 1);
    ClickCell(Grid(), 3, 2);
    EXPECT_EQ(Grid().CellForeColor(3, 2), QColor(Qt::red));
    EXPECT_EQ(Grid().CellForeColor(2, 1), QColor(Qt::black));
}

TEST_F(PowerPageTest, ReleasingTheUpDownArrowSendsTheSpunLevel) {
    // Starting at the top of the range makes the step wrap. 0xFF + 1 goes to 1 and not to 0, in
    // keeping with the rule for typed levels.
    data.ParamImage[kPowerImage + 3] = 0xFF;
    page->ReloadFromBuffers();
    ClickCell(Grid(), 1, 4);
    ClickArrow(page->Control(dp::IDC_SPIN_POWER_VALUE), +1);
    EXPECT_EQ(Level()->text(), "1");
    EXPECT_EQ(data.ParamImage[kPowerImage + 3], 0x01);
    ASSERT_EQ(port->writes.size(), 1u);
    // The High column uses the same 0x22 record as the Low column in the PTT test; the record
    // carries the level but not its column.
    EXPECT_EQ(port->writes[0], Frame(0x40, 0x22, {0x01}));
}

TEST_F(PowerPageTest, StoreCurrentWritesTheBandIntoTheRadio) {
    // Row 14, column 4 is the last byte of the band, 0xF400 + 13 * 4 + 3 = 0xF437. The value is
    // still in the open editor when the button is clicked, so the store has to pick it up first.
    ClickCell(Grid(), 14, 4);
    QTest::keyClicks(Level(), "C4");
    Click(Button(dp::IDC_BTN_STORE_CURRENT));
    // 30M: 14 points of 4 bytes from 0xF400, seven aligned writes of 8 bytes.
    ASSERT_EQ(port->writes.size(), 7u);
    // Byte 1 of a frame is the mode and byte 2 the sub-command; 0xFF with 0x00 marks a memory
    // write.
    EXPECT_EQ(port->writes[0][1], 0xFF);
    EXPECT_EQ(port->writes[0][2], 0x00);
    EXPECT_EQ(data.ParamImage[kPowerImage + 13 * 4 + 3], 0xC4);
    for (int a = 0xF400; a < 0xF438; ++a) EXPECT_EQ(model.Memory()[a], data.ParamImage[a]) << a;
    EXPECT_EQ(model.Memory()[0xF438],
              pagetest::RadioMemoryPattern(0xF438));  // 50M is not part of it
}

TEST_F(PowerPageTest, StoreAllWritesEveryBandWithPoints) {
    Click(Button(dp::IDC_BTN_STORE_ALL));
    // 154 points of 4 bytes from 0xF400 to 0xF667, band by band, each band's range split at
    // the 8-byte boundaries: 7 + 4 + 12 + 11 + 11 + 14 + 21 writes.
    EXPECT_EQ(port->writes.size(), 80u);
    // The radio's memory was seeded with the complement of the image pattern, so a match here
    // comes from the store and not from the seed.
    for (int a = 0xF400; a < 0xF668; ++a) ASSERT_EQ(model.Memory()[a], data.ParamImage[a]) << a;
}

// The name labels the generated test; the button is the resource id of the store to press.
struct StoreCase {
    const char* name;
    int button;
};

// Runs the same refusal check for each store button.
class PowerStoreDuringPtt : public PowerPageTest,
                            public ::testing::WithParamInterface<StoreCase> {};

TEST_P(PowerStoreDuringPtt, IsRefusedNamingPowerWhileTheGridIsCommitted) {
    Click(Button(dp::IDC_BTN_PTT_START));
    ASSERT_EQ(link.CurrentMode, 0x40);
    // Drops the three PTT Start frames, so that the empty list below speaks for the store alone.
    ForgetFrames();
    ClickCell(Grid(), 3, 1);
    QTest::keyClicks(Level(), "5A");
    Click(Button(GetParam().button));
    EXPECT_TRUE(port->writes.empty());
    // Must be an ASSERT: back() on an empty list would be undefined behaviour.
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_NE(ui.messages.back().find("Power"), std::string::npos) << ui.messages.back();
    EXPECT_EQ(link.LinkStatus, dp::kLinkModeConflict);
    // The refusal stops only the transfer. The typed 5A at row 3, column 1 (offset 8) reaches the
    // buffer, while the radio keeps its seeded byte.
    EXPECT_EQ(data.ParamImage[kPowerImage + 8], 0x5A);
    EXPECT_EQ(model.Memory()[kPowerImage + 8], pagetest::RadioMemoryPattern(kPowerImage + 8));
}

INSTANTIATE_TEST_SUITE_P(Stores, PowerStoreDuringPtt,
                         ::testing::Values(StoreCase{"Store Current", dp::IDC_BTN_STORE_CURRENT},
                                           StoreCase{"Store All", dp::IDC_BTN_STORE_ALL}),
                         dptest::CaseName{});

TEST_F(PowerPageTest, AfterOpenTheGridShowsTheFileAndNeverWritesOldValuesOverIt) {
    // An entry made before the Open, still in the grid and in an open editor.
    Grid().SetTextMatrix(2, 1, "EE");
    // Leaves a second pending entry, this one in the editor and not yet in the grid.
    ClickCell(Grid(), 1, 1);
    QTest::keyClicks(Level(), "DD");

    dp::CalibData other;
    other.FreqBlock = data.FreqBlock;
    other.ParamImage = data.ParamImage;
    // The values are odd and at most 0x7F, so none can equal the stale EE or DD, and none is zero.
    for (int a = 0xF400; a < 0xF438; ++a)
        other.ParamImage[a] = static_cast<std::uint8_t>(a & 0x7F) | 1;
    const dptest::TempDir folder;
    ASSERT_TRUE(dp::SaveParamFileAs(other, folder / "other.dat").ok);
    ASSERT_TRUE(dp::OpenParamFile(data, folder / "other.dat").ok);
    page->ReloadFromBuffers();  // what the main window does after New, Open and Read

    EXPECT_TRUE(Level()->isHidden());
    EXPECT_EQ(Grid().TextMatrix(1, 1).toStdString(), dp::PrintHex(other.ParamImage[0xF400]));
    EXPECT_EQ(Grid().TextMatrix(2, 1).toStdString(), dp::PrintHex(other.ParamImage[0xF404]));
    page->SelectTab(1);  // a commit point
    // Had the reload kept either old entry, the commit on the tab change would have written it
    // over the opened values at 0xF400 or 0xF404.
    for (int a = 0xF400; a < 0xF438; ++a) ASSERT_EQ(data.ParamImage[a], other.ParamImage[a]) << a;
}

}  // namespace
