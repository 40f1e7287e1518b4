// SPDX-License-Identifier: GPL-3.0-or-later
// Parameter files: New, Open, Save, Save As on real files in a temporary folder.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "data/ParamFile.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

namespace {

using dptest::PrintTo;
namespace fs = std::filesystem;
using dptest::ReadBytes;
using dptest::WriteBytes;

// Runs open, save, save-as and new on real parameter files and checks both the bytes on disk and
// the CalibData left in memory. Byte builders make whole, truncated or altered files, and the
// fixture gives every test its own temporary folder and a loaded state with a copy of it. Where a
// call must change nothing, the state is compared with that copy. Bytes 0 to 4095 of a file hold
// FreqBlock and the rest hold ParamImage, so 4096 or 0x1000 is added to an image offset to find it
// in a file.
std::vector<std::uint8_t> Signature() {
    return {dp::kFileSignature.begin(), dp::kFileSignature.end()};
}

// A parameter file whose FreqBlock starts with `head` and whose bytes are otherwise a pattern,
// so that misplaced bytes show.
std::vector<std::uint8_t> ParamFileBytes(const std::vector<std::uint8_t>& head,
                                         std::size_t length = dp::kParamFileSize) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // Copies no more than the shorter of the two sizes, so a small length cannot overrun the
    // buffer.
    std::copy(head.begin(), head.begin() + std::min(head.size(), length), bytes.begin());
    return bytes;
}

// Signature's first 8 bytes, then bytes 8..15 of another program version.
std::vector<std::uint8_t> OtherVersionHead() {
    std::vector<std::uint8_t> head = Signature();
    for (int i = 8; i < 16; ++i) head[i] = static_cast<std::uint8_t>(0xA0 + i);
    return head;
}

class ParamFileTest : public testing::Test {
protected:
    // A loaded state that a refused Open must leave alone.
    void SetUp() override {
        // The three buffers get different fill values, so a byte found later tells which one it
        // came from: 0x5A FreqBlock, 0x22 ParamImage, 0x33 DefaultImage.
        data.FreqBlock.fill(0x5A);
        data.ParamImage.fill(0x22);
        data.DefaultImage.fill(0x33);
        data.DefaultLoaded = true;
        data.CurrentFilePath = "/previous.dat";
        data.ImageLoaded = true;
        before = data;
    }
    void ExpectUnchanged() const {
        EXPECT_EQ(data.FreqBlock, before.FreqBlock);
        EXPECT_EQ(data.ParamImage, before.ParamImage);
        EXPECT_EQ(data.DefaultImage, before.DefaultImage);
        EXPECT_EQ(data.CurrentFilePath, before.CurrentFilePath);
        EXPECT_EQ(data.ImageLoaded, before.ImageLoaded);
    }

    dptest::TempDir dir;
    dp::CalibData data;
    dp::CalibData before;
};

TEST_F(ParamFileTest, SaveAsStampsTheSignatureAndWritesBothBuffers) {
    const fs::path file = dir / "Param.dat";
    const dp::FileResult result = dp::SaveParamFileAs(data, file);
    ASSERT_TRUE(result.ok) << result.message;
    const auto bytes = ReadBytes(file);
    // Has to be fatal: the checks below step 4096 bytes into the vector, which would run past the
    // end of a short file.
    ASSERT_EQ(bytes.size(), dp::kParamFileSize);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 16, dp::kFileSignature.begin()));
    EXPECT_TRUE(
        std::all_of(bytes.begin() + 16, bytes.begin() + 4096, [](auto b) { return b == 0x5A; }));
    EXPECT_TRUE(std::all_of(bytes.begin() + 4096, bytes.end(), [](auto b) { return b == 0x22; }));
    // The stamp goes into FreqBlock in memory as well, not just into the file, so a later plain
    // Save writes it out too.
    EXPECT_TRUE(
        std::equal(dp::kFileSignature.begin(), dp::kFileSignature.end(), data.FreqBlock.begin()));
    EXPECT_EQ(data.CurrentFilePath, file.string());
    EXPECT_TRUE(data.ImageLoaded);
}

