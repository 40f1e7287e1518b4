// SPDX-License-Identifier: GPL-3.0-or-later
// debugparam-cli against radiosim with a private MQTT broker: a read's record's summary reaches
// the broker; made while the broker is away, the read is not held up, the summary waits and
// `records sync` sends it, once; the broker's password appears in no line.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/MqttBroker.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

using nlohmann::json;

// DP_BIN_DIR must be a string literal supplied by the build. Both programs run as separate
// processes from there, so the binaries have to be built before this test runs.
const std::string kCli = std::string(DP_BIN_DIR) + "/debugparam-cli";
const std::string kRadiosim = std::string(DP_BIN_DIR) + "/radiosim";
// Goes unescaped into the user part of the broker URL, so it must stay free of '@', ':' and '/'.
// It should also stay unlike ordinary output, because the tests search for it as plain text.
constexpr const char* kPassword = "pa55-w0rd";
constexpr auto kDelivery = std::chrono::milliseconds(10000);

// Holds one simulated radio and one private broker for a test. Records, outbox, backups and the
// radio's link all lie in the temporary directory, so successive Cli calls in a test share their
// state through these files.
class CliBrokerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes googletest skip the test body, so the body can use the broker
        // and the radio without checking them again.
        ASSERT_FALSE(dir.path().empty());
        ASSERT_TRUE(broker.Running()) << broker.Error();
        radio = std::make_unique<dptest::RadiosimProcess>(
            kRadiosim, std::vector<std::string>{"--link", (dir / "radio").string()});
        ASSERT_TRUE(radio->Started()) << radio->Output();
    }

    // Runs the program through env, so the variables are set for the child alone. The two -u
    // options drop values inherited from the shell of whoever runs the tests.
    dptest::ProcessResult Cli(std::vector<std::string> args) {
        std::vector<std::string> full{
            "-u",
            "DEBUGPARAM_PORTS",
            "-u",
            "DEBUGPARAM_MQTT_PASSWORD",
            "DEBUGPARAM_RECORDS=sqlite:" + (dir / "records.sqlite").string(),
            "DEBUGPARAM_RECORDS_OUTBOX=" + (dir / "outbox.sqlite").string(),
            "DEBUGPARAM_STATION=bench-7",
            "DEBUGPARAM_MQTT=mqtt://line:" + std::string(kPassword) +
                "@127.0.0.1:" + std::to_string(broker.Port()) + "/factory",
            kCli};
        // The arguments must follow kCli: env takes options first, then NAME=value pairs, then the
        // program, and hands the rest to that program.
        full.insert(full.end(), args.begin(), args.end());
        const dptest::ProcessResult result =
            dptest::RunProcess("/usr/bin/env", full, {}, std::chrono::milliseconds(60000));
        // Checked on each run and on both streams. EXPECT lets the caller still get the result and
        // go on.
        EXPECT_EQ((result.out + result.err).find(kPassword), std::string::npos)
            << result.out << result.err;
        return result;
    }

    // The serial also names the output file, so SN-1 is written to SN-1.dat and a second read does
    // not meet the first one's file.
    dptest::ProcessResult Read(const std::string& serial) {
        return Cli({"read", "--port", (dir / "radio").string(), "--out",
                    (dir / (serial + ".dat")).string(), "--serial", serial, "--backup-dir",
                    (dir / "backups").string(), "--json"});
    }

    // Members are destroyed in reverse order, so the radio process and the broker go before the
    // directory is removed.
    dptest::TempDir dir{"dp-cli-broker"};
    dptest::MqttBroker broker;
    std::unique_ptr<dptest::RadiosimProcess> radio;
};

TEST_F(CliBrokerTest, EveryRecordReachesTheBrokerOnceAlsoOneMadeWhileItWasAway) {
    std::vector<dptest::ReceivedMessage> received;
    {
        // Connected before the read starts, because MQTT passes a message that is not retained to
        // current subscribers only.
        dptest::MqttSubscriber subscriber(broker.Port());
        ASSERT_TRUE(subscriber.Connected());
        const dptest::ProcessResult read = Read("SN-1");
        ASSERT_EQ(read.exitCode, 0) << read.out << read.err;
        const json result = json::parse(read.out, nullptr, false);
        EXPECT_EQ(result["ports"][0]["record_published"], true) << read.out;
        // Kept outside the block, as the subscriber is gone before the broker stops.
        received = subscriber.WaitFor(1, kDelivery);
    }

    broker.Stop();
    const dptest::ProcessResult away = Read("SN-2");
    ASSERT_EQ(away.exitCode, 0) << away.out << away.err;  // the radio's work is done all the same
    EXPECT_NE(away.err.find("until the broker can be reached"), std::string::npos) << away.err;
    EXPECT_EQ(json::parse(away.out)["ports"][0]["record_published"], false);
    // A sync that cannot deliver fails but keeps the message. The count is 1, not 2, because the
    // summary of SN-1 has already been sent.
    const dptest::ProcessResult stillAway = Cli({"records", "sync", "--json"});
    EXPECT_NE(stillAway.exitCode, 0);
    EXPECT_EQ(json::parse(stillAway.out)["messages_left"], 1);

    // Cli asks for broker.Port() on each run, so the next sync uses whatever port the restarted
    // broker reports.
    ASSERT_TRUE(broker.Start()) << broker.Error();
    {
        dptest::MqttSubscriber subscriber(broker.Port());
        ASSERT_TRUE(subscriber.Connected());
        const dptest::ProcessResult synced = Cli({"records", "sync", "--json"});
        ASSERT_EQ(synced.exitCode, 0) << synced.out << synced.err;
        const json result = json::parse(synced.out);
        EXPECT_EQ(result["messages_sent"], 1);
        EXPECT_EQ(result["messages_left"], 0);
        // This sentence goes to stderr, which leaves stdout as one parseable JSON object.
        EXPECT_NE(synced.err.find("Sent 1 summary to "), std::string::npos) << synced.err;
        // Nothing is left to send twice.
        EXPECT_EQ(json::parse(Cli({"records", "sync", "--json"}).out)["messages_sent"], 0);
        const std::vector<dptest::ReceivedMessage> more = subscriber.WaitFor(1, kDelivery);
        received.insert(received.end(), more.begin(), more.end());
    }

    // One message from each subscriber. A repeat of either among those received would make it
    // three.
    ASSERT_EQ(received.size(), 2u);
    std::vector<std::string> serials;
    for (const dptest::ReceivedMessage& message : received) {
        // The topic starts with the path of the broker URL, factory, followed by the
        // DEBUGPARAM_STATION value, bench-7.
        EXPECT_EQ(message.topic, "factory/bench-7/records");
        EXPECT_EQ(message.payload.find(kPassword), std::string::npos);
        const json summary = json::parse(message.payload);
        EXPECT_EQ(summary["id"], message.recordUid);
        EXPECT_EQ(summary["command"], "read");
        EXPECT_TRUE(summary["verdict"].is_null());
        serials.push_back(summary["serial"]);
    }
    EXPECT_EQ(serials, (std::vector<std::string>{"SN-1", "SN-2"}));
}

}  // namespace
