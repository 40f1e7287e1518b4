// SPDX-License-Identifier: GPL-3.0-or-later
// The Rx Tuning page (176) driven as a technician does, against the in-process radio.
#include <QComboBox>
#include <QLineEdit>
#include <QTabBar>
#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "pages/RxTuningPage.h"
#include "res/resource.h"
#include "tests/pages/page_rig.h"
#include "tests/support/CaseName.h"

namespace pagetest {
namespace {

using dptest::PrintTo;
using RxTuningPage = PageTest<dp::CRxTuningPage>;

// First argument of the frames expected from Test and End, and the value link.CurrentMode holds
// from Test until End sets it back to 0.
constexpr std::uint8_t kMode = 0x41;
// SelectTab takes these as tab indexes, so their order has to match the tab texts checked in the
// first test, from kAm at 0 to k450R at 6.
enum Tab { kAm, k150L, k150R, k250, k350, k450L, k450R };

TEST_F(RxTuningPage, ShowsTheSevenBandsWithPointsStartingWithAm) {
    const std::vector<std::string> expected{"AM",   "150M L", "150M R", "250M",
                                            "350M", "450M L", "450M R"};
    std::vector<std::string> tabs;
    for (int i = 0; i < page->Tabs()->count(); ++i) {
        tabs.push_back(page->Tabs()->tabText(i).toStdString());
    }
    EXPECT_EQ(tabs, expected);
    EXPECT_EQ(page->Tabs()->currentIndex(), 0);
    // Band numbers and tab indexes differ: the AM tab has index 0 but stands for band 3, so one
    // cannot be used in place of the other.
    EXPECT_EQ(page->Band(), 3);
    // Rows() counts header row 0 as well, so AM has three points, and 450M R with its 14 rows has
    // thirteen.
    EXPECT_EQ(Grid().Rows(), 4);
    EXPECT_EQ(Grid().Cols(), 2);
    EXPECT_EQ(Cell(0, 0), "Freq");
    EXPECT_EQ(Cell(0, 1), "Adjust (0-3FF)");

    SelectTab(k450R);
    EXPECT_EQ(Grid().Rows(), 14);
}

// "Test" on a row: the point's frequency, the band's receiver side, the row's Adjust word and
// the test start, whichever column is current.
struct TestCase {
    const char* name;
    int tab;
    int row;
    int col;
    // Start of the row's 4-byte point in data.FreqBlock. The bands follow one another there: AM's
    // three rows from 0x21C take 12 bytes, so 150M L begins at 0x228.
    std::uint16_t freqOffset;
    // Address of the row's 2-byte Adjust word in data.ParamImage, counted from the band's first
    // word: row 13 of 450M L is 0xF742 + 2 * 12 = 0xF75A.
    std::uint16_t image;
    std::uint8_t side;
};

class RxTuningTest : public RxTuningPage, public ::testing::WithParamInterface<TestCase> {};

TEST_P(RxTuningTest, SendsTheRowsPointSideAndValueThenStarts) {
    const TestCase c = GetParam();
    SelectTab(c.tab);
    ClickCell(c.row, c.col);
    ForgetFrames();

    ClickButton(dp::IDC_BTN_TEST);

    // The payloads are read from the buffers after the click, so they match what the page holds by
    // then. Order counts: the start record comes last, once point, side and value have been sent.
    const std::vector<Bytes> expected{
        Frame(kMode, 0x00, BufferBytes(data.FreqBlock, c.freqOffset, 4)),
        Frame(kMode, 0x0E, {c.side}),
        Frame(kMode, 0x20, BufferBytes(data.ParamImage, c.image, 2)),
        Frame(kMode, 0xFD, {0x00}),
    };
    EXPECT_EQ(Frames(), expected);
    EXPECT_EQ(link.CurrentMode, kMode);
    EXPECT_EQ(ui.ptt, "Rx Tuning");
}

INSTANTIATE_TEST_SUITE_P(
    Bands, RxTuningTest,
    ::testing::Values(TestCase{"AM", kAm, 1, 1, 0x21C, 0xF726, 0},
                      TestCase{"150M L", k150L, 1, 1, 0x228, 0xF710, 0},
                      TestCase{"150M R", k150R, 1, 1, 0x240, 0xFC24, 1},
                      TestCase{"250M frequency column", k250, 2, 0, 0x25C, 0xF71E, 0},
                      TestCase{"350M", k350, 1, 1, 0x26C, 0xF730, 0},
                      TestCase{"450M L last row", k450L, 13, 1, 0x2C0, 0xF75A, 0},
                      TestCase{"450M R frequency column", k450R, 3, 0, 0x2CC, 0xFC34, 1}),
    dptest::CaseName{});

TEST_F(RxTuningPage, LeavingTheValueEditorWithFffPutsZeroIntoCellAndEditor) {
    SelectTab(k150L);
    ClickCell(2, 1);
    // 0xFFF lies above the 0x3FF limit. The result is 0, not the nearest allowed value.
    Type("FFF");
    QLineEdit* editor = Edit(dp::IDC_EDIT_RX_TUNING_VALUE);

    ClickCell(1, 0);  // the grid takes the focus: kill-focus commit

    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(Cell(2, 1), "0");
    EXPECT_EQ(editor->text().toStdString(), "0");
}

// A stored word above 0x3FF shows "0*" and becomes 0 at whichever commit comes next.
struct CommitCase {
    const char* name;
    // Takes the base fixture because RxTuningOutOfRange is declared further down. The lambdas cast
    // back to it, which holds as long as these cases run on that fixture alone.
    std::function<void(RxTuningPage&)> commit;
};

class RxTuningOutOfRange : public RxTuningPage, public ::testing::WithParamInterface<CommitCase> {
public:
    // Presses Enter from row 2 while the bad word sits in row 1, so the commit has to reach cells
    // other than the current one.
    void Enter() {
        ClickCell(2, 0);
        Key(Qt::Key_Return);
    }
    void Press(int id) { ClickButton(id); }
    void SwitchBand() { SelectTab(k150L); }
    void Close() { page->OnDestroy(); }
};

TEST_P(RxTuningOutOfRange, ShowsZeroStarAndStoresZeroAtTheNextCommit) {
    // 0x0400 is the smallest value above 0x3FF, placed in the word of AM row 1, on the tab the
    // page opens with.
    dp::WriteLE(data.ParamImage, 0xF726, 2, 0x0400);
    // The word of AM row 2, right behind the bad one. It must come through the commit unchanged,
    // which a write wider than two bytes would break.
    const std::uint32_t second = Image(0xF728, 2);
    page->ReloadFromBuffers();
    ASSERT_EQ(Cell(1, 1), "0*");

    GetParam().commit(*this);

    EXPECT_EQ(Image(0xF726, 2), 0u);
    EXPECT_EQ(Image(0xF728, 2), second);
}

INSTANTIATE_TEST_SUITE_P(
    Commits, RxTuningOutOfRange,
    ::testing::Values(
        CommitCase{"Enter", [](RxTuningPage& t) { static_cast<RxTuningOutOfRange&>(t).Enter(); }},
        CommitCase{
            "Test",
            [](RxTuningPage& t) { static_cast<RxTuningOutOfRange&>(t).Press(dp::IDC_BTN_TEST); }},
        CommitCase{"StoreCurrent",
                   [](RxTuningPage& t) {
                       static_cast<RxTuningOutOfRange&>(t).Press(dp::IDC_BTN_STORE_CURRENT);
                   }},
        CommitCase{"BandSwitch",
                   [](RxTuningPage& t) { static_cast<RxTuningOutOfRange&>(t).SwitchBand(); }},
        CommitCase{"Close", [](RxTuningPage& t) { static_cast<RxTuningOutOfRange&>(t).Close(); }}),
    dptest::CaseName{});

TEST_F(RxTuningPage, StoreAllSendsTheNineteenRecordsInOrder) {
    // A record stops at a multiple of 8 or at the band's end. AM's 6 bytes from 0xF726 therefore
    // split into 2 up to 0xF728 and 4 after it, and 350M's 18 bytes from 0xF730 into 8, 8 and 2.
    const std::vector<std::pair<std::uint16_t, int>> expected{
        {0xF726, 2}, {0xF728, 4}, {0xF710, 8}, {0xF718, 4}, {0xFC24, 4}, {0xFC28, 8}, {0xF71C, 4},
        {0xF720, 6}, {0xF730, 8}, {0xF738, 8}, {0xF740, 2}, {0xF742, 6}, {0xF748, 8}, {0xF750, 8},
        {0xF758, 4}, {0xFC30, 8}, {0xFC38, 8}, {0xFC40, 8}, {0xFC48, 2}};
    ForgetFrames();

    ClickButton(dp::IDC_BTN_STORE_ALL);

    std::vector<Bytes> frames;
    for (auto [address, n] : expected) frames.push_back(MemoryWrite(address, n));
    EXPECT_EQ(Frames(), frames);
    // The radio holds the page's bytes where a record went, and what it held in between.
    for (const auto& [from, to] : {std::pair{0xF710, 0xF75C}, std::pair{0xFC24, 0xFC4A}}) {
        for (int a = from; a < to; ++a) {
            // True when some record covers the address. The four bytes 0xF72C to 0xF72F, between
            // AM and 350M, belong to none and must still hold the radio's initial pattern.
            const auto stored = std::any_of(expected.begin(), expected.end(), [a](auto record) {
                return a >= record.first && a < record.first + record.second;
            });
            const std::uint8_t held = stored ? data.ParamImage[a] : RadioMemoryPattern(a);
            EXPECT_EQ(model.Memory()[a], held) << std::hex << a;
        }
    }
    EXPECT_EQ(ui.prompt, "Complete");
}

TEST_F(RxTuningPage, StoreCurrentWritesOnlyTheBandShown) {
    SelectTab(k150R);
    ForgetFrames();

    ClickButton(dp::IDC_BTN_STORE_CURRENT);

    EXPECT_EQ(Frames(), (std::vector<Bytes>{MemoryWrite(0xFC24, 4), MemoryWrite(0xFC28, 8)}));
}

TEST_F(RxTuningPage, EndLeavesTheTestModeWithoutCommitting) {
    SelectTab(k150L);
    ClickButton(dp::IDC_BTN_TEST);
    ASSERT_EQ(link.CurrentMode, kMode);
    // Taken after Test, so whatever that button commits is already in the value and the later
    // comparison concerns End alone.
    const std::uint32_t before = Image(0xF710, 2);
    ClickCell(1, 1);
    Type("123");
    ForgetFrames();

    ClickButton(dp::IDC_BTN_END);

    // End uses the same command byte as the start, 0xFD, with 0xFF where the start has 0x00.
    EXPECT_EQ(Frames(), std::vector<Bytes>{Frame(kMode, 0xFD, {0xFF})});
    EXPECT_EQ(link.CurrentMode, 0);
    EXPECT_EQ(ui.ptt, "");
    EXPECT_EQ(Image(0xF710, 2), before);
}

TEST_F(RxTuningPage, StoresAreRefusedWhileTheTestModeIsOn) {
    ClickButton(dp::IDC_BTN_TEST);
    ForgetFrames();

    ClickButton(dp::IDC_BTN_STORE_ALL);

    EXPECT_TRUE(Frames().empty());
    EXPECT_EQ(ui.messages, std::vector<std::string>{"请先结束PTT或开始命令: Rx Tuning"});
}

TEST_F(RxTuningPage, APressOnTheHeaderRowOpensTheEditorOfTheCurrentCell) {
    ClickCell(0, 1);

    QLineEdit* editor = Edit(dp::IDC_EDIT_RX_TUNING_VALUE);
    EXPECT_TRUE(editor->isVisible());
    // Row 0 never becomes current here: the press on the header leaves row 1 current, and its
    // value is what the editor shows.
    EXPECT_EQ(Grid().Row(), 1);
    EXPECT_EQ(editor->text().toStdString(), Cell(1, 1));
}

}  // namespace
}  // namespace pagetest
