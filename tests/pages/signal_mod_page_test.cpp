// SPDX-License-Identifier: GPL-3.0-or-later
// The Signal Mod page driven through its widgets against the in-process radio: the DTMF code
// editor, the cell records, the two PTT buttons and the stores of bytes 0xE and 0xF.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTabBar>

#include "pages/SignalModPage.h"
#include "res/resource.h"
#include "tests/pages/page_rig.h"
#include "tests/support/CaseName.h"

namespace {

using dptest::Frame;
using dptest::PrintTo;
using pagetest::Bytes;

// First argument of the cell, code and PTT records, and the value of link.CurrentMode once a PTT
// button has started transmission.
constexpr std::uint8_t kTxMod = 0x20;
constexpr std::uint16_t kDtmfCode = 0xFD0;
constexpr int kTab30M = 0;
constexpr int kTab150M = 3;
constexpr int kTab450M = 6;

// Band shown on a tab: its first frequency point and the address of its first DTMF level.
struct BandAt {
    int tab;
    std::uint16_t freq;
    // Points at byte 0xE of a 16-byte record, not at its start; the 1750 level follows at byte
    // 0xF.
    std::uint16_t field;
};
constexpr BandAt k30M{kTab30M, 0x500, 0xF926};
// Nine points after 30M in both buffers: 0x500 + 9 * 4 = 0x524 and 0xF926 + 9 * 16 = 0xF9B6.
constexpr BandAt k150M{kTab150M, 0x524, 0xF9B6};

class SignalModPageTest : public pagetest::PageTest<dp::CSignalModPage> {
protected:
    QLineEdit* CodeEdit() { return Edit(dp::IDC_EDIT_DTMF_CODE); }
    // A failed ASSERT in a helper returns from the helper only; the calling test goes on, with the
    // failure recorded.
    void FocusCode() {
        QTest::mouseClick(CodeEdit(), Qt::LeftButton);
        ASSERT_EQ(FocusId(), dp::IDC_EDIT_DTMF_CODE);
    }
    // DtmfCode as a parameter file would bring it, shown as the window shows a loaded file.
    void LoadCode(std::uint8_t code) {
        data.FreqBlock[kDtmfCode] = code;
        page->ReloadFromBuffers();
    }
    // Rows count from 1 because row 0 is the header: row 2 of 30M reads its point at 0x500 + 4 =
    // 0x504.
    Bytes FreqRecord(const BandAt& band, int row) {
        return Frame(kTxMod, 0x00,
                     FreqBytes(static_cast<std::uint16_t>(band.freq + 4 * (row - 1)), 4));
    }
    // Valid for columns 1 and 2 only, as column 0 is the frequency. Row 6, column 2 of 150M gives
    // 0xF9B6 + 16 * 5 + 1 = 0xFA07, sent with 0x18 rather than 0x17.
    Bytes LevelRecord(const BandAt& band, int row, int col) {
        const auto address = static_cast<std::uint16_t>(band.field + 16 * (row - 1) + col - 1);
        return Frame(kTxMod, col == 1 ? 0x17 : 0x18, ImageBytes(address, 1));
    }
    // Takes the code as an argument instead of reading the buffer, so a test states the value it
    // expects to be sent.
    Bytes CodeRecord(std::uint8_t code) { return Frame(kTxMod, 0x03, {code}); }
    Bytes PttStartRecord() { return Frame(kTxMod, 0xFE, {0x00}); }
};

TEST_F(SignalModPageTest, GridHasAFixedHeaderRowAndTheCodeEditorIsVisible) {
    dp::CMSFlexGrid& grid = Grid();
    ASSERT_EQ(grid.Cols(), 3);
    const QStringList headers{"Freq", "DTMF (0-FF)", "1750 (0-FF)"};
    const int widths[] = {1500, 1000, 1000};
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(grid.TextMatrix(0, c), headers[c]);
        EXPECT_EQ(grid.ColWidth(c), widths[c]);
    }
    EXPECT_EQ(grid.FixedRows(), 1);
    EXPECT_EQ(page->Tabs()->count(), 7);
    SelectTab(kTab450M);
    // The header plus nine points, the same nine that StoreCurrent writes for this band.
    EXPECT_EQ(grid.Rows(), 10);

