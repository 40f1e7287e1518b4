// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/PortSetting.h"

#include "link/ModeRelease.h"
#include "link/TracedSerialPort.h"

namespace dp {

namespace {

constexpr const char* kIniSection = "Setup";
constexpr const char* kIniPortKey = "COM";

// A port opens when it exists and nobody else holds it; the probe open is closed again.
OpenResult TryOpen(const std::string& name) {
    OpenResult opened = OpenSerialPort(name);
    if (!opened.port) {
        if (opened.error == OpenError::None) opened.error = OpenError::Other;
        return opened;
    }
    opened.port->Close();
    opened.port.reset();
    return opened;
}

bool PortOpens(const std::string& name) { return TryOpen(name).error == OpenError::None; }

}  // namespace

PortSetting::PortSetting(LinkState& link, LinkUi& ui, const IniFile& ini,
                         std::vector<std::string> ports)
    : link_(link), ui_(ui), ini_(ini), ports_(std::move(ports)) {}

void PortSetting::OnOpen() {
    // The port is let go here: a mode the radio may still be in is ended on it first.
    EndOutstandingStart(link_, &ui_);
    if (std::shared_ptr<SerialPort> open = link_.PortHandle()) open->Close();
    link_.SetPort(nullptr);

    for (int n = 0; n < kPortSettingEntries; ++n) {
        Entry& entry = entries_[n];
        entry = Entry{};
        if (static_cast<std::size_t>(n) >= ports_.size()) continue;
        entry.name = ports_[n];
        const OpenResult tried = TryOpen(entry.name);
        entry.enabled = tried.error == OpenError::None;
        entry.reason = tried.error;
        entry.reasonText = tried.text;
    }

    checked_ = -1;
    const std::string current = link_.PortName();
    if (current.empty() || !PortOpens(current)) return;
    for (int n = 0; n < kPortSettingEntries; ++n) {
        if (!entries_[n].name.empty() && entries_[n].name == current) {
            checked_ = n;
            break;
        }
    }
}

void PortSetting::OnOk(int checked) {
    // An entry past the port list names no port: the same as nothing checked.
    if (checked < 0 || checked >= kPortSettingEntries || entries_[checked].name.empty()) {
        checked_ = -1;
        return;
    }
    checked_ = checked;
    link_.SetPortName(entries_[checked].name);
    OpenChosenPort();
    ini_.Write(kIniSection, kIniPortKey, link_.PortName());
}

void PortSetting::OnCancel() {
    if (!link_.PortName().empty()) OpenChosenPort();
}

void PortSetting::OpenChosenPort() {
    OpenResult opened = OpenTracedSerialPort(link_.PortName(), link_.Trace);
    lastOpenError_ = opened.error;
    lastOpenErrorText_ = opened.text;
    if (!opened.port) {
        if (lastOpenError_ == OpenError::None) lastOpenError_ = OpenError::Other;
        link_.SetPort(InvalidSerialPort());
        ui_.ShowMessage(kOpenPortFailText);
        return;
    }
    opened.port->SetQueues(kRxQueueSize, kTxQueueSize);
    opened.port->SetLine(false);
    opened.port->SetTimeouts(kDialogTimeouts);
    link_.SetPort(std::move(opened.port));
}

}  // namespace dp
