// SPDX-License-Identifier: GPL-3.0-or-later
// The arithmetic and text forms behind the editors: typed megahertz to grid points, the
// FreqBlock word text, scanf-style reading, band tabs, and the cell rules. None of it needs a
// widget or the application object.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "data/BandPlan.h"
#include "pages/CellRules.h"
#include "pages/CellText.h"
#include "pages/DecimalMultiply.h"
#include "pages/FreqEntry.h"
#include "pages/PageBandTable.h"
#include "tests/support/CaseName.h"

namespace {

using dptest::PrintTo;

// Feeds tables of typed text, stored words and raw field values through the conversion functions
// and compares the results with fixed values. Typed megahertz become a whole number of 10 Hz
// units, are checked against a band's limits and snapped to a grid point, then printed again. Cell
// rules are tested in both directions: StoredCellText turns stored bytes into cell text, and
// CommittedValue turns cell text into the value to store. Where nothing can be read, the scanning
// functions return nullopt, which callers must keep apart from a real zero.
const dp::Band& Band150() { return dp::BandList9[4]; }  // 134..180 MHz

struct TypedCase {
    const char* name;
    const char* typed;
    const char* shown;
};

class TypedFrequency : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedFrequency, BecomesTheGridPointShown) {
    const TypedCase& c = GetParam();
    // Goes through both conversions: "146.007" becomes 14600700, snaps to 14600625 and prints as
    // "146.00625".
    EXPECT_EQ(dp::FreqMHzText(dp::FreqFromTyped(c.typed, Band150())), c.shown) << c.typed;
}

INSTANTIATE_TEST_SUITE_P(
    Band150, TypedFrequency,
    ::testing::Values(
        TypedCase{"tie goes to 5 kHz", "146.2525",
                  "146.25000"},                                // remainders 250 / 250: 5 kHz wins
        TypedCase{"nearer 6.25 kHz", "146.007", "146.00625"},  // 6.25 kHz point is nearer
        TypedCase{"nearer 5 kHz", "146.003", "146.00000"},
        TypedCase{"on the 6.25 kHz grid", "146.00625", "146.00625"},  // exact on the 6.25 kHz grid
        TypedCase{"rounded to 6.25 kHz", "146.2565", "146.25625"},
        TypedCase{"exact by decimal product", "134.0125",
                  "134.01250"},                           // exact only by decimal product
        TypedCase{"above the band", "200", "134.00000"},  // above the band: lower limit
        TypedCase{"below the band", "100", "134.00000"},  // below the band: lower limit
        TypedCase{"upper limit", "180", "180.00000"},     // both limits belong to the band
        TypedCase{"lower limit", "134", "134.00000"},
        TypedCase{"empty", "", "134.00000"},  // nothing read is 0 MHz
        TypedCase{"dot only", ".", "134.00000"},
        TypedCase{"trailing stranger", "146.2525x",
                  "146.25000"},                              // reading stops at the first stranger
        TypedCase{"pasted overflow", "1e400", "134.00000"},  // a pasted overflow is no frequency
        TypedCase{"twenty digits", "99999999999999999999", "134.00000"}),
    dptest::CaseName{});

TEST(FrequencyEntry, AFrequencyOnAnotherBandUsesThatBandsLimits) {
    const dp::Band& band850 = dp::BandList9[8];  // 75..950 MHz
    EXPECT_EQ(dp::FreqMHzText(dp::FreqFromTyped("850", band850)), "850.00000");
    // The fallback is the lower limit of the band passed in, here 75 MHz instead of 134.
    EXPECT_EQ(dp::FreqMHzText(dp::FreqFromTyped("50", band850)), "75.00000");
}

TEST(FrequencyEntry, SnapMovesDownToTheNearerGridPoint) {
    // Values are in 10 Hz units, so the grids are multiples of 500 and 625. Both leave a remainder
    // of 250 here, and the 5 kHz point is taken.
    EXPECT_EQ(dp::SnapFrequency(14625250), 14625000u);
    // The remainder is 200 on the 500 grid and 75 on the 625 grid, so the smaller one wins:
    // 14600700 - 75.
    EXPECT_EQ(dp::SnapFrequency(14600700), 14600625u);
    // Snapping goes down even where a higher point is closer: 14600500 is 200 away, yet the result
    // is 14600000, 300 below.
    EXPECT_EQ(dp::SnapFrequency(14600300), 14600000u);
}

