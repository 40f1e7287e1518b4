// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/LinkFailure.h"

#include <string>

#include "data/HexText.h"
#include "link/WireFrames.h"

namespace dp {
namespace {

// Turns a LinkFailure into one line of text: the place, a colon, then the cause.
// DescribeLinkFailure decides whether there is anything to say and whether a place applies, then
// joins the results of Where and Cause. No state is kept, so the text depends only on the fields
// filled in beforehand.
std::string Where(const LinkFailure& f) {
    std::string where;
    // Address 0x05FE splits here into cmd 0x05 and sub 0xFE; printed whole it would read like an
    // image address.
    if (f.step == LinkFailure::Step::ModeRecord) {
        where = "record cmd " + HexText(f.address >> 8, 1) + " sub " + HexText(f.address & 0xFF, 1);
    } else {
        where = (f.step == LinkFailure::Step::Block ? "block " : "record ") + HexText(f.address, 2);
    }
    // An uncounted step (index 0) shows its address alone instead of "(0 of 0)".
    if (f.index > 0 && f.total > 0)
        where += " (" + std::to_string(f.index) + " of " + std::to_string(f.total) + ")";
    if (!f.band.empty()) where += ", band " + f.band;
    return where;
}

std::string Cause(const LinkFailure& f) {
    using C = LinkFailure::Cause;
    switch (f.cause) {
        case C::None: return {};
        case C::NoPort: return "no port is open";
        case C::ModeConflict: return "another test mode is still on";
        case C::TimeOut: {
            std::string text = std::to_string(f.got) + " of " + std::to_string(f.expected) +
                               (f.whileSending ? " bytes sent" : " reply bytes");
            // With a zero limit no time is quoted: 3 of 14 while sending gives "3 of 14 bytes
            // sent".
            if (f.withinMs > 0) text += " within " + std::to_string(f.withinMs) + " ms";
            return text;
        }
        case C::WrongAnswer:
            return "the radio answered " + HexBytes(f.answer) + " instead of " + HexBytes(kAck);
        case C::SystemError: return f.systemText;
        case C::ReadsDiffer:
            return "a second read brought " + std::to_string(f.got) +
                   (f.got == 1 ? " other byte" : " other bytes") + " in the window";
        case C::StrayBytes: {
            std::string text = std::to_string(f.got) +
                               " replies shifted by stray bytes on the line (out of the shape "
                               "of the others, or followed by more bytes)";
            if (!f.answer.empty()) text += ", the last " + HexBytes(f.answer);
            return text;
        }
        case C::PortGone: {
            std::string text = "the port " + f.port + " is gone";
            if (!f.systemText.empty()) text += " (" + f.systemText + ")";
            return text;
        }
    }
    // Reached only when cause holds a value outside the enumerators, since each case above
    // returns.
    return {};
}

}  // namespace

std::string DescribeLinkFailure(const LinkFailure& failure) {
    // Without this check a default LinkFailure would still produce a block address and a colon.
    if (!failure.Failed()) return {};
    using C = LinkFailure::Cause;
    // Failures before any exchange have no block or record to name.
    if (failure.cause == C::NoPort || failure.cause == C::ModeConflict) return Cause(failure);
    return Where(failure) + ": " + Cause(failure);
}

}  // namespace dp
