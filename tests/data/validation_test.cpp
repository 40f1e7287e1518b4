// SPDX-License-Identifier: GPL-3.0-or-later
// Repair of out-of-range fields from the default image.
#include <gtest/gtest.h>

#include <vector>

#include "data/Validation.h"
#include "tests/support/CaseName.h"

namespace {

using dptest::PrintTo;

// Bytes written into ParamImage before the check and bytes expected after it. Only the addresses
// in `after` are compared, so a case has to list the bytes that must stay as well as those that
// must change.
struct Case {
    const char* name;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> before;  // ParamImage bytes
    std::vector<std::pair<std::uint16_t, std::uint8_t>> after;
};

// DefaultImage holds 0x11 everywhere, so a repaired byte reads 0x11.
class ValidationCase : public testing::TestWithParam<Case> {};

// A repair copies the field's full width from the default without testing the copy: a repaired Rx
// Tuning word reads 0x1111, itself above the maximum of 0x3FF.
TEST_P(ValidationCase, RepairsOnlyWhatIsAboveItsMaximum) {
    dp::CalibData data;
    data.DefaultImage.fill(0x11);
    // Without this flag ValidateImage repairs nothing, whatever DefaultImage holds.
    data.DefaultLoaded = true;
    for (auto [address, value] : GetParam().before) data.ParamImage[address] = value;
    dp::ValidateImage(data);
    for (auto [address, value] : GetParam().after)
        EXPECT_EQ(data.ParamImage[address], value) << std::hex << "address 0x" << address;
}

// Words are little-endian: 00 04 at 0xF726 is 0x0400, one above 0x3FF, so both bytes are replaced,
// while FF 03 is exactly 0x3FF and stays. The Tx Mod entry sets neighbours on either side of their
// limits: 08 is above 7 and 07 is not, 74 2A is 0x2A74 and goes, 73 2A is 0x2A73 and stays, as
// does 0x3FFF. Cases for unchecked bytes hold values such as 0xFF that would be replaced if a
// check reached them.
INSTANTIATE_TEST_SUITE_P(
    Fields, ValidationCase,
    testing::Values(Case{"Rx Tuning AM point 1 above 0x3FF",
                         {{0xF726, 0x00}, {0xF727, 0x04}},
                         {{0xF726, 0x11}, {0xF727, 0x11}}},
                    Case{"Rx Tuning 0x3FF stays",
                         {{0xF726, 0xFF}, {0xF727, 0x03}},
                         {{0xF726, 0xFF}, {0xF727, 0x03}}},
                    Case{"Rx Tuning 450M R last point",
                         {{0xFC48, 0xFF}, {0xFC49, 0xFF}},
                         {{0xFC48, 0x11}, {0xFC49, 0x11}}},
                    Case{"Rx Tuning 30M is not checked",
                         {{0xF700, 0xFF}, {0xF701, 0xFF}},
                         {{0xF700, 0xFF}, {0xF701, 0xFF}}},
                    Case{"Tx Mod entry 08 07 74 2A 73 2A FF 3F",
                         {{0xF800, 0x08},
                          {0xF801, 0x07},
                          {0xF802, 0x74},
                          {0xF803, 0x2A},
                          {0xF804, 0x73},
                          {0xF805, 0x2A},
                          {0xF806, 0xFF},
                          {0xF807, 0x3F}},
                         {{0xF800, 0x11},
                          {0xF801, 0x07},
                          {0xF802, 0x11},
                          {0xF803, 0x11},
                          {0xF804, 0x73},
                          {0xF805, 0x2A},
                          {0xF806, 0xFF},
                          {0xF807, 0x3F}}},
                    Case{"Tone Mod field 0x4000 repaired, 0x3FFF stays",
                         {{0xF918, 0x00}, {0xF919, 0x40}, {0xF91A, 0xFF}, {0xF91B, 0x3F}},
                         {{0xF918, 0x11}, {0xF919, 0x11}, {0xF91A, 0xFF}, {0xF91B, 0x3F}}},
                    Case{"Tone Mod record bytes +0xC..+0xF are not checked",
                         {{0xF924, 0xFF}, {0xF925, 0xFF}, {0xF926, 0xFF}, {0xF927, 0xFF}},
                         {{0xF924, 0xFF}, {0xF925, 0xFF}, {0xF926, 0xFF}, {0xF927, 0xFF}}},
                    Case{"Rx Test gain 8 repaired, bytes +6/+7 not checked",
                         {{0xF7A0, 0x08}, {0xF7A6, 0xFF}, {0xF7A7, 0xFF}},
                         {{0xF7A0, 0x11}, {0xF7A6, 0xFF}, {0xF7A7, 0xFF}}},
                    Case{"SQL 450M R last point, last field",
                         {{0xFC8E, 0x00}, {0xFC8F, 0x40}},
                         {{0xFC8E, 0x11}, {0xFC8F, 0x11}}},
                    Case{"RSSI 850M second field",
                         {{0xFC22, 0x00}, {0xFC23, 0x40}},
                         {{0xFC22, 0x11}, {0xFC23, 0x11}}},
                    Case{"Power and Sql Fine are not checked",
                         {{0xF400, 0xFF}, {0xF667, 0x00}, {0xF7E0, 0xFF}, {0xF7F5, 0x80}},
                         {{0xF400, 0xFF}, {0xF667, 0x00}, {0xF7E0, 0xFF}, {0xF7F5, 0x80}}},
                    Case{"bands without points never reach address 0",
                         {{0x0000, 0xFF}, {0x0001, 0xFF}, {0x0002, 0xFF}},
                         {{0x0000, 0xFF}, {0x0001, 0xFF}, {0x0002, 0xFF}}}),
    dptest::CaseName{});

// With 0xFF in every byte each checked field is above its maximum, so the list of repairs shows
// exactly which fields are checked and in which order.
TEST(Validation, EveryCheckedFieldIsRepairedOnceInCheckOrder) {
    dp::CalibData data;
    data.ParamImage.fill(0xFF);
    data.DefaultImage.fill(0x01);  // in range for every field
    data.DefaultLoaded = true;
    const std::vector<dp::Repair> repairs = dp::ValidateImage(data);

    // Points times checked fields: Rx Tuning 55 x 1, Tx Mod 35 x 5, Tone Mod 35 x 6,
    // Rx Test 9 x 4, SQL 31 x 4, RSSI 11 x 2.
    ASSERT_EQ(repairs.size(), 55u + 175 + 210 + 36 + 124 + 22);
    std::vector<std::string> order;
    // Runs of the same table shrink to one name. A table visited again after another would appear
    // twice and fail the comparison.
    for (const dp::Repair& r : repairs)
        if (order.empty() || order.back() != r.table) order.push_back(r.table);
    EXPECT_EQ(order, (std::vector<std::string>{"Rx Tuning", "Tx Mod", "Tone Mod", "Rx Test", "SQL",
                                               "RSSI"}));

    // The unchecked 30M band comes before AM in the table, so the first repair is AM's first
    // point. Both bytes of the word are reported as one value: 0xFFFF before, 0x0101 after.
    const dp::Repair& first = repairs.front();
    EXPECT_EQ(first.band, "AM");
    EXPECT_EQ(first.point, 0);
    EXPECT_EQ(first.address, 0xF726);
    EXPECT_EQ(first.field, "Adjust");
    EXPECT_EQ(first.oldValue, 0xFFFFu);
    EXPECT_EQ(first.newValue, 0x0101u);
    // The order follows the band list, not the addresses: 850M comes last at 0xFC22, although
    // right-side bands have their RSSI entries higher up.
    const dp::Repair& last = repairs.back();
    EXPECT_EQ(last.band, "850M");
    EXPECT_EQ(last.address, 0xFC22);
    EXPECT_EQ(last.field, "RSSI9");

    // Once repaired from a default that is in range, nothing is left to repair.
    EXPECT_TRUE(dp::ValidateImage(data).empty());
}

// Both 9 and the default 8 are above MIC Gain's maximum of 7. The default is still taken, and the
// field is reported once.
TEST(Validation, OutOfRangeDefaultIsCopiedAndNotCheckedAgain) {
    dp::CalibData data;
    dp::WriteLE(data.ParamImage, 0xF848, 1, 9);
    dp::WriteLE(data.DefaultImage, 0xF848, 1, 8);
    data.DefaultLoaded = true;
    const auto repairs = dp::ValidateImage(data);
    // The rest of ParamImage is zero, which is in range for the checked fields, so this single
    // byte accounts for the whole list.
    ASSERT_EQ(repairs.size(), 1u);
    EXPECT_EQ(repairs[0].table, "Tx Mod");
    EXPECT_EQ(repairs[0].band, "150M");
    EXPECT_EQ(repairs[0].field, "MIC Gain");
    EXPECT_EQ(data.ParamImage[0xF848], 8);
}

// An all-zero DefaultImage that was never loaded is no default set: zeros would replace the
// radio's values.
TEST(Validation, WithoutADefaultSetNothingIsRepaired) {
    // DefaultLoaded keeps its initial value here, unlike in the tests above.
    dp::CalibData data;
    // One above the maximum of 0x3FFF, so with a default set loaded this word would be replaced.
    dp::WriteLE(data.ParamImage, 0xFC50, 2, 0x4000);  // SQL 150M R
    EXPECT_TRUE(dp::ValidateImage(data).empty());
    // An empty list alone would not show that the image was left as it was, so the word is read
    // back.
    EXPECT_EQ(dp::ReadLE(data.ParamImage, 0xFC50, 2), 0x4000u);
}

}  // namespace
