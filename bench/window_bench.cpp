// SPDX-License-Identifier: GPL-3.0-or-later
// Window figures: start-up of the real main window to its first paint, and its memory at rest,
// on the offscreen platform. Each run is a fresh process (so shared libraries, fonts and the
// heap start cold-ish) with a fresh program folder holding only Default.dat, and a port list
// that names one missing device, so that the port search finds nothing. The figures of each
// mode are the medians over the runs.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTabBar>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/CCalibApp.h"
#include "app/CMainDlg.h"
#include "app/Presenters.h"
#include "pages/PageHost.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr const char* kFiguresTag = "window-figures";
constexpr std::chrono::seconds kPaintLimit{10};
constexpr std::chrono::seconds kRunLimit{60};
constexpr std::chrono::milliseconds kReapPoll{5};

struct Options {
    int runs = 5;
    std::chrono::milliseconds idle{1000};
};

// What one window process measured; times in ms from its reference point.
struct RunFigures {
    double mainEntryMs = 0;     // process spawned -> main() entered (loading, static set-up)
    double processStartMs = 0;  // process spawned -> first frame painted
    double constructMs = 0;     // window construction began -> first frame painted
    long rssKiB = 0;            // VmRSS after the idle time
    long hwmKiB = 0;            // VmHWM (peak resident set) at the same moment
    int messages = 0;           // message boxes the window asked for: a start-up fault
};

std::int64_t SteadyNanos(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

// ---- the window process -------------------------------------------------------------------

// "VmRSS:    61234 kB" -> 61234; 0 when the field is missing.
long StatusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) != 0) continue;
        std::istringstream value(line.substr(field.size() + 1));
        long kib = 0;
        value >> kib;
        return kib;
    }
    return 0;
}

// Makes `widget` visible and waits until it has been painted once, then until the paint pass it
// belongs to is over (a zero timer runs only after the backing store has drawn the whole frame).
// The watch is in place before the widget shows, so a paint during show() counts too; the
// update() covers a widget that was visible already. False when no paint came within the limit.
bool ShowAndWaitForPaint(QWidget& widget, const std::function<void()>& makeVisible,
                         std::chrono::milliseconds limit) {
    class PaintWatch : public QObject {
    public:
        QEventLoop loop;
        bool painted = false;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && !painted) {
                painted = true;
                QTimer::singleShot(0, &loop, [this] { loop.quit(); });
            }
            return false;
        }
    } watch;
    widget.installEventFilter(&watch);
    makeVisible();
    widget.update();
    QTimer::singleShot(int(limit.count()), &watch.loop, [&watch] { watch.loop.quit(); });
    watch.loop.exec();
    widget.removeEventFilter(&watch);
    return watch.painted;
}

void StayIdle(std::chrono::milliseconds idle) {
    QEventLoop loop;
    QTimer::singleShot(int(idle.count()), &loop, [&loop] { loop.quit(); });
    loop.exec();
}

// Under --full every tab is chosen once, so that each page has been shown and painted, and the
// first tab is chosen again before resting.
bool VisitEveryPage(dp::CMainDlg& window) {
    QTabBar* tabs = window.TabControl();
    bool allPainted = true;
    for (int index = 0; index < tabs->count(); ++index) {
        const auto choose = [tabs, index] { tabs->setCurrentIndex(index); };
        if (index < dp::kPageSlots && window.Page(index))
            allPainted =
                ShowAndWaitForPaint(*window.Page(index), choose, kPaintLimit) && allPainted;
        else
            choose();
    }
    tabs->setCurrentIndex(0);
    return allPainted;
}

// Presenters that answer at once: nothing may wait for a person here. A message box during
// start-up means the window did not come up cleanly, so it is counted and printed.
dp::Presenters NonInteractivePresenters(int& messages) {
    dp::Presenters presenters;
    presenters.showMessage = [&messages](QWidget*, const QString& caption, const QString& text) {
        ++messages;
        std::fprintf(stderr, "bench_window: message box \"%s\": %s\n", caption.toUtf8().constData(),
                     text.toUtf8().constData());
    };
    presenters.chooseFile = [](QWidget*, const dp::FileDialogRequest&) {
        return std::optional<fs::path>{};
    };
    presenters.runModal = [](QDialog&) { return int(QDialog::Rejected); };
    return presenters;
}

