// ports [--probe], read [--port DEV] --out FILE.dat, write-power FILE.dat [--port DEV]: the
// port search, the Read command and Write Power for scripts and production lines.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/TraceOption.h"
#include "data/Backup.h"
#include "data/Buffers.h"
#include "data/ParamFile.h"
#include "data/TableMap.h"
#include "link/ImageTransfer.h"
#include "link/LinkState.h"
#include "link/LinkUi.h"
#include "link/PortSearch.h"
#include "link/Radio.h"
#include "link/SerialPort.h"
#include "link/TracedSerialPort.h"

namespace dpcli {
namespace {

constexpr int kExitNoRadio = 1;  // ports --probe: no port answered
constexpr int kPlainProgressLines = 10;

// The Prompt field on a terminal: a progress line that is rewritten in place while a transfer
// runs, and the Prompt's last text when the task ends. When standard output is not a terminal,
// a plain progress line every tenth of the way.
class ConsoleUi : public dp::LinkUi {
public:
    ConsoleUi() : terminal_(::isatty(STDOUT_FILENO) == 1) {}
    ~ConsoleUi() override { EndLine(); }

    void BeginTask(std::string label) {
        EndLine();
        label_ = std::move(label);
        prompt_.clear();
        step_.clear();
    }
    // The Prompt's last text, as the window would leave it: "Read: Read success!".
    void EndTask() {
        EndLine();
        if (!prompt_.empty()) Show(label_ + ": " + prompt_, true);
    }

    void SetPrompt(const std::string& text) override { prompt_ = text; }
    void SetPtt(const std::string&) override {}

    void Progress(const char* step, int done, int total) override {
        if (step_ != step) {
            EndLine();
            step_ = step;
            lastPlainTenth_ = -1;
        }
        const std::string line = label_ + " " + step_ + " " + Bar(done, total) + " " +
                                 std::to_string(done) + "/" + std::to_string(total);
        if (terminal_) {
            Show(line, false);
            return;
        }
        const int tenth = total > 0 ? done * kPlainProgressLines / total : 0;
        if (tenth != lastPlainTenth_) Show(line, true);
        lastPlainTenth_ = tenth;
    }

    void ShowMessage(const std::string& text) override {
        EndLine();
        std::cerr << "debugparam-cli: " << text << '\n';
    }

    void EndLine() {
        if (!lineOpen_) return;
        std::cout << '\n' << std::flush;
        lineOpen_ = false;
    }

private:
    static std::string Bar(int done, int total) {
        constexpr int kBarWidth = 30;
        const int filled = total > 0 ? std::min(done, total) * kBarWidth / total : 0;
        std::string bar(kBarWidth + 2, ' ');
        bar.front() = '[';
        bar.back() = ']';
        std::fill_n(bar.begin() + 1, filled, '#');
        return bar;
    }

    void Show(const std::string& line, bool complete) {
        if (terminal_) {
            std::cout << "\r\033[K" << line;
            lineOpen_ = !complete;
            if (complete) std::cout << '\n';
        } else {
            std::cout << line << '\n';
        }
        std::cout << std::flush;
    }

    bool terminal_;
    bool lineOpen_ = false;
    std::string label_ = "Prompt";
    std::string prompt_;
    std::string step_;
    int lastPlainTenth_ = -1;
};

std::string OpenFailure(const std::string& port, const dp::OpenResult& opened) {
    std::string message = "cannot open " + port + ": " + opened.text;
    if (opened.error == dp::OpenError::PermissionDenied) {
        message += " (is this user in the dialout group?)";
    }
    return message;
}

// The radio's port: DEV opened as the search leaves a found radio, or the search's one round
// over the port list. Publishes it in `link`; the error text otherwise.
std::optional<std::string> ConnectRadio(dp::LinkState& link,
                                        const std::optional<std::string>& device) {
    link.Trace = RunTrace();
    if (!device) {
        const std::vector<std::string> ports = dp::ListSerialPorts();
        if (ports.empty()) return "no serial ports to search (set DEBUGPARAM_PORTS or use --port)";
        if (!dp::ProbePortsOnce(link, ports)) {
            return "no radio answered on any of " + std::to_string(ports.size()) + " ports";
        }
        return std::nullopt;
    }
    dp::OpenResult opened = dp::OpenTracedSerialPort(*device, link.Trace);
    if (!opened.port) return OpenFailure(*device, opened);
    if (!opened.port->SetQueues(dp::kRxQueueSize, dp::kTxQueueSize) ||
        !opened.port->SetLine(true) || !opened.port->SetTimeouts(dp::kFoundTimeouts)) {
        return "cannot set up " + *device + " as a serial line";
    }
    link.Publish(opened.port, *device);
    return std::nullopt;
}

// Default.dat has to be there: Read validates against it, Open repairs from it.
std::optional<std::string> LoadDefaultSet(dp::CalibData& data,
                                          const std::optional<std::string>& defaultFile) {
    if (!defaultFile) {
        const std::filesystem::path& programDefault = Folders().DefaultFile;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(programDefault, ec)) {
            return "no Default.dat (" + programDefault.string() + "); give one with --default";
        }
    }
    const dp::FileResult loaded = LoadDefault(data, defaultFile);
    if (!loaded.ok) return loaded.message;
    return std::nullopt;
}

// The backup folder: --backup-dir, or backups/ in the data folder.
std::filesystem::path BackupFolderOption(const ParsedArgs& parsed) {
    if (auto dir = parsed.Option("backup-dir")) return *dir;
    return dp::BackupFolder(Folders().DataFolder);
}

// "block 0xF8A0 (151 of 286): 11 of 12 reply bytes within 2500 ms", or the status alone when
// no exchange was tried.
std::string FailureDetail(const dp::CommandOutcome& outcome) {
    const std::string detail = dp::DescribeLinkFailure(outcome.failure);
    return detail.empty() ? dp::LinkStatusText(outcome.status) : detail;
}

}  // namespace

