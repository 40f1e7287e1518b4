// SPDX-License-Identifier: GPL-3.0-or-later
// Several radios served at once, as a production bench runs them: every port probed side by
// side, then each radio read or written on its own thread with its own link state and
// calibration set, all of them tracing into one file and backing up into one folder. Run under
// ThreadSanitizer by scripts/test.sh.
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "data/Buffers.h"
#include "data/TableMap.h"
#include "link/ImageTransfer.h"
#include "link/LinkState.h"
#include "link/PortSearch.h"
#include "link/Radio.h"
#include "link/SerialTrace.h"
#include "ops/RadioCommands.h"
#include "tests/link/PtyRadio.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TraceLines.h"

namespace {

namespace fs = std::filesystem;

// Fills three simulated radios with bytes that can be computed again from radio number and
// address, probes their ports, runs one command on the found radios at the same time, and compares
// each radio's set, memory and backup with the computed bytes. FindAll must come before ServeAll,
// which takes its list. The index in that list also picks the entry of data, so the found ports
// must be in the order of radios. The trace and the temporary folder are shared by the threads.
constexpr int kRadios = 3;

// Memory that differs from radio to radio in every byte.
std::uint8_t RadioByte(int radio, std::size_t address) {
    // The sum is cut to a byte. Two radios lie 0x55 or 0xAA apart, so they differ at each address:
    // at 0xF400 the three hold 0x01, 0x56 and 0xAB.
    return static_cast<std::uint8_t>(address * 7 + static_cast<std::size_t>(radio) * 0x55 + 1);
}

bool InPowerTable(std::size_t address) {
    // A range's end is exclusive: the byte at range.end no longer belongs to it.
    for (const dp::ImageRange& range : dp::PowerTableRanges())
        if (address >= range.start && address < range.end) return true;
    return false;
}

class SeveralRadiosTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp keeps gtest from running the test body, so the tests can use
        // the trace and the radios without checking them again.
        ASSERT_FALSE(dir.path().empty());
        dp::ModeNameMap modeNames;
        modeNames.FillDefaults();
        dp::TraceOpenResult opened =
            dp::SerialTrace::Open((dir / "trace.txt").string(), "test", modeNames);
        ASSERT_TRUE(opened.trace) << opened.error;
        trace = opened.trace;
        for (int r = 0; r < kRadios; ++r) {
            radios[r] = std::make_unique<dptest::PtyRadio>();
            ASSERT_TRUE(radios[r]->Ready());
            radios[r]->WithModel([r](sim::RadioModel& model) {
                for (std::size_t a = 0; a < model.Memory().size(); ++a)
                    model.Memory()[a] = RadioByte(r, a);
            });
        }
    }

    // Every radio found by one probe of all ports, behind a silent one and one that is missing.
    std::vector<dp::AnsweringPort> FindAll() {
        sim::RadioModel::Faults silent;
        silent.silent = true;
        // Kept in the fixture rather than in a local, so that the silent radio still exists while
        // the found ones are served.
        silentRadio = std::make_unique<dptest::PtyRadio>(silent);
        const std::vector<std::string> ports{radios[0]->Path(), silentRadio->Path(),
                                             radios[1]->Path(), "/nonexistent/ttyUSB7",
                                             radios[2]->Path()};
        dp::ProbeReport report;
        std::vector<dp::AnsweringPort> found = dp::ProbeEveryPort(ports, trace, report);
        EXPECT_EQ(report.size(), ports.size());
        using Outcome = dp::PortProbe::Outcome;
        const std::vector<Outcome> outcomes{Outcome::Answered, Outcome::NoAnswer, Outcome::Answered,
                                            Outcome::NotOpened, Outcome::Answered};
        // Both sizes bound the loop because the EXPECT_EQ above does not end the function when the
        // report is too short.
        for (std::size_t i = 0; i < report.size() && i < ports.size(); ++i) {
            EXPECT_EQ(report[i].name, ports[i]);
            EXPECT_EQ(report[i].outcome, outcomes[i]) << ports[i];
        }
        return found;
    }

    // Runs `command` on every found radio at once, each on its own thread with its own state.
    std::vector<dp::CommandOutcome> ServeAll(
        const std::vector<dp::AnsweringPort>& found,
        const std::function<dp::CommandOutcome(dp::Radio&, int)>& command) {
        // Sized before the first thread starts: each thread assigns its own element, and the
        // vector is not reallocated under them.
        std::vector<dp::CommandOutcome> outcomes(found.size());
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < found.size(); ++i) {
            // The index is copied because the loop moves on while the thread runs. Everything else
            // is captured by reference and stays alive until the join below. The command runs on
            // several threads at once, so it may write only to what belongs to its index.
            threads.emplace_back([&, i] {
                dp::LinkState link;
                link.ModeNames.FillDefaults();
                link.Trace = trace;
                link.Publish(found[i].port, found[i].name);
                dptest::RecordingUi ui;
                dp::Radio radio{*data[i], link, ui};
                outcomes[i] = command(radio, static_cast<int>(i));
                link.PortHandle()->Close();
            });
        }
        // Destroying a jthread joins it, so every outcome is in place before the vector is
        // returned.
        threads.clear();
        return outcomes;
    }

    std::vector<fs::path> Backups() const {
        std::vector<fs::path> files;
        // The iterator gives the files in no set order, hence the sort below. It throws when the
        // folder does not exist, so a run that made no backup at all ends here.
        for (const auto& entry : fs::directory_iterator(dir / "backups"))
            files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }

    // Declared first and therefore destroyed last: the trace file and the backups lie in this
    // folder.
    dptest::TempDir dir;
    std::shared_ptr<dp::SerialTrace> trace;
    std::array<std::unique_ptr<dptest::PtyRadio>, kRadios> radios;
    std::unique_ptr<dptest::PtyRadio> silentRadio;
    std::array<std::unique_ptr<dp::CalibData>, kRadios> data{std::make_unique<dp::CalibData>(),
                                                             std::make_unique<dp::CalibData>(),
                                                             std::make_unique<dp::CalibData>()};
};