TEST(DecimalMultiply, TypedDecimalsMultiplyExactly) {
    // 134.0125 is held slightly below itself: a binary product truncates to 13401249.
    ASSERT_LT(std::trunc(134.0125 * 100000.0), 13401250.0);
    EXPECT_EQ(std::trunc(dp::DecimalMultiply(134.0125, 100000.0)), 13401250.0);
    EXPECT_EQ(std::trunc(dp::DecimalMultiply(146.00625, 100000.0)), 14600625.0);
    // The plain binary product 0.1 * 3.0 is slightly above 0.3, so this exact comparison would
    // fail with it.
    EXPECT_EQ(dp::DecimalMultiply(0.1, 3.0), 0.3);
    EXPECT_EQ(dp::DecimalMultiply(14600625.0, 0.00001), 146.00625);
    EXPECT_EQ(dp::DecimalMultiply(-2.5, 4.0), -10.0);
    EXPECT_EQ(dp::DecimalMultiply(0.0, 123.0), 0.0);
    // Infinity gives NaN, which is unequal even to itself and so has to be tested with isnan.
    EXPECT_TRUE(std::isnan(dp::DecimalMultiply(INFINITY, 1.0)));
}

TEST(FreqWordText, PointSitsFiveDigitsBeforeTheEndAndReadsBack) {
    // The words are BCD, one decimal digit per hex digit. Leading zeros are dropped even after the
    // point, so 0x5 prints as ".5", which stands for the digit 5 in the last place and not for
    // half a megahertz.
    const std::vector<std::pair<std::uint32_t, std::string>> cases{{0x14625000, "146.25000"},
                                                                   {0x07500000, "75.00000"},
                                                                   {0x123456, "1.23456"},
                                                                   {0x12345, ".12345"},
                                                                   {0x5, ".5"},
                                                                   {0, ".0"}};
    for (const auto& [word, text] : cases) {
        EXPECT_EQ(dp::FreqWordText(word), text);
        EXPECT_EQ(dp::FreqWordFromText(text), word) << text;
    }
    // Points are skipped wherever they stand and the digits are joined, so the text's point
    // carries no weight.
    EXPECT_EQ(dp::FreqWordFromText("1.4.6"), 0x146u);
    // Text without a digit gives no word, unlike ".0", which gives zero.
    EXPECT_EQ(dp::FreqWordFromText("..."), std::nullopt);
}

TEST(ScanText, HexReadsLikeScanf) {
    EXPECT_EQ(dp::ScanHex("0FF"), 0xFFu);
    EXPECT_EQ(dp::ScanHex(" 3a"), 0x3Au);
    // "0*" is the text shown for a stored value out of range; reading stops at the star and leaves
    // 0.
    EXPECT_EQ(dp::ScanHex("0*"), 0u);
    EXPECT_EQ(dp::ScanHex("0x1F"), 0x1Fu);
    EXPECT_EQ(dp::ScanHex("0xG"), 0u);
    // A minus sign negates within 32 bits, so -1 wraps to the largest unsigned value.
    EXPECT_EQ(dp::ScanHex("-1"), 0xFFFFFFFFu);
    // Nine digits do not fit 32 bits; the low eight are kept.
    EXPECT_EQ(dp::ScanHex("123456789"), 0x23456789u);
    EXPECT_EQ(dp::ScanHex(""), std::nullopt);
    EXPECT_EQ(dp::ScanHex("G1"), std::nullopt);
    EXPECT_EQ(dp::ScanHex("-"), std::nullopt);
}

TEST(ScanText, DecimalReadsLikeScanf) {
    EXPECT_EQ(dp::ScanDecimal("1A"), 1);
    EXPECT_EQ(dp::ScanDecimal("-64"), -64);
    EXPECT_EQ(dp::ScanDecimal(" +7"), 7);
    // Decimal input saturates at the int limits, unlike hex input, which wraps.
    EXPECT_EQ(dp::ScanDecimal("99999999999"), 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so its negative cannot be
    // written as an int literal.
    EXPECT_EQ(dp::ScanDecimal("-99999999999"), -2147483647 - 1);
    EXPECT_EQ(dp::ScanDecimal("x1"), std::nullopt);
    EXPECT_EQ(dp::PrintHex(0x3A), "3A");
    EXPECT_EQ(dp::PrintHex(0), "0");
}

TEST(BandFromTab, SkipsBandsWithoutPoints) {
    // Bands 3 and 8 have no points and get no tab. Tab 3 is therefore band 4 and tab 6 is band 7;
    // tab 7 finds no band left and gives -1.
    const std::vector<int> power{14, 8, 23, 0, 21, 21, 26, 41, 0};
    const std::vector<std::pair<int, int>> cases{{0, 0}, {2, 2}, {3, 4}, {6, 7}, {7, -1}, {-1, -1}};
    for (const auto& [tab, band] : cases) EXPECT_EQ(dp::BandFromTab(tab, power, 9), band) << tab;
    const std::vector<int> firstEmpty{0, 0, 0, 3, 6};
    // The first tab belongs to band 3, because bands 0 to 2 are empty.
    EXPECT_EQ(dp::BandFromTab(0, firstEmpty, 5), 3);
    EXPECT_EQ(dp::BandFromTab(1, firstEmpty, 4), -1);  // only n bands are walked
}

// ---- cell rules: what a value cell shows for its stored bytes and what its text stores -------

const dp::ValueColumn kFine{.width = 2, .lo = 0, .hi = 0x2A73};
const dp::ValueColumn kSignedByte{.width = 1, .lo = -64, .hi = 63};
// The upper limit of 7 is wider than the three items, so a code can be in range and still have no
// text.
const dp::ValueColumn kGain{.width = 1, .hi = 7, .items = {"mute", "-19.2", "0"}};

struct StoredCase {
    const char* name;
    const dp::ValueColumn* column;
    std::uint32_t raw;
    dp::CellForm form;
    // When false, a value outside the column's limits is shown as it is instead of as "0*".
    bool checkStored;
    const char* shown;
};

class StoredCellText : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredCellText, ShowsTheFieldAsThePageDoes) {
    const StoredCase& c = GetParam();
    EXPECT_EQ(dp::StoredCellText(*c.column, c.raw, c.form, c.checkStored), c.shown);
}

