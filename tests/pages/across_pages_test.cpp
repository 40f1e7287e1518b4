// SPDX-License-Identifier: GPL-3.0-or-later
// What several pages do alike, as one table of cases across the pages that do it: a frequency
// typed into a point, a value typed into a cell, an up-down pressed past either end of its range,
// a start and its end, and a start whose records meet a fault.
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "pages/AutoMeasurePage.h"
#include "pages/PowerPage.h"
#include "pages/RxTestPage.h"
#include "pages/RxTuningPage.h"
#include "pages/SignalModPage.h"
#include "pages/SqlPage.h"
#include "pages/ToneModPage.h"
#include "pages/TxModPage.h"
#include "res/resource.h"
#include "tests/pages/page_rig.h"
#include "tests/support/CaseName.h"

namespace pagetest {
namespace {

using dptest::PrintTo;

// The page a case runs on.
using Opener = dp::CCalibPage& (*)(PageRig&);
template <class Page>
dp::CCalibPage& Open(PageRig& rig) {
    return rig.OpenPage<Page>();
}

template <class Case>
class AcrossPages : public PageRig, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        PageRig::SetUp();
        page = &this->GetParam().open(*this);
    }
    std::uint8_t Mode() const { return page->Description().mode; }

    dp::CCalibPage* page = nullptr;
};

// ---- a frequency typed into row 1, then Enter ----------------------------------------------

// The point is checked against its band and snapped to the channel grid; the Rx pages keep the
// editor open with the typed text selected, Tx Mod closes it.
struct FreqEntryCase {
    const char* name;
    Opener open;
    int tab;
    std::uint16_t point;  // FreqBlock offset of row 1 on that tab
    const char* typed;
    const char* cell;
    std::uint32_t tenHz;
    bool editorStaysOpen;
};

using FrequencyEntry = AcrossPages<FreqEntryCase>;

TEST_P(FrequencyEntry, EnterStoresTheCheckedPointAndSendsIt) {
    const FreqEntryCase& c = GetParam();
    SelectTab(c.tab);
    ClickCell(1, 0);
    QLineEdit* editor = Edit(dp::IDC_EDIT_FREQ);
    ASSERT_EQ(Focus(), editor);
    Type(c.typed);
    ForgetFrames();

    Key(Qt::Key_Return);

    EXPECT_EQ(Cell(1, 0), c.cell);
    EXPECT_EQ(Point(c.point), Bcd(c.tenHz));
    EXPECT_EQ(Frames(), std::vector<Bytes>{Frame(Mode(), 0x00, FreqBytes(c.point, 4))});
    EXPECT_EQ(editor->isVisible(), c.editorStaysOpen);
    if (c.editorStaysOpen) {
        // The commit writes the cell only; the editor keeps what was typed, selected.
        EXPECT_EQ(Focus(), editor);
        EXPECT_EQ(editor->selectedText().toStdString(), c.typed);
    }
}

constexpr int kRxTest850M = 8;
constexpr int kRxTuning150ML = 1;
constexpr int kTxMod150M = 3;

