// SPDX-License-Identifier: GPL-3.0-or-later
// The Rx Test page (180) driven as a technician does, against the in-process radio.
#include <QComboBox>
#include <QLineEdit>
#include <QTabBar>
#include <algorithm>
#include <string>
#include <vector>

#include "pages/RxTestPage.h"
#include "res/resource.h"
#include "tests/pages/page_rig.h"
#include "tests/support/CaseName.h"

namespace pagetest {
namespace {

using dptest::PrintTo;
using RxTestPage = PageTest<dp::CRxTestPage>;

// Checks how gain codes and fine levels travel between the grid, its pickers and editors,
// ParamImage and the radio. Each of the nine bands has one 8-byte entry at 0xF760 + 8 * band: the
// DISC and AUDIO gain codes in bytes 0 and 1, the two fine levels as 16-bit words at 2 and 4, and
// two unused bytes. Enter sends the current cell's record in mode 0x30, whereas the store buttons
// send whole entries as memory writes. Expected memory writes are built after the store, because
// the store first commits the grid into the buffer they are read from.
constexpr std::uint8_t kMode = 0x30;
constexpr int k450 = 7;
constexpr int k850 = 8;

TEST_F(RxTestPage, ShowsNineBandsOfOnePointWithTheirHeaders) {
    const std::vector<std::string> expectedTabs{"30M",  "50M",  "66M",  "AM",  "150M",
                                                "250M", "350M", "450M", "850M"};
    std::vector<std::string> tabs;
    for (int i = 0; i < page->Tabs()->count(); ++i) {
        tabs.push_back(page->Tabs()->tabText(i).toStdString());
    }
    EXPECT_EQ(tabs, expectedTabs);
    EXPECT_EQ(page->Tabs()->currentIndex(), 0);
    EXPECT_EQ(page->Band(), 0);
    const std::vector<std::string> expectedHeaders{"Freq", "DISC Gain db", "AUDIO Gain db",
                                                   "DISC FIne (0-2A73)", "AUDIO Fine (0-2A73)"};
    std::vector<std::string> headers;
    for (int c = 0; c < Grid().Cols(); ++c) headers.push_back(Cell(0, c));
    EXPECT_EQ(headers, expectedHeaders);
    EXPECT_EQ(Grid().FixedRows(), 1);
    // Samples the first, a middle and the last tab; two rows are the header and the single point.
    for (int tab : {0, 3, k850}) {
        SelectTab(tab);
        EXPECT_EQ(Grid().Rows(), 2) << "tab " << tab;
    }
}

// Both gain codes of "30M" set to `code`: what the pickers' columns show, and what the next
// commit writes back.
struct CodeCase {
    // The same code reads differently per column: DISC shows code * 3.2, so 3 is 9.6, while AUDIO
    // shows (code - 7) * 3.2, so 3 is -12.8, with code 0 as mute.
    const char* name;
    std::uint8_t code;
    const char* disc;
    const char* audio;
    std::uint8_t stored;
};

// Sets both codes behind the page's back, so each case needs a reload before the grid can show
// them.
class RxTestCodes : public RxTestPage, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(RxTestCodes, ShowTheirStepAndAreWrittenBackAsShown) {
    const CodeCase c = GetParam();
    dp::WriteLE(data.ParamImage, 0xF760, 1, c.code);
    dp::WriteLE(data.ParamImage, 0xF761, 1, c.code);
    page->ReloadFromBuffers();

    EXPECT_EQ(Cell(1, 1), c.disc);
    EXPECT_EQ(Cell(1, 2), c.audio);

