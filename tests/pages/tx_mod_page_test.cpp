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

using TxModPage = PageTest<dp::CTxModPage>;

constexpr std::uint8_t kMode = 0x20;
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
    EXPECT_EQ(Grid().Rows(), 10);
}

// A step chosen in a gain picker, then Enter: the step's code is stored and sent.
struct PickerCase {
    const char* name;
    int tab;
    int row;
    int col;
    const char* item;
    std::uint16_t address;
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
    picker->setCurrentIndex((picker->currentIndex() + 1) % picker->count());
    const std::string chosen = picker->currentText().toStdString();
    EXPECT_EQ(Cell(1, 1), before);

    ClickCell(2, 3);

    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(Cell(1, 1), chosen);
}

TEST_F(TxModPage, GainCodesPastTheListShowStepZeroAndAreWrittenBackAsZero) {
    dp::WriteLE(data.ParamImage, 0xF808, 1, 8);
    dp::WriteLE(data.ParamImage, 0xF809, 1, 0xFF);
    page->ReloadFromBuffers();
    EXPECT_EQ(Cell(2, 1), "0");
    EXPECT_EQ(Cell(2, 2), "mute");

    SelectTab(k50);

    EXPECT_EQ(Image(0xF808, 1), 0u);
    EXPECT_EQ(Image(0xF809, 1), 0u);
}

// Typed into a value editor of "30M" row 1, then Enter.
struct ValueCase {
    const char* name;
    int col;
    const char* typed;
    const char* cell;
    const char* editor;
    std::uint16_t stored;
    std::uint8_t sub;
};

class TxModValue : public TxModPage, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(TxModValue, EnterCommitsTheEditorAndSendsTheField) {
    const ValueCase c = GetParam();
    ClickCell(1, c.col);
    QLineEdit* editor = Edit(c.col == 5 ? dp::IDC_EDIT_LIMIT_VALUE : dp::IDC_EDIT_FINE_VALUE);
    ASSERT_EQ(Focus(), editor);
    Type(c.typed);
    ForgetFrames();

    Key(Qt::Key_Return);

    const std::uint16_t address = static_cast<std::uint16_t>(0xF800 + 2 * (c.col - 2));
    EXPECT_EQ(Cell(1, c.col), c.cell);
    EXPECT_EQ(editor->text().toStdString(), c.editor);
    EXPECT_EQ(Image(address, 2), c.stored);
    EXPECT_EQ(Frames(), std::vector<Bytes>{Frame(kMode, c.sub, Word(c.stored))});
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->selectedText(), editor->text());
}

INSTANTIATE_TEST_SUITE_P(
    Entries, TxModValue,
    ::testing::Values(ValueCase{"MIC Fine highest", 3, "2A73", "2A73", "2A73", 0x2A73, 0x11},
                      ValueCase{"MIC Fine above range", 3, "2A74", "0", "0", 0, 0x11},
                      ValueCase{"MIC Fine upper-cased", 3, "2a", "2A", "2A", 0x2A, 0x11},
                      ValueCase{"MOD Fine leading zeros", 4, "00A", "00A", "00A", 0x0A, 0x14},
                      ValueCase{"Limit highest", 5, "3FFF", "3FFF", "3FFF", 0x3FFF, 0x12},
                      ValueCase{"Limit above range", 5, "4000", "0", "0", 0, 0x12},
                      // the limit editor has no upper-case style
                      ValueCase{"Limit keeps lower case", 5, "3ff", "3ff", "3ff", 0x3FF, 0x12}),
    dptest::CaseName{});

TEST_F(TxModPage, LeavingTheFineEditorWith2A74PutsZeroIntoCellAndEditor) {
    ClickCell(1, 3);
    Type("2A74");
    QLineEdit* editor = Edit(dp::IDC_EDIT_FINE_VALUE);

    ClickCell(2, 0);

    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(Cell(1, 3), "0");
    EXPECT_EQ(editor->text().toStdString(), "0");
}

struct SpinCase {
    const char* name;
    int col;
    int upDownId;
    const char* start;
    int direction;
    const char* shown;
    std::uint16_t sent;
    std::uint8_t sub;
};

class TxModSpin : public TxModPage, public ::testing::WithParamInterface<SpinCase> {};