const FreqEntryCase kFreqEntries[] = {
    // "850M" accepts 75 to 950 MHz and falls back to 75.
    {"Rx Test 850M upper limit", Open<dp::CRxTestPage>, kRxTest850M, 0x620, "850", "850.00000",
     85000000, true},
    {"Rx Test 850M below the band", Open<dp::CRxTestPage>, kRxTest850M, 0x620, "50", "75.00000",
     7500000, true},
    {"Rx Test 850M above the band", Open<dp::CRxTestPage>, kRxTest850M, 0x620, "951", "75.00000",
     7500000, true},
    {"Rx Test 850M lower limit", Open<dp::CRxTestPage>, kRxTest850M, 0x620, "75", "75.00000",
     7500000, true},
    // "150M L" accepts 134 to 180 MHz.
    {"Rx Tuning 150M L above the band", Open<dp::CRxTuningPage>, kRxTuning150ML, 0x228, "200",
     "134.00000", 13400000, true},
    {"Rx Tuning 150M L below the band", Open<dp::CRxTuningPage>, kRxTuning150ML, 0x228, "100",
     "134.00000", 13400000, true},
    {"Rx Tuning nearer the 6.25 kHz point", Open<dp::CRxTuningPage>, kRxTuning150ML, 0x228,
     "145.0070", "145.00625", 14500625, true},
    {"Rx Tuning nearer the 5 kHz point", Open<dp::CRxTuningPage>, kRxTuning150ML, 0x228, "145.0030",
     "145.00000", 14500000, true},
    {"Tx Mod 150M on the grid", Open<dp::CTxModPage>, kTxMod150M, 0x324, "146.2565", "146.25625",
     14625625, false},
    {"Tx Mod 150M below the band", Open<dp::CTxModPage>, kTxMod150M, 0x324, "100", "134.00000",
     13400000, false},
};

INSTANTIATE_TEST_SUITE_P(Entries, FrequencyEntry, ::testing::ValuesIn(kFreqEntries),
                         dptest::CaseName{});

// ---- a value typed into a row 1 cell, then Enter --------------------------------------------

// The editor's text is checked against the column's range (above it: 0 in cell, editor and
// buffer), stored and sent at once; the editor stays open, focused, its text selected, for the
// next adjustment.
struct ValueEntryCase {
    const char* name;
    Opener open;
    int tab;
    int col;
    int editorId;
    const char* typed;  // replaces the editor's text; "" just clears it
    const char* cell;
    const char* editorAfter;
    std::uint16_t address;
    int width;
    std::uint32_t stored;
    std::uint8_t sub;
};

using ValueEntry = AcrossPages<ValueEntryCase>;

TEST_P(ValueEntry, EnterCommitsTheEditorAndSendsTheField) {
    const ValueEntryCase& c = GetParam();
    SelectTab(c.tab);
    ClickCell(1, c.col);
    QLineEdit* editor = Edit(c.editorId);
    ASSERT_EQ(Focus(), editor);
    ASSERT_EQ(editor->selectedText(), editor->text());
    Key(Qt::Key_Backspace);
    Type(c.typed);
    ForgetFrames();

    Key(Qt::Key_Return);

    EXPECT_EQ(Cell(1, c.col), c.cell);
    EXPECT_EQ(editor->text().toStdString(), c.editorAfter);
    EXPECT_EQ(Image(c.address, c.width), c.stored);
    EXPECT_EQ(Frames(), std::vector<Bytes>{Frame(Mode(), c.sub, ImageBytes(c.address, c.width))});
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(Focus(), editor);
    EXPECT_EQ(editor->selectedText(), editor->text());
}

constexpr int kFine = dp::IDC_EDIT_FINE_VALUE;
constexpr int kLimit = dp::IDC_EDIT_LIMIT_VALUE;
constexpr int kAdjust = dp::IDC_EDIT_RX_TUNING_VALUE;
constexpr int kLevel = dp::IDC_EDIT_LEVEL_VALUE;
constexpr int kMev = dp::IDC_EDIT_MEV_VALUE;

