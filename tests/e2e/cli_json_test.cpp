// debugparam-cli --json: every command's standard output is exactly one JSON object with the
// keys of the manual page, whatever the command printed as text or progress.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "data/ParamFile.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const std::string kCli = std::string(DP_BIN_DIR) + "/debugparam-cli";
const fs::path kDefaultDat = fs::path(DP_BIN_DIR) / "Default.dat";

// Parses the whole of standard output as one JSON value; fails the test when anything else is
// there (a second object, a text line).
Json OneObject(const dptest::ProcessResult& result) {
    Json json;
    try {
        json = Json::parse(result.out);
    } catch (const Json::parse_error& error) {
        ADD_FAILURE() << "standard output is not one JSON value (" << error.what() << "):\n"
                      << result.out;
        return Json::object();
    }
    EXPECT_TRUE(json.is_object()) << result.out;
    return json;
}

struct JsonCase {
    const char* name;
    std::vector<std::string> args;  // "@x" stands for the file x in the test's folder
    int exitCode;
    // JSON pointers into the object and the values they must hold ("@x": that file's path).
    std::vector<std::pair<std::string, Json>> expected;
};

class CliJsonTest : public testing::TestWithParam<JsonCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kCli)) << kCli << " has not been built";
        std::vector<std::uint8_t> bytes = dptest::ReadBytes(kDefaultDat);
        ASSERT_EQ(bytes.size(), dp::kParamFileSize);
        dptest::WriteBytes(dir / "good.dat", bytes);
        std::vector<std::uint8_t> shortFile(bytes.begin(), bytes.begin() + 5000);
        dptest::WriteBytes(dir / "short.dat", shortFile);
    }

    std::string Resolve(const std::string& arg) const {
        return arg.rfind('@', 0) == 0 ? (dir / arg.substr(1)).string() : arg;
    }

    Json ResolveValue(const Json& value) const {
        if (value.is_string()) return Resolve(value.get<std::string>());
        return value;
    }

    dptest::TempDir dir;
};

TEST_P(CliJsonTest, StandardOutputIsOneObjectWithTheResult) {
    const JsonCase& c = GetParam();
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(Resolve(arg));
    args.push_back("--json");
    const dptest::ProcessResult result = dptest::RunProcess(kCli, args);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    const Json json = OneObject(result);
    EXPECT_EQ(json.value("command", ""), c.args.front());
    EXPECT_EQ(json.value("ok", c.exitCode != 0), c.exitCode == 0);
    EXPECT_EQ(json.value("exit_status", -1), c.exitCode);
    EXPECT_EQ(json.contains("error"), c.exitCode == 2) << json.dump();
    for (const auto& [pointer, value] : c.expected) {
        const Json::json_pointer at(pointer);
        ASSERT_TRUE(json.contains(at)) << pointer << " missing in " << json.dump();
        EXPECT_EQ(json.at(at), ResolveValue(value)) << pointer;
    }
}

const JsonCase kCases[] = {
    {"InfoOfAParameterFile",
     {"info", "@good.dat"},
     0,
     {{"/file", "@good.dat"},
      {"/length", 69632},
      {"/signature", "complete"},
      {"/tables/0/name", "Power"},
      {"/tables/0/values_out_of_range", 0},
      {"/tables/0/points_outside_band", 0}}},
    {"InfoOfAShortFileStillReportsWhatItRead",
     {"info", "@short.dat"},
     2,
     {{"/file", "@short.dat"}, {"/length", 5000}}},
    {"InfoOfAMissingFile", {"info", "@none.dat"}, 2, {}},
    {"UsageErrorIsAnObjectToo", {"info"}, 2, {{"/error", "usage: debugparam-cli info FILE.dat"}}},
};

INSTANTIATE_TEST_SUITE_P(Commands, CliJsonTest, testing::ValuesIn(kCases), dptest::CaseName{});

}  // namespace
