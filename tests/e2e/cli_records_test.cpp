// SPDX-License-Identifier: GPL-3.0-or-later
// debugparam-cli's records against radiosim: read and write-power leave a record with the
// serial typed in, the records are looked up and filtered, a record's set comes back as a
// parameter file, --require-records keeps the radio untouched when no record can be made, and
// the records server's password never reaches the screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "data/Buffers.h"
#include "data/ParamFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the real command-line tool as a separate process for each step, against a radiosim process
// whose memory the fixture prepares. Steps of one test share state only through the temporary
// folder: the records database, the radio link, its trace and the saved files. Later look-ups
// therefore depend on the runs made before them, while another test starts with no records.
// Results are judged by exit code, by output as JSON, CSV or text, and by comparing file bytes.
const std::string kCli = std::string(DP_BIN_DIR) + "/debugparam-cli";
const std::string kRadiosim = std::string(DP_BIN_DIR) + "/radiosim";
const fs::path kDefaultDat = fs::path(DP_BIN_DIR) / "Default.dat";
// The tool is started through env, so variables are set and removed for the child alone and the
// test process keeps its own environment.
const std::string kEnv = "/usr/bin/env";
constexpr std::size_t kImageOffset = dp::kFreqBlockSize;  // file offset of image address 0

class CliRecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // folder or a started radio.
        ASSERT_FALSE(dir.path().empty());
        // A radio whose memory differs from Default.dat in every byte, so that the sets show.
        std::vector<std::uint8_t> memory = dptest::ReadBytes(kDefaultDat);
        ASSERT_EQ(memory.size(), dp::kParamFileSize);
        // XOR with a nonzero constant changes every byte it touches: 0x00 becomes 0xA5 and 0xFF
        // becomes 0x5A. The loop starts at image address 0, so the frequency block ahead of it
        // stays as in Default.dat.
        for (std::size_t i = kImageOffset; i < memory.size(); ++i) memory[i] ^= 0xA5;
        dptest::WriteBytes(dir / "memory.dat", memory);
        radio = std::make_unique<dptest::RadiosimProcess>(
            kRadiosim, std::vector<std::string>{"--image", (dir / "memory.dat").string(), "--link",
                                                (dir / "radio").string(), "--trace",
                                                (dir / "radio.trace").string()});
        ASSERT_TRUE(radio->Started()) << radio->Output();
    }

    // debugparam-cli with the records in this test's own SQLite (or `records`, when given).
    dptest::ProcessResult Cli(const std::vector<std::string>& args,
                              const std::optional<std::string>& records = std::nullopt) {
        std::vector<std::string> full{
            "-u",
            "DEBUGPARAM_PORTS",
            "-u",
            "DEBUGPARAM_RECORDS_OUTBOX",
            "DEBUGPARAM_RECORDS=" + records.value_or("sqlite:" + (dir / "records.sqlite").string()),
            "DEBUGPARAM_STATION=bench-7",
            "DEBUGPARAM_OPERATOR=eve",
            kCli};
        full.insert(full.end(), args.begin(), args.end());
        return dptest::RunProcess(kEnv, full, {}, std::chrono::milliseconds(60000));
    }

    // Uses EXPECT because a fatal assertion cannot return from a function with a result. Parsing
    // is told not to throw: output that is not JSON comes back as a discarded value.
    json CliJson(const std::vector<std::string>& args) {
        std::vector<std::string> withJson = args;
        withJson.push_back("--json");
        const dptest::ProcessResult result = Cli(withJson);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        return json::parse(result.out, nullptr, false);
    }

    std::string Port() const { return (dir / "radio").string(); }

    // Declared before the radio, so it is destroyed after it: the simulator object goes while the
    // folder with its link and trace is still there.
    dptest::TempDir dir;
    std::unique_ptr<dptest::RadiosimProcess> radio;
};