    // Changing the tab commits the 30M row. A code past the list is shown as the first step, so
    // this replaces it with 0 even though nobody edited the cell.
    SelectTab(1);
    EXPECT_EQ(Image(0xF760, 1), c.stored);
    EXPECT_EQ(Image(0xF761, 1), c.stored);
}

INSTANTIATE_TEST_SUITE_P(Codes, RxTestCodes,
                         ::testing::Values(CodeCase{"code 0", 0, "0", "mute", 0},
                                           CodeCase{"code 3", 3, "9.6", "-12.8", 3},
                                           CodeCase{"code 7", 7, "22.4", "0", 7},
                                           CodeCase{"code 8 past the list", 8, "0", "mute", 0},
                                           CodeCase{"code 9 past the list", 9, "0", "mute", 0}),
                         dptest::CaseName{});

// Here col selects the picker and the byte, item is the text to choose, and sub is the sub-command
// expected in the frame.
struct PickerCase {
    const char* name;
    int col;
    const char* item;
    std::uint8_t code;
    std::uint8_t sub;
};

// The text "0" occurs in both pickers but means code 0 for DISC and code 7 for AUDIO, so the cases
// cover both.
class RxTestPicker : public RxTestPage, public ::testing::WithParamInterface<PickerCase> {};

TEST_P(RxTestPicker, EnterStoresAndSendsTheStepsCode) {
    const PickerCase c = GetParam();
    ClickCell(1, c.col);
    QComboBox* picker = Combo(c.col == 1 ? dp::IDC_COMBO_DISC_GAIN : dp::IDC_COMBO_AUDIO_GAIN);
    ASSERT_EQ(Focus(), picker);
    picker->setCurrentIndex(picker->findText(c.item));
    // Cleared after the choice, so only what Enter sends is compared.
    ForgetFrames();

    Key(Qt::Key_Return);

    // Column 1 maps to 0xF760 and column 2 to 0xF761.
    EXPECT_EQ(Image(static_cast<std::uint16_t>(0xF760 + c.col - 1), 1), c.code);
    EXPECT_EQ(Frames(), std::vector<Bytes>{Frame(kMode, c.sub, {c.code})});
    EXPECT_TRUE(picker->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Steps, RxTestPicker,
                         ::testing::Values(PickerCase{"DISC 0", 1, "0", 0, 0x10},
                                           PickerCase{"DISC 12.8", 1, "12.8", 4, 0x10},
                                           PickerCase{"AUDIO 0", 2, "0", 7, 0x12},
                                           PickerCase{"AUDIO mute", 2, "mute", 0, 0x12},
                                           PickerCase{"AUDIO -6.4", 2, "-6.4", 5, 0x12}),
                         dptest::CaseName{});

TEST_F(RxTestPage, AStoredFineLevelAboveTheRangeShowsZeroStarAndIsStoredAsZero) {
    // 0x2A74 is one above the top of the range, 0x2A73.
    dp::WriteLE(data.ParamImage, 0xF764, 2, 0x2A74);
    const std::uint32_t disc = Image(0xF762, 2);
    page->ReloadFromBuffers();
    EXPECT_EQ(Cell(1, 4), "0*");

    ClickButton(dp::IDC_BTN_STORE_CURRENT);

    EXPECT_EQ(Image(0xF764, 2), 0u);
    // The neighbouring fine level was in range, so the commit must write it back unchanged.
    EXPECT_EQ(Image(0xF762, 2), disc);
    EXPECT_EQ(model.Memory()[0xF764], 0);
    EXPECT_EQ(model.Memory()[0xF765], 0);
}

TEST_F(RxTestPage, On450MEnterAndStoreCurrentUseTheBandsEntry) {
    // Band 7 has its entry at 0xF760 + 7 * 8 = 0xF798, and its AUDIO fine word 4 bytes further, at
    // 0xF79C.
    SelectTab(k450);
    ClickCell(1, 4);
    ForgetFrames();

    Key(Qt::Key_Return);
    EXPECT_EQ(Frames(),
              std::vector<Bytes>{Frame(kMode, 0x13, BufferBytes(data.ParamImage, 0xF79C, 2))});

    ForgetFrames();
    ClickButton(dp::IDC_BTN_STORE_CURRENT);
    EXPECT_EQ(Frames(), std::vector<Bytes>{MemoryWrite(0xF798, 8)});
}

TEST_F(RxTestPage, StoreAllWritesTheNineEntriesWithTheirUnusedBytes) {
    // Marks bytes 6 and 7 of each entry, which no column covers. The last pass is at 0xF7A6,
    // giving nine entries.
    for (std::uint16_t a = 0xF766; a < 0xF7A8; a += 8) {
        dp::WriteLE(data.ParamImage, a, 2, 0xCDAB);
    }
    ForgetFrames();

    ClickButton(dp::IDC_BTN_STORE_ALL);

    std::vector<Bytes> expected;
    for (std::uint16_t a = 0xF760; a <= 0xF7A0; a += 8) {
        expected.push_back(MemoryWrite(a, 8));
    }
    EXPECT_EQ(Frames(), expected);
    // The word 0xCDAB is stored low byte first, so AB comes before CD.
    EXPECT_EQ(model.Memory()[0xF7A6], 0xAB);
    EXPECT_EQ(model.Memory()[0xF7A7], 0xCD);
}

// The page passes Enter on after sending its record (the main window drops it); the record
// goes out once although the key travels on through the page.
TEST_F(RxTestPage, EnterIsPassedOnAfterItsOneRecord) {
    ClickCell(1, 3);
    Type("12");
    ForgetFrames();

    // One press seen by the host and one frame sent show that the key moves up without being
    // handled twice.
    EXPECT_EQ(EnterSeenByHost(), 1);

    // The typed digits are hexadecimal: "12" is 0x0012, sent as 12 00.
    EXPECT_EQ(Frames(), std::vector<Bytes>{Frame(kMode, 0x11, {0x12, 0x00})});
}

// Unlike the Power page, where a header press opens the editor of the first row.
TEST_F(RxTestPage, APressOnTheHeaderRowOpensNothing) {
    ClickCell(0, 2);

    EXPECT_FALSE(Combo(dp::IDC_COMBO_AUDIO_GAIN)->isVisible());
    EXPECT_EQ(FocusId(), dp::IDC_GRID);
}

// Escape closes the picker but does not undo the choice: the new step stays in the cell.
TEST_F(RxTestPage, EscapeFromAPickerReturnsToTheGridAndCommitsTheChoice) {
    ClickCell(1, 2);
    QComboBox* picker = Combo(dp::IDC_COMBO_AUDIO_GAIN);
    picker->setCurrentIndex(picker->findText("-3.2"));

    Key(Qt::Key_Escape);

    EXPECT_EQ(FocusId(), dp::IDC_GRID);
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(Cell(1, 2), "-3.2");
}

}  // namespace
}  // namespace pagetest
