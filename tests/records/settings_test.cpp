// SPDX-License-Identifier: GPL-3.0-or-later
// Where the records go: the environment before Program.ini before the defaults, values that name
// no database refused with their reason, and a password never shown, however it is written.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "records/RecordsLocation.h"
#include "tests/support/TempDir.h"

namespace {

// An environment that holds `variables` and nothing else.
dp::EnvironmentLookup Environment(const std::map<std::string, std::string>& variables) {
    return [variables](const char* name) -> std::optional<std::string> {
        const auto it = variables.find(name);
        if (it == variables.end()) return std::nullopt;
        return it->second;
    };
}

using dp::RecordsBackend;

struct SettingsCase {
    const char* name;
    std::map<std::string, std::string> environment;
    std::string ini;  // the [Records] section's lines
    RecordsBackend backend;
    std::string target;  // "DATA/" stands for the data folder
    std::string station;
    std::string outbox;
};

TEST(RecordsSettings, TheEnvironmentComesBeforeProgramIniBeforeTheDefaults) {
    dptest::TempDir folder;
    const std::string data = (folder / "DATA").string() + "/";
    const std::vector<SettingsCase> cases{
        {"defaults",
         {},
         "",
         RecordsBackend::Sqlite,
         "DATA/records.sqlite",
         "",
         "DATA/records-outbox.sqlite"},
        {"environment",
         {{"DEBUGPARAM_RECORDS", "postgresql://line@db1/records"}, {"DEBUGPARAM_STATION", "st-4"}},
         "DEBUGPARAM_RECORDS=sqlite:/elsewhere.sqlite\nStation=st-9\n",
         RecordsBackend::Postgresql,
         "postgresql://line@db1/records",
         "st-4",
         "DATA/records-outbox.sqlite"},
        {"ini",
         {},
         "DEBUGPARAM_RECORDS = sqlite:own.sqlite\nStation = "
         "st-9\nDEBUGPARAM_RECORDS_OUTBOX=/var/q.sqlite\n",
         RecordsBackend::Sqlite,
         "DATA/own.sqlite",
         "st-9",
         "/var/q.sqlite"},
        {"empty_environment_falls_to_ini",
         {{"DEBUGPARAM_RECORDS", ""}},
         "DEBUGPARAM_RECORDS=postgres://u@h/d\n",
         RecordsBackend::Postgresql,
         "postgres://u@h/d",
         "",
         "DATA/records-outbox.sqlite"},
    };
    for (const SettingsCase& c : cases) {
        {
            std::ofstream ini(folder / "Program.ini");
            ini << "[Setup]\nCOM=/dev/ttyUSB0\nStation=not-this\n[Records]\n" << c.ini;
        }
        dp::RecordsSettings settings;
        const dp::EnvironmentLookup environment = Environment(c.environment);
        ASSERT_EQ(dp::ChooseRecordsSettings(folder / "DATA", folder / "Program.ini", settings,
                                            environment),
                  std::nullopt)
            << c.name;
        auto expand = [&](std::string text) {
            if (text.rfind("DATA/", 0) == 0) text = data + text.substr(5);
            return text;
        };
        EXPECT_EQ(settings.primary.backend, c.backend) << c.name;
        EXPECT_EQ(settings.primary.target, expand(c.target)) << c.name;
        EXPECT_EQ(settings.outbox.string(), expand(c.outbox)) << c.name;
        if (!c.station.empty()) {
            EXPECT_EQ(settings.station, c.station) << c.name;
        }
        EXPECT_FALSE(settings.station.empty()) << c.name;  // the host name
        EXPECT_FALSE(settings.operatorName.empty()) << c.name;
    }
}

// The operator at the station as it says, else whoever is logged in.
TEST(RecordsSettings, TheOperatorIsTheNamedOneElseTheLoginName) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        const char* operatorName;
    };
    const Case cases[]{
        {"named", {{"DEBUGPARAM_OPERATOR", "ana"}, {"LOGNAME", "line"}}, "ana"},
        {"empty_name", {{"DEBUGPARAM_OPERATOR", ""}, {"LOGNAME", "line"}}, "line"},
        {"login", {{"USER", "bob"}}, "bob"},
    };
    dptest::TempDir folder;
    for (const Case& c : cases) {
        dp::RecordsSettings settings;
        const dp::EnvironmentLookup environment = Environment(c.environment);
        ASSERT_EQ(dp::ChooseRecordsSettings(folder / "DATA", folder / "Program.ini", settings,
                                            environment),
                  std::nullopt)
            << c.name;
        EXPECT_EQ(settings.operatorName, c.operatorName) << c.name;
    }
}

