// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every align command does around its alignment: the options they share, the files and
// instruments checked before anything is sent, the record, the radio's port with its guards, the
// Read with its backup, saving what was found and the verified write.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "align/AlignStop.h"
#include "align/BenchInstruments.h"
#include "align/Results.h"
#include "cli/CliSupport.h"
#include "cli/ConsoleUi.h"
#include "cli/RadioRecord.h"
#include "cli/SignalWatch.h"
#include "data/Buffers.h"
#include "link/ImageTransfer.h"
#include "link/LinkState.h"
#include "link/Radio.h"
#include "ops/Outcome.h"
#include "ops/RadioCommands.h"

namespace dpcli {

struct AlignOptions {
    std::optional<std::string> file;
    std::string port;
    std::string plan;
    std::optional<std::string> out;
    std::optional<std::string> results;
    std::optional<std::string> backupDir;
    bool write = false;
    bool writeFlagged = false;  // flagged values go to the radio as found, too
    RecordOptions record;
};

// Parses `rest` (the arguments after `command`'s table word) into the shared options;
// `selectors` are the repeatable options naming what to align, left in `parsed` for the caller.
bool ParseAlignOptions(const Args& rest, const std::string& command,
                       const std::vector<std::string>& selectors, AlignOptions& options,
                       ParsedArgs& parsed, std::string& error);
// The same with --band and --field as the selectors, gathered in the order given.
bool ParseBandFieldOptions(const Args& rest, const std::string& command, AlignOptions& options,
                           std::vector<std::string>& bands, std::vector<std::string>& fields,
                           std::string& error);

// One align run from its checks to its record's end. Each step that fails has ended the run
// already (record and failure line) and gives its exit status.
class AlignSession {
public:
    AlignSession(std::string command, const AlignOptions& options);
    ~AlignSession();
    AlignSession(const AlignSession&) = delete;
    AlignSession& operator=(const AlignSession&) = delete;

    // The outputs writable, the defaults and FILE loaded.
    std::optional<int> LoadFiles();
    // Prints the connected instruments and keeps them in the result.
    void ShowInstruments();
    // Begins the record, opens the port and arms the guards; `generatorOffOnExit` switches the
    // generator off on every way out, a signal included.
    std::optional<int> Open(bool generatorOffOnExit);
    // The radio's calibration window, kept as a backup as every Read is.
    std::optional<int> Read();
    // Saves the results and OUT, after a failure too; the first output that could not be saved.
    std::string SaveOutputs(const std::vector<dp::AlignRow>& rows,
                            const dp::ResultColumns& columns);
    // Ends a run that did not finish or could not save.
    std::optional<int> EndUnfinished(const std::string& failure, bool stopped,
                                     const std::string& notSaved);
    // With --write: `write` under `task`, its backup and read-back.
    using WriteStep = std::function<dp::CommandOutcome(dp::Radio&, const dp::CommandSafeguards&)>;
    // Flagged rows keep the radio's old value in what is written, unless --write-flagged.
    std::optional<int> Write(const std::string& task, const WriteStep& write,
                             const std::string& verified, const std::vector<dp::AlignRow>& rows);
    // Ends a finished run with its record: done, or flagged when a row is (exit status 1).
    int Done();
    // Ends the run with its record's `outcome` and its failure line.
    int End(dp::Outcome outcome, const std::string& message);
    // For a run that reads the radio itself (station): the radio over the default set, unread.
    void UseLoaded();
    // Stores the record with `outcome` and `error` and nothing else: the caller decides the exit.
    void Finish(dp::Outcome outcome, const std::string& error);
    // The run's guard could not confirm the generator's output off (at `url`): the last line
    // and the result say so, and the run does not end well.
    void GeneratorMayBeOn(const std::string& url);

    dp::BenchInstruments bench;
    dp::AlignStop stop;
    // What is aligned: FILE's bytes or the radio's (valid after Read).
    dp::Radio& Radio() { return *radio_; }
    dp::CalibData& Working() { return radio_->data; }
    dp::Record& RecordData() { return record_->Data(); }

private:
    // The last line of a run whose generator output may still be on; exit 2.
    int SayGeneratorMayBeOn(int status);

    std::string command_;
    const AlignOptions& options_;
    std::string generatorOnAt_;
    std::unique_ptr<dp::CalibData> loaded_;
    std::unique_ptr<dp::CalibData> fromFile_;
    ConsoleUi ui_;
    std::optional<RadioRecord> record_;
    std::shared_ptr<dp::SerialPort> port_;
    dp::LinkState link_;
    dp::AlignStop done_;  // set once the run has let go and kept its results
    std::optional<RadioReleaseGuard> release_;
    // A signal that the run does not answer within its grace still finds the output off.
    std::optional<GeneratorOffGuard> generatorOff_;
    std::optional<SignalStopHook> onSignal_;
    dp::CommandSafeguards safeguards_;
    std::optional<dp::Radio> radio_;
};

}  // namespace dpcli