TEST_F(CliRecordsTest, ReadAndWritePowerLeaveRecordsThatAreLookedUpAndGiveTheirSetsBack) {
    const fs::path read = dir / "read.dat";
    const json readResult = CliJson({"read", "--port", Port(), "--out", read.string(),
                                     "--backup-dir", (dir / "bk").string(), "--serial", "SN-0042"});
    ASSERT_TRUE(readResult["ports"].is_array()) << readResult.dump();
    const std::int64_t readId = readResult["ports"][0]["record"].get<std::int64_t>();
    const dptest::ProcessResult written =
        Cli({"write-power", read.string(), "--port", Port(), "--backup-dir", (dir / "bk").string(),
             "--serial", "SN-0043", "--operator", "ana"});
    ASSERT_EQ(written.exitCode, 0) << written.out << written.err;
    EXPECT_NE(written.out.find("Record "), std::string::npos) << written.out;

    const json all = CliJson({"records"});
    ASSERT_EQ(all["records"].size(), 2u) << all.dump();
    const json& newest = all["records"][0];
    EXPECT_EQ(newest["command"], "write-power");
    EXPECT_EQ(newest["serial"], "SN-0043");
    EXPECT_EQ(newest["station"], "bench-7");
    EXPECT_EQ(newest["operator"], "ana");  // --operator before DEBUGPARAM_OPERATOR
    EXPECT_EQ(newest["outcome"], "done");
    EXPECT_EQ(newest["file"], read.string());
    const json& first = all["records"][1];
    EXPECT_EQ(first["id"], readId);
    EXPECT_EQ(first["command"], "read");
    EXPECT_EQ(first["operator"], "eve");
    EXPECT_EQ(first["port"], Port());
    // The read found what the radio held; the write wrote the set validation repaired.
    EXPECT_EQ(first["before_sha256"], first["after_sha256"]);
    EXPECT_TRUE(newest["before_sha256"].is_string());
    EXPECT_TRUE(newest["after_sha256"].is_string());
    EXPECT_NE(newest["after_sha256"], first["after_sha256"]);

    struct Case {
        std::vector<std::string> filter;
        std::vector<std::string> commands;
    };
    const std::vector<Case> cases{
        {{"--serial", "SN-0042"}, {"read"}},
        {{"--command", "write-power"}, {"write-power"}},
        {{"--station", "bench-7", "--since", "2000-01-01"}, {"write-power", "read"}},
        {{"--station", "bench-8"}, {}},
        {{"--since", "2999-01-01T00:00"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"records"};
        args.insert(args.end(), c.filter.begin(), c.filter.end());
        std::vector<std::string> commands;
        const json found = CliJson(args);
        for (const json& record : found["records"]) commands.push_back(record["command"]);
        EXPECT_EQ(commands, c.commands) << c.filter[0];
    }
    const dptest::ProcessResult csv = Cli({"records", "--csv", "--serial", "SN-0042"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    const std::vector<std::string> lines = dptest::Lines(csv.out);
    ASSERT_EQ(lines.size(), 2u) << csv.out;
    EXPECT_EQ(lines[0].rfind("id,time_utc,station,", 0), 0u);
    EXPECT_EQ(lines[1].rfind(std::to_string(readId) + ",", 0), 0u) << lines[1];

    // The set the read found, as a parameter file: the radio's calibration window.
    const fs::path after = dir / "after.dat";
    const dptest::ProcessResult shown =
        Cli({"records", "show", std::to_string(readId), "--after", "--out", after.string()});
    ASSERT_EQ(shown.exitCode, 0) << shown.out << shown.err;
    const std::vector<std::uint8_t> memory = dptest::ReadBytes(dir / "memory.dat");
    const std::vector<std::uint8_t> restored = dptest::ReadBytes(after);
    ASSERT_EQ(restored.size(), dp::kParamFileSize);
    const std::size_t start = kImageOffset + dp::kWindowStart;
    const std::size_t end = kImageOffset + dp::kWindowEnd;
    EXPECT_TRUE(
        std::equal(restored.begin() + start, restored.begin() + end, memory.begin() + start));

    // A port that does not open: the attempt is recorded with its cause.
    const dptest::ProcessResult unopened = Cli({"read", "--port", (dir / "gone").string(), "--out",
                                                (dir / "gone.dat").string(), "--serial", "SN-9"});
    EXPECT_NE(unopened.exitCode, 0);
    const json gone = CliJson({"records", "--serial", "SN-9"});
    ASSERT_EQ(gone["records"].size(), 1u) << gone.dump();
    EXPECT_EQ(gone["records"][0]["outcome"], "not_opened");
    EXPECT_NE(gone["records"][0]["error"].get<std::string>().find("gone"), std::string::npos);
    EXPECT_TRUE(gone["records"][0]["after_sha256"].is_null());

    const json one = CliJson({"records", "show", std::to_string(readId)});
    EXPECT_EQ(one["record"]["serial"], "SN-0042");
    EXPECT_TRUE(one["record"]["rows"].empty());
    const dptest::ProcessResult text = Cli({"records", "show", std::to_string(readId)});
    EXPECT_NE(text.out.find("SN-0042"), std::string::npos) << text.out;
}

// A stored text reaches the terminal escaped: a serial holding an escape sequence neither clears
// the screen nor recolours it in the list, the CSV or the record shown; the JSON keeps it as it is.
TEST_F(CliRecordsTest, ControlCharactersOfAStoredTextArePrintedEscaped) {
    const std::string serial = "\x1b[2J\x1b[31mSN-7\r\n";
    Cli({"read", "--port", (dir / "gone").string(), "--out", (dir / "gone.dat").string(),
         "--serial", serial});
    const json listed = CliJson({"records"});
    ASSERT_EQ(listed["records"].size(), 1u) << listed.dump();
    EXPECT_EQ(listed["records"][0]["serial"], serial);
    const std::string id = std::to_string(listed["records"][0]["id"].get<long>());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"records"}, {"records", "--csv"}, {"records", "show", id}}) {
        const dptest::ProcessResult shown = Cli(args);
        EXPECT_EQ(shown.exitCode, 0) << shown.err;
        EXPECT_EQ(shown.out.find('\x1b'), std::string::npos) << args.back();
        EXPECT_EQ(shown.out.find('\r'), std::string::npos) << args.back();
        EXPECT_NE(shown.out.find("\\x1B[2J\\x1B[31mSN-7\\x0D\\x0A"), std::string::npos)
            << shown.out;
    }
}

