// SPDX-License-Identifier: GPL-3.0-or-later
// Parameter files reaching the window from the desktop: named on the command line (the desktop
// entry's %f) and dropped on the window. Both open as File > Open does: the question about
// changed data first, then the signature check and its message.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QWindow>

#include "AppTestSupport.h"
#include "app/CCalibApp.h"
#include "data/ParamFile.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using dp::SaveAnswer;
using dpapptest::MainWindowFixture;
using dptest::PrintTo;

constexpr const char* kMismatch = "文件不匹配";
constexpr std::size_t kMarkedByte = dp::kFreqBlockSize + 0x0010;  // outside every table

// A copy of the built Default.dat with one byte of the image marked, so that an opened file
// shows in the buffers.
fs::path MarkedParamFile(const fs::path& folder, const std::string& name) {
    std::vector<std::uint8_t> bytes = dptest::ReadBytes(dpapptest::BuiltDefaultDat());
    bytes.at(kMarkedByte) = 0xA5;
    const fs::path file = folder / name;
    dptest::WriteBytes(file, bytes);
    return file;
}

fs::path ForeignFile(const fs::path& folder) {
    const fs::path file = folder / "foreign.dat";
    dptest::WriteBytes(file, std::vector<std::uint8_t>(dp::kParamFileSize, 0x5A));
    return file;
}

struct StartCase {
    const char* name;
    bool foreign;
};

class OpenAtStart : public testing::TestWithParam<StartCase> {};

// The application object with a file to open, run as main() runs it: the window shown, its loop
// turning until the file has been dealt with.
TEST_P(OpenAtStart, TheNamedFileOpensOnceTheWindowRuns) {
    const dptest::TempDir folder;
    dpapptest::CopyDefaultDat(folder.path());
    dpapptest::ScriptedPresenters presenters;
    const fs::path file =
        GetParam().foreign ? ForeignFile(folder.path()) : MarkedParamFile(folder.path(), "a.dat");

    dp::CalibAppConfig config;
    config.programFolder = folder.path();
    config.listPorts = [] { return std::vector<std::string>{}; };
    config.presenters = presenters.Make();
    config.openFile = file;
    QString shownName;
    config.runMainWindow = [&shownName](dp::CMainDlg& window) {
        window.show();
        QApplication::processEvents();
        shownName = window.FileNameField()->text();
        return 0;
    };
    dp::CCalibApp app(std::move(config));
    app.InitInstance();

    if (GetParam().foreign) {
        ASSERT_EQ(presenters.messages.size(), 1u);
        EXPECT_EQ(presenters.messages[0].text, QString::fromUtf8(kMismatch));
        EXPECT_TRUE(shownName.isEmpty());
        EXPECT_TRUE(app.data.CurrentFilePath.empty());
    } else {
        EXPECT_TRUE(presenters.messages.empty());
        EXPECT_EQ(shownName.toStdString(), file.string());
        EXPECT_EQ(app.data.ParamImage[kMarkedByte - dp::kFreqBlockSize], 0xA5);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, OpenAtStart,
                         testing::Values(StartCase{"parameter_file", false},
                                         StartCase{"foreign_file", true}),
                         dptest::CaseName{});

QMimeData* UrlsData(const QList<QUrl>& urls) {
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

// Where the pointer is over the window during the drag: on the File Name field, which hands the
// drop to the window.
QPoint OverFileNameField(const dp::CMainDlg& window) {
    const QLineEdit* field = window.FileNameField();
    return field->mapTo(&window, field->rect().center());
}

// A drag over the window and its drop, as the window system delivers them to the window: enter,
// move, then drop or leave. Returns whether the window took the drag.
bool Drag(dp::CMainDlg& window, const QList<QUrl>& urls, bool drop) {
    QWindow* target = window.windowHandle();
    const std::unique_ptr<QMimeData> mime(UrlsData(urls));
    const QPoint at = OverFileNameField(window);
    QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    const bool taken = move.isAccepted() && move.dropAction() != Qt::IgnoreAction;
    if (drop && taken) {
        QDropEvent dropped(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        QApplication::processEvents();
    } else {
        QDragLeaveEvent leave;
        QApplication::sendEvent(target, &leave);
    }
    return taken;
}

QUrl FileUrl(const fs::path& file) { return QUrl::fromLocalFile(QString::fromStdString(file)); }

TEST(DropOnWindow, AParameterFileOpensAfterTheQuestionAboutChangedData) {
    MainWindowFixture fixture;
    const fs::path file = MarkedParamFile(fixture.folder.path(), "dropped.dat");
    fixture.data.ParamImage[0x0000] ^= 0xFF;  // changed since New
    fixture.presenters.saveAnswers = {SaveAnswer::Cancel, SaveAnswer::Discard};

    ASSERT_TRUE(Drag(*fixture.window, {FileUrl(file)}, true));
    EXPECT_EQ(fixture.presenters.saveQuestions,
              QStringList{"Save the changes to the calibration data?"});
    EXPECT_TRUE(fixture.data.CurrentFilePath.empty()) << "Cancel keeps the data";

    ASSERT_TRUE(Drag(*fixture.window, {FileUrl(file)}, true));
    EXPECT_EQ(fixture.presenters.saveQuestions.size(), 2);
    EXPECT_EQ(fixture.window->FileNameField()->text().toStdString(), file.string());
    EXPECT_EQ(fixture.data.ParamImage[kMarkedByte - dp::kFreqBlockSize], 0xA5);
    EXPECT_FALSE(fixture.window->HasUnsavedChanges());
    EXPECT_TRUE(fixture.presenters.messages.empty());
}

TEST(DropOnWindow, AFileWithoutTheSignatureIsRefusedWithTheMismatchMessage) {
    MainWindowFixture fixture;
    const auto imageBefore = fixture.data.ParamImage;
    ASSERT_TRUE(Drag(*fixture.window, {FileUrl(ForeignFile(fixture.folder.path()))}, true));
    ASSERT_EQ(fixture.presenters.messages.size(), 1u);
    EXPECT_EQ(fixture.presenters.messages[0].text, QString::fromUtf8(kMismatch));
    EXPECT_EQ(fixture.data.ParamImage, imageBefore);
    EXPECT_TRUE(fixture.window->FileNameField()->text().isEmpty());
}

struct RefusedCase {
    const char* name;
    QList<QUrl> urls;
};

class DragRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(DragRefused, TheWindowDoesNotTakeIt) {
    MainWindowFixture fixture;
    EXPECT_FALSE(Drag(*fixture.window, GetParam().urls, true));
    EXPECT_TRUE(fixture.presenters.saveQuestions.isEmpty());
    EXPECT_TRUE(fixture.presenters.messages.empty());
    EXPECT_TRUE(fixture.data.CurrentFilePath.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Drags, DragRefused,
    testing::Values(RefusedCase{"two_files", {FileUrl("/tmp/a.dat"), FileUrl("/tmp/b.dat")}},
                    RefusedCase{"remote_file", {QUrl("https://example.org/a.dat")}},
                    RefusedCase{"no_file", {}}),
    dptest::CaseName{});

}  // namespace