TEST_F(ParamFileTest, OpenAcceptsOtherBytes8To15AndSaveKeepsThem) {
    const fs::path file = dir / "other.dat";
    const auto original = ParamFileBytes(OtherVersionHead());
    WriteBytes(file, original);

    const dp::FileResult opened = dp::OpenParamFile(data, file);
    ASSERT_TRUE(opened.ok) << opened.message;
    EXPECT_EQ(data.CurrentFilePath, file.string());
    EXPECT_TRUE(data.ImageLoaded);  // Open leaves the Read flag alone
    EXPECT_TRUE(std::equal(data.FreqBlock.begin(), data.FreqBlock.end(), original.begin()));

    ASSERT_TRUE(dp::SaveParamFile(data).ok);
    const auto saved = ReadBytes(file);
    ASSERT_EQ(saved.size(), dp::kParamFileSize);
    EXPECT_TRUE(std::equal(saved.begin(), saved.begin() + 4096, original.begin()));
    // Compared with the image in memory and not with the original file, because Open may have
    // replaced out-of-range fields with DefaultImage bytes.
    EXPECT_TRUE(std::equal(saved.begin() + 4096, saved.end(), data.ParamImage.begin()));

    // Save As of the same set stamps the full signature over those bytes.
    ASSERT_TRUE(dp::SaveParamFileAs(data, dir / "stamped.dat").ok);
    const auto stamped = ReadBytes(dir / "stamped.dat");
    EXPECT_TRUE(std::equal(stamped.begin(), stamped.begin() + 16, dp::kFileSignature.begin()));
}

TEST_F(ParamFileTest, OpenValidatesAgainstTheDefaultImage) {
    auto bytes = ParamFileBytes(Signature());
    bytes[0x1000 + 0xF800] = 0x08;  // Tx Mod MIC gain code above 7
    WriteBytes(dir / "a.dat", bytes);
    ASSERT_TRUE(dp::OpenParamFile(data, dir / "a.dat").ok);
    // The bad 0x08 is replaced by the byte at the same offset of DefaultImage. That byte, 0x33, is
    // itself above 7, so the replacement goes in without a range check of its own.
    EXPECT_EQ(data.ParamImage[0xF800], 0x33);
    EXPECT_EQ(data.ParamImage[0xF400], bytes[0x1000 + 0xF400]);
    EXPECT_EQ(data.DefaultImage, before.DefaultImage);
}

struct Refusal {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string messagePart;
};

class OpenRefusal : public ParamFileTest, public testing::WithParamInterface<Refusal> {};

TEST_P(OpenRefusal, ChangesNothing) {
    const fs::path file = dir / "bad.dat";
    WriteBytes(file, GetParam().bytes);
    const dp::FileResult result = dp::OpenParamFile(data, file);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find(GetParam().messagePart), std::string::npos) << result.message;
    ExpectUnchanged();
}

std::vector<std::uint8_t> WithByte(std::vector<std::uint8_t> bytes, std::size_t at,
                                   std::uint8_t v) {
    bytes[at] = v;
    return bytes;
}

// The cases also fix the order of the checks: an empty or 3-byte file gets the mismatch text and
// not the length text, so the signature is tested before the size. A file with a good signature
// then fails on its length, at 4096 bytes or at 69632 - 1 = 69631.
INSTANTIATE_TEST_SUITE_P(
    Files, OpenRefusal,
    testing::Values(
        Refusal{"first model character", WithByte(ParamFileBytes(Signature()), 0, 'X'),
                "文件不匹配"},
        Refusal{"byte 7 is not 0xFF", WithByte(ParamFileBytes(Signature()), 7, 0x00), "文件不匹配"},
        Refusal{"empty file", {}, "文件不匹配"},
        Refusal{"shorter than the signature", {'Q', 'V', '5'}, "文件不匹配"},
        Refusal{"FreqBlock only", ParamFileBytes(Signature(), 4096), "is 4096 bytes long"},
        Refusal{"one byte short", ParamFileBytes(Signature(), dp::kParamFileSize - 1),
                "is 69631 bytes long"}),
    dptest::CaseName{});

TEST_F(ParamFileTest, ShortFileMessageNamesTheFile) {
    const fs::path file = dir / "short.dat";
    WriteBytes(file, ParamFileBytes(Signature(), 100));
    const dp::FileResult result = dp::OpenParamFile(data, file);
    EXPECT_NE(result.message.find(file.string()), std::string::npos) << result.message;
}

TEST_F(ParamFileTest, OpenOfAMissingFileReportsTheSystemText) {
    const dp::FileResult result = dp::OpenParamFile(data, dir / "absent.dat");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "No such file or directory");
    ExpectUnchanged();
}

TEST_F(ParamFileTest, OpenOfAFolderIsRefused) {
    const dp::FileResult result = dp::OpenParamFile(data, dir.path());
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.message.empty());
    ExpectUnchanged();
}

TEST_F(ParamFileTest, NewLoadsDefaultDatAndResetsTheFileState) {
    // The pattern holds no signature, yet New is expected to load it: Default.dat is not checked
    // for one.
    auto bytes = ParamFileBytes({});
    bytes[0x1000 + 0xF801] = 0x09;  // out of range in Default.dat itself: stays after New
    WriteBytes(dir / "Default.dat", bytes);
    dp::NewParamFile(data, dir.path());
    EXPECT_TRUE(std::equal(data.FreqBlock.begin(), data.FreqBlock.end(), bytes.begin()));
    EXPECT_TRUE(std::equal(data.ParamImage.begin(), data.ParamImage.end(), bytes.begin() + 4096));
    // Both images come from the same file, which is also why the 0x09 survives: its replacement
    // would be the same byte.
    EXPECT_EQ(data.DefaultImage, data.ParamImage);
    EXPECT_TRUE(data.CurrentFilePath.empty());
    EXPECT_FALSE(data.ImageLoaded);
}

