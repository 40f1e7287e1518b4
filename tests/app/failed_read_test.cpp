// SPDX-License-Identifier: GPL-3.0-or-later
// A Read that the radio cuts short leaves the window as it was: a Save after it writes the open
// file back byte for byte, never the radio's first blocks over the file's rest.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <filesystem>

#include "AppTestSupport.h"
#include "data/ParamFile.h"
#include "res/resource.h"
#include "sim/RadioModel.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

TEST(FailedRead, ThenSaveLeavesTheFileByteForByte) {
    dpapptest::MainWindowFixture fixture(true);
    const fs::path file = fixture.folder.path() / "radio-1.dat";
    std::vector<std::uint8_t> bytes = dptest::ReadBytes(dpapptest::BuiltDefaultDat());
    for (std::size_t a = dp::kWindowStart; a < 0xF500; ++a)  // the Power table: not validated
        bytes[dp::kFreqBlockSize + a] = static_cast<std::uint8_t>(a * 3);
    dptest::WriteBytes(file, bytes);
    fixture.presenters.fileAnswers.push_back(file);
    fixture.window->OnCommand(dp::ID_FILE_OPEN);
    ASSERT_EQ(fixture.data.CurrentFilePath, file.string());
    const dp::CalibData opened = fixture.data;

    // A radio that answers 100 of the 286 blocks, each different from the file.
    sim::RadioModel radio(sim::RadioModel::Faults{.stopAfter = 100});
    for (std::size_t a = 0; a < radio.Memory().size(); ++a)
        radio.Memory()[a] = static_cast<std::uint8_t>(~fixture.data.ParamImage[a]);
    fixture.link.SetPort(std::make_shared<dptest::SimulatedPort>(radio));
    fixture.window->OnCommand(dp::ID_PROGRAM_READ);
    ASSERT_EQ(fixture.window->PromptField()->text(), "Read fail!");

    EXPECT_EQ(fixture.data.ParamImage, opened.ParamImage);
    EXPECT_EQ(fixture.data.CurrentFilePath, opened.CurrentFilePath);
    EXPECT_EQ(fixture.data.ImageLoaded, opened.ImageLoaded);
    // Saved afresh (the old copy removed first), so that what lands is the window's set.
    fs::remove(file);
    fixture.window->OnCommand(dp::ID_FILE_SAVE);
    EXPECT_EQ(dptest::ReadBytes(file), bytes);
}

}  // namespace