TEST(RecordsSettings, AValueThatNamesNoDatabaseIsRefusedWithoutItsPassword) {
    struct Case {
        const char* value;
        const char* says;
    };
    const Case cases[]{
        {"mysql://u:pw1@h/d", "is neither postgresql://USER@HOST/DB nor sqlite:PATH"},
        {"records.sqlite", "is neither"},
        {"sqlite:", "names no file"},
        {"postgresql://", "no server"},
    };
    for (const Case& c : cases) {
        dp::RecordsLocation location;
        const std::optional<std::string> wrong =
            dp::ParseRecordsLocation(c.value, "/data", location);
        ASSERT_TRUE(wrong) << c.value;
        EXPECT_NE(wrong->find(c.says), std::string::npos) << *wrong;
        EXPECT_EQ(wrong->find("pw1"), std::string::npos) << *wrong;
    }
}

TEST(RecordsSettings, ThePasswordIsMaskedInTheUriAndInAnyTextThatQuotesIt) {
    struct Case {
        std::string uri;
        std::string shown;
        std::vector<std::string> secrets;  // none of them may be left in a message
    };
    const std::vector<Case> cases{
        {"postgresql://line@db1/records", "postgresql://line@db1/records", {}},
        {"postgresql://line:pa%3Ass@db1:5433/records",
         "postgresql://line:***@db1:5433/records",
         {"pa%3Ass", "pa:ss"}},
        {"postgresql://line:p@ss@db1/records", "postgresql://line:***@db1/records", {"p@ss"}},
        {"postgresql://db1/records?user=line&password=s3cr3t&sslmode=require",
         "postgresql://db1/records?user=line&password=***&sslmode=require",
         {"s3cr3t"}},
        {"postgresql://line:pw@/records?host=/run/pg&password=other",
         "postgresql://line:***@/records?host=/run/pg&password=***",
         {":pw@", "other"}},
        {"postgresql://line:pa?ss@db1/records", "postgresql://line:***@db1/records", {"pa?ss"}},
        {"postgresql://line:pa/ss@db1/records", "postgresql://line:***@db1/records", {"pa/ss"}},
        {"postgresql://line:a%zz@db1/records", "postgresql://line:***@db1/records", {"a%zz"}},
        // No password to tell apart from the rest: the user-info goes whole.
        {"postgresql://li/ne@db1/records", "postgresql://***@db1/records", {"li/ne"}},
    };
    for (const Case& c : cases) {
        const dp::RecordsLocation location{RecordsBackend::Postgresql, c.uri};
        EXPECT_EQ(location.Shown(), c.shown) << c.uri;
        // A driver's message may quote the URI, or the password decoded.
        std::string said = "connection to \"" + c.uri + "\" failed";
        for (const std::string& secret : c.secrets) said += "; password " + secret;
        const std::string masked = dp::MaskPassword(said, c.uri);
        for (const std::string& secret : c.secrets)
            EXPECT_EQ(masked.find(secret), std::string::npos) << masked;
        EXPECT_NE(masked.find("connection to"), std::string::npos) << masked;
    }
}