const ValueEntryCase kValueEntries[] = {
    // Rx Test "30M": DISC and AUDIO Fine, 0..2A73.
    {"Rx Test DISC Fine highest", Open<dp::CRxTestPage>, 0, 3, kFine, "2A73", "2A73", "2A73",
     0xF762, 2, 0x2A73, 0x11},
    {"Rx Test DISC Fine above range", Open<dp::CRxTestPage>, 0, 3, kFine, "2A74", "0", "0", 0xF762,
     2, 0, 0x11},
    {"Rx Test AUDIO Fine upper-cased", Open<dp::CRxTestPage>, 0, 4, kFine, "1b", "1B", "1B", 0xF764,
     2, 0x1B, 0x13},
    {"Rx Test AUDIO Fine far above range", Open<dp::CRxTestPage>, 0, 4, kFine, "FFFF", "0", "0",
     0xF764, 2, 0, 0x13},
    // Tx Mod "30M": MIC and MOD Fine 0..2A73, Limit 0..3FFF.
    {"Tx Mod MIC Fine highest", Open<dp::CTxModPage>, 0, 3, kFine, "2A73", "2A73", "2A73", 0xF802,
     2, 0x2A73, 0x11},
    {"Tx Mod MIC Fine above range", Open<dp::CTxModPage>, 0, 3, kFine, "2A74", "0", "0", 0xF802, 2,
     0, 0x11},
    {"Tx Mod MIC Fine upper-cased", Open<dp::CTxModPage>, 0, 3, kFine, "2a", "2A", "2A", 0xF802, 2,
     0x2A, 0x11},
    {"Tx Mod MOD Fine leading zeros", Open<dp::CTxModPage>, 0, 4, kFine, "00A", "00A", "00A",
     0xF804, 2, 0x0A, 0x14},
    {"Tx Mod Limit highest", Open<dp::CTxModPage>, 0, 5, kLimit, "3FFF", "3FFF", "3FFF", 0xF806, 2,
     0x3FFF, 0x12},
    {"Tx Mod Limit above range", Open<dp::CTxModPage>, 0, 5, kLimit, "4000", "0", "0", 0xF806, 2, 0,
     0x12},
    // The limit editor has no upper-case style.
    {"Tx Mod Limit keeps lower case", Open<dp::CTxModPage>, 0, 5, kLimit, "3ff", "3ff", "3ff",
     0xF806, 2, 0x3FF, 0x12},
    // Rx Tuning "150M L": Adjust 0..3FF.
    {"Rx Tuning highest", Open<dp::CRxTuningPage>, kRxTuning150ML, 1, kAdjust, "3FF", "3FF", "3FF",
     0xF710, 2, 0x3FF, 0x20},
    {"Rx Tuning leading zero", Open<dp::CRxTuningPage>, kRxTuning150ML, 1, kAdjust, "0FF", "0FF",
     "0FF", 0xF710, 2, 0x0FF, 0x20},
    {"Rx Tuning upper-cased", Open<dp::CRxTuningPage>, kRxTuning150ML, 1, kAdjust, "2a", "2A", "2A",
     0xF710, 2, 0x02A, 0x20},
    {"Rx Tuning just above range", Open<dp::CRxTuningPage>, kRxTuning150ML, 1, kAdjust, "400", "0",
     "0", 0xF710, 2, 0, 0x20},
    {"Rx Tuning far above range", Open<dp::CRxTuningPage>, kRxTuning150ML, 1, kAdjust, "FFF", "0",
     "0", 0xF710, 2, 0, 0x20},
    {"Rx Tuning empty", Open<dp::CRxTuningPage>, kRxTuning150ML, 1, kAdjust, "", "0", "", 0xF710, 2,
     0, 0x20},
    // Tone Mod "30M": tone levels 0..3FFF, four characters; the MEV byte, two.
    {"Tone Mod upper-cased highest", Open<dp::CToneModPage>, 0, 2, kLevel, "3fff", "3FFF", "3FFF",
     0xF91A, 2, 0x3FFF, 0x15},
    {"Tone Mod above range", Open<dp::CToneModPage>, 0, 1, kLevel, "4000", "0", "0", 0xF918, 2, 0,
     0x15},
    {"Tone Mod refused character", Open<dp::CToneModPage>, 0, 3, kLevel, "x", "0", "", 0xF91C, 2, 0,
     0x15},
    {"Tone Mod four characters", Open<dp::CToneModPage>, 0, 4, kLevel, "12345", "1234", "1234",
     0xF91E, 2, 0x1234, 0x15},
    {"Tone Mod MEV two characters", Open<dp::CToneModPage>, 0, 7, kMev, "1FF", "1F", "1F", 0xF924,
     1, 0x1F, 0x19},
};

