// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Port Setting dialog's logic without its widgets: sixteen entries, the n-th standing for
// the n-th port of the port list.
#include <array>
#include <string>
#include <vector>

#include "data/IniFile.h"
#include "link/LinkState.h"
#include "link/LinkUi.h"

namespace dp {

constexpr int kPortSettingEntries = 16;
constexpr const char* kOpenPortFailText = "Open port fail!";

class PortSetting {
public:
    struct Entry {
        std::string name;  // device path; empty past the end of the port list
        bool enabled = false;
        // Why a listed port is disabled (permission denied, busy, gone), for its tooltip.
        OpenError reason = OpenError::None;
        std::string reasonText;  // the system's text
    };

    PortSetting(LinkState& link, LinkUi& ui, const IniFile& ini, std::vector<std::string> ports);

    // Dialog opening: closes PortHandle (now 0), tries every entry, checks PortName's entry.
    void OnOpen();
    const std::array<Entry, kPortSettingEntries>& Entries() const { return entries_; }
    int Checked() const { return checked_; }  // 0-based entry, -1 when none

    // OK with `checked` (-1: none): sets PortName, opens it with the dialog time-outs, writes
    // Program.ini. Cancel: reopens PortName when set, writes nothing.
    void OnOk(int checked);
    void OnCancel();

    // Why the last open by OK or Cancel failed (None after a success), so that the window can
    // add advice, e.g. for PermissionDenied.
    OpenError LastOpenError() const { return lastOpenError_; }
    const std::string& LastOpenErrorText() const { return lastOpenErrorText_; }

private:
    void OpenChosenPort();

    LinkState& link_;
    LinkUi& ui_;
    const IniFile& ini_;
    std::vector<std::string> ports_;
    std::array<Entry, kPortSettingEntries> entries_{};
    int checked_ = -1;
    OpenError lastOpenError_ = OpenError::None;
    std::string lastOpenErrorText_;
};

}  // namespace dp
