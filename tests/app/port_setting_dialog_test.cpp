// SPDX-License-Identifier: GPL-3.0-or-later
// The Port command: the search stops, dialog 144 lists the ports, OK shows and records the
// choice, Cancel leaves the field alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <fstream>
#include <sstream>

#include "AppTestSupport.h"
#include "app/CPortSettingDlg.h"
#include "app/PortAdvice.h"
#include "link/PortSetting.h"
#include "res/resource.h"

namespace {

namespace fs = std::filesystem;

// The far end of a pseudo-terminal: its slave path opens like a serial device.
class PseudoTerminal {
public:
    // Leaves slave_ empty when any of the three steps fails, which is what the tests assert on
    // before they use the path. grantpt and unlockpt must succeed before the slave side can be
    // opened. O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling
    // terminal.
    PseudoTerminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
            slave_ = ptsname(master_);
    }
    // The slave is usable only while the master stays open, so the tests declare this object
    // before the fixture: it is then destroyed after it.
    ~PseudoTerminal() {
        if (master_ >= 0) close(master_);
    }
    const std::string& SlavePath() const { return slave_; }

private:
    // -1 means nothing was opened, and the destructor then closes nothing.
    int master_ = -1;
    std::string slave_;
};

// A file that cannot be opened gives an empty string, so a search in the result fails the check
// instead of throwing.
std::string FileText(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the dialog showed, copied out while it was open so that the checks can run after the
// command has returned. captions and enabled run in parallel: index n in both is radio button n.
struct DialogView {
    QString title;
    QString group;
    QStringList captions;
    std::vector<bool> enabled;
};

// Finds each radio button by its object name, which is the control id in decimal, starting at
// IDC_RADIO_PORT_FIRST.
DialogView ReadView(QDialog& dialog) {
    DialogView view;
    view.title = dialog.windowTitle();
    if (auto* group = dialog.findChild<QGroupBox*>()) view.group = group->title();
    for (int n = 0; n < dp::kPortSettingEntries; ++n) {
        const int id = dp::IDC_RADIO_PORT_FIRST + n;
        auto* button = dialog.findChild<QRadioButton*>(QString::number(id));
        // A button that is not found still adds an entry to both lists, so the indexes keep
        // matching the button numbers.
        view.captions << (button ? button->text() : QString("missing"));
        view.enabled.push_back(button && button->isEnabled());
    }
    return view;
}

// The first port is a pseudo-terminal that opens, the second a path that does not exist, so one
// dialog shows both an enabled and a greyed entry.
TEST(PortCommand, OkWithTheFirstPortShowsAndRecordsIt) {
    PseudoTerminal pty;
    ASSERT_FALSE(pty.SlavePath().empty());
    const std::vector<std::string> ports{pty.SlavePath(), "/nonexistent/ttyX"};
    dpapptest::MainWindowFixture fixture(false, [ports] { return ports; });
    DialogView view;
    // Stands in for the user: it reads the view before any click changes it, chooses the first
    // port, then presses OK. The dialog's own result is returned, so the command sees what a real
    // click would give.
    fixture.presenters.onModal = [&view](QDialog& dialog) {
        view = ReadView(dialog);
        dialog.findChild<QRadioButton*>(QString::number(dp::IDC_RADIO_PORT_FIRST))->click();
        dialog.findChild<QPushButton*>(QString::number(dp::IDOK))->click();
        return dialog.result();
    };

    fixture.window->OnCommand(dp::ID_SETTING_PORT);

    EXPECT_FALSE(fixture.search->Running());
    EXPECT_EQ(view.title, "Port Setting");
    EXPECT_EQ(view.group, "Port");
    ASSERT_EQ(view.captions.size(), 16);
    EXPECT_EQ(view.captions[0].toStdString(), pty.SlavePath());
    EXPECT_EQ(view.captions[1], "/nonexistent/ttyX");
    EXPECT_TRUE(view.enabled[0]);
    // Button 1 has a port that cannot be opened and buttons 2 to 15 have none, so button 0 alone
    // may be enabled.
    for (int n = 1; n < 16; ++n) EXPECT_FALSE(view.enabled[n]) << "button " << n;

    EXPECT_EQ(fixture.window->PortField()->text().toStdString(), pty.SlavePath());
    // Asserted rather than expected, because the next line dereferences the handle.
    ASSERT_NE(fixture.link.PortHandle(), nullptr);
    EXPECT_TRUE(fixture.link.PortHandle()->IsValid());
    EXPECT_NE(FileText(fixture.ini.Path()).find("COM=" + pty.SlavePath()), std::string::npos);
    EXPECT_TRUE(fixture.presenters.messages.empty());
}

// The port offered here could be opened, so the empty field, the null handle and the absent
// settings file come from Cancel and not from a failing device.
TEST(PortCommand, CancelLeavesTheFieldAndWritesNothing) {
    PseudoTerminal pty;
    const std::vector<std::string> ports{pty.SlavePath()};
    dpapptest::MainWindowFixture fixture(false, [ports] { return ports; });
    fixture.presenters.onModal = [](QDialog& dialog) {
        dialog.findChild<QPushButton*>(QString::number(dp::IDCANCEL))->click();
        return dialog.result();
    };
    fixture.window->OnCommand(dp::ID_SETTING_PORT);
    EXPECT_TRUE(fixture.window->PortField()->text().isEmpty());
    EXPECT_EQ(fixture.link.PortHandle(), nullptr);
    EXPECT_FALSE(fs::exists(fixture.ini.Path()));
}

TEST(PortAdvice, SaysHowToGetAccessToTheDevice) {
    const std::string advice =
        dp::OpenPortFailWithPermissionAdvice("Open port fail!", "/dev/ttyQ9");
    // rfind with position 0 matches only at the start of the text, so the advice must follow the
    // original message, not replace it.
    EXPECT_EQ(advice.rfind("Open port fail!", 0), 0u);
    EXPECT_NE(advice.find("/dev/ttyQ9"), std::string::npos);
    // A device that cannot be looked at: the usual group of serial adapters.
    EXPECT_NE(advice.find("sudo usermod -aG dialout $USER"), std::string::npos);
}

TEST(PortAdvice, GreyedPortsAndARefusedSearchSayWhyAndWhatToDo) {
    dp::PortSetting::Entry busy{"/dev/ttyQ1", false, dp::OpenError::Busy,
                                "Device or resource busy"};
    // Compared whole: a busy port gets its reason and no group advice, which would not help there.
    EXPECT_EQ(dp::PortUnavailableTip(busy), "/dev/ttyQ1: busy (Device or resource busy)");
    dp::PortSetting::Entry denied{"/dev/ttyQ2", false, dp::OpenError::PermissionDenied,
                                  "Permission denied"};
    const std::string tip = dp::PortUnavailableTip(denied);
    // The newline in the expected text ends the reason's line; the advice is looked for
    // separately.
    EXPECT_EQ(tip.rfind("/dev/ttyQ2: permission denied (Permission denied)\n", 0), 0u) << tip;
    EXPECT_NE(tip.find("sudo usermod -aG dialout $USER"), std::string::npos) << tip;
    // A port that can be used has nothing to explain, so its tip is the path alone.
    EXPECT_EQ(dp::PortUnavailableTip({"/dev/ttyQ3", true, {}, {}}), "/dev/ttyQ3");

    // One round with two different failures: the message must name both ports, though only
    // /dev/ttyQ2 was refused for lack of permission.
    const dp::ProbeReport round{
        {"/dev/ttyQ4", dp::PortProbe::Outcome::NotOpened, dp::OpenError::NoSuchPort, "gone"},
        {"/dev/ttyQ2", dp::PortProbe::Outcome::NotOpened, dp::OpenError::PermissionDenied,
         "Permission denied"}};
    const std::string message = dp::SearchPermissionMessage(round);
    EXPECT_NE(message.find("/dev/ttyQ2: permission denied"), std::string::npos) << message;
    EXPECT_NE(message.find("/dev/ttyQ4: gone"), std::string::npos) << message;
    EXPECT_NE(message.find("sudo usermod -aG dialout $USER"), std::string::npos) << message;
}

TEST(PortCommand, AGreyedPortCarriesItsReasonAsTooltip) {
    PseudoTerminal pty;
    const std::vector<std::string> ports{pty.SlavePath(), "/nonexistent/ttyX"};
    dpapptest::MainWindowFixture fixture(false, [ports] { return ports; });
    QStringList tips;
    // The tooltips are read before Cancel is clicked, while the dialog and its buttons are still
    // there.
    fixture.presenters.onModal = [&tips](QDialog& dialog) {
        for (int id : {dp::IDC_RADIO_PORT_FIRST, dp::IDC_RADIO_PORT_FIRST + 1})
            tips << dialog.findChild<QRadioButton*>(QString::number(id))->toolTip();
        dialog.findChild<QPushButton*>(QString::number(dp::IDCANCEL))->click();
        return dialog.result();
    };
    fixture.window->OnCommand(dp::ID_SETTING_PORT);
    ASSERT_EQ(tips.size(), 2);
    EXPECT_EQ(tips[0].toStdString(), pty.SlavePath());
    EXPECT_EQ(tips[1], "/nonexistent/ttyX: gone (No such file or directory)");
}

}  // namespace
