// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "data/IniFile.h"
#include "link/Command.h"
#include "link/PortSetting.h"
#include "link/Radio.h"
#include "tests/link/PtyRadio.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Tests the logic behind the port dialog by calling its handlers directly. The tests call OnOpen
// first, which closes the current port and tries the listed ones to fill the entries. OnOk or
// OnCancel then settles which port is published in the LinkState, and OnOk with a listed entry
// also stores the name in the ini file. The outcome is read from the link's handle and name, a
// memory transaction, the file, the recorded messages and a fresh attempt to open the port.
constexpr const char* kMissingPort = "/nonexistent/ttyUSB7";

// False means that the port is held or cannot be opened at all. The trial handle is closed at
// once, so that the check does not itself keep the port busy for the next step.
bool PortIsFree(const std::string& path) {
    dp::OpenResult opened = dp::OpenSerialPort(path);
    if (!opened.port) return false;
    opened.port->Close();
    return true;
}

// Two radios on pseudo-terminals listed around a port that does not exist, a fresh
// Program.ini location, and a recorder for message boxes.
class PortSettingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(first_.Ready() && second_.Ready());
        ASSERT_FALSE(folder_.empty()) << "no temporary folder";
        ini_.SetPath(folder_ / "Program.ini");
        link_.ModeNames.FillDefaults();
        // The dialog's entries keep this order: 0 and 2 are the radios, 1 is the missing port. The
        // indexes passed to OnOk and compared with Checked() rely on it.
        ports_ = {first_.Path(), kMissingPort, second_.Path()};
    }

    // A port opened earlier (by the search or an earlier dialog) and still current.
    void OpenAsCurrent(const std::string& path) {
        dp::OpenResult opened = dp::OpenSerialPort(path);
        ASSERT_NE(opened.port, nullptr);
        link_.Publish(opened.port, path);
    }

    std::string IniText() const {
        std::ifstream in(ini_.Path(), std::ios::binary);
        // If the file does not exist the stream yields no characters, and the result is an empty
        // string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // A memory write through the current PortHandle, acknowledged by the radio.
    dp::LinkStatusCode Transaction() {
        dp::Radio radio{data_, link_, ui_};
        // The length 3 covers the address, low byte first (0x00, 0xFC for 0xFC00), and the one
        // byte to store, 0x77.
        dp::CommandRecord record{dp::kCmdMemory, 0x00, 3, {0x00, 0xFC, 0x77}};
        return dp::SendCommandRecords(radio, &record, 1);
    }

    dptest::PtyRadio first_;
    dptest::PtyRadio second_;
    dptest::TempDir tmp_;
    const fs::path& folder_ = tmp_.path();
    dp::IniFile ini_;
    dp::CalibData data_;
    dp::LinkState link_;
    dptest::RecordingUi ui_;
    std::vector<std::string> ports_;
};

TEST_F(PortSettingTest, APortHeldByAnotherProgramIsGreyedAsBusy) {
    dp::OpenResult otherProgram = dp::OpenSerialPort(first_.Path());
    ASSERT_NE(otherProgram.port, nullptr);
    dp::PortSetting dialog(link_, ui_, ini_, ports_);
    dialog.OnOpen();
    EXPECT_FALSE(dialog.Entries()[0].enabled);
    EXPECT_EQ(dialog.Entries()[0].reason, dp::OpenError::Busy);
    EXPECT_FALSE(dialog.Entries()[0].reasonText.empty());
    otherProgram.port->Close();
}

