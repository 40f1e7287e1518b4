// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Prompt field on a console, for the commands that move calibration data (read,
// write-power): progress while a transfer runs, the Prompt's last text when it ends, the result
// lines and the one-line failures. With one radio, progress goes to standard output and is
// rewritten in place on a terminal. With several radios (one ConsoleUi each, on their own
// threads), progress goes to standard error as whole lines, each prefixed with the radio's port.
#include <iosfwd>
#include <string>

#include "link/LinkUi.h"

namespace dpcli {

struct ConsoleLayout {
    std::string port;  // set: every line starts "PORT: " (several radios at once)
    bool progressOnStderr = false;
};

// Writes `line` and a newline to `stream` as one piece, so that lines of radios served at the
// same time never mix.
void WriteLine(std::ostream& stream, const std::string& line);

// A signal ends the run: the progress line of every task under way is ended, saying
// "interrupted", and no progress is shown after it (results and messages still are). From the
// signal watcher's thread.
void InterruptConsoles();

class ConsoleUi : public dp::LinkUi {
public:
    explicit ConsoleUi(ConsoleLayout layout);
    ~ConsoleUi() override;
    ConsoleUi(const ConsoleUi&) = delete;
    ConsoleUi& operator=(const ConsoleUi&) = delete;

    void BeginTask(std::string label);
    // The Prompt's last text, as the window would leave it: "Read: Read success!".
    void EndTask();
    // "Saved FILE" and the like, on standard output.
    void Result(const std::string& line);
    // "debugparam-cli: [PORT: ]message" on standard error; returns kExitFailure.
    int Failure(const std::string& message);

    void SetPrompt(const std::string& text) override { prompt_ = text; }
    void SetPtt(const std::string&) override {}
    void Progress(const char* step, int done, int total) override;
    void ShowMessage(const std::string& text) override;

private:
    friend void InterruptConsoles();
    std::ostream& ProgressStream() const;
    void EndLine();
    void SetRunning(bool running);
    // `progress`: a bar, no longer shown once a signal has interrupted the run.
    void Show(const std::string& line, bool complete, bool progress);

    const ConsoleLayout layout_;
    const std::string prefix_;  // "PORT: " or empty
    bool inPlace_;              // progress rewritten in place on a terminal
    // Under the console mutex, as the signal watcher ends the line from its thread.
    bool lineOpen_ = false;
    bool running_ = false;  // between BeginTask and EndTask
    std::string label_ = "Prompt";
    std::string prompt_;
    std::string step_;
    int lastPlainTenth_ = -1;
};

}  // namespace dpcli
