// SPDX-License-Identifier: GPL-3.0-or-later
// An alignment's rows as its record keeps them: a search's row holds only the readings taken at
// the value it kept, a median's row every reading of its field, and the front end's progress
// still sees everything.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ops/RecordRows.h"

namespace {

struct Seen : dp::AlignProgress {
    void Reading(const dp::AlignPoint&, const std::string&, double, std::uint32_t,
                 double) override {
        ++readings;
    }
    void ValueFound(const dp::AlignRow&) override { ++values; }
    int readings = 0;
    int values = 0;
};

dp::AlignRow Row(const char* table, const char* field, std::uint32_t oldValue,
                 std::uint32_t newValue) {
    dp::AlignRow row;
    row.table = table;
    row.band = "50M";
    row.point = 2;
    row.field = field;
    row.target = 5.0;
    row.oldValue = oldValue;
    row.newValue = newValue;
    row.measured = 5.01;
    row.flag = "step";
    return row;
}

TEST(RecordRows, ASearchKeepsTheReadingsAtItsValueAndAMedianAllOfItsField) {
    Seen seen;
    dp::ReadingsKept kept(seen);
    const dp::AlignPoint power{"Power", "50M", 1, 2, 51.0};
    kept.PointStarted(power, 1, 8);
    kept.Reading(power, "Mid 2", 5.0, 0x80, 4.1);
    kept.Reading(power, "Mid 2", 5.0, 0x90, 5.01);
    kept.Reading(power, "Mid 2", 5.0, 0x88, 4.6);
    kept.Reading(power, "Mid 2", 5.0, 0x90, 5.02);  // the same byte once more (droop)
    kept.Reading(power, "High", 25.0, 0x90, 20.0);  // another level at the same byte
    kept.ValueFound(Row("Power", "Mid 2", 0x70, 0x90));

    const dp::AlignPoint sql{"SQL", "50M", 1, 2, 51.0};
    kept.PointStarted(sql, 1, 8);
    for (double reading : {300.0, 310.0, 305.0}) kept.Reading(sql, "W SQL1", -122, 0, reading);
    kept.ValueFound(Row("SQL", "W SQL1", 290, 305));

    ASSERT_EQ(kept.Rows().size(), 2u);
    const dp::ResultRow& searched = kept.Rows()[0];
    EXPECT_EQ(searched.readings, (std::vector<double>{5.01, 5.02}));
    EXPECT_EQ(searched.table, "Power");
    EXPECT_EQ(searched.band, "50M");
    EXPECT_EQ(searched.point, 2);
    EXPECT_EQ(searched.field, "Mid 2");
    EXPECT_EQ(searched.target, 5.0);
    EXPECT_EQ(searched.oldValue, 0x70);
    EXPECT_EQ(searched.newValue, 0x90);
    EXPECT_EQ(searched.measured, 5.01);
    EXPECT_EQ(searched.flag, "step");
    EXPECT_EQ(searched.unit, "W");
    EXPECT_EQ(searched.phase, "align");
    EXPECT_EQ(kept.Rows()[1].readings, (std::vector<double>{300.0, 310.0, 305.0}));
    EXPECT_EQ(kept.Rows()[1].unit, "counts");
    EXPECT_EQ(seen.readings, 8);
    EXPECT_EQ(seen.values, 2);
}

}  // namespace
