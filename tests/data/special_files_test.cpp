// SPDX-License-Identifier: GPL-3.0-or-later
// Saves and opens on targets that are not plain files: FIFOs, device nodes, descriptor links,
// dangling links, folders, and the leftovers of interrupted saves. Everything lives in a
// temporary folder; device nodes only inside a private mount namespace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "data/FileWrite.h"
#include "data/ParamFile.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using dptest::ReadBytes;
using dptest::WriteBytes;

const std::vector<std::uint8_t> kBytes{'n', 'e', 'w', ' ', 'b', 'y', 't', 'e', 's'};

std::string Write(const fs::path& target) { return dp::WriteFileReplacing(target, kBytes); }

std::size_t EntriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Everything a reader gets from a descriptor until end of file.
std::vector<std::uint8_t> Drain(int fd) {
    std::vector<std::uint8_t> got;
    std::uint8_t buffer[256];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        got.insert(got.end(), buffer, buffer + n);
    return got;
}

// Runs `call` on a thread; a call that blocks longer than the limit is released by `unblock`
// and reported, so that a regression fails the test instead of hanging it.
template <typename T>
T WithinLimit(std::function<T()> call, const std::function<void()>& unblock, bool& blocked) {
    auto result = std::async(std::launch::async, std::move(call));
    blocked = result.wait_for(5s) != std::future_status::ready;
    if (blocked) unblock();
    return result.get();
}

class SpecialFileTest : public testing::Test {
protected:
    dptest::TempDir dir;
};

TEST_F(SpecialFileTest, FifoIsWrittenInPlaceForItsReader) {
    const fs::path fifo = dir / "out.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::future<std::vector<std::uint8_t>> reader = std::async(std::launch::async, [&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        std::vector<std::uint8_t> got = Drain(fd);
        ::close(fd);
        return got;
    });
    // The writer refuses a FIFO without a reader, so wait until the reader has it open.
    std::string error;
    for (int attempt = 0; attempt < 200; ++attempt) {
        error = Write(fifo);
        if (error.empty()) break;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(error, "");
    ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reader.get(), kBytes);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST_F(SpecialFileTest, FifoWithoutAReaderIsRefusedAtOnce) {
    const fs::path fifo = dir / "out.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    bool blocked = false;
    const std::string error = WithinLimit<std::string>(
        [&] { return Write(fifo); }, [&] { ::close(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK)); },
        blocked);
    EXPECT_FALSE(blocked);
    EXPECT_NE(error.find("no program is reading"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
}

// /dev/stdout is such a link; this one, in the temporary folder, names a pipe of the test.
TEST_F(SpecialFileTest, DescriptorLinkWritesToTheOpenDescriptor) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const fs::path link = dir / "stdout";
    fs::create_symlink("/proc/self/fd/" + std::to_string(pipeFds[1]), link);
    EXPECT_EQ(Write(link), "");
    ::close(pipeFds[1]);
    EXPECT_EQ(Drain(pipeFds[0]), kBytes);
    ::close(pipeFds[0]);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST_F(SpecialFileTest, DanglingLinkIsRefusedAndNothingIsCreated) {
    const fs::path link = dir / "saved.dat";
    fs::create_symlink(dir / "missing" / "target.dat", link);
    const std::string error = Write(link);
    EXPECT_NE(error.find("does not exist; nothing was written"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST_F(SpecialFileTest, LinkToARegularFileUpdatesThatFile) {
    const fs::path file = dir / "real.dat";
    const fs::path link = dir / "link.dat";
    WriteBytes(file, {1, 2, 3});
    fs::create_symlink(file, link);
    EXPECT_EQ(Write(link), "");
    EXPECT_EQ(ReadBytes(file), kBytes);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
}

TEST_F(SpecialFileTest, FolderIsRefused) {
    const fs::path folder = dir / "folder";
    fs::create_directory(folder);
    EXPECT_EQ(Write(folder), "Is a directory");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

// Runs `body` in a child process with its own mount namespace and a fresh tmpfs over `folder`,
// where device nodes may be made. Returns the child's exit code; 77 means "not permitted here".
constexpr int kNotPermitted = 77;
int InPrivateMountNamespace(const fs::path& folder, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "mode=0700") != 0)
            ::_exit(kNotPermitted);
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST_F(SpecialFileTest, CharacterDeviceIsWrittenInPlaceNotReplaced) {
    // 1:3 is the null device: what the issue showed with /dev/null, here on a node of our own.
    const fs::path sandbox = dir / "ns";
    fs::create_directory(sandbox);
    const int result = InPrivateMountNamespace(sandbox, [&] {
        const fs::path node = sandbox / "null";
        if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) return kNotPermitted;
        dp::CalibData data;
        if (!dp::SaveParamFileAs(data, node).ok) return 1;
        if (!dp::ExportParamFile(data, node).ok) return 2;
        struct stat after {};
        if (::lstat(node.c_str(), &after) != 0 || !S_ISCHR(after.st_mode)) return 3;
        return EntriesIn(sandbox) == 1 ? 0 : 4;
    });
    if (result == kNotPermitted) GTEST_SKIP() << "no private mount namespace or mknod here";
    EXPECT_EQ(result, 0) << "1: save failed, 2: export failed, 3: node replaced, 4: files left";
}

TEST_F(SpecialFileTest, SaveRemovesLeftoversOfItsOwnNameOnly) {
    const fs::path file = dir / "x.dat";
    const std::vector<std::string> leftovers{"x.dat.0123abcd.tmp", "x.dat.ffffffff.tmp"};
    const std::vector<std::string> others{"x.dat.0123ABCD.tmp", "x.dat.0123abc.tmp",
                                          "y.dat.0123abcd.tmp", "x.dat.0123abcd.tmp.keep",
                                          "xx.dat.0123abcd.tmp"};
    for (const std::string& name : leftovers) WriteBytes(dir / name, {9});
    for (const std::string& name : others) WriteBytes(dir / name, {9});
    EXPECT_EQ(Write(file), "");
    for (const std::string& name : leftovers) EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const std::string& name : others) EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_EQ(ReadBytes(file), kBytes);
}

// ---- inputs ---------------------------------------------------------------------------------

TEST_F(SpecialFileTest, OpenOfAFifoIsRefusedWithoutWaitingForAWriter) {
    const fs::path fifo = dir / "in.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    dp::CalibData data;
    data.ParamImage.fill(0x44);
    data.CurrentFilePath = "/kept.dat";
    bool blocked = false;
    const dp::FileResult result = WithinLimit<dp::FileResult>(
        [&] { return dp::OpenParamFile(data, fifo); },
        [&] { ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)); }, blocked);
    EXPECT_FALSE(blocked);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "not a regular file (a FIFO)");
    EXPECT_EQ(data.ParamImage[0xF400], 0x44);
    EXPECT_EQ(data.CurrentFilePath, "/kept.dat");
}

