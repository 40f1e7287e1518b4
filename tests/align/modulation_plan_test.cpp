// SPDX-License-Identifier: GPL-3.0-or-later
// The plan's modulation sections and the audio side's SCPI texts: read into their structs, a
// band's targets over the default field by field, and every wrong key refused by name.
#include <gtest/gtest.h>

#include <string>

#include "align/Plan.h"
#include "tests/support/CaseName.h"

namespace {

// Plan texts are assembled around this instruments block and parsed with dp::ParsePlan; one test
// checks the values read, the table after it the start of each error line. Plan() adds sections to
// the block and Parse() turns the outcome into a string that is empty on success. The block sets
// only some of the SCPI texts, so the first test can check both given texts and built-in ones. Its
// max_dbm of -20 also bounds rx_test's level_dbm.
constexpr const char* kInstruments = R"("instruments": {
    "generator": { "url": "tcp://127.0.0.1:5025", "max_dbm": -20, "fm_dev": "FM:DEV {hz} HZ" },
    "audio": { "url": "tcp://127.0.0.1:5025", "route": "SOUR2:ROUT {input}", "level": "LEV {v}V",
               "deviation": "FETC:FM?", "af_input": "AF:SEL {input}" } })";

// Sections are JSON members without outer braces. The comma is added only when there are some,
// because a trailing one would leave the object malformed.
std::string Plan(const std::string& sections) {
    return std::string("{") + kInstruments + (sections.empty() ? "" : ", " + sections) + "}";
}

// Returns the error line, empty on success, and checks on each call that ParsePlan's result agrees
// with it: true must come with no error, false with one. Callers then need to look only at the
// string.
std::string Parse(const std::string& text, dp::Plan& plan) {
    std::string error;
    const bool parsed = dp::ParsePlan(text, plan, error);
    EXPECT_EQ(parsed, error.empty());
    return error;
}

TEST(ModulationPlan, SectionsAndTextsAreRead) {
    dp::Plan plan;
    ASSERT_EQ(Parse(Plan(R"(
        "tx_mod": { "deviation_khz": { "default": { "MOD": 3.0, "MIC": 3.0, "Limit": 4.6 },
                                       "450M": { "MIC": 2.5 } },
                    "mic_input": { "hz": 1500, "mv": 12 }, "tolerance_pct": 1.5 },
        "tone_mod": { "deviation_khz": { "default": { "67.0": 0.75, "DCS": 0.7 } } },
        "signal_mod": { "deviation_khz": { "150M": { "1750": 3.5 } }, "settle_ms": 90 },
        "rx_test": { "level_dbm": -50, "tone_hz": 1250,
                     "af_mv": { "default": { "DISC": 300, "AUDIO": 1000 } } })"),
                    plan),
              "");
    // Each section is optional in the plan, so all four must be present before they are
    // dereferenced below.
    ASSERT_TRUE(plan.txMod && plan.toneMod && plan.signalMod && plan.rxTest);
    const dp::TxModPlan& tx = *plan.txMod;
    EXPECT_EQ(tx.deviationKhz.For("450M", "MIC"), 2.5);  // the band's own
    EXPECT_EQ(tx.deviationKhz.For("450M", "MOD"), 3.0);  // the default's where it has none
    EXPECT_EQ(tx.deviationKhz.For("30M", "MIC"), 3.0);
    EXPECT_EQ(tx.micInput.hz, 1500);
    EXPECT_EQ(tx.micInput.mv, 12);
    // Only mic_input was given; the other two inputs keep their own defaults instead of taking
    // over its 12 mV.
    EXPECT_EQ(tx.modInput.mv, 100);  // defaults
    EXPECT_EQ(tx.limitInput.mv, 100);
    EXPECT_EQ(tx.search.tolerancePct, 1.5);
    EXPECT_EQ(tx.search.maxReadings, 10);
    EXPECT_EQ(tx.search.settle.count(), 150);
    // Neither 30M nor the default names 91.5, so there is no target, which is different from a
    // target of zero.
    EXPECT_EQ(plan.toneMod->deviationKhz.For("30M", "91.5"), std::nullopt);  // left as it is
    // The default settling time depends on the section: 300 ms here against 150 ms for tx_mod.
    EXPECT_EQ(plan.toneMod->search.settle.count(), 300);
    EXPECT_EQ(plan.signalMod->deviationKhz.For("150M", "1750"), 3.5);
    // signal_mod has no default entry, so the 150M target does not reach other bands.
    EXPECT_EQ(plan.signalMod->deviationKhz.For("30M", "1750"), std::nullopt);
    EXPECT_EQ(plan.signalMod->search.settle.count(), 90);
    EXPECT_EQ(plan.rxTest->levelDbm, -50);
    EXPECT_EQ(plan.rxTest->deviationKhz, 3.0);
    EXPECT_EQ(plan.rxTest->toneHz, 1250);
    EXPECT_EQ(plan.rxTest->afMv.For("850M", "AUDIO"), 1000);
    const dp::ScpiProfile& audio = plan.instruments.audio->profile;
    EXPECT_EQ(audio.audioRoute, "SOUR2:ROUT {input}");
    EXPECT_EQ(audio.audioLevel, "LEV {v}V");
    // No tone text was given, so the built-in one stays. Overriding one text of an instrument
    // leaves its others alone, as afLevel and generatorFmOn also show.
    EXPECT_EQ(audio.audioTone, "AUD:FREQ {hz}");
    EXPECT_EQ(audio.deviation, "FETC:FM?");
    EXPECT_EQ(audio.afInput, "AF:SEL {input}");
    EXPECT_EQ(audio.afLevel, "MEAS:AF:LEV?");
    EXPECT_EQ(plan.instruments.generator->profile.generatorFmDeviation, "FM:DEV {hz} HZ");
    EXPECT_EQ(plan.instruments.generator->profile.generatorFmOn, "FM:STAT ON");
}

