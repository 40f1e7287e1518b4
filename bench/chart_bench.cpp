// SPDX-License-Identifier: GPL-3.0-or-later
// Chart window figures on the offscreen platform, in one process over the real main window:
// opening View > Charts... on the largest table (Power, its 450M band of 41 points) to the first
// paint of the chart, and the redraw after one page commit (the Power page's grid committed
// into the buffers, the chart's series refilled and painted). The first opening is reported
// apart: it loads fonts and the chart's plugins once per process.
#include <QApplication>
#include <QChartView>
#include <QEvent>
#include <QTabBar>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "app/CChartWindow.h"
#include "app/CMainDlg.h"
#include "pages/CalibPage.h"
#include "res/resource.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr int kPower450M = 7;  // BandList9
constexpr int kOpenRuns = 20;
constexpr int kRedrawRuns = 100;
constexpr std::chrono::seconds kPaintLimit{10};

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Runs the event loop until `counter` has seen one more paint; false after kPaintLimit.
bool UntilPainted(const PaintCounter& counter, int before) {
    const auto limit = Clock::now() + kPaintLimit;
    while (counter.paints == before) {
        if (Clock::now() > limit) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    dptest::TempDir folder("dp-chart-bench");
    const fs::path defaultDat = fs::path(DP_BIN_DIR) / "Default.dat";
    std::error_code ec;
    if (folder.path().empty() || !fs::copy_file(defaultDat, folder / "Default.dat", ec)) {
        std::fprintf(stderr, "bench_chart: cannot prepare a program folder with %s\n",
                     defaultDat.c_str());
        return 1;
    }
    dp::CalibData data;
    dp::LinkState link;
    link.ModeNames.FillDefaults();
    const dp::ProgramPaths paths = dp::MakeProgramPaths(folder / "");
    dp::IniFile ini;
    ini.SetPath(folder / "Program.ini");
    auto noPorts = [] { return std::vector<std::string>{}; };
    dp::PortSearch search(link, noPorts);
    dp::MainDlgOptions options;
    options.listPorts = noPorts;
    dp::CMainDlg window(data, link, paths, ini, search, dp::Presenters{}, options);
    window.OnInitDialog();
    window.show();
    QApplication::processEvents();

    // Opening: the window made anew each time, shown on Power 450M, until its chart is painted.
    std::vector<double> opens;
    for (int run = 0; run < kOpenRuns; ++run) {
        delete window.Charts();
        QApplication::processEvents();
        PaintCounter counter;
        const auto start = Clock::now();
        window.OnCommand(dp::ID_VIEW_CHARTS);
        dp::CChartWindow* charts = window.Charts();
        charts->SelectBand(kPower450M);
        charts->View()->viewport()->installEventFilter(&counter);
        if (!UntilPainted(counter, 0)) {
            std::fprintf(stderr, "bench_chart: the chart was not painted\n");
            return 1;
        }
        opens.push_back(Millis(Clock::now() - start).count());
        charts->View()->viewport()->removeEventFilter(&counter);
    }

    // Redraw after a commit: the Power page shows 450M, one cell changes, the page commits.
    auto* power = static_cast<dp::CCalibPage*>(window.Page(0));
    power->Tabs()->setCurrentIndex(kPower450M - 1);  // no tab for "AM"
    if (power->Band() != kPower450M) {
        std::fprintf(stderr, "bench_chart: the Power page did not go to 450M\n");
        return 1;
    }
    dp::CChartWindow* charts = window.Charts();
    PaintCounter counter;
    charts->View()->viewport()->installEventFilter(&counter);
    QApplication::processEvents();
    std::vector<double> commits;
    std::vector<double> redraws;
    for (int run = 0; run < kRedrawRuns; ++run) {
        power->Grid().SetTextMatrix(1 + run % 41, 1 + run % 4,
                                    QString::number(0x20 + run % 0xC0, 16).toUpper());
        const int before = counter.paints;
        const auto start = Clock::now();
        power->CommitGrid();
        const auto committed = Clock::now();
        if (!UntilPainted(counter, before)) {
            std::fprintf(stderr, "bench_chart: no paint after a commit\n");
            return 1;
        }
        commits.push_back(Millis(committed - start).count());
        redraws.push_back(Millis(Clock::now() - start).count());
    }

    std::printf(
        "Chart window, offscreen, Power 450M (%d fields x 41 points, current and default):\n",
        static_cast<int>(charts->CurrentSeries().size()));
    std::printf(
        "  open to first paint: first %.1f ms, median of the next %d %.1f ms "
        "(target < 150 ms)\n",
        opens.front(), kOpenRuns - 1, Median(std::vector<double>(opens.begin() + 1, opens.end())));
    std::printf(
        "  one page commit to the chart painted: median %.2f ms, worst %.2f ms over %d "
        "(target < 16 ms); of it the commit with the series refilled: median %.2f ms\n",
        Median(redraws), *std::max_element(redraws.begin(), redraws.end()), kRedrawRuns,
        Median(commits));
    return 0;
}