int RunPorts(const Args& args) {
    bool probe = false;
    for (const std::string& arg : args) {
        if (arg != "--probe") return Fail("ports: unexpected argument " + arg);
        probe = true;
    }
    const std::vector<std::string> ports = dp::ListSerialPorts();
    if (!probe) {
        for (const std::string& port : ports) std::cout << port << '\n';
        return kExitOk;
    }
    dp::LinkState link;
    link.Trace = RunTrace();
    dp::ProbeReport report;
    if (!dp::ProbePortsOnce(link, ports, nullptr, report)) {
        std::cerr << "debugparam-cli: no radio answered on any of " << ports.size() << " ports\n";
        // What each port did, so that a port the user may not open is not taken for a silent one.
        for (const dp::PortProbe& probe : report)
            std::cerr << "  " << dp::DescribeProbe(probe) << '\n';
        if (dp::NoPortOpenedForPermission(report))
            std::cerr << "  no port could be opened: add this user to the group that owns the "
                         "ports (usually dialout: sudo usermod -aG dialout $USER), then log in "
                         "again\n";
        return kExitNoRadio;
    }
    std::cout << link.PortName() << '\n';
    return kExitOk;
}

int RunRead(const Args& args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {"port", "out", "default", "backup-dir"}, parsed, error, {"verify"}))
        return Fail("read: " + error);
    if (!parsed.positional.empty())
        return Fail("read: unexpected argument " + parsed.positional[0]);
    const std::optional<std::string> out = parsed.Option("out");
    if (!out) return Fail("read needs --out FILE.dat");
    // Reading takes six seconds: a file that cannot be written is refused before.
    if (auto unwritable = CheckOutputFile(*out)) return Fail(*unwritable);
    dp::CommandSafeguards safeguards;
    safeguards.backupFolder = BackupFolderOption(parsed);
    safeguards.readTwice = parsed.Flag("verify");

    dp::CalibData data;
    if (auto failure = LoadDefaultSet(data, parsed.Option("default"))) return Fail(*failure);
    dp::LinkState link;
    link.ModeNames.FillDefaults();
    if (auto failure = ConnectRadio(link, parsed.Option("port"))) return Fail(*failure);
    std::cout << "Radio on " << link.PortName() << '\n';

    ConsoleUi ui;
    dp::Radio radio{data, link, ui};
    ui.BeginTask("Read");
    const dp::CommandOutcome outcome = dp::ReadCommand(radio, safeguards);
    ui.EndTask();
    if (outcome.status != dp::kLinkOk)
        return Fail(
            (outcome.failure.Failed() && outcome.failure.cause != dp::LinkFailure::Cause::NoPort
                 ? "Read failed at " + FailureDetail(outcome)
                 : "Read failed: " + FailureDetail(outcome)) +
            "; nothing was saved");
    const dp::FileResult saved = dp::SaveParamFileAs(data, *out);
    if (!saved.ok) return Fail(DescribeFailure(*out, saved));
    std::cout << "Saved " << *out << '\n';
    if (!outcome.backupError.empty()) return Fail(outcome.backupError);
    std::cout << "Backup " << outcome.backup.string() << '\n';
    return kExitOk;
}

int RunWritePower(const Args& args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {"port", "default", "backup-dir"}, parsed, error,
                   {"no-backup", "no-verify"}))
        return Fail("write-power: " + error);
    if (parsed.positional.size() != 1) return Fail("write-power needs exactly one FILE.dat");
    const std::filesystem::path file = parsed.positional[0];
    dp::CommandSafeguards safeguards;
    if (!parsed.Flag("no-backup")) safeguards.backupFolder = BackupFolderOption(parsed);
    safeguards.verify = !parsed.Flag("no-verify");

    dp::CalibData data;
    if (auto failure = LoadDefaultSet(data, parsed.Option("default"))) return Fail(*failure);
    const dp::FileResult opened = dp::OpenParamFile(data, file);
    if (!opened.ok) return Fail(DescribeFailure(file, opened));
    dp::LinkState link;
    link.ModeNames.FillDefaults();
    if (auto failure = ConnectRadio(link, parsed.Option("port"))) return Fail(*failure);
    std::cout << "Radio on " << link.PortName() << '\n';

    ConsoleUi ui;
    dp::Radio radio{data, link, ui};
    ui.BeginTask("Write Power");
    const dp::CommandOutcome outcome = dp::WritePowerCommand(radio, safeguards);
    ui.EndTask();
    if (!outcome.backup.empty()) std::cout << "Backup " << outcome.backup.string() << '\n';
    if (!outcome.backupError.empty()) return Fail(outcome.backupError);
    if (outcome.status != dp::kLinkOk) {
        const std::string what = outcome.failedStep == "verify"
                                     ? "Write Power written, but not read back: "
                                     : "Write Power failed: ";
        return Fail(what + dp::LinkStatusText(outcome.status) + " at " + FailureDetail(outcome));
    }
    if (outcome.difference) return Fail(dp::DescribeDifference(*outcome.difference));
    std::size_t records = 0;
    for (const dp::ImageRange& range : dp::PowerTableRanges())
        records += (range.end - 1) / 8 - range.start / 8 + 1;
    std::cout << "Write Power: " << records << " records written from " << file.string()
              << (outcome.verified ? ", read back and verified" : "") << '\n';
    return kExitOk;
}

}  // namespace dpcli