INSTANTIATE_TEST_SUITE_P(Entries, ValueEntry, ::testing::ValuesIn(kValueEntries),
                         dptest::CaseName{});

// ---- one arrow press past either end of a range, then its release ----------------------------

// The value stands at an end of its range, in the buffer the page shows; the press wraps it and
// the release stores and sends the new value, as Enter would.
enum class Held { ParamImage, FreqBlock };
struct UpDownEndCase {
    const char* name;
    Opener open;
    int tab;
    int col;  // the row 1 cell whose editor spins; -1: the editor beside the grid
    int editorId;
    int upDownId;
    Held held;
    std::uint16_t address;
    int width;
    std::uint32_t start;
    int direction;
    const char* shown;
    std::uint32_t sent;
    std::uint8_t sub;
};

using UpDownEnd = AcrossPages<UpDownEndCase>;

TEST_P(UpDownEnd, WrapsAndSendsOnRelease) {
    const UpDownEndCase& c = GetParam();
    SelectTab(c.tab);
    const auto held = [&] {
        return c.held == Held::ParamImage ? dp::ReadLE(data.ParamImage, c.address, c.width)
                                          : dp::ReadLE(data.FreqBlock, c.address, c.width);
    };
    if (c.held == Held::ParamImage) {
        dp::WriteLE(data.ParamImage, c.address, c.width, c.start);
    } else {
        dp::WriteLE(data.FreqBlock, c.address, c.width, c.start);
    }
    page->ReloadFromBuffers();
    if (c.col >= 0) {
        ClickCell(1, c.col);
    } else {
        Click(Edit(c.editorId));
    }
    ASSERT_EQ(FocusId(), c.editorId);
    ForgetFrames();

    ClickArrow(page->Control(c.upDownId), c.direction);

    EXPECT_EQ(Edit(c.editorId)->text().toStdString(), c.shown);
    if (c.col >= 0) {
        EXPECT_EQ(Cell(1, c.col), c.shown);
    }
    EXPECT_EQ(held(), c.sent);
    Bytes sent;
    for (int i = 0; i < c.width; ++i) sent.push_back(static_cast<std::uint8_t>(c.sent >> 8 * i));
    EXPECT_EQ(Frames(), std::vector<Bytes>{Frame(Mode(), c.sub, sent)});
}

constexpr int kRxTuning150MR = 2;
constexpr Held kImage = Held::ParamImage;