TEST_F(SeveralRadiosTest, EachReadBringsItsOwnRadiosWindowAndBackup) {
    const std::vector<dp::AnsweringPort> found = FindAll();
    ASSERT_EQ(found.size(), static_cast<std::size_t>(kRadios));
    // ServeAll reads found[i] into data[i], and the checks below compare data[r] with radio r.
    // Ports found in another order would look like crossed radios.
    for (int r = 0; r < kRadios; ++r) EXPECT_EQ(found[r].name, radios[r]->Path());

    const std::array<std::string, kRadios> labels{"first", "second", "third"};
    const std::vector<dp::CommandOutcome> outcomes = ServeAll(found, [&](dp::Radio& radio, int r) {
        dp::CommandSafeguards safeguards;
        safeguards.backupFolder = dir / "backups";
        safeguards.backupLabel = labels[r];
        return dp::ReadCommand(radio, safeguards);
    });

    for (int r = 0; r < kRadios; ++r) {
        SCOPED_TRACE(labels[r]);
        ASSERT_TRUE(outcomes[r].Ok()) << dp::DescribeLinkFailure(outcomes[r].failure);
        // Mismatches are counted, so a crossed radio gives one failure with its extent instead of
        // up to 2288, one for each byte of the window.
        std::size_t wrong = 0;
        for (std::size_t a = dp::kWindowStart; a < dp::kWindowEnd; ++a)
            if (data[r]->ParamImage[a] != RadioByte(r, a)) ++wrong;
        EXPECT_EQ(wrong, 0u);
        // The backup says whose radio it was, and holds that radio's bytes.
        const std::string name = outcomes[r].backup.filename().string();
        EXPECT_NE(name.find("-read-" + labels[r] + ".dat"), std::string::npos) << name;
        const std::vector<std::uint8_t> kept = dptest::ReadBytes(outcomes[r].backup);
        ASSERT_EQ(kept.size(), dp::kFreqBlockSize + dp::kImageSize);
        wrong = 0;
        // In the file the image follows a leading block of kFreqBlockSize bytes, so the byte of
        // address a lies that much further on.
        for (std::size_t a = dp::kWindowStart; a < dp::kWindowEnd; ++a)
            if (kept[dp::kFreqBlockSize + a] != RadioByte(r, a)) ++wrong;
        EXPECT_EQ(wrong, 0u);
    }
    EXPECT_EQ(Backups().size(), static_cast<std::size_t>(kRadios));

    // Every port's frames whole in the one trace: each radio's 286 block reads and their replies.
    std::array<int, kRadios> reads{};
    std::array<int, kRadios> replies{};
    for (const dptest::TraceLine& line : dptest::ReadTraceLines(dir / "trace.txt")) {
        // A line torn apart or run together with another thread's would show in its number of
        // fields.
        EXPECT_EQ(line.fields, 5) << line.name;
        for (int r = 0; r < kRadios; ++r) {
            if (line.port != radios[r]->Path()) continue;
            // A request's name begins "block read 0x" and a reply's "block 0x", so neither prefix
            // matches the other's lines. The window's 2288 bytes at 8 a block make 286 of each.
            if (line.name.rfind("block read 0x", 0) == 0) ++reads[r];
            if (line.name.rfind("block 0x", 0) == 0) ++replies[r];
        }
    }
    for (int r = 0; r < kRadios; ++r) {
        EXPECT_EQ(reads[r], 286) << radios[r]->Path();
        EXPECT_EQ(replies[r], 286) << radios[r]->Path();
    }
}

