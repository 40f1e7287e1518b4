// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A port that answers every write with the acknowledgement, or with the next scripted reply
// when there is one: replies of exactly the bytes a test wants, including ones the firmware
// model never gives.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "link/Command.h"
#include "link/SerialPort.h"

namespace dptest {

class ScriptedPort : public dp::SerialPort {
public:
    using Bytes = std::vector<std::uint8_t>;

    bool IsValid() const override { return true; }
    bool SetQueues(std::size_t, std::size_t) override { return true; }
    bool SetLine(bool) override { return true; }
    bool SetTimeouts(const dp::SerialTimeouts&) override { return true; }
    bool Purge() override {
        rx_.clear();
        return true;
    }
    std::size_t Write(const std::uint8_t* bytes, std::size_t count) override {
        writes.emplace_back(bytes, bytes + count);
        Bytes reply(dp::kAck.begin(), dp::kAck.end());
        if (!replies.empty()) {
            reply = replies.front();
            replies.pop_front();
        }
        rx_.insert(rx_.end(), reply.begin(), reply.end());
        return count;
    }
    std::size_t Read(std::uint8_t* bytes, std::size_t count) override {
        const std::size_t n = std::min(count, rx_.size());
        std::copy_n(rx_.begin(), n, bytes);
        rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(n));
        return n;
    }
    void Close() override {}

    std::deque<Bytes> replies;  // one a write, in order; the acknowledgement once they run out
    std::vector<Bytes> writes;  // every Write, in order

private:
    std::deque<std::uint8_t> rx_;
};

}  // namespace dptest