int RunWindowProcess(int argc, char** argv, const fs::path& programFolder, bool full,
                     Clock::time_point spawnedAt, std::chrono::milliseconds idle) {
    RunFigures figures;
    figures.mainEntryMs = Millis(Clock::now() - spawnedAt).count();

    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Debug Parameter"));

    bool painted = false;
    bool pagesPainted = true;
    Clock::time_point constructStart;
    dp::CalibAppConfig config;
    config.programFolder = programFolder;
    config.full = full;
    config.presenters = NonInteractivePresenters(figures.messages);
    config.runMainWindow = [&](dp::CMainDlg& window) {
        painted = ShowAndWaitForPaint(
            window, [&window] { window.show(); }, kPaintLimit);
        const Clock::time_point paintedAt = Clock::now();
        figures.processStartMs = Millis(paintedAt - spawnedAt).count();
        figures.constructMs = Millis(paintedAt - constructStart).count();
        if (full) pagesPainted = VisitEveryPage(window);
        StayIdle(idle);
        figures.rssKiB = StatusKiB("VmRSS");
        figures.hwmKiB = StatusKiB("VmHWM");
        window.hide();
        return int(QDialog::Accepted);
    };
    dp::CCalibApp calibApp(std::move(config));
    constructStart = Clock::now();
    calibApp.InitInstance();
    calibApp.ExitInstance();

    if (!painted || !pagesPainted) {
        std::fprintf(stderr, "bench_window: %s\n",
                     painted ? "a page was not painted" : "the window was never painted");
        return 1;
    }
    std::printf("%s %.3f %.3f %.3f %ld %ld %d\n", kFiguresTag, figures.mainEntryMs,
                figures.processStartMs, figures.constructMs, figures.rssKiB, figures.hwmKiB,
                figures.messages);
    std::fflush(stdout);
    return 0;
}

// ---- the measuring process ----------------------------------------------------------------

using dptest::TempDir;

// The caller's environment with the port list, the platform and, when it is missing, a runtime
// folder of the run's own (Qt warns on every start without one).
std::vector<std::string> WindowEnvironment(const fs::path& programFolder) {
    std::vector<std::string> env;
    bool hasRuntimeDir = false;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.rfind("DEBUGPARAM_PORTS=", 0) == 0 || text.rfind("QT_QPA_PLATFORM=", 0) == 0)
            continue;
        hasRuntimeDir = hasRuntimeDir || text.rfind("XDG_RUNTIME_DIR=", 0) == 0;
        env.push_back(text);
    }
    env.push_back("DEBUGPARAM_PORTS=" + (programFolder / "no-such-port").string());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    if (!hasRuntimeDir) {
        const fs::path runtime = programFolder / "runtime";
        std::error_code ec;
        fs::create_directory(runtime, ec);
        fs::permissions(runtime, fs::perms::owner_all, ec);
        env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    }
    return env;
}

// Reads the child's stdout until it closes or the deadline passes.
std::string ReadAll(int fd, Clock::time_point deadline) {
    std::string text;
    char buffer[4096];
    while (Clock::now() < deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd in{fd, POLLIN, 0};
        const int ready = ::poll(&in, 1, int(std::max<std::int64_t>(1, left.count())));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, std::size_t(n));
    }
    return text;
}

int Reap(pid_t pid, Clock::time_point deadline) {
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(kReapPoll);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<RunFigures> ParseFigures(const std::string& output) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string tag;
        RunFigures f;
        if (fields >> tag && tag == kFiguresTag &&
            fields >> f.mainEntryMs >> f.processStartMs >> f.constructMs >> f.rssKiB >> f.hwmKiB >>
                f.messages) {
            return f;
        }
    }
    return std::nullopt;
}

std::optional<RunFigures> SpawnWindowProcess(const fs::path& self, const fs::path& defaultDat,
                                             const fs::path& programFolder, bool full,
                                             const Options& options) {
    std::error_code ec;
    fs::create_directories(programFolder, ec);
    if (ec || !fs::copy_file(defaultDat, programFolder / "Default.dat", ec)) return std::nullopt;

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    std::vector<std::string> args{self.string(), "--window-process", programFolder.string(),
                                  "--idle-ms", std::to_string(options.idle.count())};
    if (full) args.push_back("--full");
    std::vector<std::string> env = WindowEnvironment(programFolder);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The spawn moment goes in as an argument, so it is taken last before the spawn itself;
    // steady_clock is CLOCK_MONOTONIC, shared by both processes.
    args.push_back("--spawned-at");
    args.push_back(std::to_string(SteadyNanos(Clock::now())));
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return std::nullopt;
    }
    const auto deadline = Clock::now() + kRunLimit;
    const std::string output = ReadAll(out[0], deadline);
    ::close(out[0]);
    if (Reap(pid, deadline) != 0) return std::nullopt;
    return ParseFigures(output);
}

