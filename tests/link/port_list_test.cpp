// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "link/PortSearch.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Tests how serial ports are ordered and listed. The ordering tests give name pairs and shuffled
// lists to the comparison. The listing tests build a small folder tree in a temporary directory
// and pass its root along with a colon-separated port string, so the result does not depend on the
// machine. The last test lists the real system instead, and so checks just the two names it put in
// the environment and the prefix of whatever follows.
struct NaturalCase {
    const char* a;
    const char* b;
    bool aFirst;
};

TEST(NaturalLessTest, DigitRunsCompareAsNumbers) {
    // Equal names must give false, since std::sort needs a strict weak ordering. ttyS1 and ttyS01
    // hold the same number but differ as text, so one must come first in both directions: the
    // shorter.
    const NaturalCase cases[] = {
        {"ttyS2", "ttyS10", true},     {"ttyS10", "ttyS2", false},   {"ttyACM0", "ttyUSB0", true},
        {"ttyUSB1", "ttyUSB1", false}, {"ttyS", "ttyS0", true},      {"ttyS0", "ttyS", false},
        {"ttyUSB9", "ttyUSB10", true}, {"ttyS1", "ttyS01", true},    {"ttyS01", "ttyS1", false},
        {"ttyS1a", "ttyS1b", true},    {"ttyS100", "ttyS99", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dp::NaturalLess(c.a, c.b), c.aFirst) << c.a << " vs " << c.b;
    }
}

TEST(NaturalLessTest, SortsDeviceNamesInNaturalOrder) {
    const std::vector<std::string> expected{"ttyACM0", "ttyACM2", "ttyACM10", "ttyS0",   "ttyS2",
                                            "ttyS10",  "ttyUSB0", "ttyUSB1",  "ttyUSB11"};
    std::vector<std::string> names = expected;
    // A fixed seed gives the same shuffles on each run, so a failure can be repeated.
    std::mt19937 shuffle(7);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(names.begin(), names.end(), shuffle);
        std::sort(names.begin(), names.end(), dp::NaturalLess);
        EXPECT_EQ(names, expected);
    }
}

// A stand-in for /sys/class/tty: one folder per tty, "device" where hardware is behind it,
// "type" holding the UART type of 8250 ports (0: no UART).
class FakeTtyClass : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(root_.empty()) << "no temporary folder"; }

    void AddTty(const std::string& name, bool hasDevice, const char* uartType = nullptr) {
        fs::create_directories(root_ / name);
        if (hasDevice) fs::create_directories(root_ / name / "device");
        if (uartType != nullptr) std::ofstream(root_ / name / "type") << uartType << "\n";
    }

    dptest::TempDir tmp_;
    // Refers into tmp_, which must stay declared before it: members are initialised in declaration
    // order.
    const fs::path& root_ = tmp_.path();
};

TEST_F(FakeTtyClass, ListsEnvironmentPortsFirstThenDevicesWithHardware) {
    AddTty("ttyS0", true, "4");
    AddTty("ttyS1", true, "0");  // placeholder: no UART
    AddTty("ttyS10", true, "4");
    AddTty("ttyS2", true, "4");
    AddTty("ttyUSB0", true);
    AddTty("ttyACM0", true);
    AddTty("tty0", false);  // virtual console
    AddTty("console", false);

    // The empty items in the string are dropped. ttyUSB0 is named here and also present in the
    // tree, yet is listed once, at its place in the environment part. ttyS1 is missing because of
    // its type 0, tty0 and console because they have no device folder.
    const auto ports = dp::ListSerialPortsFrom(root_, "/tmp/radio-a:/tmp/radio-b::/dev/ttyUSB0:");
    const std::vector<std::string> expected{
        "/tmp/radio-a", "/tmp/radio-b", "/dev/ttyUSB0", "/dev/ttyACM0",
        "/dev/ttyS0",   "/dev/ttyS2",   "/dev/ttyS10",
    };
    EXPECT_EQ(ports, expected);
}

TEST_F(FakeTtyClass, WithoutEnvironmentOnlyTheSystemDevices) {
    AddTty("ttyUSB1", true);
    AddTty("ttyUSB0", true);
    AddTty("ttyS3", true, "0");
    EXPECT_EQ(dp::ListSerialPortsFrom(root_, nullptr),
              (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"}));
    EXPECT_EQ(dp::ListSerialPortsFrom(root_, ""),
              (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"}));
}

// A machine whose kernel console is ttyS0: the search must not reconfigure it or write probes
// onto it, unless the user names it.
TEST_F(FakeTtyClass, ActiveConsoleIsLeftOutUnlessNamed) {
    AddTty("ttyS0", true, "4");
    AddTty("ttyS1", true, "4");
    AddTty("ttyUSB0", true);
    fs::create_directories(root_ / "console");
    // ttyS0 is the second word here, so reading just the first console from the file would miss
    // it.
    std::ofstream(root_ / "console" / "active") << "tty0 ttyS0\n";

    EXPECT_EQ(dp::ListSerialPortsFrom(root_, nullptr),
              (std::vector<std::string>{"/dev/ttyS1", "/dev/ttyUSB0"}));
    EXPECT_EQ(dp::ListSerialPortsFrom(root_, "/dev/ttyS0"),
              (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0"}));
}

TEST_F(FakeTtyClass, MissingClassFolderLeavesTheEnvironmentPorts) {
    EXPECT_EQ(dp::ListSerialPortsFrom(root_ / "absent", "/dev/pts/7"),
              std::vector<std::string>{"/dev/pts/7"});
    EXPECT_TRUE(dp::ListSerialPortsFrom(root_ / "absent", nullptr).empty());
}

TEST(ListSerialPortsTest, EnvironmentVariableHeadsTheSystemList) {
    // The variable belongs to the whole process, so it is removed right after the call, before an
    // assertion can leave the test early.
    ASSERT_EQ(::setenv("DEBUGPARAM_PORTS", "/nonexistent/radio1:/nonexistent/radio2", 1), 0);
    const auto ports = dp::ListSerialPorts();
    ::unsetenv("DEBUGPARAM_PORTS");
    ASSERT_GE(ports.size(), 2u);
    EXPECT_EQ(ports[0], "/nonexistent/radio1");
    EXPECT_EQ(ports[1], "/nonexistent/radio2");
    for (std::size_t i = 2; i < ports.size(); ++i) EXPECT_EQ(ports[i].rfind("/dev/", 0), 0u);
}

}  // namespace
