// SPDX-License-Identifier: GPL-3.0-or-later
// Backups: their names, and that one is written whole, opens as a parameter file and never takes
// the place of another file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "data/Backup.h"
#include "data/ParamFile.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using dptest::ReadBytes;
using dptest::WriteBytes;

// 2026-12-22 08:15:03 UTC.
const auto kWhen = std::chrono::system_clock::from_time_t(1797927303);

// Fixture for WriteBackup and BackupFileName: with the zone pinned and kWhen passed as the time,
// each test can state the exact file name it expects, and patterned buffers make the written
// contents checkable. SetUp changes TZ for the whole process, so TearDown has to put it back,
// including the case where it was not set at all.
class BackupTest : public testing::Test {
protected:
    void SetUp() override {
        // The names are in local time; a fixed zone makes them known.
        const char* tz = std::getenv("TZ");
        // Copied into a string before setenv runs, because setenv may overwrite or free the
        // storage that getenv's pointer refers to.
        if (tz) savedTz_ = tz;
        // Kept apart from the text: an empty TZ and an unset TZ are different states, and savedTz_
        // alone is empty for both.
        hadTz_ = tz != nullptr;
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        // The i >> 8 term below makes neighbouring 256-byte pages of the image differ: offset 0
        // holds 0, offset 0x100 holds 1. With i * 7 alone each page would be the same, and data
        // shifted by a page would go unnoticed.
        for (std::size_t i = 0; i < freq.size(); ++i) freq[i] = static_cast<std::uint8_t>(i * 3);
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    }
    void TearDown() override {
        if (hadTz_)
            ::setenv("TZ", savedTz_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    dptest::TempDir dir;
    dp::FreqBlockBuffer freq{};
    dp::ImageBuffer image{};

private:
    std::string savedTz_;
    bool hadTz_ = false;
};

TEST_F(BackupTest, NamesCarryLocalTimeWhatAndSequence) {
    EXPECT_EQ(dp::BackupFileName(kWhen, dp::kBackupOfRead), "20261222-081503-read.dat");
    EXPECT_EQ(dp::BackupFileName(kWhen, dp::kBackupBeforeWritePower),
              "20261222-081503-before-write-power.dat");
    // A sequence number is appended only when one is passed; the calls above leave it out and get
    // no suffix.
    EXPECT_EQ(dp::BackupFileName(kWhen, dp::kBackupOfRead, 3), "20261222-081503-read-3.dat");
    ::setenv("TZ", "CET-1", 1);
    ::tzset();
    // POSIX zone strings count westward, so CET-1 is one hour ahead of UTC and 08:15:03 becomes
    // 09:15:03. TearDown undoes this second change of TZ as well.
    EXPECT_EQ(dp::BackupFileName(kWhen, dp::kBackupOfRead), "20261222-091503-read.dat");
    EXPECT_EQ(dp::BackupFolder("/home/u/DATA"), fs::path("/home/u/DATA/backups"));
}

TEST_F(BackupTest, OpensAsTheParameterFileOfTheBuffers) {
    const fs::path folder = dir / "DATA" / "backups";  // made on the way
    const dp::BackupResult backup = dp::WriteBackup(folder, dp::kBackupOfRead, freq, image, kWhen);
    ASSERT_TRUE(backup.ok) << backup.message;
    EXPECT_EQ(backup.path, folder / "20261222-081503-read.dat");
    EXPECT_EQ(fs::file_size(backup.path), dp::kParamFileSize);

    dp::ParamFileContents contents;
    ASSERT_TRUE(dp::ReadParamFile(backup.path, contents).ok);
    EXPECT_EQ(dp::CheckSignature(contents.freqBlock), dp::SignatureMatch::Full);
    // The first 16 bytes are left out: the pattern from SetUp starts 0, 3, 6, while the file read
    // back must carry the signature, which the line above checks.
    EXPECT_TRUE(std::equal(freq.begin() + 16, freq.end(), contents.freqBlock.begin() + 16));
    EXPECT_EQ(contents.image, image);
    // Only the file itself is left: no temporary beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// The plain name is taken at the outset, so the first backup gets -2, not -1. That one then
// occupies -2 and the next call with the same time moves on to -3.
TEST_F(BackupTest, NeverReplacesAFileOfTheSameName) {
    const std::vector<std::uint8_t> earlier{1, 2, 3};
    WriteBytes(dir / "20261222-081503-read.dat", earlier);

    const dp::BackupResult second = dp::WriteBackup(dir.path(), "read", freq, image, kWhen);
    ASSERT_TRUE(second.ok) << second.message;
    EXPECT_EQ(second.path, dir / "20261222-081503-read-2.dat");
    // Changes one byte so that the two backups have different contents; the last check can then
    // tell that the third did not overwrite the second.
    image[0xF400] ^= 0xFF;
    const dp::BackupResult third = dp::WriteBackup(dir.path(), "read", freq, image, kWhen);
    ASSERT_TRUE(third.ok) << third.message;
    EXPECT_EQ(third.path, dir / "20261222-081503-read-3.dat");

    EXPECT_EQ(ReadBytes(dir / "20261222-081503-read.dat"), earlier);
    EXPECT_NE(ReadBytes(second.path), ReadBytes(third.path));
}

// DATA is a regular file, so no folder can be created beneath it. The call must return with ok
// false and name the folder it wanted, rather than throw.
TEST_F(BackupTest, AFolderThatCannotBeMadeIsReported) {
    WriteBytes(dir / "DATA", {0});  // a file where the data folder should be
    const dp::BackupResult blocked =
        dp::WriteBackup(dir / "DATA" / "backups", "read", freq, image, kWhen);
    EXPECT_FALSE(blocked.ok);
    EXPECT_NE(blocked.message.find((dir / "DATA" / "backups").string()), std::string::npos)
        << blocked.message;
}

TEST_F(BackupTest, AFolderThatCannotBeWrittenIsReported) {
    // Permission bits do not stop root, so the write would succeed and the expectations below
    // would fail.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    const fs::path readOnly = dir / "ro";
    fs::create_directory(readOnly);
    // Read and execute still let the owner list the folder, which is_empty needs below, but no
    // file can be created in it, not even a temporary.
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    const dp::BackupResult refused = dp::WriteBackup(readOnly, "read", freq, image, kWhen);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.message.find("Permission denied"), std::string::npos) << refused.message;
    EXPECT_TRUE(fs::is_empty(readOnly));
}

// A backup killed half-way leaves its temporary beside the backups; the next backup of the same
// naming clears it, and leaves what is not its own or still being written.
TEST_F(BackupTest, LeftoverTemporariesOfTheSameNamingAreRemoved) {
    // The date differs from kWhen, so these can only be found by the shape of the name: time
    // stamp, what was backed up, an optional sequence number, then eight hex digits before .tmp.
    const std::vector<std::string> leftovers = {
        "20261201-101010-read.dat.0badcafe.tmp",
        "20261201-101010-read-3.dat.12345678.tmp",
    };
    // Near misses: ttyUSB0 stands where only a sequence number would be accepted, and notahex1 has
    // the right eight characters but they are not all hex digits.
    const std::vector<std::string> kept = {
        "20261201-101010-before-write-power.dat.0badcafe.tmp",  // another command's
        "20261201-101010-read-ttyUSB0.dat.0badcafe.tmp",        // another radio's
        "20261201-101010-read.dat.notahex1.tmp",                // not a temporary's name
        "notes.txt",
    };
    for (const auto& name : leftovers) WriteBytes(dir / name, {1, 2, 3});
    for (const auto& name : kept) WriteBytes(dir / name, {1, 2, 3});
    // A backup still being written holds the lock on its temporary.
    const std::string inFlight = "20261201-101011-read.dat.00c0ffee.tmp";
    WriteBytes(dir / inFlight, {1});
    // flock belongs to the open file description, not to the process, so a lock taken through this
    // descriptor also holds against another open of the file within the same test. The descriptor
    // must stay open until WriteBackup has returned, since closing it releases the lock.
    const int held = ::open((dir / inFlight).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    const dp::BackupResult backup = dp::WriteBackup(dir.path(), "read", freq, image, kWhen);
    ::close(held);
    ASSERT_TRUE(backup.ok) << backup.message;
    for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_TRUE(fs::exists(dir / inFlight));
}

}  // namespace
