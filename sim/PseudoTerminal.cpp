// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/PseudoTerminal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sim {
namespace {

// Creates a pseudo-terminal pair and looks after its two descriptors. Open fills them in and may
// fail halfway, leaving what it opened for CloseBoth, which both Reopen and the destructor call.
// Open does not close an earlier pair, so a second one must come through Reopen.
bool MakeRaw(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return false;
    cfmakeraw(&tio);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

std::string Failed(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

PseudoTerminal::~PseudoTerminal() { CloseBoth(); }

void PseudoTerminal::CloseBoth() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
    // With both at -1, another call closes nothing, and cannot hit a descriptor number since
    // reused elsewhere.
    slave_ = master_ = -1;
}

bool PseudoTerminal::Reopen(std::string& error) {
    CloseBoth();
    slavePath_.clear();
    return Open(error);
}

bool PseudoTerminal::Open(std::string& error) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0) {
        error = Failed("posix_openpt");
        return false;
    }
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
        error = Failed("grantpt/unlockpt");
        return false;
    }
    char name[256];
    if (ptsname_r(master_, name, sizeof name) != 0) {
        error = Failed("ptsname");
        return false;
    }
    slavePath_ = name;
    slave_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_ < 0) {
        error = Failed(name);
        return false;
    }
    if (!MakeRaw(slave_) || !MakeRaw(master_)) {
        error = Failed("raw mode");
        return false;
    }
    return true;
}

// Asks the slave side, whose input queue holds what the master has written. A closed line or a
// failed query counts as 0.
int PseudoTerminal::UnreadByComputer() const {
    int waiting = 0;
    if (slave_ < 0 || ioctl(slave_, FIONREAD, &waiting) != 0) return 0;
    return waiting;
}

void PseudoTerminal::ReleaseAbandonedExclusivity() {
    int exclusive = 0;
    if (slave_ < 0 || ioctl(slave_, TIOCGEXCL, &exclusive) != 0 || !exclusive) return;
    if (flock(slave_, LOCK_EX | LOCK_NB) != 0) return;  // a client still holds the port
    // The lock was only a probe; keeping it would shut out the returning client.
    flock(slave_, LOCK_UN);
    ioctl(slave_, TIOCNXCL);
}

}  // namespace sim