const UpDownEndCase kUpDownEnds[] = {
    // Rx Tuning "Adjust" of "150M R" point 1: 0..3FF.
    {"Rx Tuning over the top", Open<dp::CRxTuningPage>, kRxTuning150MR, 1,
     dp::IDC_EDIT_RX_TUNING_VALUE, dp::IDC_SPIN_RX_TUNING_VALUE, kImage, 0xFC24, 2, 0x3FF, +1, "0",
     0x000, 0x20},
    {"Rx Tuning under zero", Open<dp::CRxTuningPage>, kRxTuning150MR, 1,
     dp::IDC_EDIT_RX_TUNING_VALUE, dp::IDC_SPIN_RX_TUNING_VALUE, kImage, 0xFC24, 2, 0x000, -1,
     "3FF", 0x3FF, 0x20},
    {"Rx Tuning carry", Open<dp::CRxTuningPage>, kRxTuning150MR, 1, dp::IDC_EDIT_RX_TUNING_VALUE,
     dp::IDC_SPIN_RX_TUNING_VALUE, kImage, 0xFC24, 2, 0x1FF, +1, "200", 0x200, 0x20},
    // Tx Mod "30M" point 1: MIC and MOD Fine 0..2A73, Limit 0..3FFF.
    {"Tx Mod MIC Fine over the top", Open<dp::CTxModPage>, 0, 3, dp::IDC_EDIT_FINE_VALUE,
     dp::IDC_SPIN_FINE_VALUE, kImage, 0xF802, 2, 0x2A73, +1, "0", 0, 0x11},
    {"Tx Mod MIC Fine under zero", Open<dp::CTxModPage>, 0, 3, dp::IDC_EDIT_FINE_VALUE,
     dp::IDC_SPIN_FINE_VALUE, kImage, 0xF802, 2, 0, -1, "2A73", 0x2A73, 0x11},
    {"Tx Mod MOD Fine up to the top", Open<dp::CTxModPage>, 0, 4, dp::IDC_EDIT_FINE_VALUE,
     dp::IDC_SPIN_FINE_VALUE, kImage, 0xF804, 2, 0x2A72, +1, "2A73", 0x2A73, 0x14},
    {"Tx Mod Limit over the top", Open<dp::CTxModPage>, 0, 5, dp::IDC_EDIT_LIMIT_VALUE,
     dp::IDC_SPIN_LIMIT_VALUE, kImage, 0xF806, 2, 0x3FFF, +1, "0", 0, 0x12},
    {"Tx Mod Limit under zero", Open<dp::CTxModPage>, 0, 5, dp::IDC_EDIT_LIMIT_VALUE,
     dp::IDC_SPIN_LIMIT_VALUE, kImage, 0xF806, 2, 0, -1, "3FFF", 0x3FFF, 0x12},
    // Tone Mod "30M" point 1: a tone level 0..3FFF, the MEV byte 0..FF.
    {"Tone Mod level over the top", Open<dp::CToneModPage>, 0, 1, dp::IDC_EDIT_LEVEL_VALUE,
     dp::IDC_SPIN_LEVEL_VALUE, kImage, 0xF918, 2, 0x3FFF, +1, "0", 0, 0x15},
    {"Tone Mod level under zero", Open<dp::CToneModPage>, 0, 1, dp::IDC_EDIT_LEVEL_VALUE,
     dp::IDC_SPIN_LEVEL_VALUE, kImage, 0xF918, 2, 0, -1, "3FFF", 0x3FFF, 0x15},
    {"Tone Mod MEV over the top", Open<dp::CToneModPage>, 0, 7, dp::IDC_EDIT_MEV_VALUE,
     dp::IDC_SPIN_MEV_VALUE, kImage, 0xF924, 1, 0xFF, +1, "0", 0, 0x19},
    {"Tone Mod MEV under zero", Open<dp::CToneModPage>, 0, 7, dp::IDC_EDIT_MEV_VALUE,
     dp::IDC_SPIN_MEV_VALUE, kImage, 0xF924, 1, 0, -1, "FF", 0xFF, 0x19},
    // Signal Mod "DTMF Code", beside the grid: 0..F.
    {"Signal Mod code over F", Open<dp::CSignalModPage>, 0, -1, dp::IDC_EDIT_DTMF_CODE,
     dp::IDC_SPIN_DTMF_CODE, Held::FreqBlock, 0xFD0, 1, 0xF, +1, "0", 0x0, 0x03},
    {"Signal Mod code under 0", Open<dp::CSignalModPage>, 0, -1, dp::IDC_EDIT_DTMF_CODE,
     dp::IDC_SPIN_DTMF_CODE, Held::FreqBlock, 0xFD0, 1, 0x0, -1, "F", 0xF, 0x03},
    {"Signal Mod code 9 to A", Open<dp::CSignalModPage>, 0, -1, dp::IDC_EDIT_DTMF_CODE,
     dp::IDC_SPIN_DTMF_CODE, Held::FreqBlock, 0xFD0, 1, 0x9, +1, "A", 0xA, 0x03},
};

