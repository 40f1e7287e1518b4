// SPDX-License-Identifier: GPL-3.0-or-later
// The window never lets go of the radio while it may be keyed: closing the window, the Port
// Setting dialog taking the port, and a page going away each put the end record on the wire
// first. And without Default.dat the window says so instead of repairing with zeros.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "AppTestSupport.h"
#include "link/Command.h"
#include "pages/CalibPage.h"
#include "res/resource.h"
#include "sim/RadioModel.h"
#include "tests/support/TestSupport.h"

namespace {

using dpapptest::MainWindowFixture;

constexpr std::uint8_t kPower = 0x40;
constexpr int kPowerSlot = 0;

// The radio outlives the window in every test here: the window's last frame goes to it.
struct KeyedWindow {
    KeyedWindow() : fixture(std::make_unique<MainWindowFixture>(true)) {
        fixture->link.SetPort(port);
        auto* page = static_cast<dp::CCalibPage*>(fixture->window->Page(kPowerSlot));
        QTest::mouseClick(page->Button(dp::IDC_BTN_PTT_START), Qt::LeftButton);
    }
    std::vector<std::uint8_t> LastFrame() const { return port->writes.back(); }

    sim::RadioModel model;
    std::shared_ptr<dptest::SimulatedPort> port = std::make_shared<dptest::SimulatedPort>(model);
    std::unique_ptr<MainWindowFixture> fixture;
};

TEST(KeyedRadio, ClosingTheWindowDuringPttEndsIt) {
    KeyedWindow keyed;
    ASSERT_EQ(keyed.model.State().mode, kPower);
    ASSERT_TRUE(keyed.model.State().ptt);
    ASSERT_EQ(keyed.fixture->window->PttField()->text(), "Power");

    keyed.fixture.reset();

    EXPECT_EQ(keyed.LastFrame(), dptest::Frame(kPower, dp::kSubPtt, {0xFF}));
    EXPECT_EQ(keyed.model.State().mode, 0);
}

// The start reached the radio, its acknowledgement did not: the transaction failed and
// CurrentMode is 0, but the radio transmits, so the window still ends it.
TEST(KeyedRadio, AStartWhoseAnswerWasLostIsEndedToo) {
    MainWindowFixture fixture(true);
    sim::RadioModel model;
    auto port = std::make_shared<dptest::SimulatedPort>(model);
    fixture.link.SetPort(port);
    port->wrongAckOnWrite = 1;
    ASSERT_EQ(dp::SendPttStart(fixture.window->RadioLink(), kPower), dp::kLinkCommError);
    ASSERT_EQ(fixture.link.CurrentMode, 0);
    ASSERT_EQ(model.State().mode, kPower);

    fixture.window.reset();

    EXPECT_EQ(port->writes.back(), dptest::Frame(kPower, dp::kSubPtt, {0xFF}));
    EXPECT_EQ(model.State().mode, 0);
}

TEST(KeyedRadio, PortSettingEndsTheModeBeforeItClosesThePort) {
    KeyedWindow keyed;
    std::size_t framesWhenClosed = 0;
    keyed.fixture->presenters.onModal = [&](QDialog&) {
        framesWhenClosed = keyed.port->writes.size();
        EXPECT_TRUE(keyed.port->closed);
        return static_cast<int>(QDialog::Rejected);
    };
    const std::size_t before = keyed.port->writes.size();
    keyed.fixture->window->OnCommand(dp::ID_SETTING_PORT);

    EXPECT_EQ(framesWhenClosed, before + 1);
    EXPECT_EQ(keyed.port->writes[before], dptest::Frame(kPower, dp::kSubPtt, {0xFF}));
    EXPECT_EQ(keyed.model.State().mode, 0);
    EXPECT_EQ(keyed.fixture->window->PttField()->text(), "");
}

TEST(KeyedRadio, NothingIsSentWhenNoModeIsOutstanding) {
    KeyedWindow keyed;
    auto* page = static_cast<dp::CCalibPage*>(keyed.fixture->window->Page(kPowerSlot));
    QTest::mouseClick(page->Button(dp::IDC_BTN_PTT_END), Qt::LeftButton);
    ASSERT_EQ(keyed.model.State().mode, 0);
    const std::size_t frames = keyed.port->writes.size();

    keyed.fixture.reset();

    EXPECT_EQ(keyed.port->writes.size(), frames);
}

TEST(DefaultSet, NewWithoutDefaultDatSaysWhereItLookedOnce) {
    MainWindowFixture fixture;
    ASSERT_TRUE(fixture.presenters.messages.empty());  // Default.dat was there at start
    std::filesystem::remove(fixture.paths.DefaultFile);

    fixture.window->OnCommand(dp::ID_FILE_NEW);

    ASSERT_EQ(fixture.presenters.messages.size(), 1u);
    const QString text = fixture.presenters.messages[0].text;
    EXPECT_TRUE(text.contains(QString::fromStdString(fixture.paths.DefaultFile.string())))
        << text.toStdString();
    // The set loaded at start stays the source of repairs.
    EXPECT_TRUE(text.contains("loaded before stays in use")) << text.toStdString();
    EXPECT_TRUE(fixture.data.DefaultLoaded);
}

}  // namespace
