// SPDX-License-Identifier: GPL-3.0-or-later
// The Tx Mod page (179) driven as a technician does, against the in-process radio.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <algorithm>
#include <string>
#include <vector>

#include "pages/TxModPage.h"
#include "res/resource.h"
#include "tests/pages/page_rig.h"
#include "tests/support/CaseName.h"

namespace pagetest {
namespace {

using dptest::PrintTo;
using TxModPage = PageTest<dp::CTxModPage>;

// Works the grid, its gain pickers and its editors, then checks three places: the cell text, the
// ParamImage byte and the frames sent. Each frequency point owns an 8-byte entry starting at
// 0xF800, laid out band after band, so an address follows from tab, row and column. A picker or
// editor holds its choice until Enter or a move elsewhere commits it, and several tests depend on
// that order. ForgetFrames separates the traffic of the preparation from that of the step being
// checked.
constexpr std::uint8_t kMode = 0x20;
// The values are tab indexes, so their order must match the tab captions from left to right.
enum Tab { k30, k50, k66, k150, k250, k350, k450 };

TEST_F(TxModPage, ShowsItsBandsHeadersAndCaptions) {
    const std::vector<std::string> expectedTabs{"30M",  "50M",  "66M", "150M",
                                                "250M", "350M", "450M"};
    std::vector<std::string> tabs;
    for (int i = 0; i < page->Tabs()->count(); ++i) {
        tabs.push_back(page->Tabs()->tabText(i).toStdString());
    }
    EXPECT_EQ(tabs, expectedTabs);
    EXPECT_EQ(page->Band(), 0);
    const std::vector<std::string> expectedHeaders{"Freq",
                                                   "MIC Gain db",
                                                   "MOD Gain db",
                                                   "MIC Fine (0-2A73)",
                                                   "MOD Fine (0-2A73)",
                                                   "Limit Ctrl (0-3FFF)"};
    std::vector<std::string> headers;
    for (int c = 0; c < Grid().Cols(); ++c) headers.push_back(Cell(0, c));
    EXPECT_EQ(headers, expectedHeaders);
    EXPECT_EQ(page->Button(dp::IDC_BTN_STORE_CURRENT)->text().toStdString(), "Stroe Current");

    SelectTab(k450);
    // Nine points and the header row.
    EXPECT_EQ(Grid().Rows(), 10);
}

// A step chosen in a gain picker, then Enter: the step's code is stored and sent.
struct PickerCase {
    const char* name;
    int tab;
    int row;
    int col;
    const char* item;
    // 0xF800 + 8 * entry + (col - 1), with entries counted across the bands. Row 2 of 50M is entry
    // 3 + 1 = 4, so its MIC byte is at 0xF820; row 9 of 450M is entry 34, so its MOD byte is at
    // 0xF911.
    std::uint16_t address;
    // Position of the step in its column's list. The text "0" is code 0 for MIC but code 7 for
    // MOD, whose list begins with "mute".
    std::uint8_t code;
    std::uint8_t sub;
};

class TxModPicker : public TxModPage, public ::testing::WithParamInterface<PickerCase> {};

TEST_P(TxModPicker, EnterStoresAndSendsTheStepsCode) {
    const PickerCase c = GetParam();
    SelectTab(c.tab);
    ClickCell(c.row, c.col);
    QComboBox* picker = Combo(c.col == 1 ? dp::IDC_COMBO_MIC_GAIN : dp::IDC_COMBO_MOD_GAIN);
    ASSERT_EQ(Focus(), picker);
    // An unknown item gives index -1, which empties the picker, so a misspelt case fails at the
    // cell check.
    picker->setCurrentIndex(picker->findText(c.item));
    ForgetFrames();

    Key(Qt::Key_Return);

    EXPECT_EQ(Cell(c.row, c.col), c.item);
    EXPECT_EQ(Image(c.address, 1), c.code);
    EXPECT_EQ(Frames(), std::vector<Bytes>{Frame(kMode, c.sub, {c.code})});
    EXPECT_TRUE(picker->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, TxModPicker,
    ::testing::Values(PickerCase{"MIC 3.2 on 50M", k50, 2, 1, "3.2", 0xF820, 1, 0x10},
                      PickerCase{"MOD mute", k30, 1, 2, "mute", 0xF801, 0, 0x13},
                      PickerCase{"MOD 0", k30, 1, 2, "0", 0xF801, 7, 0x13},
                      PickerCase{"MIC 0 on 150M", k150, 1, 1, "0", 0xF848, 0, 0x10},
                      PickerCase{"MIC 22.4 on 450M", k450, 9, 1, "22.4", 0xF910, 7, 0x10},
                      PickerCase{"MOD -19.2 on 450M", k450, 9, 2, "-19.2", 0xF911, 1, 0x13}),
    dptest::CaseName{});

TEST_F(TxModPage, AChoiceReachesTheCellOnlyWhenThePickerIsLeft) {
    ClickCell(1, 1);
    QComboBox* picker = Combo(dp::IDC_COMBO_MIC_GAIN);
    const std::string before = Cell(1, 1);
    // Steps to the next item and wraps at the end, so the choice differs from the current one
    // whatever the cell holds.
    picker->setCurrentIndex((picker->currentIndex() + 1) % picker->count());
    const std::string chosen = picker->currentText().toStdString();
    EXPECT_EQ(Cell(1, 1), before);

    // Moving to another cell closes the picker, and this is what carries the choice into the cell.
    ClickCell(2, 3);

    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(Cell(1, 1), chosen);
}

TEST_F(TxModPage, GainCodesPastTheListShowStepZeroAndAreWrittenBackAsZero) {
    // 0xF808 is the entry of row 2 on 30M. Code 8 is the first past the list's last code, 7, and
    // 0xFF is the largest a byte can hold.
    dp::WriteLE(data.ParamImage, 0xF808, 1, 8);
    dp::WriteLE(data.ParamImage, 0xF809, 1, 0xFF);
    page->ReloadFromBuffers();
    EXPECT_EQ(Cell(2, 1), "0");
    EXPECT_EQ(Cell(2, 2), "mute");

    // Leaving the band commits the texts shown: "0" for MIC and "mute" for MOD both mean code 0,
    // so the bad codes are replaced without an edit.
    SelectTab(k50);

    EXPECT_EQ(Image(0xF808, 1), 0u);
    EXPECT_EQ(Image(0xF809, 1), 0u);
}

TEST_F(TxModPage, LeavingTheFineEditorWith2A74PutsZeroIntoCellAndEditor) {
    ClickCell(1, 3);
    // One above the column's upper limit of 2A73; the value becomes zero and is not clamped to the
    // limit.
    Type("2A74");
    QLineEdit* editor = Edit(dp::IDC_EDIT_FINE_VALUE);

    ClickCell(2, 0);

    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(Cell(1, 3), "0");
    EXPECT_EQ(editor->text().toStdString(), "0");
}

// The editor closes under the focus; the focus goes back to the table, not on to a button where
// a Space would key the transmitter.
TEST_F(TxModPage, WhenTheFrequencyEditorClosesOnEnterTheGridKeepsTheFocus) {
    SelectTab(k150);
    ClickCell(2, 0);
    Type("150");
    // This Enter commits the frequency and closes the editor; the second one reaches the grid and
    // sends the record.
    Key(Qt::Key_Return);
    ASSERT_FALSE(Edit(dp::IDC_EDIT_FREQ)->isVisible());
    EXPECT_EQ(FocusId(), dp::IDC_GRID);
    ForgetFrames();

    Key(Qt::Key_Return);

    // 150.00000 MHz is the BCD word 0x15000000, sent low byte first.
    EXPECT_EQ(Frames(), std::vector<Bytes>{Frame(kMode, 0x00, {0x00, 0x00, 0x00, 0x15})});
}

TEST_F(TxModPage, StoreAllSendsOneRecordPerEntryInAddressOrder) {
    ForgetFrames();

    ClickButton(dp::IDC_BTN_STORE_ALL);

    ASSERT_EQ(Frames().size(), 35u);
    for (std::size_t i = 0; i < Frames().size(); ++i) {
        const auto address = static_cast<std::uint16_t>(0xF800 + 8 * i);
        EXPECT_EQ(Frames()[i], MemoryWrite(address, 8)) << "record " << i;
    }
    // 0x118 bytes are the 35 entries of 8, so the radio's whole block must now equal the page's.
    EXPECT_EQ(BufferBytes(model.Memory(), 0xF800, 0x118),
              BufferBytes(data.ParamImage, 0xF800, 0x118));
}

TEST_F(TxModPage, StoreCurrentWritesTheBandShownAndIsRefusedDuringPtt) {
    SelectTab(k66);
    ForgetFrames();
    ClickButton(dp::IDC_BTN_STORE_CURRENT);
    ASSERT_EQ(Frames().size(), 3u);
    // Bytes 4 and 5 of a write frame hold the address, low byte first. The 66M band starts at
    // entry 6, 0xF830, and its third entry is at 0xF840.
    EXPECT_EQ(Frames()[0][4], 0x30);
    EXPECT_EQ(Frames()[2][4], 0x40);
    EXPECT_EQ(Frames()[2][5], 0xF8);

    ClickButton(dp::IDC_BTN_PTT_START);
    ForgetFrames();
    ClickButton(dp::IDC_BTN_STORE_CURRENT);
    EXPECT_TRUE(Frames().empty());
    EXPECT_EQ(ui.messages, std::vector<std::string>{"请先结束PTT或开始命令: Tx Mod"});
}

TEST_F(TxModPage, EnterEndsAtThePage) {
    ClickCell(1, 3);
    ForgetFrames();

    // The host must not see the key, while the single frame below proves that the page still acted
    // on it.
    EXPECT_EQ(EnterSeenByHost(), 0);

    EXPECT_EQ(Frames().size(), 1u);
}

TEST_F(TxModPage, APressOnTheHeaderRowOpensNothing) {
    ClickCell(0, 3);

    EXPECT_FALSE(Edit(dp::IDC_EDIT_FINE_VALUE)->isVisible());
    EXPECT_FALSE(Edit(dp::IDC_EDIT_FREQ)->isVisible());
    // The grid keeps the focus, so keys pressed next go to the header cell and not to an editor.
    EXPECT_EQ(FocusId(), dp::IDC_GRID);
}

}  // namespace
}  // namespace pagetest
