// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RadioPresenter.h"

#include "align/ModulationAlignment.h"

#include <memory>

#include "app/CProgressDlg.h"
#include "app/WorkerLinkUi.h"
#include "data/Backup.h"
#include "link/LinkFailure.h"
#include "link/Radio.h"
#include "link/TransferStop.h"
#include "ops/OperationRecord.h"
#include "records/RecordSets.h"

namespace dp {

RadioPresenter::RadioPresenter(QWidget& window, CalibData& data, LinkState& link, QtLinkUi& ui,
                               WindowRecords& records, std::filesystem::path dataFolder,
                               RadioPresenterHooks hooks)
    : window_(window),
      data_(data),
      link_(link),
      ui_(ui),
      records_(records),
      dataFolder_(std::move(dataFolder)),
      hooks_(std::move(hooks)) {}

CommandOutcome RadioPresenter::Run(QWidget* parent, const QString& title, const Command& command,
                                   WriteUnit unit) {
    // A measuring page polls the radio from its timer on this thread; the transfer owns the
    // port until it ends, so the polls wait for it.
    const std::function<void()> resume = hooks_.pauseMeasuring ? hooks_.pauseMeasuring() : nullptr;
    // The worker has a copy of the buffers to itself: whatever paints them meanwhile (a page,
    // the charts) sees them as they were, and the command's own rules decide what comes back.
    auto buffers = std::make_unique<CalibData>(data_);
    CommandSafeguards safeguards;
    safeguards.backupFolder = BackupFolder(dataFolder_);
    safeguards.verify = true;
    CommandOutcome outcome;
    CProgressDlg progress(title, parent ? parent : &window_);
    progress.Run(transfers_, [&](TaskContext& context) {
        safeguards.stop = &context.StopRequest();
        WorkerLinkUi ui(ui_, context, [unit](const char* step, int done, int total) {
            return TransferProgress(step, done, total, unit);
        });
        Radio radio{*buffers, link_, ui};
        outcome = command(radio, safeguards);
    });
    data_ = *buffers;
    if (resume) resume();
    SayWhatWentWrong(outcome);
    return outcome;
}

void RadioPresenter::SayWhatWentWrong(const CommandOutcome& outcome) {
    if (!outcome.backupError.empty()) ui_.ShowMessage(outcome.backupError);
    if (outcome.difference) ui_.ShowMessage(DescribeDifference(*outcome.difference));
    // A write stopped by Cancel has changed part of the radio: which part, and where its bytes
    // from before are kept. A stopped Read or backup changed nothing and needs no message.
    if (outcome.stopped && outcome.stoppedStep != "read" && outcome.stoppedStep != "backup")
        ui_.ShowMessage(DescribeStop(outcome));
    // A port that went away and did not come back under its name: the search finds the radio
    // again once it is back, without a trip to the Port dialog.
    if (link_.LastFailure.cause == LinkFailure::Cause::PortGone) {
        link_.Publish(nullptr, "");
        ui_.SetPortName("");
        ForgetRadio();
        if (hooks_.portLost) hooks_.portLost();
    }
}

std::optional<WindowBytes> RadioPresenter::TakeRead(const CommandOutcome& outcome) {
    if (outcome.status != kLinkOk || outcome.stopped) return std::nullopt;
    // What the radio held, before validation repaired anything.
    std::optional<WindowBytes> held = SetRead(outcome, data_.ParamImage);
    if (!held) return std::nullopt;
    const std::string port = link_.PortName();
    if (!known_.Read(port, *held, WindowOf(data_.ParamImage)))
        records_.SetSerial("", port);  // another radio on the port
    if (hooks_.buffersReplaced) hooks_.buffersReplaced();
    if (hooks_.radioChanged) hooks_.radioChanged();
    return held;
}

void RadioPresenter::Keep(Record& record, const CommandOutcome& outcome, bool wrote) {
    WindowRecords::TakeOutcome(outcome, data_.ParamImage, wrote, record);
    if (wrote) record.file = data_.CurrentFilePath;
    if (auto unkept = records_.Store(record)) ui_.ShowMessage(*unkept);
}

bool RadioPresenter::Read() {
    Record record = records_.New("read", link_.PortName());
    const CommandOutcome outcome =
        Run(nullptr, QStringLiteral("Read"), ReadCommand, WriteUnit::Block);
    // The serial a read finds to be another radio's is not this record's.
    const bool took = TakeRead(outcome).has_value();
    record.serial = records_.SerialFor(link_.PortName());
    Keep(record, outcome, false);
    return took;
}

bool RadioPresenter::RunWrite(const char* command, const QString& title, const Command& write,
                              WriteUnit unit) {
    Record record = records_.New(command, link_.PortName());
    const CommandOutcome outcome = Run(nullptr, title, write, unit);
    if (outcome.Ok()) known_.Wrote(link_.PortName(), outcome.written, data_.ParamImage);
    Keep(record, outcome, true);
    return outcome.Ok();
}

bool RadioPresenter::Write() {
    return RunWrite("write", QStringLiteral("Write"), WriteCommand, WriteUnit::Block);
}

bool RadioPresenter::WritePower() {
    return RunWrite("write-power", QStringLiteral("Write Power"), WritePowerCommand,
                    WriteUnit::Record);
}

bool RadioPresenter::WriteTables(std::span<const TableId> tables) {
    const std::vector<TableId> chosen(tables.begin(), tables.end());
    return RunWrite(
        "write", QStringLiteral("Write"),
        [chosen](Radio& radio, const CommandSafeguards& safeguards) {
            return WriteTablesCommand(radio, chosen, "before-write-receiver", safeguards);
        },
        WriteUnit::Record);
}

bool RadioPresenter::WriteModulationFields(std::span<const TableId> tables) {
    for (const TableId table : tables) {
        const EntrySpan span = ModulationSpan(table);
        const std::string backup = std::string("before-write-") + ModulationCommandWord(table);
        const bool written = RunWrite(
            "write", QStringLiteral("Write"),
            [table, span, backup](Radio& radio, const CommandSafeguards& safeguards) {
                return WriteFieldsCommand(radio, table, span.offset, span.width, backup.c_str(),
                                          safeguards);
            },
            WriteUnit::Record);
        if (!written) return false;
    }
    return true;
}

std::optional<bool> RadioPresenter::StillHolds(QWidget* parent, const WindowBytes& held,
                                               std::span<const TableId> tables) {
    const std::vector<ImageRange> ranges = TableRanges(tables);
    ImageBuffer found = data_.ParamImage;
    const CommandOutcome checked = Run(
        parent, QStringLiteral("Read"),
        [&](Radio& radio, const CommandSafeguards& safeguards) {
            TransferStop stop(safeguards.stop);
            CommandOutcome outcome;
            outcome.status = ReadRadioRanges(radio, ranges, found, "Checking the radio", stop);
            outcome.failure = link_.LastFailure;
            outcome.stopped = stop.Hit();
            return outcome;
        },
        WriteUnit::Block);
    if (checked.status != kLinkOk || checked.stopped) return std::nullopt;
    for (const ImageRange& range : ranges)
        for (std::uint32_t at = range.start; at < range.end; ++at)
            if (at >= kWindowStart && at < kWindowEnd && found[at] != held[at - kWindowStart])
                return false;
    return true;
}

std::optional<WindowBytes> RadioPresenter::RadioSetToAlignFrom(QWidget* parent,
                                                               std::span<const TableId> written) {
    if (hooks_.commitPages) hooks_.commitPages();
    if (auto held = known_.HeldIfShown(link_.PortName(), data_.ParamImage)) {
        const std::optional<bool> holds = StillHolds(parent, *held, written);
        if (!holds) return std::nullopt;
        if (*holds) return held;
    }
    if (hooks_.mayReplaceBuffers && !hooks_.mayReplaceBuffers()) return std::nullopt;
    const CommandOutcome outcome =
        Run(parent, QStringLiteral("Read"), ReadCommand, WriteUnit::Block);
    // The run's own record says what the radio held; the read leaves none of its own.
    return TakeRead(outcome);
}

std::string RadioPresenter::Serial() const { return records_.SerialFor(link_.PortName()); }

void RadioPresenter::SetSerial(const std::string& serial) {
    records_.SetSerial(serial, link_.PortName());
    if (hooks_.radioChanged) hooks_.radioChanged();
}

void RadioPresenter::PageStored(std::span<const ImageRange> ranges) {
    known_.Wrote(link_.PortName(), ranges, data_.ParamImage);
}

void RadioPresenter::ForgetRadio() {
    known_.Forget();
    records_.SetSerial("", "");
    if (hooks_.radioChanged) hooks_.radioChanged();
}

}  // namespace dp
