// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The firmware model served in-process on a pseudo-terminal: the tests open the slave side
// with the real termios backend, as they would a USB adapter.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "sim/RadioModel.h"

namespace dptest {

class PtyRadio {
public:
    explicit PtyRadio(sim::RadioModel::Faults faults = {}) : model_(faults) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        const char* name = ::ptsname(master_);
        if (name == nullptr) return;
        path_ = name;
        MakeSlaveRaw();
        if (::pipe(wake_) != 0) return;
        thread_ = std::thread([this] { Serve(); });
    }

    ~PtyRadio() {
        if (thread_.joinable()) {
            const char byte = 0;
            (void)!::write(wake_[1], &byte, 1);
            thread_.join();
        }
        for (int fd : {wake_[0], wake_[1], master_}) {
            if (fd >= 0) ::close(fd);
        }
    }

    PtyRadio(const PtyRadio&) = delete;
    PtyRadio& operator=(const PtyRadio&) = delete;

    bool Ready() const { return thread_.joinable(); }
    const std::string& Path() const { return path_; }
    // Bytes that reached the radio from the computer so far.
    std::size_t BytesReceived() const { return bytesReceived_; }
    // Access to the model while the server thread is kept out.
    void WithModel(const std::function<void(sim::RadioModel&)>& use) {
        std::lock_guard lock(modelMutex_);
        use(model_);
    }

private:
    // Until the first client sets its line, the slave would echo the radio's replies back.
    void MakeSlaveRaw() {
        const int slave = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
        if (slave < 0) return;
        termios tio{};
        if (::tcgetattr(slave, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(slave, TCSANOW, &tio);
        }
        ::close(slave);
    }

    void Serve() {
        using namespace std::chrono_literals;
        constexpr int kPollMs = 20;
        std::array<std::uint8_t, 256> buffer{};
        for (;;) {
            std::array<pollfd, 2> fds{{{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}}};
            if (::poll(fds.data(), fds.size(), kPollMs) < 0) continue;
            if (fds[1].revents != 0) return;
            if ((fds[0].revents & POLLIN) == 0) {
                // No slave open: the master reports a hang-up at once; do not spin on it.
                if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) std::this_thread::sleep_for(5ms);
                Tick();
                continue;
            }
            const ssize_t got = ::read(master_, buffer.data(), buffer.size());
            if (got <= 0) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            bytesReceived_ += static_cast<std::size_t>(got);
            std::vector<std::uint8_t> reply;
            {
                std::lock_guard lock(modelMutex_);
                model_.Receive(std::span<const std::uint8_t>(buffer.data(), got));
                reply = model_.TakeOutput();
            }
            WriteAll(reply);
        }
    }

    // Lets the model drop a half frame when time passes without bytes.
    void Tick() {
        std::lock_guard lock(modelMutex_);
        model_.Receive(std::span<const std::uint8_t>{});
    }

    void WriteAll(const std::vector<std::uint8_t>& bytes) {
        constexpr int kWritePollMs = 100;
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            pollfd out{master_, POLLOUT, 0};
            if (::poll(&out, 1, kWritePollMs) <= 0) return;
        }
    }

    sim::RadioModel model_;
    std::mutex modelMutex_;
    int master_ = -1;
    int wake_[2] = {-1, -1};
    std::string path_;
    std::atomic<std::size_t> bytesReceived_{0};
    std::thread thread_;
};

}  // namespace dptest
