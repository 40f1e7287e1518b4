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
    int MasterFd() const { return master_; }
    const std::string& SlavePath() const { return slavePath_; }

    // A client that sets the exclusive flag (TIOCEXCL) and closes the port leaves the flag on
    // the terminal, because our own slave descriptor keeps the terminal alive; every later
    // open by a normal user would then fail with EBUSY. Once nobody holds the port's lock
    // (flock, taken by the client next to TIOCEXCL), the flag is cleared here so that the
    // client can come back. Call it now and then; it does nothing while a client holds it.
    void ReleaseAbandonedExclusivity();

private:
    int master_ = -1;
    // Held for the whole run: with it the master never sees a hangup when the client closes,
    // and the terminal settings survive the client's close and reopen.
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace sim