INSTANTIATE_TEST_SUITE_P(Ends, UpDownEnd, ::testing::ValuesIn(kUpDownEnds), dptest::CaseName{});

// ---- a start on a row, then its end -----------------------------------------------------------

// The start sends the row's point and the values it keys with, then the start record; the end
// button sends the end record alone and releases the radio.
struct SentField {
    std::uint8_t sub;
    std::uint16_t address;
    int width;
};
struct StartEndCase {
    const char* name;
    Opener open;
    int tab;
    int row;
    int col;
    int startButton;
    int endButton;
    std::uint16_t point;
    std::vector<SentField> fields;
    std::uint8_t startSub;  // 0xFE for a PTT, 0xFD for a receiver test
    const char* keyedAs;    // the mode the window names while keyed
};

using StartThenEnd = AcrossPages<StartEndCase>;

TEST_P(StartThenEnd, SendsTheRowsRecordsKeysAndTheEndReleases) {
    const StartEndCase& c = GetParam();
    SelectTab(c.tab);
    ClickCell(c.row, c.col);
    ForgetFrames();

    ClickButton(c.startButton);

    std::vector<Bytes> expected{Frame(Mode(), 0x00, FreqBytes(c.point, 4))};
    for (const SentField& f : c.fields) {
        expected.push_back(Frame(Mode(), f.sub, ImageBytes(f.address, f.width)));
    }
    expected.push_back(Frame(Mode(), c.startSub, {0x00}));
    EXPECT_EQ(Frames(), expected);
    EXPECT_EQ(link.CurrentMode, Mode());
    EXPECT_EQ(ui.ptt, c.keyedAs);

    ForgetFrames();
    ClickButton(c.endButton);
    EXPECT_EQ(Frames(), std::vector<Bytes>{Frame(Mode(), c.startSub, {0xFF})});
    EXPECT_EQ(link.CurrentMode, 0);
    EXPECT_EQ(ui.ptt, "");
}

const StartEndCase kStartsThenEnds[] = {
    // "150M" point 1, whatever the column: the gains, the fine levels, the test start.
    {.name = "Rx Test 150M",
     .open = Open<dp::CRxTestPage>,
     .tab = 4,
     .row = 1,
     .col = 2,
     .startButton = dp::IDC_BTN_TEST,
     .endButton = dp::IDC_BTN_END,
     .point = 0x610,
     .fields = {{0x10, 0xF780, 1}, {0x12, 0xF781, 1}, {0x11, 0xF782, 2}, {0x13, 0xF784, 2}},
     .startSub = 0xFD,
     .keyedAs = "Analog Rx"},
    // "50M" point 2: the gains, the fines and the limit, in the radio's order.
    {.name = "Tx Mod 50M point 2",
     .open = Open<dp::CTxModPage>,
     .tab = 1,
     .row = 2,
     .col = 3,
     .startButton = dp::IDC_BTN_PTT_START,
     .endButton = dp::IDC_BTN_PTT_END,
     .point = 0x310,
     .fields = {{0x10, 0xF820, 1},
                {0x13, 0xF821, 1},
                {0x11, 0xF822, 2},
                {0x14, 0xF824, 2},
                {0x12, 0xF826, 2}},
     .startSub = 0xFE,
     .keyedAs = "Tx Mod"},
    // "30M" point 2 on the frequency column keys the Low level.
    {.name = "Power frequency column",
     .open = Open<dp::CPowerPage>,
     .tab = 0,
     .row = 2,
     .col = 0,
     .startButton = dp::IDC_BTN_PTT_START,
     .endButton = dp::IDC_BTN_PTT_END,
     .point = 0xD04,
     .fields = {{0x22, 0xF404, 1}},
     .startSub = 0xFE,
     .keyedAs = "Power"},
};

INSTANTIATE_TEST_SUITE_P(Rows, StartThenEnd, ::testing::ValuesIn(kStartsThenEnds),
                         dptest::CaseName{});

