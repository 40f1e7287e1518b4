// SPDX-License-Identifier: GPL-3.0-or-later
// chart-screenshot OUT.png FILE.dat TABLE BAND [COMPARE.dat]: the real main window, started as the
// program starts it (New with Default.dat beside this tool), opens FILE.dat through File > Open,
// then View > Charts... shows TABLE and BAND (their names as in the window), optionally compared
// with a second file, and the chart window is saved as it is drawn. Used on the offscreen
// platform by scripts/screenshot-chart.sh for the README.
#include <unistd.h>
#include <QApplication>

#include <QComboBox>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/CChartWindow.h"
#include "app/CMainDlg.h"
#include "res/resource.h"

namespace {

namespace fs = std::filesystem;

int Fail(const std::string& message) {
    std::fprintf(stderr, "chart-screenshot: %s\n", message.c_str());
    return 2;
}

std::optional<dp::TableId> TableNamed(const std::string& name) {
    for (dp::TableId id : dp::kAllTables)
        if (name == dp::TableName(id)) return id;
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 5 && argc != 6)
        return Fail("usage: chart-screenshot OUT.png FILE.dat TABLE BAND [COMPARE.dat]");
    const fs::path out = argv[1];
    const fs::path file = fs::absolute(argv[2]);
    const auto table = TableNamed(argv[3]);
    if (!table) return Fail(std::string("no table named ") + argv[3]);

    // A program folder of its own: the window creates DATA and writes nothing else there.
    const fs::path folder =
        fs::temp_directory_path() / ("dp-screenshot-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::error_code ec;
    fs::copy_file(fs::path(DP_BIN_DIR) / "Default.dat", folder / "Default.dat", ec);
    if (ec) return Fail("cannot copy Default.dat: " + ec.message());

    dp::CalibData data;
    dp::LinkState link;
    link.ModeNames.FillDefaults();
    const dp::ProgramPaths paths = dp::MakeProgramPaths(folder);
    dp::IniFile ini;
    ini.SetPath(folder / "Program.ini");
    auto noPorts = [] { return std::vector<std::string>{}; };
    dp::PortSearch search(link, noPorts);
    dp::Presenters presenters;
    std::vector<std::string> messages;
    presenters.showMessage = [&messages](QWidget*, const QString&, const QString& text) {
        messages.push_back(text.toStdString());
    };
    presenters.chooseFile = [&file](QWidget*, const dp::FileDialogRequest&) {
        return std::optional<fs::path>(file);
    };
    dp::MainDlgOptions options;
    options.listPorts = noPorts;
    int status = 0;
    {
        dp::CMainDlg window(data, link, paths, ini, search, presenters, options);
        window.OnInitDialog();
        window.show();
        window.OnCommand(dp::ID_FILE_OPEN);
        if (data.CurrentFilePath != file.string()) {
            status = Fail(file.string() + " was not opened" +
                          (messages.empty() ? std::string() : ": " + messages.back()));
        } else {
            window.OnCommand(dp::ID_VIEW_CHARTS);
            dp::CChartWindow* charts = window.Charts();
            charts->SelectTable(*table);
            const int band = charts->BandChooser()->findText(QString::fromUtf8(argv[4]));
            if (band < 0 || !charts->SelectBand(charts->BandChooser()->itemData(band).toInt())) {
                status = Fail(std::string("no band named ") + argv[4] + " in " + argv[3]);
            } else if (argc == 6) {
                const dp::FileResult compared = charts->CompareWith(fs::absolute(argv[5]));
                if (!compared.ok) status = Fail(compared.message);
            }
            if (status == 0) {
                charts->resize(960, 620);
                for (int i = 0; i < 10; ++i) QApplication::processEvents();
                if (!charts->grab().save(QString::fromStdString(out.string()), "PNG"))
                    status = Fail("cannot write " + out.string());
            }
        }
    }
    fs::remove_all(folder, ec);
    return status;
}
