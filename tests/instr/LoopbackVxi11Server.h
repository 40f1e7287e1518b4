// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A VXI-11 instrument on loopback for the tests, with the port mapper its clients ask first:
// a port mapper (rpcbind versions 3 and 4, portmap version 2) on 127.0.0.1:111 that knows only
// the VXI-11 core program, and the core program (create_link, device_write, device_read,
// destroy_link) on a free port, both through libtirpc's server side and served on one thread.
// Port 111 is one for the whole machine: Started() is false when it is taken (a real rpcbind,
// another run of this test) or not ours to bind (not root), and the test is then skipped.
//
// Core channel, program 0x0607AF version 1 (XDR, as the VXI-11 protocol lays it out):
//   10 create_link  {long clientId; bool lockDevice; u_long lock_timeout; string device}
//                   -> {long error; long lid; u_short abortPort; u_long maxRecvSize}
//   11 device_write {long lid; u_long io_timeout; u_long lock_timeout; long flags; opaque data}
//                   -> {long error; u_long size}
//   12 device_read  {long lid; u_long requestSize; u_long io_timeout; u_long lock_timeout;
//                    long flags; char termChar} -> {long error; long reason; opaque data}
//   23 destroy_link long lid -> long error
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dptest {

class LoopbackVxi11Server {
public:
    using Handler = std::function<std::optional<std::string>(const std::string& line)>;
    explicit LoopbackVxi11Server(Handler handler);
    ~LoopbackVxi11Server();
    LoopbackVxi11Server(const LoopbackVxi11Server&) = delete;
    LoopbackVxi11Server& operator=(const LoopbackVxi11Server&) = delete;

    bool Started() const { return started_; }
    const std::string& Why() const { return why_; }  // why not started

private:
    bool started_ = false;
    std::string why_;
};

}  // namespace dptest
