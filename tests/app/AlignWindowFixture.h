// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the Align dialogs' window tests share: the window with radiosim and its simulated test
// set found on a port, the plan file beside them, and the menu command run with a stand-in for
// the person at the dialog.
#include <gtest/gtest.h>

#include <QDialog>
#include <QListWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "link/PortSearch.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace dpapptest {

template <class Dialog>
class AlignWindowFixture : public ::testing::Test {
protected:
    explicit AlignWindowFixture(const std::string& tempName) : tmp_(tempName) {}

    // Starts radiosim with its test set (random with `seed`) and its memory from `image`
    // (Default.dat when empty), and finds it; `url` is the test set's address for the plan.
    void StartRadiosim(const std::string& seed, std::string& url,
                       const std::filesystem::path& image = {}) {
        namespace fs = std::filesystem;
        radiosim_ = std::make_unique<dptest::RadiosimProcess>(
            (fs::path(DP_BIN_DIR) / "radiosim").string(),
            std::vector<std::string>{"--image",
                                     (image.empty() ? BuiltDefaultDat() : image).string(), "--save",
                                     saved_.string(), "--trace", (tmp_ / "sim.trace").string(),
                                     "--seed", seed, "--test-set", "0"});
        ASSERT_TRUE(radiosim_->Started()) << radiosim_->Output();
        url = radiosim_->OutputLine(1);
        ASSERT_FALSE(url.empty());
        ASSERT_TRUE(dp::ProbePortsOnce(fixture_.link, {radiosim_->DevicePath()}));
    }

    // Runs the menu's `command` with `drive` in place of the person at the dialog.
    void RunDialog(int command, const std::function<void(Dialog&)>& drive) {
        fixture_.presenters.onModal = [&](QDialog& dialog) {
            auto* align = dynamic_cast<Dialog*>(&dialog);
            EXPECT_NE(align, nullptr);
            if (align) drive(*align);
            return int(QDialog::Accepted);
        };
        fixture_.window->OnCommand(command);
    }

    // Only the band `name` ticked.
    static void OnlyBand(Dialog& dialog, const QString& name) {
        for (int i = 0; i < dialog.Bands()->count(); ++i)
            dialog.Bands()->item(i)->setCheckState(
                dialog.Bands()->item(i)->text() == name ? Qt::Checked : Qt::Unchecked);
    }

    MainWindowFixture fixture_;
    dptest::TempDir tmp_;
    std::filesystem::path saved_ = tmp_ / "radio-at-exit.dat";
    std::filesystem::path plan_ = tmp_ / "plan.json";
    std::unique_ptr<dptest::RadiosimProcess> radiosim_;
};

}  // namespace dpapptest
