// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the radio link says to the person at the radio: the status fields of the main window
// and message boxes. The window implements it, the command-line tool prints, tests record.
#include <string>

namespace dp {

class LinkUi {
public:
    virtual ~LinkUi() = default;
    // Prompt field 1033; repainted at once, since exchanges block the user-interface thread.
    virtual void SetPrompt(const std::string& text) = 0;
    // PTT field 1032: the name of the current test mode, or empty.
    virtual void SetPtt(const std::string& text) = 0;
    // Modal message box with one OK button.
    virtual void ShowMessage(const std::string& text) = 0;
    // The detail beside the Prompt text just set: which block or record failed, and why (the
    // Prompt field's tooltip in the window). Empty clears it.
    virtual void SetPromptDetail(const std::string& detail) { (void)detail; }
    // A transfer's progress after each block or record: `done` of `total` in its step
    // ("Read", "Write", "Backup", "Verify").
    virtual void Progress(const char* step, int done, int total) {
        (void)step;
        (void)done;
        (void)total;
    }
};

}  // namespace dp
