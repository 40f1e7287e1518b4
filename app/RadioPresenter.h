// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's operations on the radio: Program > Read, Write and Write Power, the receiver
// dialog's Write, and the read an alignment starts from. Each runs on the worker behind the
// progress dialog (the window painting on), says what went wrong, and leaves its record. It
// knows which radio's set the window holds, and whose serial that radio has. The main window
// only wires its menu to it.
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "app/BackgroundTask.h"
#include "app/KnownRadio.h"
#include "app/QtLinkUi.h"
#include "app/TransferProgress.h"
#include "app/WindowRecords.h"
#include "data/Buffers.h"
#include "data/TableMap.h"
#include "link/ImageTransfer.h"
#include "link/LinkState.h"
#include "ops/RadioCommands.h"

class QWidget;

namespace dp {

// What the presenter asks of the window around an operation.
struct RadioPresenterHooks {
    std::function<void()> commitPages;  // the pages' grids into the buffers
    // Stops the pages that poll the radio from a timer; the returned call starts them again.
    std::function<std::function<void()>()> pauseMeasuring;
    // Before a read replaces the buffers: false to leave them (the person kept their edits).
    std::function<bool()> mayReplaceBuffers;
    std::function<void()> buffersReplaced;  // a read put the radio's set into the buffers
    std::function<void()> portLost;         // the port went away: a new search
    std::function<void()> radioChanged;     // the radio or its serial changed
};

class RadioPresenter {
public:
    RadioPresenter(QWidget& window, CalibData& data, LinkState& link, QtLinkUi& ui,
                   WindowRecords& records, std::filesystem::path dataFolder,
                   RadioPresenterHooks hooks);

    // Each true when it did its work: the radio's set read, or the buffers written and verified.
    bool Read();
    bool Write();
    bool WritePower();
    // The receiver's tables (Rx Tuning, SQL, RSSI) as the pages' Store All, recorded as a Write.
    bool WriteTables(std::span<const TableId> tables);
    // The fields a modulation alignment finds in each of `tables` (ModulationSpan), and nothing
    // beside them, recorded as a Write.
    bool WriteModulationFields(std::span<const TableId> tables);

    // The radio's set for an alignment to start from, in the buffers: read first behind the
    // progress dialog over `parent` (with its backup, as Read), unless the buffers hold the set
    // this window read from the radio on the port, nothing changed it since, and the radio still
    // holds it in `written` (the tables the alignment's write would write: a radio exchanged
    // on the cable is read). Returns the set as the radio held it; nullopt when it could not be
    // read (said so).
    std::optional<WindowBytes> RadioSetToAlignFrom(QWidget* parent,
                                                   std::span<const TableId> written);

    // The serial typed in for the radio on the port; empty when none is, or the radio it was
    // typed for is gone (the port lost or changed, another radio's set read).
    std::string Serial() const;
    void SetSerial(const std::string& serial);
    // The port went away or another was chosen.
    void ForgetRadio();
    // A page stored `ranges` of the buffers into the radio.
    void PageStored(std::span<const ImageRange> ranges);

    // The worker of the transfers; its signals tell how far one has got.
    BackgroundTask& Transfers() { return transfers_; }

private:
    using Command = std::function<CommandOutcome(Radio&, const CommandSafeguards&)>;
    CommandOutcome Run(QWidget* parent, const QString& title, const Command& command,
                       WriteUnit unit);
    void SayWhatWentWrong(const CommandOutcome& outcome);
    // The read's end: the known radio, the serial, the pages; the set the radio held, nullopt
    // when it did not read.
    std::optional<WindowBytes> TakeRead(const CommandOutcome& outcome);
    // Whether the radio still holds `held` in the bytes of `tables`; nullopt when it could not
    // be read.
    std::optional<bool> StillHolds(QWidget* parent, const WindowBytes& held,
                                   std::span<const TableId> tables);
    bool RunWrite(const char* command, const QString& title, const Command& write, WriteUnit unit);
    void Keep(Record& record, const CommandOutcome& outcome, bool wrote);

    QWidget& window_;
    CalibData& data_;
    LinkState& link_;
    QtLinkUi& ui_;
    WindowRecords& records_;
    std::filesystem::path dataFolder_;
    RadioPresenterHooks hooks_;
    BackgroundTask transfers_;
    KnownRadio known_;
};

}  // namespace dp
