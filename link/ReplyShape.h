// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The four header bytes before the data of a block-read or measurement reply are not
// documented, so nothing is assumed of them: their shape is learned from the radio over the
// replies of one transfer. Each header byte either stays the same from reply to reply or
// repeats one byte of the request (the address of a block read, cmd or sub of a query). A
// reply whose header breaks what the earlier replies showed has been shifted by stray bytes on
// the line, and its data is not the radio's.
#include <array>
#include <cstddef>
#include <cstdint>

namespace dp {

class ReplyShape {
public:
    static constexpr std::size_t kHeaderSize = 4;
    using Header = std::array<std::uint8_t, kHeaderSize>;
    // The request bytes a header byte may repeat.
    using Request = std::array<std::uint8_t, 2>;

    // True when `header` keeps the shape learned so far; every header fits before the first.
    bool Fits(const Header& header, const Request& request) const;
    // Takes an accepted reply's header: rules it breaks are dropped (Fits holds for it).
    void Learn(const Header& header, const Request& request);
    // Replies learned from; with one, a reply that does not fit may as well be the wrong one.
    int Learned() const { return learned_; }
    void Forget() { *this = ReplyShape{}; }

private:
    // Per header byte, the rules still holding: kSame (the value of the first reply),
    // kRepeatsFirst / kRepeatsSecond (the request's byte).
    static constexpr std::uint8_t kSame = 1;
    static constexpr std::uint8_t kRepeatsFirst = 2;
    static constexpr std::uint8_t kRepeatsSecond = 4;
    static std::uint8_t RulesHolding(std::uint8_t byte, std::uint8_t first, const Request& request);

    std::array<std::uint8_t, kHeaderSize> rules_{};
    Header first_{};
    int learned_ = 0;
};

}  // namespace dp