// Where a record can be neither stored nor queued (both files in a place that takes none), the
// radio's work stays done, and the run says so and ends with a failure; --require-records
// refuses before the radio is touched.
TEST_F(CliRecordsTest, ARecordNeitherStoredNorQueuedFailsTheRun) {
    const std::vector<std::string> nowhere{
        "-u", "DEBUGPARAM_PORTS", "DEBUGPARAM_RECORDS=sqlite:/proc/no-records/r.sqlite",
        "DEBUGPARAM_RECORDS_OUTBOX=/proc/no-records/o.sqlite", kCli};
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), nowhere.begin(), nowhere.end());
        return dptest::RunProcess(kEnv, args, {}, std::chrono::milliseconds(60000));
    };
    const fs::path out = dir / "read.dat";
    const dptest::ProcessResult read = run({"read", "--port", Port(), "--out", out.string(),
                                            "--backup-dir", (dir / "bk").string(), "--json"});
    EXPECT_EQ(read.exitCode, 2) << read.err;
    EXPECT_TRUE(fs::exists(out));  // the radio's work is done
    const json result = json::parse(read.out, nullptr, false);
    ASSERT_TRUE(result.is_object()) << read.out;
    EXPECT_NE(result.dump().find("\"record_error\""), std::string::npos) << result.dump();
    EXPECT_NE(read.err.find("not recorded"), std::string::npos) << read.err;

    const dptest::ProcessResult required =
        run({"read", "--port", Port(), "--out", (dir / "again.dat").string(), "--serial", "SN-1",
             "--require-records"});
    EXPECT_EQ(required.exitCode, 2);
    EXPECT_FALSE(fs::exists(dir / "again.dat"));
}

