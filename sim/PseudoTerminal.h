// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The radio's end of the serial line: a pseudo-terminal whose slave device the computer side
// opens as its port.
#include <string>

namespace sim {

class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Creates the pair, both sides raw, the master non-blocking. Returns false with `error`
    // set when the system refuses.
    bool Open(std::string& error);
    // The line hangs up: both sides are closed, so that the computer's descriptor sees the
    // hang-up (EIO, POLLHUP), and a new pair is made. False with `error` when that fails.
    bool Reopen(std::string& error);
    int MasterFd() const { return master_; }
    // Bytes written to the computer that it has not read yet; a hang-up would discard them.
    int UnreadByComputer() const;
    const std::string& SlavePath() const { return slavePath_; }

    // A client that sets the exclusive flag (TIOCEXCL) and closes the port leaves the flag on
    // the terminal, because our own slave descriptor keeps the terminal alive; every later
    // open by a normal user would then fail with EBUSY. Once nobody holds the port's lock
    // (flock, taken by the client next to TIOCEXCL), the flag is cleared here so that the
    // client can come back. Call it now and then; it does nothing while a client holds it.
    void ReleaseAbandonedExclusivity();

private:
    void CloseBoth();

    int master_ = -1;
    // Held for the whole run: with it the master never sees a hangup when the client closes,
    // and the terminal settings survive the client's close and reopen.
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace sim
