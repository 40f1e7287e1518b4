// SPDX-License-Identifier: GPL-3.0-or-later
// radiosim: the virtual radio on a pseudo-terminal, and with --test-set the test set on its
// connectors as an SCPI instrument on loopback. Prints the device path on stdout, serves
// until SIGTERM, SIGINT, SIGHUP or end of standard input, then saves and cleans up.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "res/Version.h"
#include "sim/ImageFile.h"
#include "sim/PseudoTerminal.h"
#include "sim/RadioModel.h"
#include "sim/SimOptions.h"
#include "sim/SimServer.h"
#include "sim/TestSetModel.h"
#include "sim/TestSetServer.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

volatile std::sig_atomic_t gStopRequested = 0;

void OnStopSignal(int) { gStopRequested = 1; }

int Fail(const std::string& text) {
    std::fprintf(stderr, "radiosim: %s\n", text.c_str());
    return kExitFailure;
}

// Makes `linkPath` point at the device. A symlink left behind by an earlier run is replaced;
// anything else at that path is left alone and refused.
bool MakeLink(const std::string& linkPath, const std::string& target, std::string& error) {
    struct stat st {};
    if (lstat(linkPath.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = linkPath + ": exists and is not a symlink";
            return false;
        }
        unlink(linkPath.c_str());
    }
    if (symlink(target.c_str(), linkPath.c_str()) != 0) {
        error = linkPath + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Removes the link only while it still points at our device (another run may have taken it).
void RemoveLink(const std::string& linkPath, const std::string& target) {
    char buffer[4096];
    const ssize_t n = readlink(linkPath.c_str(), buffer, sizeof buffer - 1);
    if (n < 0) return;
    buffer[n] = '\0';
    if (target == buffer) unlink(linkPath.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args.front() == "--version") {
        std::printf("radiosim %s\n", dp::kProgramVersion);
        return kExitOk;
    }
    const sim::ParsedOptions parsed = sim::ParseSimOptions(args);
    if (parsed.help) {
        std::fputs(sim::SimUsage(), stdout);
        return kExitOk;
    }
    if (!parsed.options) {
        std::fprintf(stderr, "radiosim: %s\n%s", parsed.error.c_str(), sim::SimUsage());
        return kExitUsage;
    }
    const sim::SimOptions& options = *parsed.options;

    // Stop signals are blocked except while the server waits (see SimServer::Run).
    sigset_t stopSignals, waitMask;
    sigemptyset(&stopSignals);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stopSignals, sig);
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigdelset(&waitMask, sig);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    sim::RadioImage image;
    if (!options.imagePath.empty()) {
        const sim::ImageFileResult loaded = sim::LoadImageFile(options.imagePath, image);
        if (!loaded.ok) return Fail(loaded.error);
    }
    sim::RadioModel model(options.faults);
    model.Memory() = image.memory;
    model.SetSignalLevel(options.signalLevel);

    std::FILE* trace = nullptr;
    if (!options.tracePath.empty()) {
        trace = std::fopen(options.tracePath.c_str(), "w");
        if (!trace) return Fail(options.tracePath + ": " + std::strerror(errno));
    }

    // The test set measures the radio it is connected to: it hears of every test-mode frame.
    sim::TestSetModel testSetModel = options.lot ? sim::TestSetModel(options.seed, *options.lot)
                                                 : sim::TestSetModel(options.seed);
    sim::ScpiTestSet scpi(testSetModel, options.seed, options.testSetFaults);
    sim::TestSetServer testSet(scpi, trace);
    std::string error;
    if (options.testSetPort >= 0) {
        if (!testSet.Listen(options.testSetPort, error)) return Fail(error);
        model.AttachTestSet(&testSetModel);
    }

    sim::PseudoTerminal pty;
    if (!pty.Open(error)) return Fail(error);
    if (!options.linkPath.empty() && !MakeLink(options.linkPath, pty.SlavePath(), error)) {
        return Fail(error);
    }
    std::printf("%s\n", pty.SlavePath().c_str());
    if (options.testSetPort >= 0) std::printf("%s\n", testSet.Url().c_str());
    std::fflush(stdout);

    // After a hang-up the link follows the new device, as a replugged adapter comes back
    // under the same udev name; the new path is printed as the first one was.
    auto lineBack = [&options](const std::string& devicePath) {
        std::string linkError;
        if (!options.linkPath.empty() && !MakeLink(options.linkPath, devicePath, linkError))
            std::fprintf(stderr, "radiosim: %s\n", linkError.c_str());
        std::printf("%s\n", devicePath.c_str());
        std::fflush(stdout);
    };
    sim::SimServer server(model, pty,
                          {options.baud, !options.ignoreStdin, trace, options.hangUpAfter, lineBack,
                           options.testSetPort >= 0 ? &testSet : nullptr});
    server.Run(gStopRequested, waitMask);

    int status = kExitOk;
    if (!options.savePath.empty()) {
        image.memory = model.Memory();
        const sim::ImageFileResult saved = sim::SaveImageFile(options.savePath, image);
        if (!saved.ok) status = Fail(saved.error);
    }
    if (!options.linkPath.empty()) RemoveLink(options.linkPath, pty.SlavePath());
    if (trace) std::fclose(trace);
    return status;
}
