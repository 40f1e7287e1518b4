// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "link/ModeNames.h"

namespace {

// Checks the table that turns a mode number into its display name: what the defaults hold, that a
// failed lookup keeps the caller's string, and that it can be cleared and filled again.
TEST(ModeNames, DefaultsNameTheSixTestModes) {
    dp::ModeNameMap names;
    names.FillDefaults();
    const std::pair<std::uint16_t, const char*> expected[] = {
        {0x20, "Tx Mod"},    {0x30, "Analog Rx"}, {0x40, "Power"},
        {0x41, "Rx Tuning"}, {0x42, "Sql/Rssi"},  {0xFF, "Store"},
    };
    for (const auto& [key, name] : expected) {
        std::string found;
        EXPECT_TRUE(names.Lookup(key, found)) << key;
        EXPECT_EQ(found, name);
    }
}

TEST(ModeNames, MissingKeyFailsAndLeavesTheNameAlone) {
    dp::ModeNameMap names;
    names.FillDefaults();
    // 0x140 has the same low byte as 0x40, so a lookup that cut the key to eight bits would
    // wrongly find "Power".
    for (std::uint16_t key : {0x00, 0x21, 0x43, 0xFE, 0x140}) {
        std::string name = "unchanged";
        EXPECT_FALSE(names.Lookup(key, name)) << key;
        EXPECT_EQ(name, "unchanged");
    }
}

TEST(ModeNames, ClearAndRefillStartOver) {
    dp::ModeNameMap names;
    names.FillDefaults();
    names.Clear();
    std::string name;
    EXPECT_FALSE(names.Lookup(0x40, name));
    names.FillDefaults();
    names.FillDefaults();
    EXPECT_TRUE(names.Lookup(0x40, name));
    EXPECT_EQ(name, "Power");
}

}  // namespace
