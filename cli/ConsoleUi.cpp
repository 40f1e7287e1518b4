#include "cli/ConsoleUi.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <mutex>

#include "cli/Commands.h"

namespace dpcli {
namespace {

constexpr int kPlainProgressLines = 10;
constexpr int kBarWidth = 30;

// One lock for the console: the radios' threads write to the same two streams.
std::mutex& ConsoleMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string Bar(int done, int total) {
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

ConsoleUi::ConsoleUi(ConsoleLayout layout)
    : layout_(std::move(layout)),
      prefix_(layout_.port.empty() ? std::string() : layout_.port + ": "),
      // Lines of several radios cannot share one line rewritten in place.
      inPlace_(layout_.port.empty() &&
               ::isatty(layout_.progressOnStderr ? STDERR_FILENO : STDOUT_FILENO) == 1) {}

ConsoleUi::~ConsoleUi() { EndLine(); }

std::ostream& ConsoleUi::ProgressStream() const {
    return layout_.progressOnStderr ? std::cerr : std::cout;
}

void ConsoleUi::BeginTask(std::string label) {
    EndLine();
    label_ = std::move(label);
    prompt_.clear();
    step_.clear();
}

void ConsoleUi::EndTask() {
    EndLine();
    if (!prompt_.empty()) Show(label_ + ": " + prompt_, true);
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
        lastPlainTenth_ = -1;
    }
    // A task's own step (the Read of read) is named once: "Read [###   ] 29/286".
    const std::string what = step_ == label_ ? label_ : label_ + " " + step_;
    const std::string line =
        what + " " + Bar(done, total) + " " + std::to_string(done) + "/" + std::to_string(total);
    if (inPlace_) {
        Show(line, false);
        return;
    }
    const int tenth = total > 0 ? done * kPlainProgressLines / total : 0;
    if (tenth != lastPlainTenth_) Show(line, true);
    lastPlainTenth_ = tenth;
}

void ConsoleUi::ShowMessage(const std::string& text) { Failure(text); }

void ConsoleUi::EndLine() {
    if (!lineOpen_) return;
    WriteLine(ProgressStream(), "");
    lineOpen_ = false;
}

void ConsoleUi::Show(const std::string& line, bool complete) {
    std::ostream& stream = ProgressStream();
    if (!inPlace_) {
        WriteLine(stream, prefix_ + line);
        return;
    }
    const std::lock_guard lock(ConsoleMutex());
    stream << "\r\033[K" << line;
    if (complete) stream << '\n';
    stream << std::flush;
    lineOpen_ = !complete;
}

}  // namespace dpcli