// Signed columns widen the byte before the range check: 0xC0 is -64, the lowest value allowed,
// 0xBF is -65 and 0x40 is 64, one step outside on either side. List columns show their first item
// for a code without one.
INSTANTIATE_TEST_SUITE_P(
    Fields, StoredCellText,
    ::testing::Values(
        StoredCase{"hex in range", &kFine, 0x2A73, dp::CellForm::Hex, true, "2A73"},
        StoredCase{"hex above range checked", &kFine, 0x2A74, dp::CellForm::Hex, true, "0*"},
        StoredCase{"hex above range unchecked", &kFine, 0x2A74, dp::CellForm::Hex, false, "2A74"},
        StoredCase{"signed negative", &kSignedByte, 0xC0, dp::CellForm::SignedDecimal, true, "-64"},
        StoredCase{"signed below range", &kSignedByte, 0xBF, dp::CellForm::SignedDecimal, true,
                   "0*"},
        StoredCase{"signed above range", &kSignedByte, 0x40, dp::CellForm::SignedDecimal, true,
                   "0*"},
        StoredCase{"code of the list", &kGain, 1, dp::CellForm::Hex, true, "-19.2"},
        StoredCase{"code past the list", &kGain, 3, dp::CellForm::Hex, true, "mute"}),
    dptest::CaseName{});

struct CommitCase {
    const char* name;
    const dp::ValueColumn* column;
    const char* text;
    dp::CellForm form;
    // nullopt means that the stored field keeps its value; it is not the same as storing 0.
    std::optional<std::uint32_t> stored;
};

class CommittedValue : public ::testing::TestWithParam<CommitCase> {};

TEST_P(CommittedValue, StoresWhatTheCellTextMeans) {
    const CommitCase& c = GetParam();
    EXPECT_EQ(dp::CommittedValue(*c.column, c.text, c.form), c.stored);
}

// A signed value comes back as 32 bits, so -64 is 0xFFFFFFC0 and its low byte 0xC0 is the one-byte
// form. List text matches by its beginning, so "-19" finds "-19.2", and empty text begins every
// item, so the first one wins. Text that matches none gives 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Texts, CommittedValue,
    ::testing::Values(
        CommitCase{"hex number", &kFine, "2a73", dp::CellForm::Hex, 0x2A73},
        CommitCase{"unparsable is left alone", &kFine, "zz", dp::CellForm::Hex, std::nullopt},
        CommitCase{"out-of-range marker stores zero", &kFine, "0*", dp::CellForm::Hex, 0},
        CommitCase{"signed negative", &kSignedByte, "-64", dp::CellForm::SignedDecimal,
                   0xFFFFFFC0u},
        CommitCase{"item ignoring case", &kGain, "MUTE", dp::CellForm::Hex, 0},
        CommitCase{"item by its beginning", &kGain, "-19", dp::CellForm::Hex, 1},
        CommitCase{"empty text is the first item", &kGain, "", dp::CellForm::Hex, 0},
        CommitCase{"no item begins so", &kGain, "9", dp::CellForm::Hex, 0xFF}),
    dptest::CaseName{});

TEST(CellNumbers, ReadAndPrintInThePagesForm) {
    EXPECT_EQ(dp::ParseCell(" -5", dp::CellForm::SignedDecimal), -5);
    EXPECT_EQ(dp::ParseCell("0x1F", dp::CellForm::Hex), 0x1F);
    EXPECT_EQ(dp::ParseCell("", dp::CellForm::Hex), std::nullopt);
    // The sign is printed only in the decimal form; hex cells print upper-case digits without a
    // prefix.
    EXPECT_EQ(dp::PrintCell(-64, dp::CellForm::SignedDecimal), "-64");
    EXPECT_EQ(dp::PrintCell(0x3FF, dp::CellForm::Hex), "3FF");
}

}  // namespace
