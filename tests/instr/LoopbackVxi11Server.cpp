// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/instr/LoopbackVxi11Server.h"

#include <netinet/in.h>
#include <rpc/rpc.h>
// After rpc.h, which they need.
#include <rpc/pmap_prot.h>
#include <rpc/rpcb_prot.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

namespace dptest {
namespace {

// Runs a small RPC server for a fake instrument on one background thread. PortMapper tells a
// client which port the core program has, and Core gathers written bytes into lines, hands each to
// the handler and queues its answers for later reads. The dispatch functions get no user pointer,
// so both reach the handler, input and replies through gState. The constructor fills gState before
// it starts the thread, and the destructor joins the thread before it deletes gState, so the state
// needs no lock. The handler therefore runs on the serving thread and not on the test's.
constexpr u_long kCoreProgram = 0x0607AF;
constexpr u_long kCoreVersion = 1;
constexpr u_long kCreateLink = 10;
constexpr u_long kDeviceWrite = 11;
constexpr u_long kDeviceRead = 12;
constexpr u_long kDestroyLink = 23;
constexpr long kIoTimeoutError = 15;
constexpr long kReasonEnd = 0x04;
constexpr u_long kMaxRecvSize = 65536;
constexpr int kPortMapperPort = 111;

struct CreateLinkParms {
    long clientId = 0;
    bool_t lockDevice = 0;
    u_long lockTimeout = 0;
    // Must be null before decoding: xdr_string then allocates the text itself, and svc_freeargs in
    // Core releases it.
    char* device = nullptr;
};
struct CreateLinkResp {
    long error = 0;
    long lid = 0;
    u_short abortPort = 0;
    u_long maxRecvSize = 0;
};
struct WriteParms {
    long lid = 0;
    u_long ioTimeout = 0;
    u_long lockTimeout = 0;
    long flags = 0;
    u_int length = 0;
    // Allocated by xdr_bytes while decoding, like the device name; it is length bytes with no
    // terminating zero.
    char* data = nullptr;
};
struct WriteResp {
    long error = 0;
    u_long size = 0;
};
struct ReadParms {
    long lid = 0;
    u_long requestSize = 0;
    u_long ioTimeout = 0;
    u_long lockTimeout = 0;
    long flags = 0;
    char termChar = 0;
};
struct ReadResp {
    long error = 0;
    long reason = 0;
    u_int length = 0;
    char* data = nullptr;
};

// The order of the calls is the order on the wire, and the first field that fails ends the chain.
// One routine serves to encode, decode and free, as the XDR handle's operation says. ~0u sets no
// length limit of its own.
bool_t XdrCreateLinkParms(XDR* x, CreateLinkParms* p) {
    return xdr_long(x, &p->clientId) && xdr_bool(x, &p->lockDevice) &&
           xdr_u_long(x, &p->lockTimeout) && xdr_string(x, &p->device, ~0u);
}
bool_t XdrCreateLinkResp(XDR* x, CreateLinkResp* r) {
    return xdr_long(x, &r->error) && xdr_long(x, &r->lid) && xdr_u_short(x, &r->abortPort) &&
           xdr_u_long(x, &r->maxRecvSize);
}
bool_t XdrWriteParms(XDR* x, WriteParms* p) {
    return xdr_long(x, &p->lid) && xdr_u_long(x, &p->ioTimeout) && xdr_u_long(x, &p->lockTimeout) &&
           xdr_long(x, &p->flags) && xdr_bytes(x, &p->data, &p->length, ~0u);
}
bool_t XdrWriteResp(XDR* x, WriteResp* r) {
    return xdr_long(x, &r->error) && xdr_u_long(x, &r->size);
}
bool_t XdrReadParms(XDR* x, ReadParms* p) {
    return xdr_long(x, &p->lid) && xdr_u_long(x, &p->requestSize) && xdr_u_long(x, &p->ioTimeout) &&
           xdr_u_long(x, &p->lockTimeout) && xdr_long(x, &p->flags) && xdr_char(x, &p->termChar);
}
// With length 0 and null data, as in an error reply, xdr_bytes sends just a zero count.
bool_t XdrReadResp(XDR* x, ReadResp* r) {
    return xdr_long(x, &r->error) && xdr_long(x, &r->reason) &&
           xdr_bytes(x, &r->data, &r->length, ~0u);
}

// An XDR routine as libtirpc's calls take it (through the generic function type, as C casts).
template <class F>
xdrproc_t Proc(F routine) {
    return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(routine));
}

// libtirpc's server side is one per process; so is this server.
struct State {
    LoopbackVxi11Server::Handler handler;
    // Bytes written but not yet ended by a newline. They stay between calls, so "REA" and then
    // "D?\n" reach the handler as the one line "READ?".
    std::string input;
    // Answers not read yet, oldest first, each with its newline already added.
    std::deque<std::string> replies;
    int corePort = 0;
};
State* gState = nullptr;

void PortMapper(svc_req* request, SVCXPRT* transport) {
    if (request->rq_proc == NULLPROC) {
        svc_sendreply(transport, Proc(xdr_void), nullptr);
        return;
    }
    // portmap and rpcbind are one program (100000); the version tells them apart.
    if (request->rq_vers == PMAPVERS && request->rq_proc == PMAPPROC_GETPORT) {
        // Holds just four integers, so unlike the rpcb arguments below it leaves nothing to free.
        pmap args{};
        if (!svc_getargs(transport, Proc(xdr_pmap), reinterpret_cast<caddr_t>(&args)))
            return svcerr_decode(transport);
        // Port 0 is how portmap says that a program is not registered.
        u_long port = args.pm_prog == kCoreProgram ? gState->corePort : 0;
        svc_sendreply(transport, Proc(xdr_u_long), reinterpret_cast<caddr_t>(&port));
        return;
    }
    if (request->rq_proc == RPCBPROC_GETADDR || request->rq_proc == RPCBPROC_GETVERSADDR) {
        rpcb args{};
        if (!svc_getargs(transport, Proc(xdr_rpcb), reinterpret_cast<caddr_t>(&args)))
            return svcerr_decode(transport);
        // A universal address is the host followed by the port's high and low byte: port 40000 is
        // 156 * 256 + 64 and gives "127.0.0.1.156.64". For other programs it stays empty, which
        // means not registered.
        std::string address;
        if (args.r_prog == kCoreProgram)
            address = "127.0.0.1." + std::to_string(gState->corePort >> 8) + "." +
                      std::to_string(gState->corePort & 0xFF);
        // xdr_wrapstring takes the address of a char pointer, hence the variable. It points into
        // address, which must live until the reply is encoded.
        char* text = address.data();
        svc_sendreply(transport, Proc(xdr_wrapstring), reinterpret_cast<caddr_t>(&text));
        svc_freeargs(transport, Proc(xdr_rpcb), reinterpret_cast<caddr_t>(&args));
        return;
    }
    svcerr_noproc(transport);
}

// Arguments are decoded into locals and each reply is sent before svc_freeargs, where there is
// decoded memory to release.
void Core(svc_req* request, SVCXPRT* transport) {
    switch (request->rq_proc) {
        case NULLPROC: svc_sendreply(transport, Proc(xdr_void), nullptr); return;
        case kCreateLink: {
            CreateLinkParms args;
            if (!svc_getargs(transport, Proc(XdrCreateLinkParms), reinterpret_cast<caddr_t>(&args)))
                return svcerr_decode(transport);
            CreateLinkResp reply;
            // Every link gets the same id and the later calls don't look at it, so all links share
            // one input buffer and one reply queue.
            reply.lid = 1;
            reply.maxRecvSize = kMaxRecvSize;
            svc_sendreply(transport, Proc(XdrCreateLinkResp), reinterpret_cast<caddr_t>(&reply));
            svc_freeargs(transport, Proc(XdrCreateLinkParms), reinterpret_cast<caddr_t>(&args));
            return;
        }
        case kDeviceWrite: {
            WriteParms args;
            if (!svc_getargs(transport, Proc(XdrWriteParms), reinterpret_cast<caddr_t>(&args)))
                return svcerr_decode(transport);
            // The length must be passed, as the data has no terminator.
            gState->input.append(args.data, args.length);
            std::size_t end;
            // One write may hold several lines or part of one: "*IDN?\nREA" calls the handler once
            // and leaves "REA" for the next write. The handler runs before the write is
            // acknowledged, so a read sent after that finds the answer queued.
            while ((end = gState->input.find('\n')) != std::string::npos) {
                const std::string line = gState->input.substr(0, end);
                gState->input.erase(0, end + 1);
                if (auto reply = gState->handler(line)) gState->replies.push_back(*reply + "\n");
            }
            WriteResp reply;
            reply.size = args.length;
            svc_sendreply(transport, Proc(XdrWriteResp), reinterpret_cast<caddr_t>(&reply));
            svc_freeargs(transport, Proc(XdrWriteParms), reinterpret_cast<caddr_t>(&args));
            return;
        }
        case kDeviceRead: {
            ReadParms args;
            if (!svc_getargs(transport, Proc(XdrReadParms), reinterpret_cast<caddr_t>(&args)))
                return svcerr_decode(transport);
            ReadResp reply;
            // Declared outside the branches because reply.data points into it until svc_sendreply
            // has encoded it.
            std::string data;
            // An empty queue is answered at once with the time-out error; the thread doesn't wait
            // out the client's ioTimeout, which would hold up the other calls.
            if (gState->replies.empty()) {
                reply.error = kIoTimeoutError;  // nothing to read: the instrument's time-out
            } else {
                data = gState->replies.front();
                gState->replies.pop_front();
                // Tells the client that the message is complete and that it need not read on.
                reply.reason = kReasonEnd;
                reply.length = static_cast<u_int>(data.size());
                reply.data = data.data();
            }
            svc_sendreply(transport, Proc(XdrReadResp), reinterpret_cast<caddr_t>(&reply));
            return;
        }
        case kDestroyLink: {
            long lid = 0;
            if (!svc_getargs(transport, Proc(xdr_long), reinterpret_cast<caddr_t>(&lid)))
                return svcerr_decode(transport);
            long error = 0;
            svc_sendreply(transport, Proc(xdr_long), reinterpret_cast<caddr_t>(&error));
            return;
        }
        default: svcerr_noproc(transport);
    }
}

// Returns a listening loopback socket, or -1 with the address and cause in why. Port 0 lets the
// kernel choose a free port, which PortOf then reads back.
int Listening(int port, std::string& why) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    // Lets port 111 be bound again while old connections of an earlier run linger in TIME_WAIT; a
    // socket still listening there makes bind fail all the same.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 4) != 0) {
        // Built before close, which may change errno.
        why = "127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

int PortOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Atomic because the destructor sets it while the serving thread reads it.
std::atomic<bool> gStop{false};
std::thread gThread;
std::vector<SVCXPRT*> gTransports;

}  // namespace

