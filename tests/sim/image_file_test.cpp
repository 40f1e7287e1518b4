// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/ImageFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Checks that a radio image written by sim::SaveImageFile comes back unchanged through
// sim::LoadImageFile, and that loads and saves that cannot work are reported as failures, with
// paths taken from a temporary folder.
class ImageFileTest : public testing::Test {
protected:
    dptest::TempDir dir{"sim-image"};
};

TEST_F(ImageFileTest, SavedImageLoadsBack) {
    sim::RadioImage image;
    image.freqBlock[0] = 'Q';
    image.freqBlock[4095] = 0x11;
    image.memory[0] = 0x22;
    image.memory[0xFCEF] = 0x33;
    const fs::path path = dir / "radio.dat";
    ASSERT_TRUE(sim::SaveImageFile(path, image).ok);
    // 4096 bytes of freqBlock plus 65536 of memory make the 69632.
    EXPECT_EQ(fs::file_size(path), 69632u);

    sim::RadioImage loaded;
    ASSERT_TRUE(sim::LoadImageFile(path, loaded).ok);
    EXPECT_EQ(loaded.freqBlock, image.freqBlock);
    EXPECT_EQ(loaded.memory, image.memory);
}

TEST_F(ImageFileTest, FileOfAnotherSizeIsRefusedAndChangesNothing) {
    // Nothing at all, the size of freqBlock alone, and one byte short of or past the full size.
    for (std::size_t size :
         {std::size_t{0}, std::size_t{4096}, std::size_t{69631}, std::size_t{69633}}) {
        SCOPED_TRACE(size);
        const fs::path path = dir / "odd.dat";
        dptest::WriteBytes(path, std::vector<std::uint8_t>(size, 0xAB));
        sim::RadioImage image;
        image.memory[5] = 0x42;
        const auto result = sim::LoadImageFile(path, image);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find("odd.dat"), std::string::npos) << result.error;
        // A loader that filled the image before checking the size would leave 0xAB here.
        EXPECT_EQ(image.memory[5], 0x42);
        EXPECT_EQ(image.memory[6], 0x00);
    }
}

TEST_F(ImageFileTest, MissingFileAndUnwritablePathAreReported) {
    sim::RadioImage image;
    EXPECT_FALSE(sim::LoadImageFile(dir / "none.dat", image).ok);
    // A folder exists but is no image file.
    EXPECT_FALSE(sim::LoadImageFile(dir.path(), image).ok);
    EXPECT_FALSE(sim::SaveImageFile(dir / "no" / "such" / "dir.dat", image).ok);
}

}  // namespace
