// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/Command.h"
#include "link/PortSearch.h"
#include "link/Radio.h"
#include "tests/link/PtyRadio.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

// Tests the probing of listed ports for an answering radio, first as single rounds called
// directly, then as a search that repeats rounds on its own thread. Radios simulated on
// pseudo-terminals count the bytes they receive, which shows whether a port was probed. A found
// port is published in the LinkState, where the tests read its handle and name. What the search
// thread reports reaches the test through FoundName, atomics or a mutex, and waits for it end at
// kWaitLimit, so an event that never comes fails the test.
constexpr auto kWaitLimit = 10s;
constexpr std::size_t kProbeFrameBytes = 4;

// Polls every 5 ms and tests the condition before the deadline, so it is evaluated at least once
// even with a limit of zero. The condition runs on the caller's thread and must lock, or use
// atomics, for data the search thread writes.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

sim::RadioModel::Faults Silent() {
    sim::RadioModel::Faults faults;
    faults.silent = true;
    return faults;
}

// Tries to open the port and closes it at once. A port already open elsewhere is refused as Busy,
// so false shows that it is still held; a path that does not exist gives false too.
bool PortIsFree(const std::string& path) {
    dp::OpenResult opened = dp::OpenSerialPort(path);
    if (!opened.port) return false;
    opened.port->Close();
    return true;
}

// What a search meets on a bench: a device that does not exist, a port another program holds,
// a silent one and at last the radio, in that order.
struct MixedPorts {
    // Opening held here makes later opens of its path end as Busy. held must stay declared before
    // otherProgram, because its path is read while otherProgram is initialised.
    MixedPorts() : otherProgram(dp::OpenSerialPort(held.Path())) {}
    ~MixedPorts() {
        if (otherProgram.port) otherProgram.port->Close();
    }
    bool Ready() const {
        return held.Ready() && silent.Ready() && radio.Ready() && otherProgram.port != nullptr;
    }
    std::vector<std::string> Paths() const {
        return {"/nonexistent/ttyUSB9", held.Path(), silent.Path(), radio.Path()};
    }

    dptest::PtyRadio held;
    dptest::PtyRadio silent{Silent()};
    dptest::PtyRadio radio;
    dp::OpenResult otherProgram;  // holds `held`
};

