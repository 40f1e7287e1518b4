// SPDX-License-Identifier: GPL-3.0-or-later
// The limits file: ranges looked up with a band's entry over "default" field by field, open
// ends, and every wrong file, name or value refused with one line naming the file and the key.
#include <gtest/gtest.h>

#include <string>

#include "align/Limits.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

namespace {

// Limits texts go into a temporary file, come back through dp::ReadLimitsFile, and either the
// ranges or the one error line is checked. The lookup and digest tests expect the variant's Limits
// side, the table of bad texts its string side, and the last test covers refusals by path or size.
// This text mixes both comment styles into the JSON, and rssi has no default, so only 450M R has a
// range there.
constexpr const char* kLimits = R"({
  // line 1
  "version": "line 1, rev C",
  "power":      { "default": { "Low": [0.93, 1.07], "High": [23.3, 26.8] },
                  "450M":    { "High": [18.6, 21.4] } },
  "rx_tuning":  { "default": { "SINAD": [12, null] } },
  "sql":        { "default": { "W SQL1": [-48, 48] }, "150M L": { "W SQL1": [null, null] } },
  "rssi":       { "450M R": { "RSSI9": [-4, -4] } } /* one value only */
})";

// Writes under the fixed name limits.json in the caller's directory, so the caller can build the
// same path for its checks. A second call with that directory replaces the first text.
std::variant<dp::Limits, std::string> ReadText(const std::string& text, dptest::TempDir& dir) {
    const auto file = dir / "limits.json";
    dptest::WriteBytes(file, {text.begin(), text.end()});
    return dp::ReadLimitsFile(file);
}

TEST(Limits, BandEntriesOverrideTheDefaultFieldByField) {
    dptest::TempDir dir;
    auto read = ReadText(kLimits, dir);
    // std::get throws on the wrong alternative, so the variant is checked first. The message after
    // << is evaluated only on failure, when the string is held.
    ASSERT_TRUE(std::holds_alternative<dp::Limits>(read)) << std::get<std::string>(read);
    const dp::Limits& limits = std::get<dp::Limits>(read);
    EXPECT_EQ(limits.version, "line 1, rev C");
    EXPECT_EQ(limits.file, dir / "limits.json");
    ASSERT_EQ(limits.sha256.size(), 64u);

    // Lookups take the table's title, not the file's key: "Power" finds the section power. The
    // band's 18.6 to 21.4 replaces the default's 23.3 to 26.8.
    auto high450 = limits.For("Power", "450M", "High");
    ASSERT_TRUE(high450);
    EXPECT_EQ(high450->min, 18.6);
    EXPECT_EQ(high450->max, 21.4);
    // The band gives High only: its Low is still the default's.
    auto low450 = limits.For("Power", "450M", "Low");
    ASSERT_TRUE(low450);
    EXPECT_EQ(low450->min, 0.93);
    EXPECT_EQ(limits.For("Power", "30M", "High")->max, 26.8);
    EXPECT_FALSE(limits.For("Power", "30M", "Mid 2"));    // no limit: measured, no verdict
    EXPECT_FALSE(limits.For("Tx Mod", "150M", "MOD"));    // no section
    // Two nulls replace the default's -48 to 48 instead of falling back to it, and a range open at
    // both ends comes back as no limit.
    EXPECT_FALSE(limits.For("SQL", "150M L", "W SQL1"));  // the band opened both ends
    EXPECT_EQ(limits.For("SQL", "150M R", "W SQL1")->min, -48.0);
    // With no default under rssi, 450M L has nothing to fall back to.
    EXPECT_FALSE(limits.For("RSSI", "450M L", "RSSI9"));  // the other side's band
    auto sinad = limits.For("Rx Tuning", "150M L", "SINAD");
    ASSERT_TRUE(sinad);
    EXPECT_FALSE(sinad->max);

    // Inclusive at both ends; an open end holds everything beyond.
    EXPECT_TRUE(high450->Holds(18.6));
    EXPECT_TRUE(high450->Holds(21.4));
    EXPECT_FALSE(high450->Holds(18.59));
    EXPECT_FALSE(high450->Holds(21.41));
    EXPECT_TRUE(sinad->Holds(1e6));
    EXPECT_FALSE(sinad->Holds(11.9));
    // Min and max are both -4, so with inclusive ends just that value holds.
    EXPECT_TRUE(limits.For("RSSI", "450M R", "RSSI9")->Holds(-4));
}

// The digest covers all 17 bytes, the final newline included, so it follows the file as stored and
// not its parsed content. A version with no sections is already a valid limits file.
TEST(Limits, DigestIsOfTheFilesBytes) {
    dptest::TempDir dir;
    auto read = ReadText("{\"version\": \"a\"}\n", dir);
    ASSERT_TRUE(std::holds_alternative<dp::Limits>(read));
    // sha256sum of the same bytes.
    EXPECT_EQ(std::get<dp::Limits>(read).sha256,
              "392c142c9d37d91d29b42aae7ef8714cc55ba7a05692c4b32b30c3c1643b9ca7");
}

