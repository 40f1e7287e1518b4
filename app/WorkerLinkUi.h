// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The radio link's voice from a worker thread: every call reaches the window's LinkUi on the
// user-interface thread, in the order made, so that the Prompt field shows each text and bar as
// it does when the link runs there. A message box is waited for, as on the user-interface
// thread. Progress goes to the task, named by `describe`.
#include <functional>

#include "app/BackgroundTask.h"
#include "link/LinkUi.h"

namespace dp {

class WorkerLinkUi : public LinkUi {
public:
    using Describer = std::function<TaskProgress(const char* step, int done, int total)>;

    WorkerLinkUi(LinkUi& window, TaskContext& context, Describer describe);

    void SetPrompt(const std::string& text) override;
    void SetPtt(const std::string& text) override;
    void ShowMessage(const std::string& text) override;
    void SetPromptDetail(const std::string& detail) override;
    void Progress(const char* step, int done, int total) override;

private:
    LinkUi& window_;
    TaskContext& context_;
    Describer describe_;
};

}  // namespace dp
