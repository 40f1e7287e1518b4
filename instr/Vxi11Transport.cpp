// SPDX-License-Identifier: GPL-3.0-or-later
#include "instr/Vxi11Transport.h"

#include <lxi.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "instr/FdLines.h"
#include "instr/TransportFailure.h"

namespace dp {
namespace {

int Ms(std::chrono::milliseconds timeout) { return static_cast<int>(timeout.count()); }

// liblxi keeps its sessions in one table: it is set up once, and its calls are not made from
// two threads at a time.
std::mutex& LxiMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

int Vxi11Transport::Open(const std::string& url, const std::string& host, const std::string& device,
                         std::chrono::milliseconds timeout) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { lxi_init(); });
    const std::lock_guard lock(LxiMutex());
    // liblxi 1.18 adds the milliseconds of its connect time-out to the deadline as if they were
    // microseconds, and cancels its connecting thread at that deadline: a thread cancelled
    // inside the RPC library leaves its lock taken, and every later connect of the process
    // waits for it for ever. Whole seconds keep the deadline true; after a time-out, no
    // further connect is tried.
    static bool abandoned = false;
    if (abandoned)
        throw TransportFailure(url, "",
                               "an earlier VXI-11 connection timed out; liblxi cannot connect "
                               "again in this process");
    const auto seconds =
        std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(timeout).count());
    const auto start = FdLines::Clock::now();
    const int link =
        lxi_connect(host.c_str(), 0, device.c_str(), static_cast<int>(seconds * 1000), VXI11);
    if (link == LXI_ERROR) {
        const bool timedOut = FdLines::Clock::now() - start >= std::chrono::seconds(seconds);
        if (timedOut) abandoned = true;
        throw TransportFailure(
            url, "",
            "cannot make a VXI-11 link to " + device + " on " + host +
                (timedOut ? ": no answer within " + std::to_string(seconds) + " s"
                          : ": no VXI-11 server answers there"));
    }
    return link;
}

std::unique_ptr<Vxi11Transport> Vxi11Transport::Connect(const std::string& url,
                                                        const std::string& host,
                                                        const std::string& device,
                                                        std::chrono::milliseconds timeout) {
    const int link = Open(url, host, device, timeout);
    return std::unique_ptr<Vxi11Transport>(new Vxi11Transport(link, url, host, device, timeout));
}

Vxi11Transport::Vxi11Transport(int link, std::string url, std::string host, std::string device,
                               std::chrono::milliseconds timeout)
    : link_(link),
      url_(std::move(url)),
      host_(std::move(host)),
      device_(std::move(device)),
      timeout_(timeout) {}

Vxi11Transport::~Vxi11Transport() {
    const std::lock_guard lock(LxiMutex());
    lxi_disconnect(link_);
}

void Vxi11Transport::Fail(std::string_view line, const std::string& cause) const {
    throw TransportFailure(url_, std::string(line), cause);
}

void Vxi11Transport::WriteLine(std::string_view line) {
    std::string text(line);
    text += '\n';
    const std::lock_guard lock(LxiMutex());
    if (lxi_send(link_, text.data(), static_cast<int>(text.size()), Ms(timeout_)) !=
        static_cast<int>(text.size()))
        Fail(line, "not sent within " + Milliseconds(timeout_));
}

std::string Vxi11Transport::Query(std::string_view line, std::chrono::milliseconds timeout) {
    if (stale_) Clear();
    WriteLine(line);
    std::vector<char> buffer(kMaxReply);
    int n = 0;
    {
        const std::lock_guard lock(LxiMutex());
        n = lxi_receive(link_, buffer.data(), static_cast<int>(buffer.size()), Ms(timeout));
    }
    if (n < 0) {
        stale_ = true;
        Fail(line, "no reply within " + Milliseconds(timeout));
    }
    std::string reply(buffer.data(), static_cast<std::size_t>(n));
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) reply.pop_back();
    return reply;
}

void Vxi11Transport::Clear() {
    const int link = Open(url_, host_, device_, timeout_);
    {
        const std::lock_guard lock(LxiMutex());
        lxi_disconnect(link_);
    }
    link_ = link;
    stale_ = false;
}

}  // namespace dp