TEST_F(PortSettingTest, OpeningClosesTheCurrentPortAndChecksItsEntry) {
    OpenAsCurrent(second_.Path());
    // This second reference keeps the port object alive after the link has dropped it, so the test
    // can tell that the port was really closed and not just forgotten.
    std::shared_ptr<dp::SerialPort> before = link_.PortHandle();
    dp::PortSetting dialog(link_, ui_, ini_, ports_);

    dialog.OnOpen();

    EXPECT_EQ(link_.PortHandle(), nullptr);
    EXPECT_FALSE(before->IsValid());
    const auto& entries = dialog.Entries();
    EXPECT_EQ(entries[0].name, first_.Path());
    EXPECT_TRUE(entries[0].enabled);
    EXPECT_EQ(entries[0].reason, dp::OpenError::None);
    EXPECT_EQ(entries[1].name, kMissingPort);
    EXPECT_FALSE(entries[1].enabled);
    EXPECT_EQ(entries[1].reason, dp::OpenError::NoSuchPort);
    EXPECT_EQ(entries[1].reasonText, "No such file or directory");
    EXPECT_EQ(entries[2].name, second_.Path());
    EXPECT_TRUE(entries[2].enabled);
    // Three ports are listed, so the entries from 3 on stay nameless and disabled. They also carry
    // no error as reason, since there was no port to try.
    for (int n = 3; n < dp::kPortSettingEntries; ++n) {
        EXPECT_EQ(entries[n].name, "") << n;
        EXPECT_FALSE(entries[n].enabled) << n;
    }
    // The port name outlives the closed handle, and it is what selects the entry to check.
    EXPECT_EQ(dialog.Checked(), 2);
    EXPECT_EQ(entries[3].reason, dp::OpenError::None);
    // Every port tried on opening was closed again.
    EXPECT_TRUE(PortIsFree(first_.Path()));
    EXPECT_TRUE(PortIsFree(second_.Path()));
    EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(PortSettingTest, PortHeldByAnotherProgramIsDisabledAndNotChecked) {
    // Sets the name without a handle. Entry 0 then matches the name, but because it is held and so
    // disabled, Checked() stays -1.
    link_.SetPortName(first_.Path());
    dp::OpenResult otherProgram = dp::OpenSerialPort(first_.Path());
    ASSERT_NE(otherProgram.port, nullptr);
    dp::PortSetting dialog(link_, ui_, ini_, ports_);

    dialog.OnOpen();

    EXPECT_FALSE(dialog.Entries()[0].enabled);
    EXPECT_TRUE(dialog.Entries()[2].enabled);
    EXPECT_EQ(dialog.Checked(), -1);
    otherProgram.port->Close();
}

TEST_F(PortSettingTest, NoEntryCheckedWhenPortNameIsUnset) {
    dp::PortSetting dialog(link_, ui_, ini_, ports_);
    dialog.OnOpen();
    EXPECT_EQ(dialog.Checked(), -1);
}

TEST_F(PortSettingTest, OkOpensTheCheckedPortAndRemembersIt) {
    OpenAsCurrent(first_.Path());
    dp::PortSetting dialog(link_, ui_, ini_, ports_);
    dialog.OnOpen();

    dialog.OnOk(2);

    EXPECT_EQ(link_.PortName(), second_.Path());
    ASSERT_NE(link_.PortHandle(), nullptr);
    EXPECT_TRUE(link_.PortHandle()->IsValid());
    EXPECT_FALSE(PortIsFree(second_.Path()));
    EXPECT_EQ(Transaction(), dp::kLinkOk);
    EXPECT_NE(IniText().find("COM=" + second_.Path()), std::string::npos) << IniText();
    EXPECT_NE(IniText().find("[Setup]"), std::string::npos);
    EXPECT_TRUE(ui_.messages.empty());
    EXPECT_EQ(dialog.LastOpenError(), dp::OpenError::None);
}

TEST_F(PortSettingTest, OkWithAPortThatFailsToOpenWarnsAndStillRemembersIt) {
    dp::PortSetting dialog(link_, ui_, ini_, ports_);
    dialog.OnOpen();

    // Entry 1 was disabled by OnOpen, yet OnOk still tries to open it. The failed attempt replaces
    // the handle and the name all the same.
    dialog.OnOk(1);

    EXPECT_EQ(ui_.messages, std::vector<std::string>{"Open port fail!"});
    EXPECT_EQ(link_.PortName(), kMissingPort);
    // The invalid handle, not "no port": exchanges end as communication errors.
    ASSERT_NE(link_.PortHandle(), nullptr);
    EXPECT_FALSE(link_.PortHandle()->IsValid());
    EXPECT_EQ(Transaction(), dp::kLinkCommError);
    EXPECT_EQ(dialog.LastOpenError(), dp::OpenError::NoSuchPort);
    EXPECT_NE(IniText().find(std::string("COM=") + kMissingPort), std::string::npos);
}

TEST_F(PortSettingTest, OkWithNothingCheckedLeavesNoPortOpen) {
    struct Case {
        const char* what;
        int checked;
    };
    // Three kinds of index without a port behind them: -1, 5 with only three ports listed, and one
    // past the last entry. Each must leave the port name as it was and create no file.
    for (const Case& c : {Case{"nothing checked", -1}, Case{"entry past the port list", 5},
                          Case{"out of range", dp::kPortSettingEntries}}) {
        SCOPED_TRACE(c.what);
        // Needed in each pass, because OnOpen closed the port in the pass before and OnOk opened
        // none.
        OpenAsCurrent(first_.Path());
        dp::PortSetting dialog(link_, ui_, ini_, ports_);
        dialog.OnOpen();

        dialog.OnOk(c.checked);

        EXPECT_EQ(link_.PortHandle(), nullptr);
        EXPECT_EQ(link_.PortName(), first_.Path());
        EXPECT_TRUE(PortIsFree(first_.Path()));
        EXPECT_FALSE(fs::exists(ini_.Path()));
        // Without a handle the transaction reports kLinkNoPort, whereas the invalid handle left by
        // a failed open gives kLinkCommError.
        EXPECT_EQ(Transaction(), dp::kLinkNoPort);
    }
    EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(PortSettingTest, CancelReopensThePortNameAndWritesNothing) {
    OpenAsCurrent(second_.Path());
    dp::PortSetting dialog(link_, ui_, ini_, ports_);
    dialog.OnOpen();

    dialog.OnCancel();

    EXPECT_EQ(link_.PortName(), second_.Path());
    ASSERT_NE(link_.PortHandle(), nullptr);
    EXPECT_TRUE(link_.PortHandle()->IsValid());
    EXPECT_EQ(Transaction(), dp::kLinkOk);
    EXPECT_FALSE(fs::exists(ini_.Path()));
    EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(PortSettingTest, CancelWithoutPortNameOpensNothing) {
    dp::PortSetting dialog(link_, ui_, ini_, ports_);
    dialog.OnOpen();
    // With no name there is no port to go back to, so the link is left without a handle and no
    // warning appears.
    dialog.OnCancel();
    EXPECT_EQ(link_.PortHandle(), nullptr);
    EXPECT_TRUE(ui_.messages.empty());
    EXPECT_FALSE(fs::exists(ini_.Path()));
}

TEST_F(PortSettingTest, CancelWhenThePortWasTakenMeanwhileWarns) {
    OpenAsCurrent(first_.Path());
    dp::PortSetting dialog(link_, ui_, ini_, ports_);
    dialog.OnOpen();
    // This open succeeds because OnOpen released the port. Another program can therefore take it
    // while the dialog is showing, and OnCancel has to cope with a reopen that fails.
    dp::OpenResult otherProgram = dp::OpenSerialPort(first_.Path());
    ASSERT_NE(otherProgram.port, nullptr);

    dialog.OnCancel();

    EXPECT_EQ(ui_.messages, std::vector<std::string>{"Open port fail!"});
    ASSERT_NE(link_.PortHandle(), nullptr);
    EXPECT_FALSE(link_.PortHandle()->IsValid());
    EXPECT_EQ(dialog.LastOpenError(), dp::OpenError::Busy);
    EXPECT_FALSE(fs::exists(ini_.Path()));
    otherProgram.port->Close();
}

}  // namespace