bool BenchMode(const fs::path& self, const fs::path& defaultDat, const TempDir& temp, bool full,
               const Options& options) {
    std::vector<double> mainEntry, processStart, construct, rss, hwm;
    int messages = 0;
    for (int run = 0; run < options.runs; ++run) {
        const fs::path folder = temp / ((full ? "full-" : "header-") + std::to_string(run));
        const std::optional<RunFigures> f =
            SpawnWindowProcess(self, defaultDat, folder, full, options);
        if (!f) {
            std::printf("Window %s: run %d FAILED\n", full ? "--full" : "(header strip)", run + 1);
            return false;
        }
        mainEntry.push_back(f->mainEntryMs);
        processStart.push_back(f->processStartMs);
        construct.push_back(f->constructMs);
        rss.push_back(double(f->rssKiB));
        hwm.push_back(double(f->hwmKiB));
        messages += f->messages;
    }
    const char* name = full ? "--full, every page shown once" : "header strip";
    const auto [fastest, slowest] = std::minmax_element(processStart.begin(), processStart.end());
    std::printf(
        "Window start-up (%s, offscreen, median of %d runs): process start to first paint "
        "%.1f ms (%.1f .. %.1f; main() entered at %.1f ms), window construction to first "
        "paint %.1f ms\n",
        name, options.runs, Median(processStart), *fastest, *slowest, Median(mainEntry),
        Median(construct));
    std::printf(
        "Memory at rest  (%s, after %.1f s idle, median of %d runs): VmRSS %.1f MiB, "
        "VmHWM %.1f MiB%s\n",
        name, double(options.idle.count()) / 1000.0, options.runs, Median(rss) / 1024.0,
        Median(hwm) / 1024.0, messages ? "  (MESSAGE BOXES DURING START-UP)" : "");
    return messages == 0;
}

void Usage() { std::printf("usage: bench_window [--runs N] [--idle-ms N]\n"); }

}  // namespace

int main(int argc, char** argv) {
    const Clock::time_point entered = Clock::now();
    // The window process: bench_window --window-process FOLDER --idle-ms N [--full]
    //                                   --spawned-at NANOS
    if (argc > 1 && std::strcmp(argv[1], "--window-process") == 0 && argc > 2) {
        const fs::path folder = argv[2];
        bool full = false;
        Clock::time_point spawnedAt = entered;
        std::chrono::milliseconds idle{1000};
        for (int i = 3; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--full") {
                full = true;
            } else if (arg == "--idle-ms" && i + 1 < argc) {
                idle = std::chrono::milliseconds(std::max(0, std::atoi(argv[++i])));
            } else if (arg == "--spawned-at" && i + 1 < argc) {
                spawnedAt = Clock::time_point(std::chrono::nanoseconds(std::atoll(argv[++i])));
            }
        }
        int qtArgc = 1;
        return RunWindowProcess(qtArgc, argv, folder, full, spawnedAt, idle);
    }

    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--runs" && hasValue) {
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--idle-ms" && hasValue) {
            options.idle = std::chrono::milliseconds(std::max(0, std::atoi(argv[++i])));
        } else {
            Usage();
            return arg == "--help" ? 0 : 2;
        }
    }
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path defaultDat = self.parent_path() / "Default.dat";
    std::error_code ec;
    if (!fs::is_regular_file(defaultDat, ec)) {
        std::fprintf(stderr, "bench_window: no Default.dat at %s\n", defaultDat.c_str());
        return 2;
    }
    TempDir temp("dp-bench-window");
    if (temp.path().empty()) return 2;

    bool ok = BenchMode(self, defaultDat, temp, false, options);
    ok = BenchMode(self, defaultDat, temp, true, options) && ok;
    if (!ok) std::fprintf(stderr, "bench_window: some measurements failed\n");
    return ok ? 0 : 1;
}