// The loaded bytes are the radio's own XORed with 0x10, 0x11 or 0x12, so they differ from its
// memory at every address and a missing write shows. At 0xF400 radio 1 holds 0x56 and must end
// with 0x47.
TEST_F(SeveralRadiosTest, EachWritePowerBacksUpWritesAndVerifiesItsOwnRadio) {
    const std::vector<dp::AnsweringPort> found = FindAll();
    ASSERT_EQ(found.size(), static_cast<std::size_t>(kRadios));
    // Each radio gets a Power table of its own, so that a crossed line shows.
    for (int r = 0; r < kRadios; ++r)
        for (std::size_t a = 0; a < dp::kImageSize; ++a)
            data[r]->ParamImage[a] = RadioByte(r, a) ^ static_cast<std::uint8_t>(0x10 + r);

    const std::array<std::string, kRadios> labels{"a", "b", "c"};
    const std::vector<dp::CommandOutcome> outcomes = ServeAll(found, [&](dp::Radio& radio, int r) {
        dp::CommandSafeguards safeguards;
        safeguards.backupFolder = dir / "backups";
        safeguards.backupLabel = labels[r];
        safeguards.verify = true;
        return dp::WritePowerCommand(radio, safeguards);
    });

    for (int r = 0; r < kRadios; ++r) {
        SCOPED_TRACE(labels[r]);
        ASSERT_TRUE(outcomes[r].Ok()) << dp::DescribeLinkFailure(outcomes[r].failure);
        EXPECT_TRUE(outcomes[r].verified);
        const std::vector<std::uint8_t> kept = dptest::ReadBytes(outcomes[r].backup);
        ASSERT_EQ(kept.size(), dp::kFreqBlockSize + dp::kImageSize);
        std::size_t wrongMemory = 0;
        std::size_t wrongBackup = 0;
        radios[r]->WithModel([&](sim::RadioModel& model) {
            for (std::size_t a = 0; a < dp::kImageSize; ++a) {
                const bool power = InPowerTable(a);
                // Outside the Power table the radio must still hold its first fill, which shows a
                // write that strayed. The backup is compared only inside the table, the part that
                // is read from the radio.
                const std::uint8_t want = power ? data[r]->ParamImage[a] : RadioByte(r, a);
                if (model.Memory()[a] != want) ++wrongMemory;
                if (power && kept[dp::kFreqBlockSize + a] != RadioByte(r, a)) ++wrongBackup;
            }
        });
        EXPECT_EQ(wrongMemory, 0u) << "the radio holds another table than its own";
        EXPECT_EQ(wrongBackup, 0u) << "the backup holds another radio's table";
    }
    EXPECT_EQ(Backups().size(), static_cast<std::size_t>(kRadios));
}

}  // namespace
