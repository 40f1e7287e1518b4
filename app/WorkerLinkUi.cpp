// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WorkerLinkUi.h"

#include <string>

namespace dp {

// Hands texts to the task context as closures, and turns progress steps into a TaskProgress
// through the describer. The window and context are held by reference, so both must outlive this
// object.
WorkerLinkUi::WorkerLinkUi(LinkUi& window, TaskContext& context, Describer describe)
    : window_(window), context_(context), describe_(std::move(describe)) {}

void WorkerLinkUi::SetPrompt(const std::string& text) {
    // Copies the text, since the caller's string may be gone when the closure runs.
    context_.Post([&window = window_, text] { window.SetPrompt(text); });
}

void WorkerLinkUi::SetPtt(const std::string& text) {
    context_.Post([&window = window_, text] { window.SetPtt(text); });
}

void WorkerLinkUi::ShowMessage(const std::string& text) {
    context_.PostAndWait([&window = window_, text] { window.ShowMessage(text); });
}

void WorkerLinkUi::SetPromptDetail(const std::string& detail) {
    context_.Post([&window = window_, detail] { window.SetPromptDetail(detail); });
}

void WorkerLinkUi::Progress(const char* step, int done, int total) {
    // Without a describer the step is dropped; calling an empty std::function would throw.
    if (describe_) context_.Progress(describe_(step, done, total));
}

}  // namespace dp