// The name handed over by the search thread, waited for on the test's thread.
class FoundName {
public:
    // The handler captures this, so the FoundName has to outlive the search that calls it. The
    // tests declare it before the PortSearch, which is therefore destroyed first.
    dp::PortFoundHandler Handler() {
        return [this](const std::string& name) {
            std::lock_guard lock(mutex_);
            names_.push_back(name);
            arrived_.notify_all();
        };
    }
    bool WaitFor(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        // The predicate is tested before waiting, so a name that arrived earlier is not missed,
        // and a spurious wake-up does not count as one.
        return arrived_.wait_for(lock, limit, [this] { return !names_.empty(); });
    }
    // Returns a copy, which stays valid for the caller while the search thread adds further names.
    std::vector<std::string> Names() {
        std::lock_guard lock(mutex_);
        return names_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> names_;
};

TEST(ProbePortsOnceTest, FirstListedOfTwoAnsweringRadiosWins) {
    dptest::PtyRadio first;
    dptest::PtyRadio second;
    ASSERT_TRUE(first.Ready() && second.Ready());
    dp::LinkState link;

    ASSERT_TRUE(dp::ProbePortsOnce(link, {first.Path(), second.Path()}));
    EXPECT_EQ(link.PortName(), first.Path());
    ASSERT_NE(link.PortHandle(), nullptr);
    EXPECT_TRUE(link.PortHandle()->IsValid());
    // No bytes at the second radio means that the round ended at the first answer.
    EXPECT_EQ(second.BytesReceived(), 0u);
    // The found port stays open and held.
    EXPECT_FALSE(PortIsFree(first.Path()));
}

TEST(ProbePortsOnceTest, PortsThatCannotBeOpenedOrStaySilentAreSkippedAndClosed) {
    const MixedPorts ports;
    ASSERT_TRUE(ports.Ready());
    dp::LinkState link;

    ASSERT_TRUE(dp::ProbePortsOnce(link, ports.Paths()));
    EXPECT_EQ(link.PortName(), ports.radio.Path());
    EXPECT_EQ(ports.held.BytesReceived(), 0u);
    // Two probes, then the silent port is closed again.
    EXPECT_EQ(ports.silent.BytesReceived(), 2 * kProbeFrameBytes);
    EXPECT_TRUE(PortIsFree(ports.silent.Path()));
}

TEST(ProbePortsOnceTest, NoAnsweringPortPublishesNothing) {
    dptest::PtyRadio silent(Silent());
    ASSERT_TRUE(silent.Ready());
    dp::LinkState link;

    EXPECT_FALSE(dp::ProbePortsOnce(link, {silent.Path(), "/nonexistent/ttyACM3"}));
    EXPECT_EQ(link.PortHandle(), nullptr);
    EXPECT_EQ(link.PortName(), "");
    EXPECT_FALSE(dp::ProbePortsOnce(link, {}));
}

// Runs `use` as a user whom `device` refuses: as root under another effective user, otherwise
// with the device's permissions taken away. False when neither can be arranged.
bool AsRefusedUser(const std::string& device, const std::function<void()>& use) {
    constexpr uid_t kNobody = 65534;
    // Root passes permission checks whatever the mode bits say, so the effective user is switched
    // instead. The saved user id stays 0, which is what allows the switch back afterwards.
    if (::geteuid() == 0) {
        if (::seteuid(kNobody) != 0) return false;
        use();
        return ::seteuid(0) == 0;
    }
    struct stat before {};
    if (::stat(device.c_str(), &before) != 0 || ::chmod(device.c_str(), 0) != 0) return false;
    use();
    // st_mode also carries the file type, which the mask removes: 020620, a character device,
    // becomes 0620.
    return ::chmod(device.c_str(), before.st_mode & 07777) == 0;
}

TEST(ProbePortsOnceTest, ReportsWhatEachPortDid) {
    const MixedPorts ports;
    ASSERT_TRUE(ports.Ready());
    dp::LinkState link;
    dp::ProbeReport report;

    ASSERT_TRUE(dp::ProbePortsOnce(link, ports.Paths(), nullptr, report));
    using Outcome = dp::PortProbe::Outcome;
    ASSERT_EQ(report.size(), 4u);
    EXPECT_EQ(report[0].outcome, Outcome::NotOpened);
    EXPECT_EQ(report[0].openError, dp::OpenError::NoSuchPort);
    EXPECT_EQ(dp::DescribeProbe(report[0]),
              "/nonexistent/ttyUSB9: gone (No such file or directory)");
    EXPECT_EQ(report[1].openError, dp::OpenError::Busy);
    // rfind from position 0 can match only at the start, so this is a prefix test that leaves the
    // system's error text open.
    EXPECT_EQ(dp::DescribeProbe(report[1]).rfind(ports.held.Path() + ": busy (", 0), 0u);
    EXPECT_EQ(report[2].outcome, Outcome::NoAnswer);
    EXPECT_EQ(report[3].outcome, Outcome::Answered);
    EXPECT_EQ(report[3].name, ports.radio.Path());
    EXPECT_FALSE(dp::NoPortOpenedForPermission(report));
}

TEST(ProbePortsOnceTest, ARoundThatThePermissionsStopAreToldApart) {
    dptest::PtyRadio refusing;
    ASSERT_TRUE(refusing.Ready());
    dp::LinkState link;
    dp::ProbeReport report;
    // Starts as true so that the false expected below can only come from the probe itself.
    bool found = true;
    if (!AsRefusedUser(refusing.Path(), [&] {
            found = dp::ProbePortsOnce(link, {"/nonexistent/ttyUSB9", refusing.Path()}, nullptr,
                                       report);
        }))
        GTEST_SKIP() << "cannot take the permission away here";
    EXPECT_FALSE(found);
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[1].openError, dp::OpenError::PermissionDenied);
    EXPECT_EQ(dp::DescribeProbe(report[1]),
              refusing.Path() + ": permission denied (Permission denied)");
    EXPECT_TRUE(dp::NoPortOpenedForPermission(report));
    EXPECT_EQ(refusing.BytesReceived(), 0u);