// ---- a start whose records meet a fault ------------------------------------------------------

// PTT Start, Test and Auto send the row's frequency record first. Where that fails, nothing more
// goes out and the radio is not keyed; a failed value record after it does not stop the start.
// Rx Tuning's Test is the exception: it tries each of its four records whatever each gives.
// Auto begins measuring only when its test start is acknowledged.
enum class Fault { NoPort, OtherModeActive, WrongAcknowledgement, NoAnswer };
struct StartFaultCase {
    const char* name;
    Opener open;
    int button;
    int row;  // the cell clicked first; 0: the page's first cell as it opens
    int col;
    Fault fault;
    int faultDetail;  // the mode already active, or the write answered wrongly (1-based)
    std::size_t framesWritten;
    bool starts;
    int noPortPrompts;
    std::size_t conflicts;     // how many times the window says that another mode is on
    const char* conflictText;  // and what it says then
};

using StartFault = AcrossPages<StartFaultCase>;

TEST_P(StartFault, SendsWhatThePageTriesAndKeysTheRadioOnlyAfterASuccessfulStart) {
    const StartFaultCase& c = GetParam();
    if (c.row > 0) ClickCell(c.row, c.col);
    const std::uint16_t point = page->FreqOffset(Grid().Row());
    ForgetFrames();
    ui.prompts.clear();
    switch (c.fault) {
        case Fault::NoPort: link.SetPort(nullptr); break;
        case Fault::OtherModeActive:
            link.CurrentMode = static_cast<std::uint8_t>(c.faultDetail);
            break;
        case Fault::WrongAcknowledgement: port->wrongAckOnWrite = c.faultDetail; break;
        case Fault::NoAnswer: port->noAnswer = true; break;
    }

    ClickButton(c.button);

    auto* measuring = dynamic_cast<dp::CAutoMeasurePage*>(page);
    if (measuring != nullptr && measuring->Measuring()) {
        measuring->AutoTimer().setInterval(std::chrono::hours(1));  // no poll during the checks
    }
    EXPECT_EQ(Frames().size(), c.framesWritten);
    if (!Frames().empty()) {
        EXPECT_EQ(Frames()[0], Frame(Mode(), 0x00, FreqBytes(point, 4)));
    }
    const int modeBefore = c.fault == Fault::OtherModeActive ? c.faultDetail : 0;
    EXPECT_EQ(link.CurrentMode, c.starts ? Mode() : modeBefore);
    EXPECT_EQ(ui.messages, std::vector<std::string>(c.conflicts, c.conflictText));
    EXPECT_EQ(std::count(ui.prompts.begin(), ui.prompts.end(), "Please select port"),
              c.noPortPrompts);
    if (c.fault == Fault::NoAnswer) {
        EXPECT_EQ(link.LinkStatus, dp::kLinkCommError);
    }
    if (measuring != nullptr) {
        EXPECT_EQ(measuring->Measuring(), c.starts);
        EXPECT_EQ(measuring->AutoTimer().isActive(), c.starts);
        EXPECT_EQ(page->Button(c.button)->text(), c.starts ? "End" : "Auto");
    }
}

constexpr const char* kRxTuningActive = "请先结束PTT或开始命令: Rx Tuning";
constexpr const char* kAnalogRxActive = "请先结束PTT或开始命令: Analog Rx";
constexpr int kRxTuningMode = 0x41;
constexpr int kTest = dp::IDC_BTN_TEST;
constexpr int kPtt = dp::IDC_BTN_PTT_START;
constexpr int kAuto = dp::IDC_BTN_AUTO;
constexpr Fault kWrongAck = Fault::WrongAcknowledgement;