    ASSERT_NE(CodeEdit(), nullptr);
    EXPECT_TRUE(CodeEdit()->isVisible());
    // One character is the limit for typing; a loaded code may still show two digits.
    EXPECT_EQ(pagetest::TextLimit(CodeEdit()), 1);
    ASSERT_NE(page->Control(dp::IDC_SPIN_DTMF_CODE), nullptr);
    EXPECT_TRUE(page->Control(dp::IDC_SPIN_DTMF_CODE)->isVisible());
    const auto labels = page->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](QLabel* l) { return l->text() == "DTMF Code"; }));
}

TEST_F(SignalModPageTest, ClickOnTheHeaderRowOpensNothing) {
    ClickCell(0, 1);
    EXPECT_FALSE(Edit(dp::IDC_EDIT_LEVEL_VALUE)->isVisible());
    EXPECT_FALSE(Edit(dp::IDC_EDIT_FREQ)->isVisible());
    // The current row stays at a data row, since the PTT buttons take their point and level from
    // it.
    EXPECT_GE(Grid().Row(), 1);
}

TEST_F(SignalModPageTest, EnterInTheCodeEditorSendsTheLoadedCode) {
    LoadCode(0x0B);
    // Shown in hexadecimal without a leading zero, so 0x0B reads "B".
    EXPECT_EQ(CodeEdit()->text(), "B");
    FocusCode();
    ForgetFrames();

    Key(Qt::Key_Return);

    EXPECT_EQ(Frames(), (std::vector<Bytes>{CodeRecord(0x0B)}));
}

// A parameter file may hold any byte there: the editor shows it whole, commits keep it, and only
// typing into the full editor is refused.
TEST_F(SignalModPageTest, ALoadedCodeWiderThanTheEditorIsKeptUntilTheUserReplacesIt) {
    LoadCode(0x3B);
    EXPECT_EQ(CodeEdit()->text(), "3B");
    FocusCode();
    // End drops any selection. Otherwise the typed 7 would replace the selected text instead of
    // meeting the full editor.
    Key(Qt::Key_End);
    Type("7");
    ForgetFrames();

    Key(Qt::Key_Return);

    EXPECT_EQ(CodeEdit()->text(), "3B");
    EXPECT_EQ(data.FreqBlock[kDtmfCode], 0x3B);
    EXPECT_EQ(Frames(), (std::vector<Bytes>{CodeRecord(0x3B)}));
}

// The code editor lets every character through; only text that reads as hexadecimal changes
// DtmfCode, and Enter sends whatever DtmfCode then is.
struct CodeCase {
    const char* name;
    const char* typed;
    const char* shown;
    // What DtmfCode holds after typing and what Enter sends. It can differ from the text shown:
    // after "g" the editor reads "G" while the code stays 0x0B.
    std::uint8_t code;
};
class SignalModCodeEntry : public SignalModPageTest,
                           public ::testing::WithParamInterface<CodeCase> {};

TEST_P(SignalModCodeEntry, ReadsTheTypedDigit) {
    const CodeCase& c = GetParam();
    LoadCode(0x0B);
    FocusCode();
    // Makes room first, because the loaded "B" already fills the one-character limit and a typed
    // digit would be refused.
    CodeEdit()->clear();
    Type(c.typed);
    ForgetFrames();

    Key(Qt::Key_Return);

    EXPECT_EQ(CodeEdit()->text(), c.shown);
    EXPECT_EQ(data.FreqBlock[kDtmfCode], c.code);
    EXPECT_EQ(Frames(), (std::vector<Bytes>{CodeRecord(c.code)}));
}

