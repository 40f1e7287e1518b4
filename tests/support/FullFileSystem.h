// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small file system of its own (tmpfs, 8 KiB), full but for one page, for what a full disk
// does to a write; unmounted at the end. Needs root: mounted() is false where it cannot be made.
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace dptest {

class FullFileSystem {
public:
    explicit FullFileSystem(const std::filesystem::path& where) : where_(where) {
        std::filesystem::create_directory(where_);
        mounted_ = ::geteuid() == 0 && ::mount("tmpfs", where_.c_str(), "tmpfs", 0, "size=8k") == 0;
        if (mounted_) std::ofstream(where_ / "fill") << std::string(4096, '\0');
    }
    ~FullFileSystem() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    FullFileSystem(const FullFileSystem&) = delete;
    FullFileSystem& operator=(const FullFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    // Takes the page left, so that not one byte more can be written.
    void TakeTheLastPage() const { std::ofstream(where_ / "page") << 'x'; }
    void GiveBackTheLastPage() const { std::filesystem::remove(where_ / "page"); }

private:
    std::filesystem::path where_;
    bool mounted_ = false;
};

}  // namespace dptest
