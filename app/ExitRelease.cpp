// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ExitRelease.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "link/ModeRelease.h"

namespace dp {
namespace {

std::atomic<LinkState*> guardedLink{nullptr};

void EndStartsOnExit() {
    LinkState* link = guardedLink.exchange(nullptr);
    if (link == nullptr) return;
    // Kept locked: no other thread may start anything between the end record and the end.
    std::unique_lock<std::mutex> exchange = EndOutstandingStartAndHold(*link);
    exchange.release();
}

}  // namespace

EndStartsAtExit::EndStartsAtExit(LinkState& link) {
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(EndStartsOnExit); });
    guardedLink = &link;
}

EndStartsAtExit::~EndStartsAtExit() { guardedLink = nullptr; }

}  // namespace dp
