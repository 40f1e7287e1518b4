// SPDX-License-Identifier: GPL-3.0-or-later
// The Tone Mod page driven through its widgets against the in-process radio: what each click,
// key and button sends, and what its stores leave in the radio's memory.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QStyle>
#include <QTabBar>

#include "pages/ToneModPage.h"
#include "res/resource.h"
#include "tests/pages/page_rig.h"
#include "tests/support/CaseName.h"

namespace {

using dptest::Frame;
using dptest::PrintTo;
using pagetest::Bytes;

// Clicks cells, types text and presses buttons on the page, then compares the captured frames with
// frames rebuilt from FreqBlock and ParamImage. The fixture's record helpers read those buffers
// when they are called, so an expected frame built after an action already includes what the
// action committed. A grid row stands for one frequency point with two homes: four bytes in
// FreqBlock and a 16-byte tone record in ParamImage. Tests that select the 150M tab use its two
// base addresses; the store tests at 0xF918 rely on the page opening on 30M. ForgetFrames comes
// just before the step under test, so earlier traffic cannot count.
constexpr std::uint8_t kTxMod = 0x20;
constexpr int kTab150M = 3;
// FreqBlock offset of the band's first point; the points follow at 4-byte steps.
constexpr std::uint16_t kFreq150M = 0x424;
// ParamImage address of the band's first tone record. The 30M, 50M and 66M tabs hold nine points
// before it, so it is 0xF918 + 9 * 16 = 0xF9A8.
constexpr std::uint16_t kRec150M = 0xF9A8;

// Rows count from 1 because row 0 holds the headers: row 2 of 150M gives 0xF9A8 + 16 = 0xF9B8. Row
// 0 would land 16 bytes before the band, so callers pass 1 or more.
std::uint16_t RecordOf(std::uint16_t bandBase, int row) {
    return static_cast<std::uint16_t>(bandBase + 16 * (row - 1));
}

class ToneModPageTest : public pagetest::PageTest<dp::CToneModPage> {
protected:
    Bytes FreqRecord(std::uint16_t offset) { return Frame(kTxMod, 0x00, FreqBytes(offset, 4)); }
    // The selector is two bytes taken from FreqBlock at the given offset; the offset itself is not
    // sent.
    Bytes SelectorRecord(std::uint8_t sub, std::uint16_t offset) {
        return Frame(kTxMod, sub, FreqBytes(offset, 2));
    }
    // Width is 2 for the tone and 023N levels and 1 for the MEV byte.
    Bytes LevelRecord(std::uint8_t sub, std::uint16_t address, int width) {
        return Frame(kTxMod, sub, ImageBytes(address, width));
    }
    Bytes PttStartRecord() { return Frame(kTxMod, 0xFE, {0x00}); }
    // Stores send bytes 0x0..0xC of every record as two memory writes split at the 8-byte
    // boundary; 0xD..0xF keep what the radio holds.
    void ExpectToneFieldsStored(const std::vector<std::uint16_t>& records) {
        // An ASSERT here leaves this helper on a wrong count, which keeps the indexing below
        // inside Frames().
        ASSERT_EQ(Frames().size(), 2 * records.size());
        for (std::size_t k = 0; k < records.size(); ++k) {
            const std::uint16_t rec = records[k];
            // For the record at 0xF918 the two writes cover 0xF918..0xF91F and 0xF920..0xF924.
            EXPECT_EQ(Frames()[2 * k], MemoryWrite(rec, 8)) << "record " << k;
            EXPECT_EQ(Frames()[2 * k + 1], MemoryWrite(rec + 8, 5)) << "record " << k;
            for (int i = 0; i < 16; ++i) {
                const std::uint8_t expected =
                    i < 13 ? data.ParamImage[rec + i] : pagetest::RadioMemoryPattern(rec + i);
                // The radio starts with a pattern unlike the page's own bytes, so a byte that was
                // never written cannot pass for a stored one.
                EXPECT_EQ(model.Memory()[rec + i], expected) << "record " << k << " byte " << i;
            }
        }
    }
    bool AnyEditorShown() {
        return Edit(dp::IDC_EDIT_FREQ)->isVisible() ||
               Edit(dp::IDC_EDIT_LEVEL_VALUE)->isVisible() ||
               Edit(dp::IDC_EDIT_MEV_VALUE)->isVisible();
    }
};

TEST_F(ToneModPageTest, GridShowsTheSelectableHeaderRowAndEveryBandsPoints) {
    const QStringList headers{"Freq",           "67.0 (0-3FFF)",  "91.5 (0-3FFF)", "154.1 (0-3FFF)",
                              "192.8 (0-3FFF)", "254.1 (0-3FFF)", "023N (0-3FFF)", "MEV  (0-FF)"};
    dp::CMSFlexGrid& grid = Grid();
    ASSERT_EQ(grid.Cols(), 8);
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(grid.TextMatrix(0, c), headers[c]) << "column " << c;
        EXPECT_EQ(grid.ColWidth(c), c == 0 ? 1400 : 900) << "column " << c;
    }
    // With no fixed rows the header cells can become the current cell, which the header Enter and
    // PTT tests depend on.
    EXPECT_EQ(grid.FixedRows(), 0);
    EXPECT_EQ(grid.FixedCols(), 0);