// {name, page, button, clicked row and column, fault and its detail, frames written, keyed,
//  "Please select port" prompts, messages that another mode is on and their text}
const StartFaultCase kStartFaults[] = {
    {"Rx Test no port", Open<dp::CRxTestPage>, kTest, 0, 0, Fault::NoPort, 0, 0, false, 1, 0, ""},
    {"Rx Test while Rx Tuning is active", Open<dp::CRxTestPage>, kTest, 0, 0,
     Fault::OtherModeActive, kRxTuningMode, 0, false, 0, 1, kRxTuningActive},
    {"Rx Test frequency unanswered", Open<dp::CRxTestPage>, kTest, 0, 0, kWrongAck, 1, 1, false, 0,
     0, ""},
    {"Rx Test DISC Gain unanswered", Open<dp::CRxTestPage>, kTest, 0, 0, kWrongAck, 2, 6, true, 0,
     0, ""},

    {"Rx Tuning no port", Open<dp::CRxTuningPage>, kTest, 0, 0, Fault::NoPort, 0, 0, false, 4, 0,
     ""},
    {"Rx Tuning while another mode is active", Open<dp::CRxTuningPage>, kTest, 0, 0,
     Fault::OtherModeActive, 0x30, 0, false, 0, 4, kAnalogRxActive},
    {"Rx Tuning no answer", Open<dp::CRxTuningPage>, kTest, 0, 0, Fault::NoAnswer, 0, 4, false, 0,
     0, ""},

    {"Tx Mod no port", Open<dp::CTxModPage>, kPtt, 0, 0, Fault::NoPort, 0, 0, false, 1, 0, ""},
    {"Tx Mod frequency unanswered", Open<dp::CTxModPage>, kPtt, 0, 0, kWrongAck, 1, 1, false, 0, 0,
     ""},
    {"Tx Mod MOD Gain unanswered", Open<dp::CTxModPage>, kPtt, 0, 0, kWrongAck, 3, 7, true, 0, 0,
     ""},

    {"Power frequency unanswered", Open<dp::CPowerPage>, kPtt, 2, 2, Fault::NoAnswer, 0, 1, false,
     0, 0, ""},

    {"Signal Mod DTMF while Rx Tuning is active", Open<dp::CSignalModPage>, dp::IDC_BTN_PTT_DTMF, 1,
     1, Fault::OtherModeActive, kRxTuningMode, 0, false, 0, 1, kRxTuningActive},
    {"Signal Mod DTMF on a silent radio", Open<dp::CSignalModPage>, dp::IDC_BTN_PTT_DTMF, 1, 1,
     Fault::NoAnswer, 0, 1, false, 0, 0, ""},
    {"Signal Mod 1750 while Rx Tuning is active", Open<dp::CSignalModPage>, dp::IDC_BTN_PTT_1750, 1,
     1, Fault::OtherModeActive, kRxTuningMode, 0, false, 0, 1, kRxTuningActive},
    {"Signal Mod 1750 on a silent radio", Open<dp::CSignalModPage>, dp::IDC_BTN_PTT_1750, 1, 1,
     Fault::NoAnswer, 0, 1, false, 0, 0, ""},

    // Auto sends frequency, side, bandwidth and test start.
    {"Sql Auto frequency record fails", Open<dp::CSqlPage>, kAuto, 1, 1, kWrongAck, 1, 1, false, 0,
     0, ""},
    {"Sql Auto side record fails", Open<dp::CSqlPage>, kAuto, 1, 1, kWrongAck, 2, 4, true, 0, 0,
     ""},
    {"Sql Auto bandwidth record fails", Open<dp::CSqlPage>, kAuto, 1, 1, kWrongAck, 3, 4, true, 0,
     0, ""},
    {"Sql Auto test start fails", Open<dp::CSqlPage>, kAuto, 1, 1, kWrongAck, 4, 4, false, 0, 0,
     ""},
};

INSTANTIATE_TEST_SUITE_P(Faults, StartFault, ::testing::ValuesIn(kStartFaults), dptest::CaseName{});

}  // namespace
}  // namespace pagetest