    // A port that opened, or a round without a refusal, is no permission problem.
    dp::ProbeReport silentToo = report;
    silentToo.push_back({"/dev/ttyUSB1", dp::PortProbe::Outcome::NoAnswer, {}, {}});
    EXPECT_FALSE(dp::NoPortOpenedForPermission(silentToo));
    EXPECT_FALSE(dp::NoPortOpenedForPermission({report[0]}));
    EXPECT_FALSE(dp::NoPortOpenedForPermission({}));
}

TEST(PortSearchTest, TellsEveryRoundThatFoundNothingAndCanStartAgain) {
    dptest::PtyRadio radio;
    ASSERT_TRUE(radio.Ready());
    std::atomic<bool> radioListed{false};
    dp::LinkState link;
    FoundName found;
    std::mutex mutex;
    std::vector<dp::ProbeReport> rounds;
    // The list is asked for again in each round, so setting radioListed lets the running search
    // see the radio without a restart. The function is called on the search thread, hence the
    // atomic.
    dp::PortSearch search(link, [&] {
        std::vector<std::string> ports{"/nonexistent/ttyACM0"};
        if (radioListed) ports.push_back(radio.Path());
        return ports;
    });
    auto roundFailed = [&](const dp::ProbeReport& report) {
        std::lock_guard lock(mutex);
        rounds.push_back(report);
    };
    search.Start(found.Handler(), roundFailed);
    // A second report shows that the search goes on by itself after a round that found nothing.
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::lock_guard lock(mutex);
            return rounds.size() >= 2;
        },
        kWaitLimit));
    radioListed = true;
    ASSERT_TRUE(found.WaitFor(kWaitLimit));
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(rounds.front().size(), 1u);
        EXPECT_EQ(rounds.front()[0].openError, dp::OpenError::NoSuchPort);
    }

    // The port goes away; a restarted search finds the radio again.
    link.PortHandle()->Close();
    link.Publish(nullptr, "");
    // A second Start after a find does not search again, as RunsAtMostOnce checks, so a new search
    // needs Restart.
    search.Restart(found.Handler(), roundFailed);
    // WaitFor would return at once here, because the name from the first search is still in the
    // list. The test waits for the count to reach two instead.
    ASSERT_TRUE(WaitUntil([&] { return found.Names().size() == 2; }, kWaitLimit));
    EXPECT_EQ(found.Names()[1], radio.Path());
    EXPECT_EQ(link.PortName(), radio.Path());
    search.Stop();
}

TEST(ProbePortsOnceTest, FoundPortCarriesACommandTransaction) {
    dptest::PtyRadio radio;
    ASSERT_TRUE(radio.Ready());
    dp::CalibData data;
    dp::LinkState link;
    link.ModeNames.FillDefaults();
    dptest::RecordingUi ui;
    dp::Radio session{data, link, ui};
    // The session was built before link had a port, so the transaction below must pick up the one
    // published here.
    ASSERT_TRUE(dp::ProbePortsOnce(link, {radio.Path()}));

    // The data starts with the address, low byte first: 0x10, 0xFC is 0xFC10. The other two bytes
    // are stored from there on, 0xA5 at 0xFC10 and 0x5A at 0xFC11.
    dp::CommandRecord write{dp::kCmdMemory, 0x00, 4, {0x10, 0xFC, 0xA5, 0x5A}};
    EXPECT_EQ(dp::SendCommandRecords(session, &write, 1), dp::kLinkOk);
    EXPECT_EQ(ui.prompt, "Complete");
    radio.WithModel([](sim::RadioModel& model) {
        EXPECT_EQ(model.Memory()[0xFC10], 0xA5);
        EXPECT_EQ(model.Memory()[0xFC11], 0x5A);
    });
}

