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
constexpr const char* kBusyText = "……";
constexpr const char* kTransactionDoneText = "Complete";
constexpr int kPlainProgressLines = 10;

bool IsBlockProgress(const std::string& text) {
    return text.find_first_not_of('=') == std::string::npos;
}

// The Prompt field on a terminal: one line that is rewritten in place while a transfer runs.
// When standard output is not a terminal, a plain line every tenth of the way.
class ConsoleUi : public dp::LinkUi {
public:
    enum class Steps { Blocks, Transactions };

    ConsoleUi() : terminal_(::isatty(STDOUT_FILENO) == 1) {}
    ~ConsoleUi() override { EndLine(); }

    void BeginTask(std::string label, int steps, Steps kind) {
        EndLine();
        label_ = std::move(label);
        steps_ = steps;
        kind_ = kind;
        done_ = 0;
        lastPlainTenth_ = -1;
    }

    void SetPrompt(const std::string& text) override {
        if (kind_ == Steps::Transactions && text == kBusyText) return;
        const bool step =
            kind_ == Steps::Blocks ? IsBlockProgress(text) : text == kTransactionDoneText;
        if (!step) {
            Show(label_ + ": " + text, true);
            return;
        }
        ++done_;
        const std::string line =
            label_ + " " + Bar() + " " + std::to_string(done_) + "/" + std::to_string(steps_);
        if (terminal_) {
            Show(line, false);
            return;
        }
        const int tenth = steps_ > 0 ? done_ * kPlainProgressLines / steps_ : 0;
        if (tenth != lastPlainTenth_) Show(line, true);
        lastPlainTenth_ = tenth;
    }

    void SetPtt(const std::string&) override {}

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
    std::string Bar() const {
        constexpr int kBarWidth = 30;
        const int filled = steps_ > 0 ? std::min(done_, steps_) * kBarWidth / steps_ : 0;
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
    int steps_ = 0;
    Steps kind_ = Steps::Blocks;
    int done_ = 0;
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

// Records of one range: one per 8-byte block it touches.
int RecordsOfRange(std::uint32_t start, std::uint32_t end) {
    return end > start ? static_cast<int>((end - 1) / 8 - start / 8 + 1) : 0;
}

int PowerRecordCount() {
    const dp::BandTable& power = dp::CalibTable(dp::TableId::Power);
    int records = 0;
    for (std::size_t band = 0; band < power.counts.size(); ++band) {
        if (power.counts[band] <= 0) continue;
        const std::uint32_t start = power.imageBases[band];
        records += RecordsOfRange(start, start + 4u * power.counts[band]);
    }
    return records;
}

const char* StatusText(int linkStatus) {
    switch (linkStatus) {
        case dp::kLinkOk: return "ok";
        case dp::kLinkNoPort: return "no port";
        case dp::kLinkModeConflict: return "mode conflict";
        case dp::kLinkCommError: return "communication error";
    }
    return "unknown status";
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
    if (!ParseArgs(args, {"port", "out", "default"}, parsed, error)) return Fail("read: " + error);
    if (!parsed.positional.empty())
        return Fail("read: unexpected argument " + parsed.positional[0]);
    const std::optional<std::string> out = parsed.Option("out");
    if (!out) return Fail("read needs --out FILE.dat");
    // Reading takes six seconds: a file that cannot be written is refused before.
    if (auto unwritable = CheckOutputFile(*out)) return Fail(*unwritable);

    dp::CalibData data;
    if (auto failure = LoadDefaultSet(data, parsed.Option("default"))) return Fail(*failure);
    dp::LinkState link;
    link.ModeNames.FillDefaults();
    if (auto failure = ConnectRadio(link, parsed.Option("port"))) return Fail(*failure);
    std::cout << "Radio on " << link.PortName() << '\n';

    ConsoleUi ui;
    dp::Radio radio{data, link, ui};
    ui.BeginTask("Read", (dp::kWindowEnd - dp::kWindowStart) / 8, ConsoleUi::Steps::Blocks);
    if (!dp::ReadCommand(radio)) {
        ui.EndLine();
        return Fail("Read failed; nothing was saved");
    }
    ui.EndLine();
    const dp::FileResult saved = dp::SaveParamFileAs(data, *out);
    if (!saved.ok) return Fail(DescribeFailure(*out, saved));
    std::cout << "Saved " << *out << '\n';
    return kExitOk;
}

int RunWritePower(const Args& args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {"port", "default"}, parsed, error)) return Fail("write-power: " + error);
    if (parsed.positional.size() != 1) return Fail("write-power needs exactly one FILE.dat");
    const std::filesystem::path file = parsed.positional[0];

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
    const int records = PowerRecordCount();
    ui.BeginTask("Write Power", records, ConsoleUi::Steps::Transactions);
    const int status = dp::WritePowerCommand(radio);
    ui.EndLine();
    if (status != dp::kLinkOk) {
        return Fail(std::string("Write Power failed: ") + StatusText(status));
    }
    std::cout << "Write Power: " << records << " records written from " << file.string() << '\n';
    return kExitOk;
}

}  // namespace dpcli