TEST_F(SpecialFileTest, DefaultDatThatIsAFifoIsNoDefaultSet) {
    ASSERT_EQ(::mkfifo((dir / "Default.dat").c_str(), 0600), 0);
    dp::CalibData data;
    bool blocked = false;
    const dp::FileResult result = WithinLimit<dp::FileResult>(
        [&] { return dp::NewParamFile(data, dir.path()); },
        [&] { ::close(::open((dir / "Default.dat").c_str(), O_WRONLY | O_NONBLOCK)); }, blocked);
    EXPECT_FALSE(blocked);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("a FIFO"), std::string::npos) << result.message;
    EXPECT_FALSE(data.DefaultLoaded);
}

// ---- no default set -------------------------------------------------------------------------

TEST_F(SpecialFileTest, NewWithoutDefaultDatSaysWhereItLookedAndRepairsNothing) {
    for (bool present : {false, true}) {
        SCOPED_TRACE(present ? "short Default.dat" : "no Default.dat");
        if (present) WriteBytes(dir / "Default.dat", std::vector<std::uint8_t>(5000, 0x01));
        dp::CalibData data;
        data.ParamImage[0xF800] = 0x08;  // Tx Mod MIC gain code above 7
        const dp::FileResult result = dp::NewParamFile(data, dir.path());
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.message.find((dir / "Default.dat").string()), std::string::npos)
            << result.message;
        EXPECT_NE(result.message.find(present ? "5000 bytes long" : "No such file"),
                  std::string::npos)
            << result.message;
        EXPECT_FALSE(data.DefaultLoaded);
        EXPECT_EQ(data.ParamImage[0xF800], 0x08);  // not "repaired" to zero

        // Open, too, leaves out-of-range fields as they are.
        std::vector<std::uint8_t> file(dp::kParamFileSize, 0x00);
        std::copy(dp::kFileSignature.begin(), dp::kFileSignature.end(), file.begin());
        file[dp::kFreqBlockSize + 0xF800] = 0x09;
        WriteBytes(dir / "a.dat", file);
        ASSERT_TRUE(dp::OpenParamFile(data, dir / "a.dat").ok);
        EXPECT_EQ(data.ParamImage[0xF800], 0x09);
    }
}

}  // namespace