TEST_P(TxModSpin, WrapsAtTheColumnsRangeEndsAndSendsOnRelease) {
    const SpinCase c = GetParam();
    ClickCell(1, c.col);
    Type(c.start);
    Key(Qt::Key_Return);
    ForgetFrames();

    ClickArrow(page->Control(c.upDownId), c.direction);

    QLineEdit* editor = Edit(c.col == 5 ? dp::IDC_EDIT_LIMIT_VALUE : dp::IDC_EDIT_FINE_VALUE);
    EXPECT_EQ(editor->text().toStdString(), c.shown);
    EXPECT_EQ(Image(static_cast<std::uint16_t>(0xF800 + 2 * (c.col - 2)), 2), c.sent);
    EXPECT_EQ(Frames(), std::vector<Bytes>{Frame(kMode, c.sub, Word(c.sent))});
}

INSTANTIATE_TEST_SUITE_P(
    Ends, TxModSpin,
    ::testing::Values(
        SpinCase{"MIC Fine over the top", 3, dp::IDC_SPIN_FINE_VALUE, "2A73", +1, "0", 0, 0x11},
        SpinCase{"MIC Fine under zero", 3, dp::IDC_SPIN_FINE_VALUE, "0", -1, "2A73", 0x2A73, 0x11},
        SpinCase{"MOD Fine up to the top", 4, dp::IDC_SPIN_FINE_VALUE, "2A72", +1, "2A73", 0x2A73,
                 0x14},
        SpinCase{"Limit over the top", 5, dp::IDC_SPIN_LIMIT_VALUE, "3FFF", +1, "0", 0, 0x12},
        SpinCase{"Limit under zero", 5, dp::IDC_SPIN_LIMIT_VALUE, "0", -1, "3FFF", 0x3FFF, 0x12}),
    dptest::CaseName{});

// Typed into the frequency editor of "150M" row 1, then Enter.
struct FreqCase {
    const char* name;
    const char* typed;
    const char* cell;
    Bytes point;
};

class TxModFreq : public TxModPage, public ::testing::WithParamInterface<FreqCase> {};

