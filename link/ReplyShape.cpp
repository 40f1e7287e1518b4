// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/ReplyShape.h"

namespace dp {

// Checks reply headers against one bit mask of rules per header byte. Learn narrows the masks with
// AND and Fits asks for one surviving rule per byte, so learning from a misfit leaves an empty
// mask that rejects everything until Forget.
std::uint8_t ReplyShape::RulesHolding(std::uint8_t byte, std::uint8_t first,
                                      const Request& request) {
    std::uint8_t rules = 0;
    if (byte == first) rules |= kSame;
    if (byte == request[0]) rules |= kRepeatsFirst;
    if (byte == request[1]) rules |= kRepeatsSecond;
    return rules;
}

bool ReplyShape::Fits(const Header& header, const Request& request) const {
    if (learned_ == 0) return true;
    for (std::size_t i = 0; i < kHeaderSize; ++i) {
        if ((RulesHolding(header[i], first_[i], request) & rules_[i]) == 0) return false;
    }
    return true;
}

void ReplyShape::Learn(const Header& header, const Request& request) {
    if (learned_ == 0) {
        first_ = header;
        for (std::size_t i = 0; i < kHeaderSize; ++i)
            rules_[i] = RulesHolding(header[i], header[i], request);
    } else {
        // A byte 06 answering request {06, 10} starts with mask 3; 07 answering {07, 10} leaves 2,
        // so 06 answering {08, 10} no longer fits.
        for (std::size_t i = 0; i < kHeaderSize; ++i)
            rules_[i] &= RulesHolding(header[i], first_[i], request);
    }
    ++learned_;
}

}  // namespace dp