TEST_F(CliRecordsTest, WrongLookUpsAreRefusedWithTheirReason) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // No command has run before these, so the database holds no record 99, nor a record 1. The row
    // with --before must still be refused for its missing --out, and the one with /dev/null for
    // its empty serial, not for the port.
    const std::vector<Case> cases{
        {{"records", "--since", "yesterday"}, "--since takes a UTC date"},
        {{"records", "show", "12x"}, "is not a record ID"},
        {{"records", "show", "99"}, "no record 99"},
        {{"records", "show", "1", "--before"}, "go with --out"},
        {{"records", "stats"}, "needs --table"},
        {{"records", "stats", "--table", "Nothing"}, "no table named"},
        {{"records", "stats", "--table", "Power", "--band", "9G"}, "no band \"9G\""},
        {{"records", "sync"}, "no shared server"},
        {{"read", "--port", "/dev/null", "--out", "x.dat", "--serial", ""}, "needs a serial"},
    };
    for (const Case& c : cases) {
        const dptest::ProcessResult result = Cli(c.args);
        EXPECT_NE(result.exitCode, 0) << c.args[1];
        // Both streams are searched, so a reason counts whichever one it was printed on.
        EXPECT_NE((result.out + result.err).find(c.says), std::string::npos)
            << c.args[1] << ": " << result.out << result.err;
    }
}

TEST_F(CliRecordsTest, RequireRecordsLeavesTheRadioAloneWhenNoRecordCanBeMade) {
    // A records file that cannot be made: under a regular file.
    dptest::WriteBytes(dir / "plain", {1});
    const std::string nowhere = "sqlite:" + (dir / "plain" / "records.sqlite").string();
    const fs::path out = dir / "read.dat";
    const dptest::ProcessResult refused =
        Cli({"read", "--port", Port(), "--out", out.string(), "--require-records"}, nowhere);
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.err.find("no record can be made"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(out));
    // Not one frame went to the radio.
    EXPECT_EQ(radio->Stop(), 0);
    EXPECT_EQ(dptest::ReadText(dir / "radio.trace").find(" -> "), std::string::npos)
        << dptest::ReadText(dir / "radio.trace");

    // Without it the radio work goes on, and the missing record is said: the run ends with a
    // failure, its file saved.
    radio = std::make_unique<dptest::RadiosimProcess>(kRadiosim,
                                                      std::vector<std::string>{"--link", Port()});
    ASSERT_TRUE(radio->Started()) << radio->Output();
    const dptest::ProcessResult unrecorded = Cli(
        {"read", "--port", Port(), "--out", out.string(), "--backup-dir", (dir / "bk").string()},
        nowhere);
    EXPECT_EQ(unrecorded.exitCode, 2) << unrecorded.out << unrecorded.err;
    EXPECT_NE((unrecorded.out + unrecorded.err).find("not recorded"), std::string::npos)
        << unrecorded.out << unrecorded.err;
    EXPECT_TRUE(fs::exists(out));
}

TEST_F(CliRecordsTest, ThePasswordOfTheRecordsServerIsNeverShown) {
    // A path as host names a Unix socket folder, and this one does not exist, so connecting fails
    // without any network. %23 is an encoded #; searching for the part before it finds the
    // password both encoded and decoded.
    const std::string uri =
        "postgresql://line:Sup3r%23Secret@/records?host=" + (dir / "no-server").string();
    // The first element spells out its type so that the braced list can be deduced; the second
    // then converts to it.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"records"},
          {"read", "--port", Port(), "--out", (dir / "r.dat").string(), "--require-records"}}) {
        const dptest::ProcessResult result = Cli(args, uri);
        EXPECT_NE(result.exitCode, 0);
        const std::string said = result.out + result.err;
        EXPECT_EQ(said.find("Sup3r"), std::string::npos) << said;
        // The masked address has to appear, otherwise output that never mentioned the server would
        // pass the check above.
        EXPECT_NE(said.find("postgresql://line:***@/records"), std::string::npos) << said;
    }
}

}  // namespace
