// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/ModeRelease.h"

#include <vector>

#include "link/Command.h"
#include "link/Exchange.h"
#include "link/TestModes.h"

namespace dp {

namespace {

// Ends one start: true when the radio acknowledged its end record. A port that hung up and came
// back under its name is reopened once, as for any transaction. A failure is left in LastFailure.
bool EndOne(LinkState& link, const StartRecord& start) {
    const std::shared_ptr<SerialPort> port = link.PortHandle();
    LinkFailure failure;
    failure.step = LinkFailure::Step::ModeRecord;
    failure.address = static_cast<std::uint16_t>(start.cmd << 8 | start.sub);
    if (!port) {
        failure.cause = LinkFailure::Cause::NoPort;
        link.LastFailure = failure;
        return false;
    }
    const CommandRecord end{start.cmd, start.sub, 1, {kTestEnd}};
    const bool acknowledged = ExchangeReopening(*port, link.PortName(), failure, [&] {
        failure.cause = LinkFailure::Cause::None;
        return ExchangeRecord(*port, end, failure) == ExchangeOutcome::Acknowledged;
    });
    if (!acknowledged) link.LastFailure = failure;
    return acknowledged;
}

// Called with LockExchange held; ends the outstanding starts of onlyMode (or all), newest
// first. True when the active mode was among them (CurrentMode cleared).
bool EndLocked(LinkState& link, std::uint8_t onlyMode, bool& ended) {
    ended = true;
    bool wasActive = false;
    std::vector<StartRecord>& starts = link.OutstandingStarts;
    for (std::size_t i = starts.size(); i-- > 0;) {
        const StartRecord start = starts[i];
        if (onlyMode != kAnyMode && start.cmd != onlyMode) continue;
        if (EndOne(link, start))
            starts.erase(starts.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ended = false;  // kept: a later let-go (or the next port) tries again
        if (link.CurrentMode == start.cmd) {
            link.CurrentMode = 0;
            wasActive = true;
        }
    }
    return wasActive;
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

const StartRecord kEveryTestMode[5]{{kModeTxMod, kSubPtt},
                                    {kModePower, kSubPtt},
                                    {kModeAnalogRx, kSubTest},
                                    {kModeRxTuning, kSubTest},
                                    {kModeSqlRssi, kSubTest}};

std::vector<ModeEnd> EndEveryTestMode(LinkState& link) {
    std::vector<ModeEnd> ends;
    const std::unique_lock exchange = link.LockExchange();
    for (const StartRecord& mode : kEveryTestMode) {
        ModeEnd end{mode, EndOne(link, mode), {}};
        if (!end.acknowledged) end.failure = link.LastFailure;
        std::vector<StartRecord>& starts = link.OutstandingStarts;
        if (end.acknowledged)
            std::erase_if(starts, [&](const StartRecord& s) {
                return s.cmd == mode.cmd && s.sub == mode.sub;
            });
        if (link.CurrentMode == mode.cmd) link.CurrentMode = 0;
        ends.push_back(end);
    }
    return ends;
}

std::unique_lock<std::mutex> EndOutstandingStartAndHold(LinkState& link) {
    std::unique_lock exchange = link.LockExchange();
    bool ended = false;
    EndLocked(link, kAnyMode, ended);
    return exchange;
}

}  // namespace dp
