#pragma once
// Shared test fixtures: a SerialPort backed in-process by the virtual radio, and a LinkUi that
// records what the user would have seen.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/LinkUi.h"
#include "link/SerialPort.h"
#include "sim/RadioModel.h"

namespace dptest {

class RecordingUi : public dp::LinkUi {
public:
    void SetPrompt(const std::string& text) override { prompts.push_back(text); prompt = text; }
    void SetPtt(const std::string& text) override { ptt = text; }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }

    std::string prompt;
    std::string ptt;
    std::vector<std::string> prompts;
    std::vector<std::string> messages;
};

// A port whose other end is the firmware model. Every Write is recorded as one frame.
class SimulatedPort : public dp::SerialPort {
public:
    explicit SimulatedPort(sim::RadioModel& radio) : radio_(radio) {}

    bool IsValid() const override { return true; }
    bool SetQueues(std::size_t, std::size_t) override { return true; }
    bool SetLine(bool) override { return true; }
    bool SetTimeouts(const dp::SerialTimeouts& t) override { timeouts = t; return true; }
    bool Purge() override;
    std::size_t Write(const std::uint8_t* bytes, std::size_t count) override;
    std::size_t Read(std::uint8_t* bytes, std::size_t count) override;
    void Close() override { closed = true; }

    // Faults: the radio stays silent; the acknowledgement of write number k (1-based) is wrong.
    bool noAnswer = false;
    int wrongAckOnWrite = 0;

    std::vector<std::vector<std::uint8_t>> writes;  // every Write, in order
    dp::SerialTimeouts timeouts{};
    bool closed = false;
    int purges = 0;

private:
    sim::RadioModel& radio_;
    std::vector<std::uint8_t> rx_;
};

}  // namespace dptest