    const QStringList tabs{"30M", "50M", "66M", "150M", "250M", "350M", "450M"};
    // The counts add up to 35, the number of records Store All has to write.
    const int points[] = {3, 3, 3, 6, 5, 6, 9};
    QTabBar* bar = page->Tabs();
    // A wrong tab count stops the test before tabs and points are indexed past their ends.
    ASSERT_EQ(bar->count(), tabs.size());
    for (int t = 0; t < bar->count(); ++t) {
        EXPECT_EQ(bar->tabText(t), tabs[t]);
        SelectTab(t);
        EXPECT_EQ(grid.Rows(), points[t] + 1) << tabs[t].toStdString();
        EXPECT_EQ(grid.TextMatrix(0, 7), headers[7]) << "headers again after a band switch";
    }
}

// The 900-twip columns were drawn for a font with half-width Latin glyphs; where a CJK face
// stands in for "宋体", every blank-separated header line fits between the cell's text margins.
TEST_F(ToneModPageTest, HeaderLinesFitTheirColumnsWhereACjkFontIsInstalled) {
    const QStringList cjkFaces{"SimSun", "WenQuanYi Micro Hei", "Noto Sans CJK SC"};
    if (std::none_of(cjkFaces.begin(), cjkFaces.end(), QFontDatabase::hasFamily)) {
        GTEST_SKIP() << "no CJK font installed";
    }
    dp::CMSFlexGrid& grid = Grid();
    const QFontMetricsF metrics(grid.font());
    // A cell's text has its width less the grid line, less the item view's focus-frame margin
    // plus one pixel on either side.
    const int margin = grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1;
    // Column 0 is left out: it is 1400 twips wide, not 900.
    for (int c = 1; c < grid.Cols(); ++c) {
        // Each blank is a possible line break, so "67.0 (0-3FFF)" is measured as two lines. The
        // double blank in the MEV header would yield an empty part, which is skipped.
        for (const QString& line : grid.TextMatrix(0, c).split(' ', Qt::SkipEmptyParts)) {
            EXPECT_LE(metrics.horizontalAdvance(line), grid.columnWidth(c) - 1 - 2 * margin)
                << "column " << c << ": " << line.toStdString();
        }
    }
}

TEST_F(ToneModPageTest, FillShowsTheRecordFieldsOfEachPoint) {
    SelectTab(kTab150M);
    const std::uint16_t rec = RecordOf(kRec150M, 2);
    // Little-endian word printed as upper-case hex without leading zeros, the form the cells show.
    const auto u16 = [&](int offset) {
        return QString::number(dp::ReadLE(data.ParamImage, rec + offset, 2), 16).toUpper();
    };
    // Points lie 1 MHz apart from the band's lower limit of 134 MHz, so row 2 shows 135.
    EXPECT_EQ(Grid().TextMatrix(2, 0), "135.00000");
    EXPECT_EQ(Grid().TextMatrix(2, 1), u16(0x0));
    // Level columns 1 to 6 hold words at 2 * (column - 1), so column 6 reads offset 0xA; the MEV
    // byte follows at 0xC.
    EXPECT_EQ(Grid().TextMatrix(2, 6), u16(0xA));
    EXPECT_EQ(Grid().TextMatrix(2, 7), QString::number(data.ParamImage[rec + 0xC], 16).toUpper());
}