TEST_P(TxModFreq, EnterStoresTheCheckedPointSendsItAndClosesTheEditor) {
    const FreqCase c = GetParam();
    SelectTab(k150);
    ClickCell(1, 0);
    QLineEdit* editor = Edit(dp::IDC_EDIT_FREQ);
    ASSERT_EQ(Focus(), editor);
    Type(c.typed);
    ForgetFrames();

    Key(Qt::Key_Return);

    EXPECT_EQ(Cell(1, 0), c.cell);
    EXPECT_EQ(BufferBytes(data.FreqBlock, 0x324, 4), c.point);
    EXPECT_EQ(Frames(), std::vector<Bytes>{Frame(kMode, 0x00, c.point)});
    EXPECT_FALSE(editor->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Entries, TxModFreq,
    ::testing::Values(FreqCase{"on the grid", "146.2565", "146.25625", {0x25, 0x56, 0x62, 0x14}},
                      FreqCase{"below the band", "100", "134.00000", {0x00, 0x00, 0x40, 0x13}}),
    dptest::CaseName{});

// The editor closes under the focus; the focus goes back to the table, not on to a button where
// a Space would key the transmitter.
TEST_F(TxModPage, WhenTheFrequencyEditorClosesOnEnterTheGridKeepsTheFocus) {
    SelectTab(k150);
    ClickCell(2, 0);
    Type("150");
    Key(Qt::Key_Return);
    ASSERT_FALSE(Edit(dp::IDC_EDIT_FREQ)->isVisible());
    EXPECT_EQ(FocusId(), dp::IDC_GRID);
    ForgetFrames();

    Key(Qt::Key_Return);

    EXPECT_EQ(Frames(), std::vector<Bytes>{Frame(kMode, 0x00, {0x00, 0x00, 0x00, 0x15})});
}

TEST_F(TxModPage, PttStartSendsTheRowsPointAndValuesThenStarts) {
    SelectTab(k50);
    ClickCell(2, 3);
    ForgetFrames();

    ClickButton(dp::IDC_BTN_PTT_START);

    const std::vector<Bytes> expected{
        Frame(kMode, 0x00, BufferBytes(data.FreqBlock, 0x310, 4)),
        Frame(kMode, 0x10, BufferBytes(data.ParamImage, 0xF820, 1)),
        Frame(kMode, 0x13, BufferBytes(data.ParamImage, 0xF821, 1)),
        Frame(kMode, 0x11, BufferBytes(data.ParamImage, 0xF822, 2)),
        Frame(kMode, 0x14, BufferBytes(data.ParamImage, 0xF824, 2)),
        Frame(kMode, 0x12, BufferBytes(data.ParamImage, 0xF826, 2)),
        Frame(kMode, 0xFE, {0x00}),
    };
    EXPECT_EQ(Frames(), expected);
    EXPECT_EQ(link.CurrentMode, kMode);
    EXPECT_EQ(ui.ptt, "Tx Mod");

    ForgetFrames();
    ClickButton(dp::IDC_BTN_PTT_END);
    EXPECT_EQ(Frames(), std::vector<Bytes>{Frame(kMode, 0xFE, {0xFF})});
    EXPECT_EQ(link.CurrentMode, 0);
}

// Only a failed frequency record stops PTT Start; a failed value record does not.
enum class Fault { NoPort, FreqUnanswered, ModGainUnanswered };
struct FaultCase {
    const char* name;
    Fault fault;
    std::size_t framesWritten;
    std::uint8_t mode;
};

class TxModPttFault : public TxModPage, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(TxModPttFault, StopsOnlyAfterAFailedFrequencyRecord) {
    const FaultCase c = GetParam();
    switch (c.fault) {
        case Fault::NoPort: link.SetPort(nullptr); break;
        case Fault::FreqUnanswered: port->wrongAckOnWrite = 1; break;
        case Fault::ModGainUnanswered: port->wrongAckOnWrite = 3; break;
    }
    ForgetFrames();
    ui.prompts.clear();

    ClickButton(dp::IDC_BTN_PTT_START);

    EXPECT_EQ(Frames().size(), c.framesWritten);
    EXPECT_EQ(link.CurrentMode, c.mode);
    if (c.fault == Fault::NoPort) {
        EXPECT_EQ(std::count(ui.prompts.begin(), ui.prompts.end(), "Please select port"), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TxModPttFault,
    ::testing::Values(FaultCase{"no port", Fault::NoPort, 0, 0},
                      FaultCase{"frequency unanswered", Fault::FreqUnanswered, 1, 0},
                      FaultCase{"MOD Gain unanswered", Fault::ModGainUnanswered, 7, kMode}),
    dptest::CaseName{});

TEST_F(TxModPage, StoreAllSendsOneRecordPerEntryInAddressOrder) {
    ForgetFrames();

    ClickButton(dp::IDC_BTN_STORE_ALL);

    ASSERT_EQ(Frames().size(), 35u);
    for (std::size_t i = 0; i < Frames().size(); ++i) {
        const auto address = static_cast<std::uint16_t>(0xF800 + 8 * i);
        EXPECT_EQ(Frames()[i], MemoryWrite(address, 8)) << "record " << i;
    }
    EXPECT_EQ(BufferBytes(model.Memory(), 0xF800, 0x118),
              BufferBytes(data.ParamImage, 0xF800, 0x118));
}

TEST_F(TxModPage, StoreCurrentWritesTheBandShownAndIsRefusedDuringPtt) {
    SelectTab(k66);
    ForgetFrames();
    ClickButton(dp::IDC_BTN_STORE_CURRENT);
    ASSERT_EQ(Frames().size(), 3u);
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

    EXPECT_EQ(EnterSeenByHost(), 0);

    EXPECT_EQ(Frames().size(), 1u);
}

TEST_F(TxModPage, APressOnTheHeaderRowOpensNothing) {
    ClickCell(0, 3);

    EXPECT_FALSE(Edit(dp::IDC_EDIT_FINE_VALUE)->isVisible());
    EXPECT_FALSE(Edit(dp::IDC_EDIT_FREQ)->isVisible());
    EXPECT_EQ(FocusId(), dp::IDC_GRID);
}

}  // namespace
}  // namespace pagetest