// libpq reads a user-info that holds '/', '?' or '#' as host, path or query, and quotes the
// piece it could not read: no piece of the password beside a delimiter is left in its message.
TEST(RecordsSettings, APasswordThatTheDriverSplitsIsMaskedInEachPiece) {
    struct Case {
        std::string uri;
        std::string said;                 // the driver's message
        std::vector<std::string> pieces;  // none of them may be left
        std::string kept;                 // what is not the password stays readable
    };
    const std::vector<Case> cases{
        {"postgresql://qa:pa?ss/wo@rd@127.0.0.1:1/db",
         "missing key/value separator \"=\" in URI query parameter: \"ss/wo@rd@127.0.0.1:1/db\"",
         {"ss/wo@rd", "wo@rd"},
         "@127.0.0.1:1/db"},
        {"postgresql://qa:s3cr?et9@db1/records",
         "invalid port number: \"s3cr\"; query parameter: \"et9@db1/records\"",
         {"s3cr", "et9"},
         "@db1/records"},
    };
    for (const Case& c : cases) {
        const std::string masked = dp::MaskPassword(c.said, c.uri);
        for (const std::string& piece : c.pieces)
            EXPECT_EQ(masked.find(piece), std::string::npos) << masked;
        EXPECT_NE(masked.find(c.kept), std::string::npos) << masked;
    }
}

TEST(RecordsSettings, TheBrokerComesFromTheEnvironmentOrProgramIniWithItsPasswordApart) {
    dptest::TempDir folder;
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        std::string ini;
        std::optional<std::string> host;  // nullopt: no broker
        std::string prefix, password, error;
    };
    const std::vector<Case> cases{
        {"none", {}, "", std::nullopt, "", "", ""},
        {"ini", {}, "mqtt = mqtt://mes.line/factory\n", "mes.line", "factory", "", ""},
        {"environment_first",
         {{"DEBUGPARAM_MQTT", "mqtt://line@10.0.0.9:1884/f/l3"},
          {"DEBUGPARAM_MQTT_PASSWORD", "s3cr3t"}},
         "mqtt=mqtt://mes.line/factory\n",
         "10.0.0.9",
         "f/l3",
         "s3cr3t",
         ""},
        {"unusable",
         {{"DEBUGPARAM_MQTT", "mqtt://line:pw9@mes"}},
         "",
         std::nullopt,
         "",
         "",
         "no topic prefix"},
    };
    for (const Case& c : cases) {
        std::ofstream(folder / "Program.ini") << "[Records]\n" << c.ini;
        const auto environment = [&](const char* name) -> std::optional<std::string> {
            const auto it = c.environment.find(name);
            if (it == c.environment.end()) return std::nullopt;
            return it->second;
        };
        dp::RecordsSettings settings;
        const std::optional<std::string> wrong = dp::ChooseRecordsSettings(
            folder / "DATA", folder / "Program.ini", settings, environment);
        if (!c.error.empty()) {
            ASSERT_TRUE(wrong) << c.name;
            EXPECT_NE(wrong->find(c.error), std::string::npos) << *wrong;
            EXPECT_EQ(wrong->find("pw9"), std::string::npos) << *wrong;
            continue;
        }
        ASSERT_EQ(wrong, std::nullopt) << c.name;
        ASSERT_EQ(settings.broker.has_value(), c.host.has_value()) << c.name;
        if (!c.host) continue;
        EXPECT_EQ(settings.broker->host, *c.host) << c.name;
        EXPECT_EQ(settings.broker->prefix, c.prefix) << c.name;
        EXPECT_EQ(settings.broker->password, c.password) << c.name;
        EXPECT_EQ(settings.broker->Shown().find("s3cr3t"), std::string::npos);
    }
}

// Every repeated "password=" is masked, each secret of a message once, with the work growing with
// the text rather than with the number of parameters.
TEST(RecordsSettings, RepeatedPasswordParametersAreAllMasked) {
    std::string uri = "postgresql://db1/records?user=line";
    std::string said = "connection failed:";
    for (int i = 0; i < 12; ++i) {
        uri += "&password=pw" + std::to_string(i) + "x";
        said += " pw" + std::to_string(i) + "x ***";
    }
    const dp::RecordsLocation location{RecordsBackend::Postgresql, uri};
    const std::string shown = location.Shown();
    const std::string masked = dp::MaskPassword(said + " " + uri, uri);
    for (int i = 0; i < 12; ++i) {
        const std::string secret = "pw" + std::to_string(i) + "x";
        EXPECT_EQ(shown.find(secret), std::string::npos) << shown;
        EXPECT_EQ(masked.find(secret), std::string::npos) << masked;
    }
    EXPECT_EQ(shown.rfind("postgresql://db1/records?user=line&password=***&password=***", 0), 0u)
        << shown;
}

}  // namespace
