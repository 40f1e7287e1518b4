// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ConsoleUi.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <mutex>
#include <vector>

#include "cli/Commands.h"

namespace dpcli {
namespace {

// Prints a task's progress, results and failures, with one mutex keeping the lines of different
// threads apart. BeginTask, Progress and EndTask keep the task's state, and the registry of live
// consoles lets InterruptConsoles reach them from another thread. lineOpen_ says that a line
// rewritten in place still lacks its newline, so BeginTask, EndTask, Result, Failure and a new
// step call EndLine before anything else is printed. The mutex is not recursive: WriteLine,
// EndLine, SetRunning and Show lock it themselves and must not be called with it held.
constexpr int kPlainProgressLines = 10;
constexpr int kBarWidth = 30;

// One lock for the console: the radios' threads write to the same two streams.
std::mutex& ConsoleMutex() {
    static std::mutex mutex;
    return mutex;
}

// The consoles of the tasks that may be under way, and whether a signal has ended the run;
// both under ConsoleMutex.
std::vector<ConsoleUi*>& Consoles() {
    static std::vector<ConsoleUi*> consoles;
    return consoles;
}
bool interrupted = false;

std::string Bar(int done, int total) {
    // A done above total is held to a full bar, and a total of 0 gives an empty one instead of a
    // division by zero. 29 of 286 fills 29 * 30 / 286 = 3 cells.
    const int filled = total > 0 ? std::min(done, total) * kBarWidth / total : 0;
    std::string bar(kBarWidth + 2, ' ');
    bar.front() = '[';
    bar.back() = ']';
    std::fill_n(bar.begin() + 1, filled, '#');
    return bar;
}

}  // namespace

void WriteLine(std::ostream& stream, const std::string& line) {
    const std::lock_guard lock(ConsoleMutex());
    stream << line << '\n' << std::flush;
}

void InterruptConsoles() {
    const std::lock_guard lock(ConsoleMutex());
    if (interrupted) return;
    for (ConsoleUi* ui : Consoles()) {
        std::ostream& stream = ui->ProgressStream();
        if (ui->lineOpen_)
            stream << " interrupted\n";
        else if (ui->running_)
            stream << ui->prefix_ << ui->label_ << ": interrupted\n";
        // Cleared so that a later EndLine does not add an empty line after "interrupted".
        ui->lineOpen_ = false;
        stream << std::flush;
    }
    interrupted = true;
}

ConsoleUi::ConsoleUi(ConsoleLayout layout)
    : layout_(std::move(layout)),
      prefix_(layout_.port.empty() ? std::string() : layout_.port + ": "),
      // Lines of several radios cannot share one line rewritten in place.
      inPlace_(layout_.port.empty() &&
               ::isatty(layout_.progressOnStderr ? STDERR_FILENO : STDOUT_FILENO) == 1) {
    const std::lock_guard lock(ConsoleMutex());
    Consoles().push_back(this);
}

ConsoleUi::~ConsoleUi() {
    // EndLine locks the mutex itself, so it has to finish before the lock below is taken.
    EndLine();
    const std::lock_guard lock(ConsoleMutex());
    // Removed under the lock, so that InterruptConsoles cannot follow a pointer to a destroyed
    // console.
    std::erase(Consoles(), this);
}

std::ostream& ConsoleUi::ProgressStream() const {
    return layout_.progressOnStderr ? std::cerr : std::cout;
}

void ConsoleUi::BeginTask(std::string label) {
    EndLine();
    {
        const std::lock_guard lock(ConsoleMutex());
        // InterruptConsoles reads label_ and running_, hence the lock; prompt_ and step_ are not
        // read there and are cleared outside it.
        label_ = std::move(label);
        running_ = true;
    }
    prompt_.clear();
    step_.clear();
}

void ConsoleUi::EndTask() {
    EndLine();
    SetRunning(false);
    if (!prompt_.empty()) Show(label_ + ": " + prompt_, true, false);
}

void ConsoleUi::Result(const std::string& line) {
    EndLine();
    WriteLine(std::cout, prefix_ + line);
}

int ConsoleUi::Failure(const std::string& message) {
    EndLine();
    WriteLine(std::cerr, "debugparam-cli: " + prefix_ + message);
    return kExitFailure;
}

void ConsoleUi::Progress(const char* step, int done, int total) {
    if (step_ != step) {
        EndLine();
        step_ = step;
        // -1 matches no tenth, so the first plain line of a step is printed even at 0 done.
        lastPlainTenth_ = -1;
    }
    // A task's own step (the Read of read) is named once: "Read [###   ] 29/286".
    const std::string what = step_ == label_ ? label_ : label_ + " " + step_;
    const std::string line =
        what + " " + Bar(done, total) + " " + std::to_string(done) + "/" + std::to_string(total);
    if (inPlace_) {
        Show(line, false, true);
        return;
    }
    // Without a terminal a line appears only when the tenth changes: of 286, 28 done gives 280 /
    // 286 = 0 and 29 gives 290 / 286 = 1, a new line.
    const int tenth = total > 0 ? done * kPlainProgressLines / total : 0;
    if (tenth != lastPlainTenth_) Show(line, true, true);
    lastPlainTenth_ = tenth;
}

void ConsoleUi::ShowMessage(const std::string& text) { Failure(text); }

void ConsoleUi::EndLine() {
    const std::lock_guard lock(ConsoleMutex());
    if (!lineOpen_) return;
    ProgressStream() << '\n' << std::flush;
    lineOpen_ = false;
}

void ConsoleUi::SetRunning(bool running) {
    const std::lock_guard lock(ConsoleMutex());
    running_ = running;
}

void ConsoleUi::Show(const std::string& line, bool complete, bool progress) {
    std::ostream& stream = ProgressStream();
    const std::lock_guard lock(ConsoleMutex());
    // The progress line said "interrupted"; a step after it would read as the run going on.
    if (progress && interrupted) return;
    if (!inPlace_) {
        stream << prefix_ << line << '\n' << std::flush;
        return;
    }
    // Back to the first column and erase to the end of the line, so that a shorter text leaves
    // nothing of a longer one.
    stream << "\r\033[K" << line;
    if (complete) stream << '\n';
    stream << std::flush;
    lineOpen_ = !complete;
}

}  // namespace dpcli
