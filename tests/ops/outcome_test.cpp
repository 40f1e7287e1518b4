// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/Outcome.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace dp {
namespace {

// Every outcome's name parses back to it, and no two outcomes share a name: a record read back
// must say what was stored.
TEST(OutcomeNames, EachNameIsDistinctAndParsesBack) {
    std::set<std::string> names;
    for (int i = 0; i <= static_cast<int>(Outcome::Started); ++i) {
        const auto outcome = static_cast<Outcome>(i);
        const std::string name = OutcomeName(outcome);
        EXPECT_NE(name, "unknown") << i;
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_EQ(ParseOutcome(name), outcome) << name;
    }
}

// The names already stored in databases and printed in JSON results keep their spelling.
TEST(OutcomeNames, KeepTheStoredSpellings) {
    EXPECT_STREQ(OutcomeName(Outcome::Done), "done");
    EXPECT_STREQ(OutcomeName(Outcome::Flagged), "flagged");
    EXPECT_STREQ(OutcomeName(Outcome::Stopped), "stopped");
    EXPECT_STREQ(OutcomeName(Outcome::LinkFailed), "link_failed");
    EXPECT_STREQ(OutcomeName(Outcome::BackupFailed), "backup_failed");
    EXPECT_STREQ(OutcomeName(Outcome::NotKept), "not_kept");
    EXPECT_STREQ(OutcomeName(Outcome::AlignFailed), "align_failed");
    EXPECT_STREQ(OutcomeName(Outcome::InstrumentFailed), "instrument_failed");
    EXPECT_STREQ(OutcomeName(Outcome::RecordFailed), "record_failed");
    EXPECT_STREQ(OutcomeName(Outcome::Started), "started");
}

TEST(OutcomeNames, UnknownNamesDoNotParse) {
    EXPECT_EQ(ParseOutcome(""), std::nullopt);
    EXPECT_EQ(ParseOutcome("Done"), std::nullopt);
    EXPECT_EQ(ParseOutcome("done "), std::nullopt);
}

}  // namespace
}  // namespace dp
