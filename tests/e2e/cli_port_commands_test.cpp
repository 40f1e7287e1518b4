// SPDX-License-Identifier: GPL-3.0-or-later
// debugparam-cli ports, read and write-power driving radiosim: both real binaries as processes
// over pseudo-terminals. The radio's trace shows what went over the wire, its saved memory what
// the writes did.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "data/Buffers.h"
#include "data/ParamFile.h"
#include "data/TableMap.h"
#include "data/Validation.h"
#include "tests/support/CaseName.h"
#include "tests/support/FullFileSystem.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

using dptest::PrintTo;
namespace fs = std::filesystem;

// Both programs are looked up in DP_BIN_DIR, a string macro supplied by the build, so the tests
// run the binaries of this build tree. SetUp checks that they exist, because nothing here links
// against them.
const std::string kCli = std::string(DP_BIN_DIR) + "/debugparam-cli";
const std::string kRadiosim = std::string(DP_BIN_DIR) + "/radiosim";
// SetUp loads this file as `reference`, and the expected files and radio memories of the tests are
// derived from it.
const fs::path kDefaultDat = fs::path(DP_BIN_DIR) / "Default.dat";
// The port list comes from the environment; env sets it for the child alone.
const std::string kEnv = "/usr/bin/env";
// An image address becomes a file index by adding this: the byte at 0xF420 is `file[kImageOffset +
// 0xF420]`. Leaving it out would compare bytes that belong to the FreqBlock.
constexpr std::size_t kImageOffset = dp::kFreqBlockSize;  // file offset of image address 0
// The probe as FrameText renders it: upper-case hex, one space between bytes, none at the end.
// Frames are compared as text, so a change of format in FrameText has to be made here, in
// PowerBlockReads and in the literal prefixes of the tests.
constexpr const char* kProbeFrame = "57 00 00 00";

using dptest::Lines;

// One line of a radio's trace. TracedFrames fills it from "57 00 00 00 -> -" as four bytes with
// `answered` false; any reply text other than "-" makes it true.
struct TracedFrame {
    std::vector<std::uint8_t> bytes;
    bool answered = false;
};

std::vector<std::uint8_t> ParseHex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    // Each byte takes three characters, two digits and a space, and the last one has no space
    // after it. "57 00 00 00" has 11 characters, so i runs over 0, 3, 6 and 9 and gives four
    // bytes. Empty text gives no bytes, and text that does not start as a hex number makes
    // std::stoul throw, which fails the test.
    for (std::size_t i = 0; i + 1 < text.size(); i += 3)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string FrameText(const TracedFrame& frame) {
    std::string text;
    // Two hex digits and the terminating zero need three characters, and a std::uint8_t cannot
    // print longer than that with %02X.
    char item[4];
    for (std::uint8_t b : frame.bytes) {
        std::snprintf(item, sizeof item, "%02X", b);
        // The separator goes in front of every byte but the first, so the text has no trailing
        // space and can equal kProbeFrame exactly.
        if (!text.empty()) text += ' ';
        text += item;
    }
    return text;
}

// The Power table's image ranges [start, end), one per band with points.
std::vector<std::pair<std::uint32_t, std::uint32_t>> PowerRanges() {
    const dp::BandTable& power = dp::CalibTable(dp::TableId::Power);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    for (std::size_t band = 0; band < power.counts.size(); ++band) {
        // A band without points has no bytes in the image. Skipping it keeps its base address out
        // of the ranges, where it would add an empty one.
        if (power.counts[band] <= 0) continue;
        const std::uint32_t start = power.imageBases[band];
        // The end is exclusive: a band at 0xF400 with 10 entries of 16 bytes would give [0xF400,
        // 0xF4A0). The tests subtract start from end to count the bytes, so an inclusive end would
        // put those sums off by one per band.
        ranges.emplace_back(start, start + static_cast<std::uint32_t>(power.entrySize) *
                                               static_cast<std::uint32_t>(power.counts[band]));
    }
    return ranges;
}

bool InPowerTable(std::uint32_t address) {
    // The ranges are half-open, so an address equal to `end` belongs to the table only if another
    // band starts there. They are rebuilt from the table map on each call, which keeps this
    // function free of state at the price of some work per address.
    for (auto [start, end] : PowerRanges())
        if (address >= start && address < end) return true;
    return false;
}

// The image of the param file `actual` holds `power`'s bytes in the Power table and `rest`'s
// everywhere else; the first eight bytes that differ are named.
void ExpectPowerTableFrom(const char* what, const std::vector<std::uint8_t>& actual,
                          const std::vector<std::uint8_t>& power,
                          const std::vector<std::uint8_t>& rest) {
    // Indexing below is unchecked, so all three vectors must be whole param files. Callers assert
    // the size of the file they read back before they call this; the other two are derived from
    // `reference`, whose size SetUp has asserted.
    std::size_t wrong = 0;
    for (std::size_t a = 0; a < dp::kImageSize; ++a) {
        const std::size_t i = kImageOffset + a;
        const std::uint8_t want = InPowerTable(static_cast<std::uint32_t>(a)) ? power[i] : rest[i];
        // The order of the two conditions matters: `wrong` goes up only for a byte that differs,
        // and it goes on counting after the eighth. The messages stop at eight, while the final
        // check still prints the full number of wrong bytes.
        if (actual[i] != want && ++wrong <= 8)
            ADD_FAILURE() << what << " 0x" << std::hex << a << " is " << int(actual[i]) << ", not "
                          << int(want);
    }
    EXPECT_EQ(wrong, 0u) << what;
}

// A Rx Tuning value field (2 bytes, at most 0x3FF): the field Read must repair.
std::uint16_t RxTuningField() {
    const dp::BandTable& rx = dp::CalibTable(dp::TableId::RxTuning);
    // The first band that has points supplies the address, which is that of its first entry. The 0
    // after the loop means that no band has points, and the Read test refuses it with an assertion
    // before using it as an address.
    for (std::size_t band = 0; band < rx.counts.size(); ++band)
        if (rx.counts[band] > 0) return rx.imageBases[band];
    return 0;
}

// Shared ground for the port tests. A test starts radios with StartRadio, runs the command line
// tool with Cli, then calls TracedFrames or TracedFrameTexts, which stop the radio before its
// trace is read. GoogleTest builds a new fixture for each test, so folder, radios and records are
// not shared between tests.
class CliPortCommandsTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so a program that has not been
    // built is reported once by its path and not as a string of failed process runs.
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        ASSERT_TRUE(fs::exists(kCli)) << kCli << " has not been built";
        ASSERT_TRUE(fs::exists(kRadiosim)) << kRadiosim << " has not been built";
        ASSERT_TRUE(fs::exists(kEnv));
        reference = dptest::ReadBytes(kDefaultDat);
        // Helpers and tests index `reference` and its copies without bounds checks, up to the end
        // of the image. This assertion is what makes those accesses valid.
        ASSERT_EQ(reference.size(), dp::kParamFileSize);
    }

    // A radiosim reachable at dir/name, tracing into dir/name.trace.
    std::string StartRadio(const std::string& name, std::vector<std::string> options = {}) {
        // A name may contain a slash, as "one/radio" does in the several-radio cases. The folder
        // it names must then exist before this call, since neither the link nor the trace gets its
        // folder made here.
        const std::string link = (dir / name).string();
        options.insert(options.end(), {"--link", link, "--trace", Trace(name).string()});
        auto radio = std::make_unique<dptest::RadiosimProcess>(kRadiosim, options);
        // ASSERT_TRUE cannot be used in a function that returns a value, so a radio that fails to
        // start is recorded as a failure with its output and the test goes on.
        EXPECT_TRUE(radio->Started()) << radio->Output();
        // The name is the key for TracedFrames later. Starting a second radio under the same name
        // would replace the first process object and share its link and trace path, so loops
        // number their radios: radio1, radio2 and so on.
        radios[name] = std::move(radio);
        return link;
    }

    // The trace path depends on the name alone, so StartRadio and TracedFrames agree on it without
    // storing it.
    fs::path Trace(const std::string& name) const { return dir / (name + ".trace"); }

    // The frames a radio received, once it has ended.
    std::vector<TracedFrame> TracedFrames(const std::string& name) {
        // Stopping comes before reading, so that the trace is read when the radio can add nothing
        // more to it. Tests that use --save also rely on this step: they open the saved memory
        // only after this call. A name that was never started makes `at` throw.
        EXPECT_EQ(radios.at(name)->Stop(), 0);
        std::vector<TracedFrame> frames;
        std::ifstream in(Trace(name));
        for (std::string line; std::getline(in, line);) {
            // Lines without an arrow are not frames and are skipped, so they do not count in the
            // tests that check how many frames a radio received.
            const auto arrow = line.find(" -> ");
            if (arrow == std::string::npos) continue;
            // The separator is four characters long, so the reply starts at arrow + 4. In "57 00
            // 00 00 -> -" the arrow is found at 11 and the reply is the "-" at 15.
            frames.push_back({ParseHex(line.substr(0, arrow)), line.substr(arrow + 4) != "-"});
        }
        return frames;
    }

    // Text makes a failed comparison readable in hex. Like TracedFrames, this stops the radio, so
    // it comes after the last command that needs it.
    std::vector<std::string> TracedFrameTexts(const std::string& name) {
        std::vector<std::string> texts;
        for (const TracedFrame& frame : TracedFrames(name)) texts.push_back(FrameText(frame));
        return texts;
    }

    // debugparam-cli with DEBUGPARAM_PORTS set to `ports`, or unset.
    dptest::ProcessResult Cli(const std::vector<std::string>& args,
                              const std::optional<std::string>& ports = std::nullopt) {
        // The records of the runs in this test's folder, not beside the built program.
        std::vector<std::string> envArgs{
            "-u", "DEBUGPARAM_PORTS", "-u", "DEBUGPARAM_RECORDS_OUTBOX",
            "DEBUGPARAM_RECORDS=sqlite:" + (dir / "records.sqlite").string()};
        // `nullopt` leaves the variable removed by the -u option above, while an empty string
        // still sets it, to nothing. PortsListsTheEnvironmentsEntriesFirst needs both: the first
        // as its baseline, the second as one of its cases.
        if (ports) envArgs.push_back("DEBUGPARAM_PORTS=" + *ports);
        // env reads its own options first, then NAME=value pairs, then the program and its
        // arguments. The tool's path therefore has to follow the last assignment and come before
        // `args`.
        envArgs.push_back(kCli);
        envArgs.insert(envArgs.end(), args.begin(), args.end());
        return dptest::RunProcess(kEnv, envArgs);
    }

    // Default.dat with every byte of its image inverted: a radio's memory that differs from
    // Default.dat, and from PowerChanged(), in every byte.
    std::vector<std::uint8_t> ImageInverted() const {
        std::vector<std::uint8_t> file = reference;
        // XOR with 0xFF changes every bit, so no byte can stay equal. PowerChanged uses 0x5A
        // instead, and the two results differ by 0xA5: a default byte 0x12 is 0xED here and 0x48
        // there. The FreqBlock in front of the image keeps its values.
        for (std::size_t i = kImageOffset; i < file.size(); ++i) file[i] ^= 0xFF;
        return file;
    }

    // Default.dat with every byte of its Power table changed, so that what write-power sends
    // and where it lands shows.
    std::vector<std::uint8_t> PowerChanged() const {
        std::vector<std::uint8_t> file = reference;
        // Any nonzero XOR value changes each byte it is applied to, so a table byte that the tool
        // failed to send cannot pass for one it sent. Bytes outside the Power table stay as in
        // Default.dat.
        for (std::size_t a = 0; a < dp::kImageSize; ++a)
            if (InPowerTable(static_cast<std::uint32_t>(a))) file[kImageOffset + a] ^= 0x5A;
        return file;
    }

    // Takes a name relative to the test's folder and gives back the full path, so the result can
    // go straight into an argument list.
    fs::path WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const fs::path file = dir / name;
        dptest::WriteBytes(file, bytes);
        return file;
    }

    // Members are destroyed in reverse order, so the radio processes in `radios` go before `dir`,
    // which holds their links, traces and saved memory. Moving `dir` below `radios` would turn
    // that round.
    dptest::TempDir dir;
    std::vector<std::uint8_t> reference;  // Default.dat
    std::map<std::string, std::unique_ptr<dptest::RadiosimProcess>> radios;
};