LoopbackVxi11Server::LoopbackVxi11Server(Handler handler) {
    // Both sockets are taken before any global is touched, so a failure leaves started_ false and
    // the destructor has nothing to undo.
    const int mapper = Listening(kPortMapperPort, why_);
    if (mapper < 0) return;
    const int core = Listening(0, why_);
    if (core < 0) {
        close(mapper);
        return;
    }
    gState = new State{std::move(handler), {}, {}, PortOf(core)};
    // The sockets are already bound and listening; the zeros ask for the default buffer sizes.
    SVCXPRT* mapperTransport = svctcp_create(mapper, 0, 0);
    SVCXPRT* coreTransport = svctcp_create(core, 0, 0);
    // Protocol 0: served here only, never registered with a port mapper of the machine.
    svc_register(mapperTransport, RPCBPROG, RPCBVERS4, PortMapper, 0);
    svc_register(mapperTransport, RPCBPROG, RPCBVERS, PortMapper, 0);
    svc_register(mapperTransport, PMAPPROG, PMAPVERS, PortMapper, 0);
    svc_register(coreTransport, kCoreProgram, kCoreVersion, Core, 0);
    gTransports = {mapperTransport, coreTransport};
    gStop = false;
    gThread = std::thread([] {
        while (!gStop) {
            // Copied anew each round: select overwrites its set, and svc_fdset changes as clients
            // connect and leave.
            fd_set ready = svc_fdset;
            // Bounds the wait at 50 ms so that gStop is noticed without traffic. It is set inside
            // the loop because Linux select counts the time down in place.
            timeval wait{0, 50000};
            const int n = select(FD_SETSIZE, &ready, nullptr, nullptr, &wait);
            if (n > 0) svc_getreqset(&ready);
        }
    });
    started_ = true;
}

LoopbackVxi11Server::~LoopbackVxi11Server() {
    if (!started_) return;
    // The thread must have ended before the rest, since it uses the transports and gState.
    // svc_destroy then closes the sockets, which frees port 111 for the next server.
    gStop = true;
    gThread.join();
    svc_unregister(kCoreProgram, kCoreVersion);
    svc_unregister(RPCBPROG, RPCBVERS4);
    svc_unregister(RPCBPROG, RPCBVERS);
    svc_unregister(PMAPPROG, PMAPVERS);
    for (SVCXPRT* transport : gTransports) svc_destroy(transport);
    gTransports.clear();
    delete gState;
    gState = nullptr;
}

}  // namespace dptest
