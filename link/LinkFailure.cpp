#include "link/LinkFailure.h"

#include <cstdio>

namespace dp {
namespace {

std::string HexAddress(std::uint16_t address) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", address);
    return text;
}

std::string Where(const LinkFailure& f) {
    std::string where;
    if (f.step == LinkFailure::Step::ModeRecord) {
        char text[32];
        std::snprintf(text, sizeof text, "record cmd 0x%02X sub 0x%02X", f.address >> 8,
                      f.address & 0xFF);
        where = text;
    } else {
        where = (f.step == LinkFailure::Step::Block ? "block " : "record ") + HexAddress(f.address);
    }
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
            if (f.withinMs > 0) text += " within " + std::to_string(f.withinMs) + " ms";
            return text;
        }
        case C::WrongAnswer:
            return "the radio answered " + HexBytes(f.answer) + " instead of 06 41 43 4B";
        case C::SystemError: return f.systemText;
        case C::ReadsDiffer:
            return "a second read brought " + std::to_string(f.got) +
                   (f.got == 1 ? " other byte" : " other bytes") + " in the window";
        case C::PortGone: {
            std::string text = "the port " + f.port + " is gone";
            if (!f.systemText.empty()) text += " (" + f.systemText + ")";
            return text;
        }
    }
    return {};
}

}  // namespace

std::string DescribeLinkFailure(const LinkFailure& failure) {
    if (!failure.Failed()) return {};
    using C = LinkFailure::Cause;
    // Failures before any exchange have no block or record to name.
    if (failure.cause == C::NoPort || failure.cause == C::ModeConflict) return Cause(failure);
    return Where(failure) + ": " + Cause(failure);
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char item[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(item, sizeof item, "%02X", b);
        if (!text.empty()) text += ' ';
        text += item;
    }
    return text;
}

}  // namespace dp
