// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where and why an exchange with the radio failed, kept beside LinkStatus: which block or
// record (its address, n of N, the band when it belongs to a table) and the cause. The Prompt
// keeps its own short texts; this is the detail shown beside them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dp {

struct LinkFailure {
    enum class Cause {
        None,
        NoPort,        // no usable port to try
        ModeConflict,  // refused before sending: another test mode is on
        TimeOut,       // fewer bytes than asked for arrived (or could be sent) in time
        WrongAnswer,   // a full answer that is not the acknowledgement
        SystemError,   // the system refused the read or write
        PortGone,      // the device went away and could not be opened again
        ReadsDiffer,   // two reads of the block brought different bytes (got: how many)
        // Every read of the block (got: how many) brought a reply shifted by stray bytes: out
        // of the shape of the transfer's other replies, or followed by more bytes (answer:
        // the last one).
        StrayBytes,
    };
    // Block: a block read or write at `address`. Record: a memory-write record at `address`.
    // ModeRecord: any other record, `address` holding its cmd (high byte) and sub (low byte).
    enum class Step { Block, Record, ModeRecord };

    Cause cause = Cause::None;
    Step step = Step::Block;
    std::uint16_t address = 0;
    int index = 0;  // n of N, counted from 1 (0: not counted)
    int total = 0;
    std::string band;  // the table band the step belongs to, when known
    // TimeOut: bytes that arrived (or went out) of those expected, and the time allowed.
    bool whileSending = false;
    std::size_t got = 0;
    std::size_t expected = 0;
    std::uint32_t withinMs = 0;
    std::vector<std::uint8_t> answer;  // WrongAnswer: the bytes that came
    std::string port;                  // PortGone: the port's name
    std::string systemText;            // SystemError, PortGone: the system's text

    bool Failed() const { return cause != Cause::None; }
    static LinkFailure Of(Cause cause) {
        LinkFailure failure;
        failure.cause = cause;
        return failure;
    }
};

// "block 0xF8A0 (151 of 286): 11 of 12 reply bytes within 2500 ms"; empty without a failure.
std::string DescribeLinkFailure(const LinkFailure& failure);

}  // namespace dp
