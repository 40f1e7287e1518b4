// SPDX-License-Identifier: GPL-3.0-or-later
// Every stored record's summary reaches a real broker (a private mosquitto) once: at once while
// the broker is there, from the outbox after it was away (by the next record, or by a sync),
// refused credentials leave it waiting, and no password reaches a message or an error.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "records/BrokerLocation.h"
#include "records/RecordStore.h"
#include "records/Recorder.h"
#include "tests/records/StationLine.h"
#include "tests/support/CaseName.h"
#include "tests/support/MqttBroker.h"
#include "tests/support/TempDir.h"

namespace {

using dptest::PrintTo;
using nlohmann::json;

constexpr auto kDelivery = std::chrono::milliseconds(10000);

struct LocationCase {
    const char* name;
    const char* value;
    const char* host;  // nullptr: refused, `error` in its message
    int port;
    const char* prefix;
    const char* user;
    const char* error;
};

class BrokerLocationTest : public ::testing::TestWithParam<LocationCase> {};

TEST_P(BrokerLocationTest, TakesHostPortPrefixAndUserAndNeverShowsThePassword) {
    const LocationCase& c = GetParam();
    dp::BrokerLocation location;
    const std::optional<std::string> wrong = dp::ParseBrokerLocation(c.value, location);
    if (!c.host) {
        ASSERT_TRUE(wrong);
        EXPECT_NE(wrong->find(c.error), std::string::npos) << *wrong;
        EXPECT_EQ(wrong->find("pa55"), std::string::npos) << *wrong;
        return;
    }
    ASSERT_FALSE(wrong) << *wrong;
    EXPECT_EQ(location.host, c.host);
    EXPECT_EQ(location.port, c.port);
    EXPECT_EQ(location.prefix, c.prefix);
    EXPECT_EQ(location.user, c.user);
    EXPECT_EQ(location.Shown().find("pa55"), std::string::npos) << location.Shown();
    if (!location.password.empty()) {
        EXPECT_EQ(location.Masked("broker: " + location.password).find("pa55"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, BrokerLocationTest,
    ::testing::Values(
        LocationCase{"host_and_prefix", "mqtt://mes.line/factory", "mes.line", 1883, "factory", "",
                     ""},
        LocationCase{"port_user_password_deep_prefix", "mqtt://line:pa55@10.0.0.5:8883/f/l3/",
                     "10.0.0.5", 8883, "f/l3", "line", ""},
        LocationCase{"ipv6", "mqtt://[::1]:1884/p", "::1", 1884, "p", "", ""},
        LocationCase{"other_scheme", "tcp://mes/factory", nullptr, 0, "", "", "not an mqtt://"},
        LocationCase{"no_prefix", "mqtt://line:pa55@mes", nullptr, 0, "", "", "no topic prefix"},
        LocationCase{"wildcard_prefix", "mqtt://mes/f/#", nullptr, 0, "", "", "wildcard"},
        LocationCase{"bad_port", "mqtt://line:pa55@mes:99999/f", nullptr, 0, "", "", "port"},
        LocationCase{"no_host", "mqtt://:1883/f", nullptr, 0, "", "", "no host"}),
    dptest::CaseName{});

TEST(BrokerTopic, KeepsTheStationOneTopicLevel) {
    dp::BrokerLocation location;
    ASSERT_FALSE(dp::ParseBrokerLocation("mqtt://mes/factory/l3", location));
    EXPECT_EQ(location.TopicFor("bench-1"), "factory/l3/bench-1/records");
    EXPECT_EQ(location.TopicFor("a/b+#"), "factory/l3/a_b__/records");
}

class BrokerDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        ASSERT_TRUE(broker.Running()) << broker.Error();
    }

    std::unique_ptr<dp::Recorder> MakeRecorder(const std::string& uri,
                                               const std::string& password = {}) {
        dp::RecordsSettings settings;
        settings.primary = {dp::RecordsBackend::Sqlite, (folder / "records.sqlite").string()};
        settings.outbox = folder / "records-outbox.sqlite";
        settings.station = "A";
        settings.operatorName = "ana";
        dp::BrokerLocation location;
        EXPECT_FALSE(dp::ParseBrokerLocation(uri, location));
        if (!password.empty()) location.password = password;
        settings.broker = location;
        return std::make_unique<dp::Recorder>(settings);
    }

    std::size_t Waiting() {
        dp::RecordStore outbox(
            {dp::RecordsBackend::Sqlite, (folder / "records-outbox.sqlite").string()});
        return outbox.QueuedMessages().size();
    }

    dptest::TempDir folder{"dp-broker"};
    dptest::MqttBroker broker;
};

// Each uid's messages among `received`.
std::map<std::string, int> CountByUid(const std::vector<dptest::ReceivedMessage>& received) {
    std::map<std::string, int> counts;
    for (const dptest::ReceivedMessage& message : received) ++counts[message.recordUid];
    return counts;
}

TEST_F(BrokerDeliveryTest, EveryRecordArrivesOnceAlsoThoseMadeWhileTheBrokerWasAway) {
    const std::unique_ptr<dp::Recorder> recorder = MakeRecorder(broker.Uri("factory"));
    std::vector<dp::Record> line = dptest::StationLineRecords();
    std::vector<dptest::ReceivedMessage> received;
    {
        dptest::MqttSubscriber subscriber(broker.Port());
        ASSERT_TRUE(subscriber.Connected());
        for (std::size_t i = 0; i < 2; ++i) {
            const dp::StoreOutcome stored = recorder->Store(line[i]);
            EXPECT_TRUE(stored.stored);
            EXPECT_TRUE(stored.published) << stored.brokerError;
        }
        received = subscriber.WaitFor(2, kDelivery);
    }

    // Away: the record is kept, its summary waits, and a sync cannot send it either.
    broker.Stop();
    const dp::StoreOutcome away = recorder->Store(line[2]);
    EXPECT_TRUE(away.stored);
    EXPECT_FALSE(away.published);
    EXPECT_TRUE(away.awaitsBroker);
    EXPECT_NE(away.brokerError.find("not reached"), std::string::npos) << away.brokerError;
    EXPECT_EQ(recorder->Sync().messagesLeft, 1u);
    EXPECT_EQ(Waiting(), 1u);

    // Back: the sync sends what waited.
    ASSERT_TRUE(broker.Start()) << broker.Error();
    {
        dptest::MqttSubscriber subscriber(broker.Port());
        ASSERT_TRUE(subscriber.Connected());
        const dp::SyncOutcome synced = recorder->Sync();
        EXPECT_EQ(synced.messagesSent, 1u) << synced.brokerError;
        EXPECT_EQ(synced.messagesLeft, 0u);
        const std::vector<dptest::ReceivedMessage> more = subscriber.WaitFor(1, kDelivery);
        received.insert(received.end(), more.begin(), more.end());
    }

    // Away again: the records after do not wait for it again at once; the next run's record
    // takes the waiting ones with it.
    broker.Stop();
    EXPECT_TRUE(recorder->Store(line[3]).awaitsBroker);
    ASSERT_TRUE(broker.Start()) << broker.Error();
    const dp::StoreOutcome pausing = recorder->Store(line[4]);
    EXPECT_TRUE(pausing.awaitsBroker);
    EXPECT_NE(pausing.brokerError.find("not tried again yet"), std::string::npos)
        << pausing.brokerError;
    {
        dptest::MqttSubscriber subscriber(broker.Port());
        ASSERT_TRUE(subscriber.Connected());
        dp::Record next =
            dptest::StationRun("SN-6", "2026-12-03T08:00:00.000Z", "A", "PASS", 37.1, 14.2);
        line.push_back(next);
        EXPECT_TRUE(MakeRecorder(broker.Uri("factory"))->Store(line.back()).published);
        const std::vector<dptest::ReceivedMessage> more = subscriber.WaitFor(3, kDelivery);
        received.insert(received.end(), more.begin(), more.end());
    }
    EXPECT_EQ(Waiting(), 0u);

    std::map<std::string, int> expected;
    for (const std::size_t i : {0, 1, 2, 3, 4, 8}) expected[line[i].uid] = 1;
    EXPECT_EQ(CountByUid(received), expected);
    for (const dptest::ReceivedMessage& message : received) {
        const json summary = json::parse(message.payload, nullptr, false);
        ASSERT_TRUE(summary.is_object()) << message.payload;
        EXPECT_EQ(message.topic, "factory/" + summary["station"].get<std::string>() + "/records");
        EXPECT_EQ(summary["id"], message.recordUid);
        EXPECT_EQ(summary["command"], "station");
        EXPECT_TRUE(summary["verdict"] == "PASS" || summary["verdict"] == "FAIL");
        EXPECT_EQ(summary["rows"].size(), 3u);
        for (const char* key :
             {"time_utc", "station", "operator", "serial", "outcome", "program_version"})
            EXPECT_TRUE(summary.contains(key)) << key;
    }
}

TEST_F(BrokerDeliveryTest, OtherCommandsCarryNoVerdict) {
    const std::unique_ptr<dp::Recorder> recorder = MakeRecorder(broker.Uri("f"));
    dptest::MqttSubscriber subscriber(broker.Port());
    ASSERT_TRUE(subscriber.Connected());
    dp::Record read = dptest::StationLineRecords().back();  // "align power"
    read.verdict = "PASS";
    EXPECT_TRUE(recorder->Store(read).published);
    const std::vector<dptest::ReceivedMessage> received = subscriber.WaitFor(1, kDelivery);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(json::parse(received[0].payload)["verdict"].is_null());
}

TEST(BrokerCredentials, AWrongPasswordLeavesTheSummaryWaitingAndIsNeverShown) {
    dptest::TempDir folder{"dp-broker"};
    dptest::MqttBroker broker("line", "right-pa55");
    ASSERT_TRUE(broker.Running()) << broker.Error();
    dptest::MqttSubscriber subscriber(broker.Port(), "line", "right-pa55");
    ASSERT_TRUE(subscriber.Connected());
    dp::RecordsSettings settings;
    settings.primary = {dp::RecordsBackend::Sqlite, (folder / "records.sqlite").string()};
    settings.outbox = folder / "records-outbox.sqlite";
    settings.station = "A";
    dp::BrokerLocation location;
    ASSERT_FALSE(dp::ParseBrokerLocation(
        "mqtt://line:wrong-pa55@127.0.0.1:" + std::to_string(broker.Port()) + "/f", location));
    settings.broker = location;

    dp::Record record = dptest::StationLineRecords().front();
    {
        dp::Recorder recorder(settings);
        const dp::StoreOutcome refused = recorder.Store(record);
        EXPECT_TRUE(refused.awaitsBroker);
        EXPECT_NE(refused.brokerError.find("refused"), std::string::npos) << refused.brokerError;
        EXPECT_EQ(refused.brokerError.find("wrong-pa55"), std::string::npos) << refused.brokerError;
    }
    // The right password given apart, as DEBUGPARAM_MQTT_PASSWORD gives it.
    settings.broker->password = "right-pa55";
    dp::Recorder recorder(settings);
    const dp::SyncOutcome synced = recorder.Sync();
    EXPECT_EQ(synced.messagesSent, 1u) << synced.brokerError;
    const std::vector<dptest::ReceivedMessage> received = subscriber.WaitFor(1, kDelivery);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].recordUid, record.uid);
    EXPECT_EQ(received[0].payload.find("pa55"), std::string::npos);
}

}  // namespace