TEST(PortSearchTest, FindsTheRadioBehindSilentPortsAndHandsOverItsName) {
    dptest::PtyRadio silentA(Silent());
    dptest::PtyRadio silentB(Silent());
    dptest::PtyRadio radio;
    ASSERT_TRUE(silentA.Ready() && silentB.Ready() && radio.Ready());
    const std::vector<std::string> ports{silentA.Path(), "/nonexistent/ttyS4", silentB.Path(),
                                         radio.Path()};
    dp::LinkState link;
    FoundName found;
    dp::PortSearch search(link, [&] { return ports; });

    search.Start(found.Handler());
    ASSERT_TRUE(found.WaitFor(kWaitLimit));
    search.Stop();
    EXPECT_FALSE(search.Running());
    EXPECT_EQ(found.Names(), std::vector<std::string>{radio.Path()});
    EXPECT_EQ(link.PortName(), radio.Path());
    ASSERT_NE(link.PortHandle(), nullptr);
    EXPECT_TRUE(PortIsFree(silentA.Path()));
    EXPECT_TRUE(PortIsFree(silentB.Path()));
}

TEST(PortSearchTest, StopDuringARoundEndsTheThreadWithoutAPort) {
    std::vector<std::unique_ptr<dptest::PtyRadio>> silent;
    std::vector<std::string> ports;
    for (int i = 0; i < 4; ++i) {
        silent.push_back(std::make_unique<dptest::PtyRadio>(Silent()));
        ASSERT_TRUE(silent.back()->Ready());
        ports.push_back(silent.back()->Path());
    }
    dp::LinkState link;
    FoundName found;
    dp::PortSearch search(link, [&] { return ports; });

    search.Start(found.Handler());
    // Bytes at the first port prove that the round has begun, so Stop meets a search that is
    // already probing.
    ASSERT_TRUE(WaitUntil([&] { return silent[0]->BytesReceived() > 0; }, kWaitLimit));
    search.Stop();
    EXPECT_FALSE(search.Running());
    EXPECT_TRUE(found.Names().empty());
    EXPECT_EQ(link.PortHandle(), nullptr);
    // The stop is seen after the port in hand: the last port of the round was never probed.
    EXPECT_EQ(silent[3]->BytesReceived(), 0u);
    for (const auto& port : silent) EXPECT_TRUE(PortIsFree(port->Path()));
}

TEST(PortSearchTest, EmptyPortListIsListedAgainRoundAfterRoundUntilStopped) {
    std::atomic<int> listings{0};
    dp::LinkState link;
    FoundName found;
    dp::PortSearch search(link, [&] {
        ++listings;
        return std::vector<std::string>{};
    });

    search.Start(found.Handler());
    // Three listings need two empty rounds to have been followed by another, so an empty list
    // neither ends the search nor counts as a find.
    ASSERT_TRUE(WaitUntil([&] { return listings >= 3; }, kWaitLimit));
    EXPECT_TRUE(search.Running());
    search.Stop();
    EXPECT_FALSE(search.Running());
    EXPECT_TRUE(found.Names().empty());
}

TEST(PortSearchTest, RunsAtMostOnce) {
    dptest::PtyRadio radio;
    ASSERT_TRUE(radio.Ready());
    std::atomic<int> listings{0};
    dp::LinkState link;
    FoundName found;
    dp::PortSearch search(link, [&] {
        ++listings;
        return std::vector<std::string>{radio.Path()};
    });

    search.Start(found.Handler());
    ASSERT_TRUE(found.WaitFor(kWaitLimit));
    search.Stop();
    search.Start(found.Handler());
    search.Stop();
    // The second Start must not even list the ports: the count stays at 1 and no second name
    // arrives.
    EXPECT_EQ(listings, 1);
    EXPECT_EQ(found.Names().size(), 1u);
}

TEST(PortSearchTest, StopWithoutStartReturnsAtOnce) {
    dp::LinkState link;
    std::atomic<int> listings{0};
    {
        // The inner scope destroys the search before the count is checked, so the destructor of a
        // search that never started is covered too.
        dp::PortSearch search(link, [&] {
            ++listings;
            return std::vector<std::string>{};
        });
        search.Stop();
        EXPECT_FALSE(search.Running());
    }
    EXPECT_EQ(listings, 0);
}

}  // namespace