// One refused plan and how its error must begin. The text is a std::string because Plan() builds
// it at run time; a const char* into that temporary would dangle once the table is set up.
struct BadSection {
    const char* name;
    std::string text;
    const char* error;  // the line starts with this
};
using dptest::PrintTo;

class ModulationPlanErrors : public testing::TestWithParam<BadSection> {};

// The error must begin with the dotted path of the key at fault and stay on one line. The plan
// itself is not looked at after a refusal.
TEST_P(ModulationPlanErrors, NameTheKey) {
    dp::Plan plan;
    const std::string error = Parse(GetParam().text, plan);
    EXPECT_EQ(error.rfind(GetParam().error, 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

// Cases built with Plan() have working instruments, so only the section can be at fault; those
// about the instruments write the whole object themselves. Where the expected text ends after the
// colon, the key is fixed and the reason left open. -10 dBm is refused because it lies above the
// block's max_dbm of -20, while the -50 of the first test passes. rx_test_without_generator does
// give an audio instrument, so the generator is the one reported missing.
INSTANTIATE_TEST_SUITE_P(
    Plan, ModulationPlanErrors,
    testing::Values(
        BadSection{"unknown_field",
                   Plan(R"("tx_mod": {"deviation_khz": {"default": {"MODE": 3}}})"),
                   "tx_mod.deviation_khz.default.MODE: unknown field (known here: MOD, MIC, "
                   "Limit)"},
        BadSection{"band_without_points",
                   Plan(R"("tone_mod": {"deviation_khz": {"AM": {"67.0": 0.75}}})"),
                   "tone_mod.deviation_khz.AM: no such band of the Tone Mod table"},
        BadSection{"no_targets", Plan(R"("signal_mod": {"tolerance_pct": 3})"),
                   "signal_mod.deviation_khz: missing"},
        BadSection{"deviation_beyond_a_channel",
                   Plan(R"("signal_mod": {"deviation_khz": {"default": {"DTMF": 30}}})"),
                   "signal_mod.deviation_khz.default.DTMF: 30 is out of range"},
        BadSection{"input_key", Plan(R"("tx_mod": {"deviation_khz": {"default": {"MOD": 3}},
                                     "mod_input": {"hz": 1000, "volts": 0.1}})"),
                   "tx_mod.mod_input.volts: unknown key"},
        BadSection{"input_level_zero", Plan(R"("tx_mod": {"deviation_khz": {"default": {"MOD": 3}},
                                            "mic_input": {"mv": 0}})"),
                   "tx_mod.mic_input.mv: 0 is out of range"},
        BadSection{"tolerance_zero",
                   Plan(R"("rx_test": {"af_mv": {"default": {"DISC": 300}}, "tolerance_pct": 0})"),
                   "rx_test.tolerance_pct: 0 is out of range"},
        BadSection{"level_above_the_generators_maximum",
                   Plan(R"("rx_test": {"af_mv": {"default": {"DISC": 300}}, "level_dbm": -10})"),
                   "rx_test.level_dbm: -10 dBm is above the generator's max_dbm (-20)"},
        // The audio side's texts are checked as every instrument text is.
        BadSection{"level_without_its_placeholder",
                   R"({"instruments": {"audio": {"url": "tcp://h", "level": "AUD:LEV 0.1"}}})",
                   "instruments.audio.level: "},
        BadSection{"route_with_a_second_command",
                   R"({"instruments": {"audio": {"url": "tcp://h",
                                                 "route": "AUD:ROUT {input};AUD:OUTP ON"}}})",
                   "instruments.audio.route: "},
        BadSection{"audio_off_that_switches_on",
                   R"({"instruments": {"audio": {"url": "tcp://h", "off": "AUD:OUTP ON"}}})",
                   "instruments.audio.off: "},
        BadSection{"fm_on_that_switches_off",
                   R"({"instruments": {"generator": {"url": "tcp://h", "fm_on": "FM:STAT OFF"}}})",
                   "instruments.generator.fm_on: "},
        BadSection{"unknown_audio_text",
                   R"({"instruments": {"audio": {"url": "tcp://h", "volume": "V {v}"}}})",
                   "instruments.audio.volume: unknown key"},
        BadSection{"no_audio_instrument",
                   R"({"tone_mod": {"deviation_khz": {"default": {"67.0": 0.75}}}})",
                   "instruments.audio: missing"},
        BadSection{"rx_test_without_generator",
                   R"({"instruments": {"audio": {"url": "tcp://h"}},
                       "rx_test": {"af_mv": {"default": {"AUDIO": 1000}}}})",
                   "instruments.generator: missing"}),
    dptest::CaseName{});

}  // namespace
