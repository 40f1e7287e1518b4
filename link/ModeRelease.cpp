#include "link/ModeRelease.h"

#include "link/Command.h"
#include "link/TestModes.h"

namespace dp {

namespace {

// Called with LockExchange held; true when the mode was the active one (CurrentMode cleared).
bool EndLocked(LinkState& link, std::uint8_t onlyMode, bool& ended) {
    ended = true;
    if (!link.OutstandingStart) return false;
    const StartRecord start = *link.OutstandingStart;
    if (onlyMode != kAnyMode && start.cmd != onlyMode) return false;

    const std::shared_ptr<SerialPort> port = link.PortHandle();
    const CommandRecord end{start.cmd, start.sub, 1, {kTestEnd}};
    if (port && ExchangeRecord(*port, end) == ExchangeOutcome::Acknowledged) {
        link.OutstandingStart.reset();
    } else {
        ended = false;  // kept: a later let-go (or the next port) tries again
    }
    if (link.CurrentMode != start.cmd) return false;
    link.CurrentMode = 0;
    return true;
}

}  // namespace

bool EndOutstandingStart(LinkState& link, LinkUi* ui, std::uint8_t onlyMode) {
    bool ended = false;
    bool wasActive = false;
    {
        const std::unique_lock exchange = link.LockExchange();
        wasActive = EndLocked(link, onlyMode, ended);
    }
    if (wasActive && ui != nullptr) ui->SetPtt("");
    return ended;
}

bool EndOutstandingStart(Radio& radio, std::uint8_t onlyMode) {
    return EndOutstandingStart(radio.link, &radio.ui, onlyMode);
}

std::unique_lock<std::mutex> EndOutstandingStartAndHold(LinkState& link) {
    std::unique_lock exchange = link.LockExchange();
    bool ended = false;
    EndLocked(link, kAnyMode, ended);
    return exchange;
}

}  // namespace dp