INSTANTIATE_TEST_SUITE_P(Typed, SignalModCodeEntry,
                         ::testing::Values(CodeCase{"Digit", "7", "7", 0x07},
                                           CodeCase{"LowerCaseHex", "e", "E", 0x0E},
                                           CodeCase{"NotHexKeepsTheCode", "g", "G", 0x0B},
                                           CodeCase{"EmptyKeepsTheCode", "", "", 0x0B}),
                         dptest::CaseName{});

TEST_F(SignalModPageTest, EscapeInTheCodeEditorDoesNothing) {
    FocusCode();
    ForgetFrames();
    Key(Qt::Key_Escape);
    EXPECT_EQ(FocusId(), dp::IDC_EDIT_DTMF_CODE);
    EXPECT_TRUE(Frames().empty());
}

// Enter in a cell's editor sends the cell's record in the band shown.
struct CellCase {
    const char* name;
    int row;
    int col;
    int editorId;
};
class SignalModCellEnter : public SignalModPageTest,
                           public ::testing::WithParamInterface<CellCase> {};

TEST_P(SignalModCellEnter, SendsTheCellsRecord) {
    const CellCase& c = GetParam();
    SelectTab(k150M.tab);
    ClickCell(c.row, c.col);
    // Key names no target widget, so the right editor has to hold the focus before Enter is
    // pressed.
    ASSERT_EQ(FocusId(), c.editorId);
    ForgetFrames();

    Key(Qt::Key_Return);

    // Built after Enter from the buffers, so it follows whatever the commit left there.
    const Bytes expected = c.col == 0 ? FreqRecord(k150M, c.row) : LevelRecord(k150M, c.row, c.col);
    EXPECT_EQ(Frames(), (std::vector<Bytes>{expected}));
}

INSTANTIATE_TEST_SUITE_P(Cells, SignalModCellEnter,
                         ::testing::Values(CellCase{"Row1Col0", 1, 0, dp::IDC_EDIT_FREQ},
                                           CellCase{"Row2Col1", 2, 1, dp::IDC_EDIT_LEVEL_VALUE},
                                           CellCase{"Row6Col2", 6, 2, dp::IDC_EDIT_LEVEL_VALUE}),
                         dptest::CaseName{});

TEST_F(SignalModPageTest, PttDtmfOnRow1Of150MSendsFrequencyLevelCodeAndPtt) {
    LoadCode(0x05);
    SelectTab(k150M.tab);
    ClickCell(1, 2);  // the row counts, not the column
    ForgetFrames();

    ClickButton(dp::IDC_BTN_PTT_DTMF);

    // The DTMF level goes out with 0x17 although the 1750 column was clicked. The PTT start comes
    // last, after the frequency, level and code.
    EXPECT_EQ(Frames(), (std::vector<Bytes>{Frame(kTxMod, 0x00, FreqBytes(0x524, 4)),
                                            Frame(kTxMod, 0x17, ImageBytes(0xF9B6, 1)),
                                            CodeRecord(0x05), PttStartRecord()}));
    EXPECT_EQ(link.CurrentMode, kTxMod);
    EXPECT_EQ(ui.ptt, "Tx Mod");
}

TEST_F(SignalModPageTest, Ptt1750OnRow2Of30MSendsFrequencyLevelAndPtt) {
    SelectTab(k30M.tab);
    ClickCell(2, 1);
    ForgetFrames();

    ClickButton(dp::IDC_BTN_PTT_1750);

    // The 1750 level of row 2 is at 0xF926 + 16 + 1 = 0xF937. Unlike PTT DTMF, this button sends
    // no code record.
    EXPECT_EQ(Frames(),
              (std::vector<Bytes>{Frame(kTxMod, 0x00, FreqBytes(0x504, 4)),
                                  Frame(kTxMod, 0x18, ImageBytes(0xF937, 1)), PttStartRecord()}));
}

