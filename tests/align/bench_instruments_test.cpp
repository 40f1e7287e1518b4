// SPDX-License-Identifier: GPL-3.0-or-later
// The plan's instruments connected by role: each role's expect_idn holds against the identity of
// the connection it shares, and a wrong instrument is refused before anything else is sent.
#include <gtest/gtest.h>

#include <string>

#include "align/BenchInstruments.h"
#include "align/Plan.h"
#include "tests/support/ScriptedScpiServer.h"

namespace {

dp::Plan PlanFor(const std::string& url, const std::string& meterIdn,
                 const std::string& generatorIdn) {
    dp::Plan plan;
    std::string error;
    const std::string text = R"({"instruments": {
        "meter": {"url": ")" +
                             url + R"(", "expect_idn": ")" + meterIdn + R"("},
        "generator": {"url": ")" +
                             url + R"(", "expect_idn": ")" + generatorIdn + R"("}}})";
    EXPECT_TRUE(dp::ParsePlan(text, plan, error)) << error;
    return plan;
}

TEST(BenchInstruments, EachRoleHoldsItsExpectedIdentity) {
    dptest::ScriptedScpiServer testSet([](const std::string& line) -> std::optional<std::string> {
        if (line == "*IDN?") return "ACME,TEST SET 8920,1,1.0";
        if (line == "SYST:ERR?") return "+0,\"No error\"";
        return std::nullopt;
    });
    const dp::BenchInstruments bench = dp::ConnectInstruments(
        PlanFor(testSet.Url(), "TEST SET", "8920").instruments, {.meter = true, .generator = true});
    EXPECT_TRUE(bench.meter && bench.generator);
    EXPECT_EQ(bench.connections.size(), 1u);

    const std::size_t before = testSet.Received().size();
    try {
        dp::ConnectInstruments(PlanFor(testSet.Url(), "TEST SET", "SMB100A").instruments,
                               {.meter = true, .generator = true});
        FAIL() << "a generator that is not the one expected was taken";
    } catch (const dp::InstrumentError& e) {
        EXPECT_NE(std::string(e.what()).find("this is not the generator expected (\"SMB100A\")"),
                  std::string::npos)
            << e.what();
    }
    // Refused before anything but the identity query went out: no set-up, no output setting.
    const std::vector<std::string> lines = testSet.Received();
    ASSERT_GT(lines.size(), before);
    for (auto line = lines.begin() + static_cast<std::ptrdiff_t>(before); line != lines.end();
         ++line)
        EXPECT_EQ(*line, "*IDN?");
}

}  // namespace