// Enter on a header cell sends the column's tone selector from ToneSelectTable and no level.
struct HeaderCase {
    const char* name;
    int col;
    // False for the frequency and MEV columns, which have no tone selector; sub and selector then
    // go unused.
    bool sends;
    std::uint8_t sub;
    // Offset into FreqBlock, 0xFC0 + 2 * (col - 1): column 5 gives 0xFC8 and column 6 gives 0xFCA.
    std::uint16_t selector;
};
class ToneModHeaderEnter : public ToneModPageTest,
                           public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(ToneModHeaderEnter, SendsOnlyTheColumnsSelector) {
    const HeaderCase& c = GetParam();
    ClickCell(0, c.col);
    EXPECT_EQ(Grid().Row(), 0);
    EXPECT_EQ(Grid().Col(), c.col);
    EXPECT_FALSE(AnyEditorShown()) << "editors open only below the header row";
    ForgetFrames();

    Key(Qt::Key_Return);

    if (c.sends) {
        EXPECT_EQ(Frames(), (std::vector<Bytes>{SelectorRecord(c.sub, c.selector)}));
    } else {
        EXPECT_TRUE(Frames().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Columns, ToneModHeaderEnter,
                         ::testing::Values(HeaderCase{"Col0", 0, false, 0, 0},
                                           HeaderCase{"Col1", 1, true, 0x01, 0xFC0},
                                           HeaderCase{"Col2", 2, true, 0x01, 0xFC2},
                                           HeaderCase{"Col5", 5, true, 0x01, 0xFC8},
                                           HeaderCase{"Col6", 6, true, 0x02, 0xFCA},
                                           HeaderCase{"Col7", 7, false, 0, 0}),
                         dptest::CaseName{});

// Enter in the editor of a body cell sends that cell's record, addressed in the band shown.
struct CellCase {
    const char* name;
    int row;
    int col;
    int editorId;
    std::uint8_t sub;  // 0x00: the frequency record
    // Offset of the field inside the 16-byte record; the frequency case does not use it.
    int recordOffset;
    int width;
};
class ToneModCellEnter : public ToneModPageTest, public ::testing::WithParamInterface<CellCase> {};

TEST_P(ToneModCellEnter, SendsTheCellsRecord) {
    const CellCase& c = GetParam();
    SelectTab(kTab150M);
    ClickCell(c.row, c.col);
    // Enter goes to the widget with the focus, so a wrong focus must stop the test before the key
    // is pressed.
    ASSERT_EQ(FocusId(), c.editorId);
    ForgetFrames();

    Key(Qt::Key_Return);

    // Row 4, column 6 expects sub 0x16 with the two bytes at 0xF9A8 + 48 + 0xA = 0xF9E2. Frequency
    // points advance by 4 bytes per row, tone records by 16.
    const Bytes expected =
        c.sub == 0x00 ? FreqRecord(static_cast<std::uint16_t>(kFreq150M + 4 * (c.row - 1)))
                      : LevelRecord(c.sub, RecordOf(kRec150M, c.row) + c.recordOffset, c.width);
    EXPECT_EQ(Frames(), (std::vector<Bytes>{expected}));
    EXPECT_EQ(FocusId(), c.editorId) << "the editor stays open on a live page";
}

INSTANTIATE_TEST_SUITE_P(
    Cells, ToneModCellEnter,
    ::testing::Values(CellCase{"Row1Col0", 1, 0, dp::IDC_EDIT_FREQ, 0x00, 0, 4},
                      CellCase{"Row2Col3", 2, 3, dp::IDC_EDIT_LEVEL_VALUE, 0x15, 0x4, 2},
                      CellCase{"Row3Col5", 3, 5, dp::IDC_EDIT_LEVEL_VALUE, 0x15, 0x8, 2},
                      CellCase{"Row4Col6", 4, 6, dp::IDC_EDIT_LEVEL_VALUE, 0x16, 0xA, 2},
                      CellCase{"Row6Col7", 6, 7, dp::IDC_EDIT_MEV_VALUE, 0x19, 0xC, 1}),
    dptest::CaseName{});

// "PTT Start" keys the tone of the current column at the current row's point: the header row
// tests point 0, the frequency column the 67.0 Hz tone, column 7 the MEV byte alone.
struct PttCase {
    const char* name;
    int row;
    int col;
};
class ToneModPttStart : public ToneModPageTest, public ::testing::WithParamInterface<PttCase> {
protected:
    // Builds the frames in sending order: frequency, selector, level, then PTT. Row 2, column 5
    // means tone 4 at record 0xF9B8, so the selector comes from 0xFC8 and the level from 0xF9C0.
    std::vector<Bytes> Expected(const PttCase& c) {
        const int point = std::max(c.row, 1);
        const std::uint16_t rec = RecordOf(kRec150M, point);
        std::vector<Bytes> frames{
            FreqRecord(static_cast<std::uint16_t>(kFreq150M + 4 * (point - 1)))};
        // MEV has no selector, so this sequence is three frames long instead of four.
        if (c.col == 7) {
            frames.push_back(LevelRecord(0x19, rec + 0xC, 1));
        } else if (c.col == 6) {
            frames.push_back(SelectorRecord(0x02, 0xFCA));
            frames.push_back(LevelRecord(0x16, rec + 0xA, 2));
        } else {
            // Columns 0 and 1 both give tone 0, which is how the frequency column falls back to
            // 67.0 Hz.
            const int tone = std::max(c.col, 1) - 1;
            frames.push_back(SelectorRecord(0x01, static_cast<std::uint16_t>(0xFC0 + 2 * tone)));
            frames.push_back(LevelRecord(0x15, static_cast<std::uint16_t>(rec + 2 * tone), 2));
        }
        // The start record comes last, so the radio has its frequency and levels before it is
        // keyed.
        frames.push_back(PttStartRecord());
        return frames;
    }
};

TEST_P(ToneModPttStart, SendsFrequencySelectorLevelAndPtt) {
    const PttCase& c = GetParam();
    SelectTab(kTab150M);
    ClickCell(c.row, c.col);
    ForgetFrames();

    ClickButton(dp::IDC_BTN_PTT_START);

    EXPECT_EQ(Frames(), Expected(c));
    EXPECT_EQ(link.CurrentMode, kTxMod);
    EXPECT_EQ(ui.ptt, "Tx Mod");
}

INSTANTIATE_TEST_SUITE_P(Cells, ToneModPttStart,
                         ::testing::Values(PttCase{"HeaderRowColumn3", 0, 3},
                                           PttCase{"FrequencyColumn", 4, 0}, PttCase{"Tone5", 2, 5},
                                           PttCase{"Dcs", 5, 6}, PttCase{"MevOnly", 3, 7}),
                         dptest::CaseName{});

TEST_F(ToneModPageTest, PttStartAttemptsEveryRecordWhenTheyFail) {
    ClickCell(1, 2);
    link.CurrentMode = 0x40;  // "Power" keyed on another page
    ForgetFrames();

    ClickButton(dp::IDC_BTN_PTT_START);

    EXPECT_TRUE(Frames().empty());
    // One message for each of the four records: a refused record does not keep the next from being
    // tried.
    EXPECT_EQ(ui.messages, std::vector<std::string>(4, "请先结束PTT或开始命令: Power"));

    link.CurrentMode = 0;
    ui.messages.clear();
    port->noAnswer = true;
    ClickButton(dp::IDC_BTN_PTT_START);
    EXPECT_EQ(Frames().size(), 4u) << "a silent radio does not stop the sequence";
    // A start record without an answer must not leave the link marked as keyed.
    EXPECT_EQ(link.CurrentMode, 0);
}

TEST_F(ToneModPageTest, PttEndSendsOnlyTheEndRecord) {
    // Keys first, so that the mode checked at the end has something to be cleared from.
    ClickButton(dp::IDC_BTN_PTT_START);
    ForgetFrames();
    ClickButton(dp::IDC_BTN_PTT_END);
    EXPECT_EQ(Frames(), (std::vector<Bytes>{Frame(kTxMod, 0xFE, {0xFF})}));
    EXPECT_EQ(link.CurrentMode, 0);
}

TEST_F(ToneModPageTest, StoreAllWritesSeventyRecordsOfThirteenBytes) {
    ClickCell(1, 2);
    // The text is still in the open editor when the button is pressed; the store has to commit it
    // before building its frames.
    Type("1A2B");
    ForgetFrames();

    ClickButton(dp::IDC_BTN_STORE_ALL);

    EXPECT_EQ(dp::ReadLE(data.ParamImage, 0xF918 + 2, 2), 0x1A2Bu) << "committed first";
    std::vector<std::uint16_t> records;
    // The range is 0x230 bytes, 35 records of 16, and each goes out as two writes: 70 frames.
    for (std::uint16_t rec = 0xF918; rec < 0xFB48; rec += 16) records.push_back(rec);
    ASSERT_EQ(records.size(), 35u);
    ExpectToneFieldsStored(records);
}

TEST_F(ToneModPageTest, StoreWhileKeyedIsRefusedButTheGridIsCommitted) {
    ClickButton(dp::IDC_BTN_PTT_START);
    ASSERT_EQ(link.CurrentMode, kTxMod);
    ClickCell(2, 7);
    Type("5A");
    ForgetFrames();

    ClickButton(dp::IDC_BTN_STORE_ALL);

    EXPECT_TRUE(Frames().empty());
    EXPECT_EQ(ui.messages, std::vector<std::string>{"请先结束PTT或开始命令: Tx Mod"});
    // Row 2 of 30M has its record at 0xF928. The typed value reaches ParamImage although the link
    // refuses the writes, while the radio's byte below stays as it was.
    EXPECT_EQ(data.ParamImage[0xF928 + 0xC], 0x5A);
    EXPECT_EQ(model.Memory()[0xF928 + 0xC], pagetest::RadioMemoryPattern(0xF928 + 0xC));
}

TEST_F(ToneModPageTest, StoreCurrentWritesOnlyTheBandShown) {
    SelectTab(kTab150M);
    ForgetFrames();
    ClickButton(dp::IDC_BTN_STORE_CURRENT);
    std::vector<std::uint16_t> records;
    for (int row = 1; row <= 6; ++row) records.push_back(RecordOf(kRec150M, row));
    ExpectToneFieldsStored(records);
    // The first byte of the 30M band shows that the store kept away from the other bands' records.
    EXPECT_EQ(model.Memory()[0xF918], pagetest::RadioMemoryPattern(0xF918));
}

}  // namespace