// ---- ports -------------------------------------------------------------------------------

TEST_F(CliPortCommandsTest, PortsListsTheEnvironmentsEntriesFirst) {
    // The run without the variable shows which devices this machine lists by itself. The expected
    // output of every case is built on that list, so the test holds on a machine with no serial
    // device as well as on one with several.
    const auto plain = Cli({"ports"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const std::vector<std::string> system = Lines(plain.out);

    struct Case {
        std::string value;
        std::vector<std::string> head;
    };
    // The /tmp paths are never created by the test: `ports` without --probe has to list what the
    // variable names. In the second case the empty entries vanish and the second /tmp/dp-b is
    // dropped, so that the first mention decides the place.
    std::vector<Case> cases = {
        {"/tmp/dp-a:/tmp/dp-b", {"/tmp/dp-a", "/tmp/dp-b"}},
        {"/tmp/dp-b::/tmp/dp-a:/tmp/dp-b:", {"/tmp/dp-b", "/tmp/dp-a"}},  // empty and repeated
        {"", {}},
    };
    // A system device named in the variable moves to the head and is listed once.
    if (!system.empty())
        cases.push_back({system.back() + ":/tmp/dp-a", {system.back(), "/tmp/dp-a"}});

    for (const Case& c : cases) {
        SCOPED_TRACE("DEBUGPARAM_PORTS=" + c.value);
        // The expected list is the variable's entries followed by the system's ports that are not
        // among them, in their old order. With system ports A and B and the value "B:/tmp/dp-a",
        // that gives B, /tmp/dp-a, A.
        std::vector<std::string> expected = c.head;
        for (const std::string& port : system)
            if (std::find(c.head.begin(), c.head.end(), port) == c.head.end())
                expected.push_back(port);
        const auto result = Cli({"ports"}, c.value);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(Lines(result.out), expected);
    }
}

// The order of the list is what is tested: a path that does not exist, a port that opens but stays
// silent, a radio that answers, and one more radio. The search has to get past the first two and
// stop at the third.
TEST_F(CliPortCommandsTest, ProbeFindsTheRadioBehindASilentPort) {
    const std::string silent = StartRadio("silent", {"--silent"});
    const std::string radio = StartRadio("radio");
    const std::string second = StartRadio("second");
    const std::string missing = (dir / "missing").string();

    const auto result =
        Cli({"ports", "--probe"}, missing + ":" + silent + ":" + radio + ":" + second);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Lines(result.out), std::vector<std::string>{radio});
    // The silent port got its two probes, the radio nothing but probes (a second one only when
    // a loaded machine delays the first answer), and the radio after it nothing at all.
    EXPECT_EQ(TracedFrameTexts("silent"), (std::vector<std::string>{kProbeFrame, kProbeFrame}));
    // The count has a range because a late answer may cost a second probe, but the content has
    // none: any frame other than a probe would mean that the search did more to the radio than ask
    // whether it is there.
    const std::vector<std::string> answering = TracedFrameTexts("radio");
    EXPECT_GE(answering.size(), 1u);
    EXPECT_LE(answering.size(), 2u);
    for (const std::string& frame : answering) EXPECT_EQ(frame, kProbeFrame);
    EXPECT_TRUE(TracedFrames("second").empty());
}

// With no answer anywhere, standard output stays empty, so a script reading a port name from it
// gets nothing, and the explanation goes to standard error. The exit status is 1 here, whereas
// failed reads and writes in this suite end with 2.
TEST_F(CliPortCommandsTest, ProbeExitsOneWhenNothingAnswers) {
    const std::string silent = StartRadio("silent", {"--silent"});
    const auto result = Cli({"ports", "--probe"}, (dir / "missing").string() + ":" + silent);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    // The summary, then what each port did (the system's own ports follow the two listed).
    const std::vector<std::string> lines = Lines(result.err);
    ASSERT_GE(lines.size(), 3u) << result.err;
    // `rfind(text, 0)` looks at position 0 alone, so comparing its result with 0 is a test for a
    // prefix. The rest of the line depends on the ports of the machine and is left open.
    EXPECT_EQ(lines[0].rfind("debugparam-cli: no radio answered on any of ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "  " + (dir / "missing").string() + ": gone (No such file or directory)");
    EXPECT_EQ(lines[2], "  " + silent + ": opened, no radio answered");
    EXPECT_EQ(TracedFrameTexts("silent"), (std::vector<std::string>{kProbeFrame, kProbeFrame}));
}

// ---- read --------------------------------------------------------------------------------

struct ReadCase {
    const char* name;
    bool search;         // find the radio through the port list instead of --port
    bool customDefault;  // --default: a reference without the full signature, other repairs
};

// Inherits the fixture and the parameter interface, so each ReadCase runs with its own folder,
// radio and records.
class CliReadTest : public CliPortCommandsTest, public ::testing::WithParamInterface<ReadCase> {};

// Runs one whole Read and checks it from four sides: the lines printed, the backup, the saved file
// and the requests on the wire. Four sets of bytes are kept apart for this: the reference, the
// radio's memory, what the backup must hold and what the saved file must hold.
TEST_P(CliReadTest, SavesTheRadiosWindowValidatedAndSigned) {
    const ReadCase& c = GetParam();
    const std::uint16_t checked = RxTuningField();
    ASSERT_NE(checked, 0);

    // The reference the Read validates against and whose buffers fill the rest of the file.
    std::vector<std::uint8_t> defaults = reference;
    std::vector<std::string> defaultArgs;
    if (c.customDefault) {
        std::fill_n(defaults.begin() + 8, 8, 0);  // only the part of the signature Open checks
        // These two loops mark the FreqBlock and the first 256 bytes of the image, which lie below
        // the window. The saved file must carry the marks, which shows that those regions came
        // from the file given with --default and not from Default.dat.
        for (std::size_t i = 16; i < 64; ++i) defaults[i] ^= 0x33;
        for (std::size_t i = 0; i < 256; ++i) defaults[kImageOffset + i] ^= 0x44;
        // Low byte first, this is 0x0155 or 341, within the field's limit of 0x3FF. The repaired
        // field must take this value, so a repair from the wrong reference shows.
        defaults[kImageOffset + checked] = 0x55;
        defaults[kImageOffset + checked + 1] = 0x01;
        defaultArgs = {"--default", WriteFile("reference.dat", defaults).string()};
    }

    // The radio's memory: every byte differs from Default.dat, in range where validation
    // looks, except one field that is out of range.
    dp::CalibData radioData;
    std::copy_n(reference.begin() + kImageOffset, dp::kImageSize, radioData.DefaultImage.begin());
    // Flipping the lowest bit makes every byte differ from the default while moving most values by
    // one step. Where that leaves a field out of range, the ValidateImage call below brings it
    // back into range.
    for (std::size_t a = 0; a < dp::kImageSize; ++a)
        radioData.ParamImage[a] = radioData.DefaultImage[a] ^ 0x01;
    // DefaultImage was filled by hand above, so the flag that says so has to be set by hand too,
    // before ValidateImage is called with this data.
    radioData.DefaultLoaded = true;
    dp::ValidateImage(radioData);  // the fixture stays in range: only the planted field repairs
    // The field is planted after ValidateImage has run; the other way round it would be repaired
    // before the radio ever held it. 0xFFFF is above 0x3FF, so the tool's own validation finds
    // this one field and reports "Repaired 1 field".
    radioData.ParamImage[checked] = 0xFF;
    radioData.ParamImage[checked + 1] = 0xFF;
    // The FreqBlock of the radio's file is filled with 0x11. The saved file must take its
    // FreqBlock from the reference, so this filler turning up there would fail the comparison.
    std::vector<std::uint8_t> radioFile(dp::kFreqBlockSize + dp::kImageSize, 0x11);
    std::copy(radioData.ParamImage.begin(), radioData.ParamImage.end(),
              radioFile.begin() + dp::kFreqBlockSize);
    const std::string port =
        StartRadio("radio", {"--image", WriteFile("radio.dat", radioFile).string()});

    // Stays empty when the port is given, so DEBUGPARAM_PORTS is unset in that run and the port
    // can come from --port alone.
    std::optional<std::string> portList;
    const fs::path backups = dir / "backups";
    std::vector<std::string> args{"read", "--out", (dir / "read.dat").string(), "--backup-dir",
                                  backups.string()};
    // The silent port stands first in the list, so the search has to try it and move on before it
    // reaches the radio.
    if (c.search) {
        portList = StartRadio("silent", {"--silent"}) + ":" + port;
    } else {
        args.insert(args.end(), {"--port", port});
    }
    args.insert(args.end(), defaultArgs.begin(), defaultArgs.end());

    const auto result = Cli(args, portList);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto lines = Lines(result.out);
    ASSERT_GE(lines.size(), 3u) << result.out;
    EXPECT_EQ(lines.front(), "Radio on " + port);
    ASSERT_GE(lines.size(), 4u) << result.out;
    // The window is read in blocks of 8 bytes, and 286 of them make 2288 bytes. The frames checked
    // at the end of this test must have the same count.
    EXPECT_EQ(lines[1], "Read [                              ] 1/286");  // the task named once
    // Two lines at the front and five at the back are checked by position. Seven lines are needed
    // for the two groups not to overlap; the progress lines between them are not counted.
    ASSERT_GE(lines.size(), 7u) << result.out;
    EXPECT_EQ(lines[lines.size() - 5], "Read: Read success!");
    EXPECT_EQ(lines[lines.size() - 4], "Repaired 1 field out of range from the default set");
    EXPECT_EQ(lines[lines.size() - 3], "Saved " + (dir / "read.dat").string());
    EXPECT_EQ(lines[lines.size() - 2].rfind("Backup " + backups.string(), 0), 0u)
        << lines[lines.size() - 2];
    // Last, where the record of the read went.
    EXPECT_EQ(lines.back(), "Record 1 in " + (dir / "records.sqlite").string());

    // The backup: one new file holding what the radio sent, before validation repaired it.
    ASSERT_EQ(std::distance(fs::directory_iterator(backups), fs::directory_iterator()), 1);
    // The assertion above found one entry, so dereferencing the first iterator is valid.
    const fs::path backup = fs::directory_iterator(backups)->path();
    EXPECT_EQ(lines[lines.size() - 2], "Backup " + backup.string());
    EXPECT_TRUE(
        std::regex_match(backup.filename().string(), std::regex("[0-9]{8}-[0-9]{6}-read\\.dat")))
        << backup;
    // The window in the backup is compared with the radio's memory as it was sent, with 0xFFFF
    // still in the planted field. A backup taken after validation would differ in those two bytes.
    const std::vector<std::uint8_t> kept = dptest::ReadBytes(backup);
    ASSERT_EQ(kept.size(), dp::kParamFileSize);
    EXPECT_TRUE(std::equal(radioData.ParamImage.begin() + dp::kWindowStart,
                           radioData.ParamImage.begin() + dp::kWindowEnd,
                           kept.begin() + kImageOffset + dp::kWindowStart));

    const std::vector<std::uint8_t> saved = dptest::ReadBytes(dir / "read.dat");
    ASSERT_EQ(saved.size(), dp::kParamFileSize);
    // The expected file is built in layers: the reference, then the full signature over its start,
    // then the radio's window, then the repaired field. In the "own reference" case the signature
    // layer matters, because bytes 8 to 15 of that reference were cleared.
    std::vector<std::uint8_t> expected = defaults;
    std::copy(dp::kFileSignature.begin(), dp::kFileSignature.end(), expected.begin());
    std::copy(radioData.ParamImage.begin() + dp::kWindowStart,
              radioData.ParamImage.begin() + dp::kWindowEnd,
              expected.begin() + kImageOffset + dp::kWindowStart);
    // This has to follow the copy of the window, which would otherwise put the out-of-range 0xFFFF
    // back. The value is that of the reference in use: 0x55 0x01 with --default, else the bytes of
    // Default.dat.
    expected[kImageOffset + checked] = defaults[kImageOffset + checked];
    expected[kImageOffset + checked + 1] = defaults[kImageOffset + checked + 1];
    // Reported per region, so that a failure says where the file went wrong.
    const auto region = [](const std::vector<std::uint8_t>& bytes, std::size_t from,
                           std::size_t to) {
        return std::vector<std::uint8_t>(bytes.begin() + from, bytes.begin() + to);
    };
    EXPECT_EQ(region(saved, 0, 16), region(expected, 0, 16)) << "signature";
    EXPECT_EQ(region(saved, 16, kImageOffset), region(expected, 16, kImageOffset)) << "FreqBlock";
    EXPECT_EQ(region(saved, kImageOffset, kImageOffset + dp::kWindowStart),
              region(expected, kImageOffset, kImageOffset + dp::kWindowStart))
        << "below the window";
    EXPECT_EQ(region(saved, kImageOffset + dp::kWindowStart, kImageOffset + dp::kWindowEnd),
              region(expected, kImageOffset + dp::kWindowStart, kImageOffset + dp::kWindowEnd))
        << "window";
    EXPECT_EQ(region(saved, kImageOffset + dp::kWindowEnd, saved.size()),
              region(expected, kImageOffset + dp::kWindowEnd, expected.size()))
        << "above the window";

    // One request per block of the window and nothing else (after the probe when searching).
    std::vector<TracedFrame> frames = TracedFrames("radio");
    // The search sends its probes over the same wire before the Read, so they are taken off the
    // front. What remains must be the same 286 requests as when the port was given.
    if (c.search) {
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(FrameText(frames.front()), kProbeFrame);
        // A second probe only when a loaded machine delayed the answer to the first.
        const std::size_t probes = frames.size() > 1 && FrameText(frames[1]) == kProbeFrame ? 2 : 1;
        frames.erase(frames.begin(), frames.begin() + probes);
    }
    ASSERT_EQ(frames.size(), 286u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Requests go up in steps of 8. With the window at 0xF400, the address the failure tests
        // give for block 1, request 1 asks for 0xF408 and the last one, number 285, for 0xF400 +
        // 2280 = 0xFCE8.
        const auto address = static_cast<std::uint16_t>(dp::kWindowStart + 8 * i);
        // The address goes out low byte first, followed by the number of bytes wanted: for 0xF408
        // the request is 57 FF FF 03 08 F4 08.
        const std::vector<std::uint8_t> request{'W',
                                                0xFF,
                                                0xFF,
                                                0x03,
                                                static_cast<std::uint8_t>(address & 0xFF),
                                                static_cast<std::uint8_t>(address >> 8),
                                                0x08};
        // An assertion rather than an expectation: after one wrong or missing request all later
        // ones would be off as well, and the first is the one worth seeing.
        ASSERT_EQ(frames[i].bytes, request) << "request " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Ports, CliReadTest,
                         ::testing::Values(ReadCase{"port given", false, false},
                                           ReadCase{"port searched", true, false},
                                           ReadCase{"own reference", false, true}),
                         dptest::CaseName{});

// A Read that fails part way must leave the output path as it was: no file where there was none,
// and an older file unchanged to the byte.
TEST_F(CliPortCommandsTest, FailedReadWritesNoFile) {
    struct Case {
        const char* what;
        std::vector<std::string> radioOptions;
        std::size_t framesSeen;  // requests the radio received before the Read gave up
        bool fileThere;          // an older file at the output path must survive whole
    };
    // The frame counts show that a request without a good reply is not repeated. A radio that
    // stops after 100 frames has answered 100 requests and received one more, hence 101; a silent
    // one, or one with short replies, sees a single request.
    const std::vector<Case> cases = {
        {"short replies", {"--short-replies"}, 1, false},
        {"stops after 100 frames", {"--stop-after", "100"}, 101, false},
        {"silent", {"--silent"}, 1, false},
        {"short replies, older file", {"--short-replies"}, 1, true},
    };
    const std::vector<std::uint8_t> older{'o', 'l', 'd'};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A number per case gives each radio its own link, trace and output file, so no case can
        // see what an earlier one left in the shared folder.
        const std::string name = "radio" + std::to_string(++n);
        const std::string port = StartRadio(name, c.radioOptions);
        const fs::path out = dir / (name + ".dat");
        if (c.fileThere) WriteFile(out.filename().string(), older);

        const auto result = Cli({"read", "--port", port, "--out", out.string()});
        EXPECT_NE(result.exitCode, 0);
        EXPECT_NE(result.out.find("Read: Read fail!"), std::string::npos) << result.out;
        // The failed task is reported among the progress lines on standard output, while standard
        // error carries exactly one line.
        EXPECT_EQ(Lines(result.err).size(), 1u) << result.err;
        if (c.fileThere) {
            EXPECT_EQ(dptest::ReadBytes(out), older);
        } else {
            EXPECT_FALSE(fs::exists(out));
        }
        EXPECT_EQ(TracedFrames(name).size(), c.framesSeen);
    }
}

// ---- write-power -------------------------------------------------------------------------

TEST_F(CliPortCommandsTest, WritePowerSendsExactlyThePowerTable) {
    // The radio's memory differs from the file in every byte, so that any byte the command
    // writes outside the Power table, or writes wrong inside it, shows in the saved memory.
    const std::vector<std::uint8_t> radioFile = ImageInverted();
    const std::vector<std::uint8_t> file = PowerChanged();
    const fs::path powerFile = WriteFile("power.dat", file);
    const fs::path savedMemory = dir / "after.dat";
    const std::string port = StartRadio(
        "radio",
        {"--image", WriteFile("radio.dat", radioFile).string(), "--save", savedMemory.string()});

    // Without a backup and without the check no block is read, so every frame in the trace has to
    // be a write record. The full sequence with reads is covered by
    // WritePowerKeepsTheRadiosTableWritesAndVerifies.
    const auto result =
        Cli({"write-power", powerFile.string(), "--port", port, "--no-backup", "--no-verify"});
    EXPECT_EQ(result.exitCode, 0) << result.err;

    const std::vector<TracedFrame> frames = TracedFrames("radio");
    // Memory-write records, each answered, inside one Power range, never across 8 bytes,
    // no byte twice.
    std::set<std::uint32_t> written;
    for (const TracedFrame& frame : frames) {
        SCOPED_TRACE(FrameText(frame));
        // A write record has six bytes in front of its data, so seven is the least that carries
        // any. The assertion also keeps the index and the subtraction below in range, as `count`
        // is unsigned.
        ASSERT_GE(frame.bytes.size(), 7u);
        EXPECT_EQ(frame.bytes[0], 'W');
        EXPECT_EQ(frame.bytes[1], 0xFF);
        EXPECT_EQ(frame.bytes[2], 0x00);
        EXPECT_TRUE(frame.answered);
        // The address is sent low byte first: 20 F4 in the frame is 0xF420.
        const std::uint32_t address = frame.bytes[4] | (frame.bytes[5] << 8);
        const std::size_t count = frame.bytes.size() - 6;
        EXPECT_LE(count, 8u);
        // First and last byte must fall in the same 8-byte block. Four bytes at 0xF41C end at
        // 0xF41F, and both divide to 7811; eight bytes from there would end at 0xF423, which
        // divides to 7812 and fails.
        EXPECT_EQ(address / 8, (address + count - 1) / 8);
        for (std::uint32_t a = address; a < address + count; ++a) {
            EXPECT_TRUE(InPowerTable(a)) << std::hex << a;
            // `insert` returns false in `second` when the address is already in the set, so a byte
            // sent twice is caught even if both values are the same.
            EXPECT_TRUE(written.insert(a).second) << std::hex << a << " written twice";
        }
    }
    std::size_t powerBytes = 0;
    for (auto [start, end] : PowerRanges()) powerBytes += end - start;
    // Each written address lies in the table and none came twice, so equal counts mean that the
    // two sets are the same: no byte of the Power table was left out.
    EXPECT_EQ(written.size(), powerBytes);
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_GE(lines.size(), 2u) << result.out;
    // The number the tool reports is held against the frames in the radio's trace, not against a
    // fixed count, so this stays true if the records are divided differently.
    EXPECT_EQ(lines[lines.size() - 2], "Write Power: " + std::to_string(frames.size()) +
                                           " records written from " + powerFile.string());

    const std::vector<std::uint8_t> after = dptest::ReadBytes(savedMemory);
    ASSERT_EQ(after.size(), dp::kParamFileSize);
    // The trace showed where the records went; the saved memory shows which values arrived, and
    // that every byte outside the table kept the radio's inverted value.
    ExpectPowerTableFrom("memory", after, file, radioFile);
}

TEST_F(CliPortCommandsTest, FailedWritePowerStopsAndSaysSo) {
    // Spoiling the first byte breaks the signature and leaves the size right, so this file can be
    // refused for its content alone. The short file below is the opposite case: a good start, but
    // only 5000 bytes.
    std::vector<std::uint8_t> mismatched = reference;
    mismatched[0] = 'X';
    std::vector<std::uint8_t> shortFile(reference.begin(), reference.begin() + 5000);
    struct Case {
        const char* what;
        std::vector<std::string> radioOptions;
        std::string file;  // name in the test's folder
        std::size_t framesSeen;
        std::string errorPart;
    };
    // A file that cannot be used is refused with zero frames sent, so the radio is not touched.
    // With a good file the write stops at the first record without an answer: three answered
    // records and the one that failed make four frames.
    const std::vector<Case> cases = {
        {"not a parameter file", {}, "mismatched.dat", 0, dp::kFileMismatchText},
        {"too short", {}, "short.dat", 0, "5000"},
        {"missing file", {}, "missing.dat", 0, "missing.dat"},
        {"radio stops answering", {"--stop-after", "3"}, "good.dat", 4, "communication error"},
        {"silent radio", {"--silent"}, "good.dat", 1, "communication error"},
    };
    WriteFile("mismatched.dat", mismatched);
    WriteFile("short.dat", shortFile);
    WriteFile("good.dat", reference);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "radio" + std::to_string(++n);
        const std::string port = StartRadio(name, c.radioOptions);
        const auto result = Cli(
            {"write-power", (dir / c.file).string(), "--port", port, "--no-backup", "--no-verify"});
        EXPECT_NE(result.exitCode, 0);
        const auto errLines = Lines(result.err);
        ASSERT_FALSE(errLines.empty());
        // Only the last line of standard error has to carry the cause, so this test leaves room
        // for lines in front of it.
        EXPECT_NE(errLines.back().find(c.errorPart), std::string::npos) << result.err;
        EXPECT_EQ(TracedFrames(name).size(), c.framesSeen);
    }
}

// The blocks of the Power table, in address order: what the backup and the check read.
std::vector<std::string> PowerBlockReads() {
    // A set, because two bands can share an 8-byte block that is read once, and because it yields
    // the blocks in address order whatever the order of the bands.
    std::set<std::uint32_t> blocks;
    // The start is rounded down to a block boundary and the end is exclusive. A range [0xF41E,
    // 0xF42A) gives the blocks 0xF418, 0xF420 and 0xF428, so bytes next to the table are read
    // along with it.
    for (auto [start, end] : PowerRanges())
        for (std::uint32_t a = start - start % 8; a < end; a += 8) blocks.insert(a);
    std::vector<std::string> reads;
    for (std::uint32_t a : blocks) {
        char text[32];
        // The same request as in a Read, in the format of FrameText. The text is 20 characters
        // long for a 16-bit address, so the buffer has room for it.
        std::snprintf(text, sizeof text, "57 FF FF 03 %02X %02X 08", a & 0xFF, a >> 8);
        reads.push_back(text);
    }
    return reads;
}

// Write Power as a technician runs it: the radio's Power table is read and kept first, then
// written, then read back. The backup holds exactly the radio's former Power table inside the
// loaded set, so that writing it puts the former values back.
TEST_F(CliPortCommandsTest, WritePowerKeepsTheRadiosTableWritesAndVerifies) {
    const std::vector<std::uint8_t> radioFile = ImageInverted();
    const std::vector<std::uint8_t> file = PowerChanged();
    const fs::path powerFile = WriteFile("power.dat", file);
    const fs::path savedMemory = dir / "after.dat";
    const fs::path backups = dir / "backups";
    const std::string port = StartRadio(
        "radio",
        {"--image", WriteFile("radio.dat", radioFile).string(), "--save", savedMemory.string()});

    const auto result =
        Cli({"write-power", powerFile.string(), "--port", port, "--backup-dir", backups.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("Write Power: Verified"), std::string::npos) << result.out;

    const std::vector<std::string> reads = PowerBlockReads();
    const std::vector<std::string> frames = TracedFrameTexts("radio");
    // The table is read twice, before and after the writes, so there must be more than two full
    // rounds of reads. Without this assertion the subtraction below could wrap round and the
    // iterators leave the vector.
    ASSERT_GT(frames.size(), 2 * reads.size());
    const std::size_t writes = frames.size() - 2 * reads.size();
    EXPECT_EQ(std::vector<std::string>(frames.begin(), frames.begin() + reads.size()), reads);
    EXPECT_EQ(std::vector<std::string>(frames.end() - reads.size(), frames.end()), reads);
    // The third byte tells the two kinds of request apart: 00 in a write record, FF in a read. All
    // frames between the two rounds of reads must be writes, so reading and writing do not mix.
    for (std::size_t i = reads.size(); i < reads.size() + writes; ++i)
        EXPECT_EQ(frames[i].rfind("57 FF 00", 0), 0u) << frames[i];

    // One run makes one backup, whose name says when it was made and that it came before the
    // write.
    ASSERT_EQ(std::distance(fs::directory_iterator(backups), fs::directory_iterator()), 1);
    const fs::path backup = fs::directory_iterator(backups)->path();
    EXPECT_TRUE(std::regex_match(backup.filename().string(),
                                 std::regex("[0-9]{8}-[0-9]{6}-before-write-power\\.dat")))
        << backup;
    const std::vector<std::uint8_t> kept = dptest::ReadBytes(backup);
    ASSERT_EQ(kept.size(), dp::kParamFileSize);
    // The radio's former Power table; everything else as the file the command opened.
    ExpectPowerTableFrom("backup", kept, radioFile, file);

    // Writing the backup puts the radio's former Power table back.
    const std::string again = StartRadio(
        "again", {"--image", savedMemory.string(), "--save", (dir / "restored.dat").string()});
    ASSERT_EQ(Cli({"write-power", backup.string(), "--port", again, "--no-backup"}).exitCode, 0);
    // Called for its effect alone: it stops the radio, so that restored.dat is read after the
    // process has ended. The frames are not needed.
    TracedFrames("again");
    const std::vector<std::uint8_t> restored = dptest::ReadBytes(dir / "restored.dat");
    ASSERT_EQ(restored.size(), dp::kParamFileSize);
    // Only the Power table is compared with the radio's first memory, since write-power sends
    // nothing else.
    for (auto [start, end] : PowerRanges())
        EXPECT_TRUE(std::equal(radioFile.begin() + kImageOffset + start,
                               radioFile.begin() + kImageOffset + end,
                               restored.begin() + kImageOffset + start))
            << std::hex << start;
}

// The radio starts with Default.dat and drops the write at 0xF420. Every Power byte in the file
// differs from the radio's, so all 8 bytes of that lost record are still old when the table is
// read back, and the message must count 8.
TEST_F(CliPortCommandsTest, WritePowerNamesTheFirstPointTheRadioDidNotKeep) {
    const std::vector<std::uint8_t> file = PowerChanged();
    const fs::path powerFile = WriteFile("power.dat", file);
    const std::string port = StartRadio(
        "radio",
        {"--image", WriteFile("radio.dat", reference).string(), "--lose-write-at", "0xF420"});

    const auto result = Cli({"write-power", powerFile.string(), "--port", port, "--backup-dir",
                             (dir / "backups").string()});
    EXPECT_EQ(result.exitCode, 2);
    const std::vector<std::string> err = Lines(result.err);
    ASSERT_EQ(err.size(), 1u) << result.err;
    // The expected message is made from the two files: the value that was sent and the one that
    // the radio still holds. They differ by 0x5A, the change that PowerChanged makes.
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "debugparam-cli: The radio did not keep what was written: Power 30M point 9 "
                  "(Low) at 0xF420, expected 0x%02X, found 0x%02X; 8 bytes differ.",
                  file[kImageOffset + 0xF420], reference[kImageOffset + 0xF420]);
    EXPECT_EQ(err[0], expected);
}

// A backup that cannot be made stops Write Power before anything is written.
TEST_F(CliPortCommandsTest, WritePowerWithoutItsBackupWritesNothing) {
    // The one-byte file "not-a-folder" stands where a parent folder would have to be, so making a
    // folder below it must fail whatever rights the test has.
    WriteFile("good.dat", reference);
    WriteFile("not-a-folder", {1});
    struct Case {
        const char* what;
        std::vector<std::string> radioOptions;
        fs::path backupDir;
        std::string errorPart;
    };
    // In the first case three block reads are answered and the fourth fails. The table's first
    // block is at 0xF400, so the fourth is 0xF400 + 3 * 8 = 0xF418, which the message has to name.
    // The total after "4 of" is left open.
    const std::vector<Case> cases = {
        {"radio stops during the backup",
         {"--stop-after", "3"},
         dir / "backups",
         "could not be read for a backup (block 0xF418 (4 of "},
        {"backup folder cannot be made",
         {},
         dir / "not-a-folder" / "backups",
         "Cannot make the backup folder"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "radio" + std::to_string(++n);
        const std::string port = StartRadio(name, c.radioOptions);
        const auto result = Cli({"write-power", (dir / "good.dat").string(), "--port", port,
                                 "--backup-dir", c.backupDir.string()});
        EXPECT_EQ(result.exitCode, 2);
        ASSERT_EQ(Lines(result.err).size(), 1u) << result.err;
        EXPECT_NE(result.err.find(c.errorPart), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("nothing was written"), std::string::npos) << result.err;
        // Reads for the backup are allowed and anything else counts as written. A case that stops
        // before the first frame passes too, as there is nothing to loop over.
        for (const std::string& frame : TracedFrameTexts(name))
            EXPECT_EQ(frame.rfind("57 FF FF 03", 0), 0u) << "written: " << frame;
    }
}

// A Read that fails says at which block and why.
TEST_F(CliPortCommandsTest, FailedReadNamesItsBlockAndCause) {
    // 150 answered requests put the failure at block 151, whose address is 0xF400 + 150 * 8 =
    // 0xF8B0. The time in the message depends on the link settings, so the pattern accepts any
    // number there.
    const std::string port = StartRadio("radio", {"--stop-after", "150"});
    const auto result = Cli({"read", "--port", port, "--out", (dir / "read.dat").string(),
                             "--backup-dir", (dir / "backups").string()});
    EXPECT_EQ(result.exitCode, 2);
    const std::vector<std::string> err = Lines(result.err);
    ASSERT_EQ(err.size(), 1u) << result.err;
    EXPECT_TRUE(std::regex_match(err[0], std::regex("debugparam-cli: Read failed at block 0xF8B0 "
                                                    "\\(151 of 286\\): 0 of 12 reply bytes "
                                                    "within [0-9]+ ms; nothing was saved")))
        << err[0];
    // Nothing was read completely, so there is nothing to keep: not even the backup folder may be
    // left behind.
    EXPECT_FALSE(fs::exists(dir / "backups"));
}

// ---- several radios at once -----------------------------------------------------------------

// A radio memory of its own for radio `n`: Default.dat's image changed by n in every byte, then
// repaired where that left a field out of range, so that a Read saves exactly the radio's bytes.
std::vector<std::uint8_t> OwnRadioFile(const std::vector<std::uint8_t>& reference, int n) {
    // The radios of one test get different values of n, so a file or backup given to the wrong
    // radio shows. Callers pass 1, 2 or 3; with 0 the image would be the default itself.
    dp::CalibData data;
    std::copy_n(reference.begin() + kImageOffset, dp::kImageSize, data.DefaultImage.begin());
    for (std::size_t a = 0; a < dp::kImageSize; ++a)
        data.ParamImage[a] = data.DefaultImage[a] ^ static_cast<std::uint8_t>(n);
    data.DefaultLoaded = true;
    // After this the image has no field out of range, so the tool's validation changes nothing and
    // the saved window can be compared directly with this file.
    dp::ValidateImage(data);
    std::vector<std::uint8_t> file(kImageOffset + dp::kImageSize);
    // The FreqBlock is taken over from Default.dat unchanged, so that the result starts like any
    // other param file.
    std::copy_n(reference.begin(), kImageOffset, file.begin());
    std::copy(data.ParamImage.begin(), data.ParamImage.end(), file.begin() + kImageOffset);
    return file;
}

bool SameWindow(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    const std::size_t from = kImageOffset + dp::kWindowStart;
    const std::size_t to = kImageOffset + dp::kWindowEnd;
    // The sizes are tested first, so a file that came out short or empty gives false instead of
    // reading past its end.
    return a.size() >= to && b.size() >= to &&
           std::equal(a.begin() + from, a.begin() + to, b.begin() + from);
}

std::vector<std::string> FileNames(const fs::path& folder) {
    std::vector<std::string> names;
    // A folder that was never made counts as empty, so tests can ask for the contents without
    // checking for it first.
    if (!fs::is_directory(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order. Sorting makes the result comparable with a list,
    // which therefore has to be written in sorted order.
    std::sort(names.begin(), names.end());
    return names;
}

// `radios` and `files` are parallel: files[i] is what radios[i] must produce. `files` is also
// compared with the sorted folder listing, so both lists have to be given in an order that sorts
// the file names.
struct SeveralReadCase {
    const char* name;
    std::vector<std::string> radios;  // link names in the test's folder
    std::vector<std::string> silent;  // silent radios, listed before the others for --all
    bool all;                         // --all over DEBUGPARAM_PORTS instead of --port
    std::vector<std::string> files;   // what --out-dir holds afterwards
};

class CliSeveralReadTest : public CliPortCommandsTest,
                           public ::testing::WithParamInterface<SeveralReadCase> {};

TEST_P(CliSeveralReadTest, EachRadioGetsItsFileNamedAfterItsPort) {
    const SeveralReadCase& c = GetParam();
    std::vector<std::string> args{"read", "--out-dir", (dir / "out").string(), "--backup-dir",
                                  (dir / "backups").string()};
    fs::create_directories(dir / "out");
    std::string portList;
    // Each entry ends with a colon, so the finished list has an empty entry at its end. The tool
    // skips empty entries, as PortsListsTheEnvironmentsEntriesFirst shows.
    for (const std::string& name : c.silent) portList += StartRadio(name, {"--silent"}) + ":";
    std::map<std::string, std::vector<std::uint8_t>> images;
    std::map<std::string, std::string> ports;
    int n = 0;
    for (const std::string& name : c.radios) {
        // For "one/radio" the link lies in a folder of its own, which has to be there before the
        // radio starts. For a plain name the parent is the test's folder and the call does
        // nothing.
        fs::create_directories((dir / name).parent_path());
        // Counting n up gives each radio its own memory, so the comparison further down also
        // proves that a file holds the data of the port it is named after.
        images[name] = OwnRadioFile(reference, ++n);
        ports[name] = StartRadio(
            name,
            {"--image", WriteFile("image" + std::to_string(n) + ".dat", images[name]).string()});
        portList += ports[name] + ":";
        if (!c.all) args.insert(args.end(), {"--port", ports[name]});
    }
    if (c.all) args.push_back("--all");

    const auto result = Cli(args, portList);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(FileNames(dir / "out"), c.files);
    // The second bound keeps the index valid if a case lists fewer files than radios.
    for (std::size_t i = 0; i < c.radios.size() && i < c.files.size(); ++i) {
        SCOPED_TRACE(c.radios[i]);
        const fs::path file = dir / "out" / c.files[i];
        EXPECT_TRUE(SameWindow(dptest::ReadBytes(file), images[c.radios[i]]));
        const std::string port = ports[c.radios[i]];
        EXPECT_NE(result.out.find(port + ": Saved " + file.string() + "\n"), std::string::npos)
            << result.out;
        // Progress on standard error, every line naming its port.
        EXPECT_NE(result.err.find(port + ": Read: Read success!"), std::string::npos) << result.err;
    }
    // Several radios report at the same time, so a line without its port could not be assigned to
    // one. `ports` holds the answering radios alone: a line that names a silent port fails here as
    // well.
    for (const std::string& line : Lines(result.err)) {
        const bool named = std::any_of(ports.begin(), ports.end(), [&line](const auto& port) {
            return line.rfind(port.second + ": ", 0) == 0;
        });
        EXPECT_TRUE(named) << line;
    }
    EXPECT_EQ(Lines(result.out).back(), "Read: " + std::to_string(c.radios.size()) + " of " +
                                            std::to_string(c.radios.size()) + " radios done");
    // A backup for each radio, named after its port as its file is.
    std::vector<std::string> backups = FileNames(dir / "backups");
    ASSERT_EQ(backups.size(), c.radios.size());
    for (const std::string& file : c.files) {
        // Takes off ".dat", so "one-radio.dat" gives the stem "one-radio" that the backup's name
        // must contain.
        const std::string stem = file.substr(0, file.size() - 4);
        // Exactly one backup may match each stem. The stems hold letters, digits and hyphens, none
        // of which has a special meaning at this place in the pattern, and an optional number
        // after the stem is accepted.
        EXPECT_EQ(std::count_if(backups.begin(), backups.end(),
                                [&stem](const std::string& backup) {
                                    return std::regex_match(
                                        backup, std::regex("[0-9]{8}-[0-9]{6}-read-" + stem +
                                                           "(-[0-9]+)?\\.dat"));
                                }),
                  1)
            << stem;
    }
}

// The last case has two links that are both called "radio". Their files can be told apart only by
// the folder in front, so the names become one-radio.dat and two-radio.dat.
INSTANTIATE_TEST_SUITE_P(
    Ports, CliSeveralReadTest,
    ::testing::Values(
        SeveralReadCase{"three_given_ports",
                        {"bench1", "bench2", "bench3"},
                        {},
                        false,
                        {"bench1.dat", "bench2.dat", "bench3.dat"}},
        SeveralReadCase{
            "all_that_answer", {"left", "right"}, {"quiet"}, true, {"left.dat", "right.dat"}},
        SeveralReadCase{"same_last_part",
                        {"one/radio", "two/radio"},
                        {},
                        false,
                        {"one-radio.dat", "two-radio.dat"}}),
    dptest::CaseName{});

// One radio that fails does not stop the others; the run ends with the worst status.
TEST_F(CliPortCommandsTest, OneFailingRadioGivesTheWorstStatusWhileTheOthersAreRead) {
    struct Case {
        const char* what;
        std::vector<std::string> faults;
        std::string cause;
    };
    // A failure after 100 answered blocks is block 101 at 0xF400 + 100 * 8 = 0xF720. The silent
    // radio fails at the first block, 0xF400.
    const std::vector<Case> cases = {
        {"stops answering", {"--stop-after", "100"}, "Read failed at block 0xF720 (101 of 286)"},
        {"silent", {"--silent"}, "Read failed at block 0xF400 (1 of 286)"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = std::to_string(++n);
        const fs::path out = dir / ("out" + id);
        // The output folder is made here because the tool refuses one that does not exist, as
        // BadInvocationsFailWithOneLineAndSendNothing checks.
        fs::create_directories(out);
        const std::vector<std::uint8_t> image = OwnRadioFile(reference, n);
        const std::string imageFile = WriteFile("image" + id + ".dat", image).string();
        // The failing radio is given between two good ones on the command line, so both a radio
        // before it and one after it have to finish their reads.
        const std::string good1 = StartRadio("good" + id + "a", {"--image", imageFile});
        const std::string bad = StartRadio("bad" + id, c.faults);
        const std::string good2 = StartRadio("good" + id + "b", {"--image", imageFile});

        const auto result =
            Cli({"read", "--port", good1, "--port", bad, "--port", good2, "--out-dir", out.string(),
                 "--backup-dir", (dir / ("backups" + id)).string()});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(FileNames(out),
                  (std::vector<std::string>{"good" + id + "a.dat", "good" + id + "b.dat"}));
        EXPECT_TRUE(SameWindow(dptest::ReadBytes(out / ("good" + id + "a.dat")), image));
        EXPECT_TRUE(SameWindow(dptest::ReadBytes(out / ("good" + id + "b.dat")), image));
        std::vector<std::string> failures;
        // Progress lines start with a port and error lines with the program's name, so the prefix
        // picks out the errors. There must be one, for the radio that failed.
        for (const std::string& line : Lines(result.err))
            if (line.rfind("debugparam-cli: ", 0) == 0) failures.push_back(line);
        ASSERT_EQ(failures.size(), 1u) << result.err;
        EXPECT_EQ(failures[0].rfind("debugparam-cli: " + bad + ": " + c.cause, 0), 0u)
            << failures[0];
        EXPECT_EQ(Lines(result.out).back(), "Read: 2 of 3 radios done; failed: " + bad);
        // Two backups for three radios: the failed read leaves none.
        EXPECT_EQ(FileNames(dir / ("backups" + id)).size(), 2u);
    }
}

TEST_F(CliPortCommandsTest, WritePowerToTwoRadiosWritesAndVerifiesEach) {
    const std::vector<std::uint8_t> file = PowerChanged();
    const fs::path powerFile = WriteFile("power.dat", file);
    const fs::path backups = dir / "backups";
    struct Radio {
        std::string name;
        std::vector<std::uint8_t> before;
        std::string port;
    };
    // This local list hides the fixture's `radios` map inside the test. StartRadio and
    // TracedFrames still work on the map, under the same names.
    std::vector<Radio> radios{{"left", OwnRadioFile(reference, 1), ""},
                              {"right", OwnRadioFile(reference, 2), ""}};
    std::vector<std::string> args{"write-power", powerFile.string(), "--backup-dir",
                                  backups.string()};
    // By reference, because the port is filled in here and the checks below look for it in the
    // output.
    for (Radio& radio : radios) {
        radio.port = StartRadio(
            radio.name, {"--image", WriteFile(radio.name + ".dat", radio.before).string(), "--save",
                         (dir / (radio.name + "-after.dat")).string()});
        args.insert(args.end(), {"--port", radio.port});
    }

    const auto result = Cli(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Lines(result.out).back(), "Write Power: 2 of 2 radios done");
    const std::vector<std::string> backupNames = FileNames(backups);
    ASSERT_EQ(backupNames.size(), 2u);
    for (const Radio& radio : radios) {
        SCOPED_TRACE(radio.name);
        // With several radios the results go to standard output and the progress to standard
        // error, each line with its port in front. That is why the two texts are looked for in
        // different streams.
        EXPECT_NE(result.out.find(radio.port + ": Write Power: "), std::string::npos);
        EXPECT_NE(result.err.find(radio.port + ": Write Power: Verified"), std::string::npos)
            << result.err;
        // Stops the radio before its saved memory is read; the frames themselves are not used.
        TracedFrames(radio.name);
        const std::vector<std::uint8_t> after =
            dptest::ReadBytes(dir / (radio.name + "-after.dat"));
        ASSERT_EQ(after.size(), dp::kParamFileSize);
        // Its own backup holds its own former Power table.
        const auto backup =
            std::find_if(backupNames.begin(), backupNames.end(), [&radio](const std::string& name) {
                return name.find("-before-write-power-" + radio.name + ".dat") != std::string::npos;
            });
        ASSERT_NE(backup, backupNames.end());
        const std::vector<std::uint8_t> kept = dptest::ReadBytes(backups / *backup);
        ASSERT_EQ(kept.size(), dp::kParamFileSize);
        std::size_t wrongMemory = 0;
        std::size_t wrongBackup = 0;
        for (std::size_t a = 0; a < dp::kImageSize; ++a) {
            const std::size_t i = kImageOffset + a;
            const bool power = InPowerTable(static_cast<std::uint32_t>(a));
            // Inside the Power table the memory must hold the file's byte, elsewhere what this
            // radio had before. The backup is compared inside the table alone, with the radio's
            // own former bytes, so exchanged backups would be counted as wrong.
            if (after[i] != (power ? file[i] : radio.before[i])) ++wrongMemory;
            if (power && kept[i] != radio.before[i]) ++wrongBackup;
        }
        EXPECT_EQ(wrongMemory, 0u);
        EXPECT_EQ(wrongBackup, 0u);
    }
}

// ---- several radios, as JSON ----------------------------------------------------------------

// Standard output as the one JSON object it must be; null (and a failure) otherwise.
nlohmann::json OneObject(const dptest::ProcessResult& result) {
    // `parse` takes the whole text and fails on anything after the first value, so a progress line
    // that slipped into standard output is caught here. The failure is not fatal, and the null
    // returned makes the callers' own checks fail next.
    try {
        return nlohmann::json::parse(result.out);
    } catch (const nlohmann::json::parse_error& error) {
        ADD_FAILURE() << "standard output is not one JSON value (" << error.what() << "):\n"
                      << result.out;
        return nullptr;
    }
}

// The failing radio is given second, so the results must keep the order of the command line and
// not the order in which the radios finished: the good ones stay at index 0 and 2.
TEST_F(CliPortCommandsTest, ReadAsJsonHasAnObjectPerRadioInTheOrderGiven) {
    fs::create_directories(dir / "out");
    const std::string imageFile = WriteFile("image.dat", OwnRadioFile(reference, 3)).string();
    const std::string left = StartRadio("left", {"--image", imageFile});
    const std::string bad = StartRadio("bad", {"--stop-after", "100"});
    const std::string right = StartRadio("right", {"--image", imageFile});

    const auto result =
        Cli({"read", "--json", "--port", left, "--port", bad, "--port", right, "--out-dir",
             (dir / "out").string(), "--backup-dir", (dir / "backups").string()});
    EXPECT_EQ(result.exitCode, 2);
    const nlohmann::json json = OneObject(result);
    ASSERT_TRUE(json.is_object());
    EXPECT_EQ(json["command"], "read");
    // The fields at the top speak for the whole run: one failed radio makes `ok` false and the
    // status 2, though two files were saved.
    EXPECT_EQ(json["ok"], false);
    EXPECT_EQ(json["exit_status"], 2);
    EXPECT_EQ(json["out_dir"], (dir / "out").string());
    const nlohmann::json& ports = json["ports"];
    ASSERT_TRUE(ports.is_array());
    ASSERT_EQ(ports.size(), 3u) << json.dump(2);
    for (std::size_t i : {0u, 2u}) {
        const nlohmann::json& port = ports[i];
        SCOPED_TRACE(port.dump(2));
        EXPECT_EQ(port["port"], i == 0 ? left : right);
        EXPECT_EQ(port["ok"], true);
        EXPECT_EQ(port["outcome"], "done");
        EXPECT_EQ(port["file"], (dir / "out" / (i == 0 ? "left.dat" : "right.dat")).string());
        ASSERT_TRUE(port["backup"].is_string());
        EXPECT_TRUE(fs::exists(port["backup"].get<std::string>()));
        EXPECT_FALSE(port.contains("failure"));
        EXPECT_EQ(port["verified"], nullptr);  // no --verify
    }
    const nlohmann::json& failed = ports[1];
    SCOPED_TRACE(failed.dump(2));
    EXPECT_EQ(failed["port"], bad);
    EXPECT_EQ(failed["ok"], false);
    EXPECT_EQ(failed["exit_status"], 2);
    // A failed radio keeps the same keys, with null for the file and the backup that were not
    // made. The cause is given in parts, so a program need not take the message to pieces.
    EXPECT_EQ(failed["outcome"], "link_failed");
    EXPECT_EQ(failed["failed_step"], "read");
    EXPECT_EQ(failed["file"], nullptr);
    EXPECT_EQ(failed["backup"], nullptr);
    EXPECT_EQ(failed["failure"]["cause"], "time_out");
    EXPECT_EQ(failed["failure"]["address"], "0xF720");
    // The index counts from 1: block 101 comes after 100 answered ones, at 0xF400 + 100 * 8 =
    // 0xF720.
    EXPECT_EQ(failed["failure"]["index"], 101);
    EXPECT_EQ(failed["failure"]["total"], 286);
    EXPECT_EQ(failed["error"].get<std::string>().rfind("Read failed at block 0xF720", 0), 0u);
    // The run's own error names the radio that failed.
    EXPECT_EQ(json["error"].get<std::string>().rfind(bad + ": Read failed", 0), 0u);
}

TEST_F(CliPortCommandsTest, WritePowerAsJsonTellsEachRadiosVerification) {
    const std::vector<std::uint8_t> file = PowerChanged();
    const fs::path powerFile = WriteFile("power.dat", file);
    const std::string radioImage = WriteFile("radio.dat", reference).string();
    // Both radios start with the same memory and get the same file. The one difference between
    // them is the write lost at 0xF420, so anything that differs in their results comes from that.
    const std::string kept = StartRadio("kept", {"--image", radioImage});
    const std::string lossy =
        StartRadio("lossy", {"--image", radioImage, "--lose-write-at", "0xF420"});

    const auto result = Cli({"write-power", powerFile.string(), "--json", "--port", kept, "--port",
                             lossy, "--backup-dir", (dir / "backups").string()});
    EXPECT_EQ(result.exitCode, 2);
    const nlohmann::json json = OneObject(result);
    ASSERT_TRUE(json.is_object());
    EXPECT_EQ(json["command"], "write-power");
    EXPECT_EQ(json["file"], powerFile.string());
    ASSERT_EQ(json["ports"].size(), 2u) << json.dump(2);
    const nlohmann::json& good = json["ports"][0];
    EXPECT_EQ(good["port"], kept);
    EXPECT_EQ(good["outcome"], "done");
    // `verified` has three values in these tests: true when the table read back equals the file,
    // false when it does not, and null in a Read without the check.
    EXPECT_EQ(good["verified"], true);
    EXPECT_EQ(good["difference"], nullptr);
    EXPECT_GT(good["records"].get<int>(), 0);
    ASSERT_TRUE(good["backup"].is_string());
    EXPECT_NE(good["backup"].get<std::string>().find("-before-write-power-kept.dat"),
              std::string::npos);

    const nlohmann::json& notKept = json["ports"][1];
    SCOPED_TRACE(notKept.dump(2));
    EXPECT_EQ(notKept["port"], lossy);
    EXPECT_EQ(notKept["outcome"], "not_kept");
    EXPECT_EQ(notKept["verified"], false);
    EXPECT_EQ(notKept["difference"]["table"], "Power");
    EXPECT_EQ(notKept["difference"]["band"], "30M");
    EXPECT_EQ(notKept["difference"]["point"], 9);
    EXPECT_EQ(notKept["difference"]["address"], "0xF420");
    // The lost record carried 8 bytes, and PowerChanged made each of them differ from what the
    // radio held, so all 8 are counted.
    EXPECT_EQ(notKept["difference"]["differing_bytes"], 8);
}

// ---- bad invocations ---------------------------------------------------------------------

TEST_F(CliPortCommandsTest, BadInvocationsFailWithOneLineAndSendNothing) {
    // One radio serves all the cases. Its trace is looked at once, after the loop, so a frame sent
    // by any of the bad invocations makes the test fail.
    const std::string port = StartRadio("radio");
    const std::string out = (dir / "out.dat").string();
    const std::string good = WriteFile("good.dat", reference).string();
    // Two different paths that lead to one device must count as the same port, so comparing the
    // given texts is not enough to pass the case that uses this link.
    fs::create_symlink(port, dir / "same");  // another name of the radio's port
    const std::vector<std::vector<std::string>> cases = {
        {"ports", "--bogus"},
        {"read", "--port", port},  // no --out
        {"read", "--port", port, "--out", out, "extra"},
        {"read", "--port", port, "--out"},  // --out without its value
        {"read", "--port", (dir / "no-such-port").string(), "--out", out},
        {"read", "--port", port, "--out", out, "--default", (dir / "none.dat").string()},
        {"write-power", "--port", port},  // no file
        {"write-power", good, good, "--port", port},
        {"write-power", good, "--port", (dir / "no-such-port").string()},
        // Several radios: one file each, one thread per port.
        {"read", "--port", port, "--port", port, "--out-dir", dir.path().string()},
        {"read", "--port", port, "--port", (dir / "same").string(), "--out-dir",
         dir.path().string()},
        {"read", "--port", port, "--port", (dir / "other").string(), "--out", out},
        {"read", "--port", port, "--out", out, "--out-dir", dir.path().string()},
        {"read", "--port", port, "--all", "--out-dir", dir.path().string()},
        {"read", "--port", port, "--out-dir", (dir / "no-folder").string()},
        {"write-power", good, "--all", "--port", port},
        {"write-power", good, "--port", port, "--port", port},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        SCOPED_TRACE(joined);
        const auto result = Cli(args);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_EQ(Lines(result.err).size(), 1u) << result.err;
        // Checked after each case and not once at the end, so that a file written by mistake is
        // reported with the arguments that caused it.
        EXPECT_FALSE(fs::exists(out));
    }
    EXPECT_TRUE(TracedFrames("radio").empty());
}

// The one error line has to name the output path, so that the user can see which folder is
// missing.
TEST_F(CliPortCommandsTest, ReadIntoAFolderThatIsMissingFails) {
    const std::string port = StartRadio("radio");
    const fs::path out = dir / "no-folder" / "read.dat";
    const auto result = Cli({"read", "--port", port, "--out", out.string()});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(Lines(result.err).size(), 1u) << result.err;
    EXPECT_NE(result.err.find(out.string()), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(out));
}

// An output that cannot be written is refused before the six seconds of reading: the radio
// gets no frame at all.
TEST_F(CliPortCommandsTest, ReadRefusesAnUnwritableOutputBeforeReading) {
    const std::string port = StartRadio("radio");
    // Four ways in which an output path can be unusable: its folder is missing, it is a folder
    // itself, it may not be written, or it is a link that leads nowhere. Each has its own text in
    // the message.
    fs::create_directory(dir / "folder");
    const fs::path readOnly = WriteFile("read-only.dat", reference);
    fs::permissions(readOnly, fs::perms::owner_read);
    fs::create_symlink(dir / "nowhere" / "x.dat", dir / "dangling.dat");
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {dir / "no-folder" / "read.dat", "does not exist"},
        {dir / "folder", "is a folder"},
        {readOnly, "Permission denied"},
        {dir / "dangling.dat", "symbolic link to a missing file"},
    };
    for (const auto& [out, why] : cases) {
        SCOPED_TRACE(out.string());
        const auto result = Cli({"read", "--port", port, "--out", out.string()});
        EXPECT_EQ(result.exitCode, 2);
        ASSERT_EQ(Lines(result.err).size(), 1u) << result.err;
        EXPECT_NE(result.err.find(out.string()), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(why), std::string::npos) << result.err;
    }
    // The refused file must still hold its old content, so trying whether it can be written must
    // not empty it.
    EXPECT_EQ(dptest::ReadBytes(readOnly), reference);
    EXPECT_TRUE(TracedFrames("radio").empty());
}

}  // namespace

namespace {

// A value given twice for an option that takes one is a usage error for every command; the
// radio gets nothing and no file is written.
TEST_F(CliPortCommandsTest, AnOptionGivenTwiceIsAUsageError) {
    const std::string port = StartRadio("radio");
    const std::string good = WriteFile("good.dat", reference).string();
    const std::string out = (dir / "out.dat").string();
    const std::string other = (dir / "other.dat").string();
    const std::string backups = (dir / "backups").string();
    const std::string trace = (dir / "tool.trace").string();
    // Several cases repeat the very same value. It is the repetition that is refused and not a
    // conflict between two values, so the tool may not let equal ones pass.
    const std::vector<std::vector<std::string>> cases = {
        {"read", "--port", port, "--out", out, "--out", other},
        {"read", "--port", port, "--out", out, "--backup-dir", backups, "--backup-dir", backups},
        {"read", "--port", port, "--out", out, "--default", good, "--default", good},
        {"read", "--port", port, "--out", out, "--trace", trace, "--trace", trace},
        {"write-power", good, "--port", port, "--backup-dir", backups, "--backup-dir", backups},
        {"send", "--port", port, "--port", port, "40:FE:00"},
        {"send", "--port", port, "--script", good, "--script", good},
        {"measure", "--port", port, "--port", port, "--sql", "--band", "30M", "--count", "1"},
        {"measure", "--port", port, "--sql", "--band", "30M", "--band", "50M", "--count", "1"},
        {"validate", good, "--out", out, "--out", other},
        {"csv", good, "--table", "SQL", "--table", "RSSI"},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        SCOPED_TRACE(joined);
        const auto result = Cli(args);
        EXPECT_EQ(result.exitCode, 2);
        const std::vector<std::string> err = Lines(result.err);
        ASSERT_EQ(err.size(), 1u) << result.err;
        EXPECT_NE(err[0].find("given more than once"), std::string::npos) << err[0];
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
    // Checked after the loop for all cases together: neither the outputs nor the backup folder nor
    // the trace file may have been made before the arguments were refused.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(other));
    EXPECT_FALSE(fs::exists(backups));
    EXPECT_FALSE(fs::exists(trace));
    EXPECT_TRUE(TracedFrames("radio").empty());
}

// Backups that could not be kept are found out before the radio is read or written, not after.
TEST_F(CliPortCommandsTest, AnUnusableBackupFolderFailsBeforeTheRadioIsRead) {
    const std::string port = StartRadio("radio");
    const std::string good = WriteFile("good.dat", reference).string();
    // A file in the place of the backup folder is used in two ways: named directly, and as the
    // parent of a folder still to be made. The messages differ, as the first path exists and the
    // second cannot.
    const fs::path file = WriteFile("a-file", {1});
    const fs::path out = dir / "read.dat";
    struct Case {
        std::vector<std::string> args;
        std::string errorPart;
    };
    std::vector<Case> cases = {
        {{"read", "--port", port, "--out", out.string(), "--backup-dir", file.string()},
         "Cannot use the backup folder " + file.string() + ": it is not a folder"},
        {{"read", "--port", port, "--out", out.string(), "--backup-dir",
          (file / "backups").string()},
         "Cannot make the backup folder " + (file / "backups").string()},
        {{"write-power", good, "--port", port, "--backup-dir", file.string()},
         ": it is not a folder; nothing was written."},
    };
    // A disk without room for one backup, where root can mount one.
    const dptest::FullFileSystem disk(dir / "disk");
    // Where the small file system could not be mounted, this case is left out and the others still
    // run. `disk` lives until the end of the test, so it outlasts the loop that uses it.
    if (disk.mounted())
        cases.push_back({{"read", "--port", port, "--out", out.string(), "--backup-dir",
                          (dir / "disk" / "backups").string()},
                         "Cannot make the backup folder " + (dir / "disk" / "backups").string() +
                             ": no room for a backup (4096 bytes free)"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const auto result = Cli(c.args);
        EXPECT_EQ(result.exitCode, 2);
        const std::vector<std::string> err = Lines(result.err);
        ASSERT_EQ(err.size(), 1u) << result.err;
        EXPECT_NE(err[0].find(c.errorPart), std::string::npos) << err[0];
    }
    EXPECT_FALSE(fs::exists(out));
    // The trace covers the write-power case as well: not even the reads for the backup were sent.
    EXPECT_TRUE(TracedFrames("radio").empty());
}

// Read repairs what validate repairs, and says so: the count in its text, the fields in JSON,
// the same objects validate gives for the same bytes.
TEST_F(CliPortCommandsTest, ReadReportsTheRepairsOfItsValidation) {
    // The rest of the memory is Default.dat as it stands, so the two bytes changed below are the
    // only repairs to expect.
    std::vector<std::uint8_t> radioFile = reference;
    radioFile[kImageOffset + 0xF800] = 0x08;  // Tx Mod 30M point 1 MIC Gain, above 7
    radioFile[kImageOffset + 0xF801] = 0x09;  // and its MOD Gain
    const fs::path image = WriteFile("radio.dat", radioFile);
    const std::string port = StartRadio("radio", {"--image", image.string()});

    const auto text = Cli({"read", "--port", port, "--out", (dir / "text.dat").string(),
                           "--backup-dir", (dir / "backups").string()});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    const std::vector<std::string> lines = Lines(text.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Repaired 2 fields out of range from the default set"),
              lines.end())
        << text.out;

    // The same radio is read a second time. A Read sends no writes, so the memory still holds the
    // two bad bytes and the repairs must be the same as in the first run.
    const auto json = Cli({"read", "--json", "--port", port, "--out", (dir / "json.dat").string(),
                           "--backup-dir", (dir / "backups").string()});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // Validates the very file the radio was started with, so both commands judge the same bytes.
    // Repairs are not an error: the exit status is 0 in both.
    const auto validate = Cli({"validate", image.string(), "--json"});
    ASSERT_EQ(validate.exitCode, 0) << validate.err;
    const nlohmann::json repairs = OneObject(json)["ports"][0]["repairs"];
    // Asserted before the elements are indexed, and printed as JSON when the count is wrong.
    ASSERT_EQ(repairs.size(), 2u) << repairs.dump();
    EXPECT_EQ(repairs[0]["field"], "MIC Gain");
    EXPECT_EQ(repairs[0]["old"], "0x08");
    // Compares the whole objects, so a key that one command has and the other lacks fails too, not
    // just the two keys checked above.
    EXPECT_EQ(repairs, OneObject(validate)["repairs"]);
}

}  // namespace