// One refused text and how its error must begin. The text may be broken JSON, as it is written
// unchanged; the path is left out because it is known only once the test has its directory.
struct BadLimits {
    const char* name;
    const char* text;
    const char* error;  // after "<file>: "
};
using dptest::PrintTo;

class LimitsErrors : public testing::TestWithParam<BadLimits> {};

TEST_P(LimitsErrors, NameTheFileAndTheKey) {
    dptest::TempDir dir;
    auto read = ReadText(GetParam().text, dir);
    ASSERT_TRUE(std::holds_alternative<std::string>(read));
    const std::string& error = std::get<std::string>(read);
    const std::string expected = (dir / "limits.json").string() + ": " + GetParam().error;
    // rfind from position 0 can match only at the start, so this is a prefix test: a case may give
    // less than the full message.
    EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

// Keys are named as section.band.field, down to the level that is wrong. In syntax the second line
// ends after 11 characters, hence column 12. In duplicate_field both ranges are valid, so the
// repetition alone is refused; duplicate_section puts rssi between the two sql entries, so a
// repeat need not be adjacent to be caught.
INSTANTIATE_TEST_SUITE_P(
    Limits, LimitsErrors,
    testing::Values(
        BadLimits{"syntax", "{\"version\": \"a\",\n \"power\": {", "bad JSON at line 2, column 12"},
        BadLimits{"not_an_object", "[1]", "expected an object at the top"},
        BadLimits{"no_version", R"({"power": {}})", "version: missing"},
        BadLimits{"version_number", R"({"version": 3})", "version: expected a string"},
        BadLimits{"unknown_section", R"({"version": "a", "tx_mode": {}})",
                  "tx_mode: unknown section"},
        BadLimits{"unknown_band", R"({"version": "a", "power": {"900M": {}}})",
                  "power.900M: no such band of the Power table"},
        BadLimits{"band_of_another_table", R"({"version": "a", "power": {"150M L": {}}})",
                  "power.150M L: no such band"},
        BadLimits{"band_without_points", R"({"version": "a", "power": {"AM": {}}})",
                  "power.AM: no such band"},
        BadLimits{"unknown_field",
                  R"({"version": "a", "tx_mod": {"default": {"MOD Gain": [1, 2]}}})",
                  "tx_mod.default.MOD Gain: unknown field"},
        BadLimits{"field_of_another_table",
                  R"({"version": "a", "sql": {"default": {"RSSI1": [1, 2]}}})",
                  "sql.default.RSSI1: unknown field"},
        BadLimits{"min_above_max", R"({"version": "a", "power": {"default": {"Low": [2, 1]}}})",
                  "power.default.Low: min 2 is above max 1"},
        BadLimits{"string_bound", R"({"version": "a", "power": {"default": {"Low": ["1", 2]}}})",
                  "power.default.Low: expected a number or null as min, found a string"},
        BadLimits{"bare_number", R"({"version": "a", "power": {"default": {"Low": 1}}})",
                  "power.default.Low: expected [min, max]"},
        BadLimits{
            "three_numbers", R"({"version": "a", "power": {"default": {"Low": [1, 2, 3]}}})",
            "power.default.Low: expected [min, max] (a number or null each), found a list of 3"},
        BadLimits{"entry_not_object", R"({"version": "a", "power": {"default": [1, 2]}})",
                  "power.default: expected an object"},
        BadLimits{"duplicate_field",
                  R"({"version": "a", "power": {"default": {"Low": [1, 2], "Low": [0, 9]}}})",
                  "power.default.Low: given twice"},
        BadLimits{"duplicate_section",
                  R"({"version": "a", "sql": {}, "rssi": {}, "sql": {"default": {}}})",
                  "sql: given twice"}),
    dptest::CaseName{});

TEST(Limits, OnlyARegularFileOfAtMostOneMebibyte) {
    dptest::TempDir dir;
    const auto missing = dp::ReadLimitsFile(dir / "none.json");
    EXPECT_EQ(
        std::get<std::string>(missing).rfind((dir / "none.json").string() + ": cannot open", 0),
        0u);
    const auto folder = dp::ReadLimitsFile(dir.path());
    EXPECT_EQ(std::get<std::string>(folder),
              dir.path().string() + ": not a regular file (a limits file is a JSON text)");
    // Valid JSON padded with blanks beyond 1 MiB: refused by its size, not parsed.
    std::string big = R"({"version": "a"})";
    // This makes 1,048,577 bytes, one too many. Blanks after the closing brace are valid JSON, so
    // only the size can be the reason.
    big.resize(1024 * 1024 + 1, ' ');
    const auto large = ReadText(big, dir);
    ASSERT_TRUE(std::holds_alternative<std::string>(large));
    EXPECT_NE(std::get<std::string>(large).find("too large for a limits file"), std::string::npos);
    // One blank less gives exactly 1,048,576 bytes, which is accepted: the limit is inclusive.
    big.resize(1024 * 1024);
    EXPECT_TRUE(std::holds_alternative<dp::Limits>(ReadText(big, dir)));
}

}  // namespace