TEST_F(SignalModPageTest, PttButtonsCommitTheOpenEditorFirst) {
    ClickCell(1, 1);
    Type("3C");
    ForgetFrames();

    ClickButton(dp::IDC_BTN_PTT_DTMF);

    // No tab was selected, so this is row 1 of 30M, the band the page opens with.
    EXPECT_EQ(data.ParamImage[0xF926], 0x3C);
    // Stops the test before Frames()[1] could read past the end; index 1 is the level record,
    // behind the frequency.
    ASSERT_GE(Frames().size(), 2u);
    EXPECT_EQ(Frames()[1], Frame(kTxMod, 0x17, {0x3C}));
}

// Stores send bytes 0xE and 0xF of each record as one memory write; the Tone Mod bytes
// 0x0..0xD, DtmfCode and the frequency points never reach the radio from this page.
class SignalModStore : public SignalModPageTest {
protected:
    // Expects one frame per entry of fields, in that order, then compares all 16 bytes of each
    // record in the radio: the last two with the page's image, the first fourteen with the radio's
    // initial pattern.
    void ExpectSignalFieldsStored(const std::vector<std::uint16_t>& fields) {
        ASSERT_EQ(Frames().size(), fields.size());
        for (std::size_t k = 0; k < fields.size(); ++k) {
            EXPECT_EQ(Frames()[k], MemoryWrite(fields[k], 2)) << "record " << k;
            // Steps back from byte 0xE to the record's start: field 0xF926 belongs to the record
            // at 0xF918.
            const std::uint16_t rec = fields[k] - 0xE;
            for (int i = 0; i < 16; ++i) {
                const std::uint8_t expected =
                    i >= 0xE ? data.ParamImage[rec + i] : pagetest::RadioMemoryPattern(rec + i);
                EXPECT_EQ(model.Memory()[rec + i], expected) << "record " << k << " byte " << i;
            }
        }
    }
};

TEST_F(SignalModStore, StoreAllWrites35RecordsOfTwoBytes) {
    ForgetFrames();
    ClickButton(dp::IDC_BTN_STORE_ALL);
    std::vector<std::uint16_t> fields;
    // The bound lies just past the last field: 0xF926 + 34 * 16 = 0xFB46, which makes 35 records.
    for (std::uint16_t f = 0xF926; f < 0xFB48; f += 16) fields.push_back(f);
    ASSERT_EQ(fields.size(), 35u);
    ExpectSignalFieldsStored(fields);
}

TEST_F(SignalModStore, StoreCurrentWritesOnlyTheBandShown) {
    SelectTab(kTab450M);
    ForgetFrames();
    ClickButton(dp::IDC_BTN_STORE_CURRENT);
    std::vector<std::uint16_t> fields;
    for (int p = 0; p < 9; ++p) fields.push_back(static_cast<std::uint16_t>(0xFAC6 + 16 * p));
    ExpectSignalFieldsStored(fields);
    // A byte of the 30M band, which is not shown, must keep its initial value in the radio.
    EXPECT_EQ(model.Memory()[0xF926], pagetest::RadioMemoryPattern(0xF926));
}

TEST_F(SignalModPageTest, EditingAFrequencyLeavesTheToneModPointOfTheRecordAlone) {
    // Copied before the edit, so the comparison at the end shows whether the point at 0x400 was
    // touched along with the one at 0x500.
    const Bytes toneModPoint = FreqBytes(0x400, 4);
    ClickCell(1, 0);
    Type("21.5");
    Key(Qt::Key_Return);

    // The point is stored as BCD digits in units of 10 Hz: 21.5 MHz becomes 2150000.
    EXPECT_EQ(dp::ReadLE(data.FreqBlock, 0x500, 4), pagetest::Bcd(2150000));
    EXPECT_EQ(FreqBytes(0x400, 4), toneModPoint);
}

}  // namespace