TEST_F(ParamFileTest, NewWithoutUsableDefaultDatKeepsTheBuffers) {
    for (bool present : {false, true}) {
        SCOPED_TRACE(present ? "short Default.dat" : "no Default.dat");
        // Each pass needs a fresh copy, since New edits the state. The pass order matters too: the
        // first needs a folder without Default.dat, and the file written in the second stays
        // there.
        dp::CalibData d = before;
        // 5000 bytes cover the 4096 of FreqBlock but not the image; even that complete part must
        // not be loaded.
        if (present) WriteBytes(dir / "Default.dat", ParamFileBytes(Signature(), 5000));
        d.ParamImage[0xF800] = 0x08;  // still validated, against the old DefaultImage
        dp::NewParamFile(d, dir.path());
        EXPECT_EQ(d.FreqBlock, before.FreqBlock);
        EXPECT_EQ(d.DefaultImage, before.DefaultImage);
        EXPECT_EQ(d.ParamImage[0xF800], 0x33);
        EXPECT_TRUE(d.CurrentFilePath.empty());
        EXPECT_FALSE(d.ImageLoaded);
    }
}

TEST_F(ParamFileTest, SaveWithoutAFileNameIsRefused) {
    data.CurrentFilePath.clear();
    EXPECT_FALSE(dp::SaveParamFile(data).ok);
}

TEST_F(ParamFileTest, SaveAsIntoAMissingFolderChangesNothing) {
    const dp::FileResult result = dp::SaveParamFileAs(data, dir / "no-such-folder" / "x.dat");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "No such file or directory");
    // This covers FreqBlock, so a Save As that fails must not leave the signature stamped in
    // memory.
    ExpectUnchanged();
}

// The file-size limit makes the write fail part-way, as a full disk or a killed save would.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored before the limit drops, because its default action would kill the test
    // process; with it ignored, a write past the limit fails with an error instead. Only the soft
    // limit is lowered, so the destructor may raise it again without privileges.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the constructor in reverse, so the signal stays ignored for as long as the low limit
    // holds.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST_F(ParamFileTest, InterruptedSaveKeepsTheOldFile) {
    const fs::path file = dir / "kept.dat";
    const auto original = ParamFileBytes(Signature());
    WriteBytes(file, original);
    data.CurrentFilePath = file.string();
    dp::FileResult save;
    dp::FileResult saveAs;
    {
        // 10000 bytes is below the 69632 of a full file, so each save breaks off part-way. The
        // limit applies to the whole process, hence the block that ends it before the checks run.
        FileSizeLimit limit(10000);
        save = dp::SaveParamFile(data);
        saveAs = dp::SaveParamFileAs(data, file);
    }
    EXPECT_FALSE(save.ok);
    EXPECT_NE(save.message.find(file.string()), std::string::npos) << save.message;
    EXPECT_FALSE(saveAs.ok);
    EXPECT_EQ(ReadBytes(file), original);
    EXPECT_EQ(data.FreqBlock, before.FreqBlock);  // the failed Save As stamped nothing
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(ParamFileTest, ReadOnlyFileIsNotReplaced) {
    const fs::path file = dir / "locked.dat";
    const auto original = ParamFileBytes(Signature());
    WriteBytes(file, original);
    // Replacing a file by rename needs write permission only on its folder, so this test holds
    // Save to the mode of the file itself.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
    data.CurrentFilePath = file.string();
    const dp::FileResult result = dp::SaveParamFile(data);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("Permission denied"), std::string::npos) << result.message;
    EXPECT_EQ(ReadBytes(file), original);
}

TEST_F(ParamFileTest, SaveReplacesTheFileAndKeepsItsPermissions) {
    const fs::path file = dir / "perm.dat";
    WriteBytes(file, ParamFileBytes(Signature()));
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    data.CurrentFilePath = file.string();
    ASSERT_TRUE(dp::SaveParamFile(data).ok);
    const auto saved = ReadBytes(file);
    ASSERT_EQ(saved.size(), dp::kParamFileSize);
    EXPECT_EQ(saved[0], 0x5A);  // Save does not stamp the signature
    EXPECT_EQ(saved[4096], 0x22);
    // The mask leaves just the rwx bits to compare. Mode 0640 differs from the 0600 or 0644 that a
    // new file often gets, so a lost mode shows.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
