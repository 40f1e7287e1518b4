// SPDX-License-Identifier: GPL-3.0-or-later
// The window's desktop manners: the menu's accelerators, and the question before changed
// calibration data is closed away or replaced.
#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "AppTestSupport.h"
#include "app/ElidingLineEdit.h"
#include "data/ParamFile.h"
#include "pages/CalibPage.h"
#include "res/resource.h"
#include "sim/RadioModel.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using dp::SaveAnswer;
using dpapptest::MainWindowFixture;

dp::CCalibPage& PowerPage(dp::CMainDlg& window) {
    return *static_cast<dp::CCalibPage*>(window.Page(0));
}

// A technician's edit: a different value typed into the Power page's first value cell, still
// on the page (not yet committed).
void EditPowerCell(dp::CMainDlg& window) {
    dp::CMSFlexGrid& grid = PowerPage(window).Grid();
    const QString shown = grid.TextMatrix(1, 1);
    grid.SetTextMatrix(1, 1, shown == "1" ? "2" : "1");
}

void Activate(dp::CMainDlg& window) {
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

TEST(UnsavedChanges, AStartFollowedByACloseAsksNothing) {
    for (bool full : {false, true}) {
        MainWindowFixture fixture(full);
        EXPECT_FALSE(fixture.window->HasUnsavedChanges());
        EXPECT_TRUE(fixture.window->close());
        EXPECT_TRUE(fixture.presenters.saveQuestions.isEmpty()) << "full " << full;
    }
}

TEST(UnsavedChanges, AnEditOnAPageIsSeenAndCancelKeepsTheWindowAndTheEdit) {
    MainWindowFixture fixture;
    EditPowerCell(*fixture.window);
    const QString edited = PowerPage(*fixture.window).Grid().TextMatrix(1, 1);
    fixture.presenters.saveAnswers.push_back(SaveAnswer::Cancel);

    EXPECT_FALSE(fixture.window->close());

    EXPECT_EQ(fixture.presenters.saveQuestions,
              QStringList{"Save the changes to the calibration data?"});
    EXPECT_TRUE(fixture.window->isVisible());
    EXPECT_EQ(PowerPage(*fixture.window).Grid().TextMatrix(1, 1), edited);
    EXPECT_TRUE(fixture.window->HasUnsavedChanges());
}

TEST(UnsavedChanges, DiscardClosesWithoutWritingAFile) {
    MainWindowFixture fixture;
    EditPowerCell(*fixture.window);
    fixture.presenters.saveAnswers.push_back(SaveAnswer::Discard);
    EXPECT_TRUE(fixture.window->close());
    EXPECT_EQ(fixture.presenters.saveQuestions.size(), 1);
    EXPECT_TRUE(fixture.presenters.fileRequests.empty());
    EXPECT_TRUE(fs::is_empty(fixture.paths.DataFolder));
}

// Save without a current file is Save As; the edited bytes are in the file before New goes on.
TEST(UnsavedChanges, SaveBeforeNewWritesTheEditThenStartsAfresh) {
    MainWindowFixture fixture;
    EditPowerCell(*fixture.window);
    const fs::path target = fixture.paths.DataFolder / "edited.dat";
    fixture.presenters.saveAnswers.push_back(SaveAnswer::Save);
    fixture.presenters.fileAnswers.push_back(target);

    fixture.window->OnCommand(dp::ID_FILE_NEW);

    ASSERT_TRUE(fs::exists(target));
    dp::ParamFileContents saved;
    ASSERT_TRUE(dp::ReadParamFile(target, saved).ok);
    EXPECT_NE(saved.image, fixture.data.DefaultImage);
    EXPECT_EQ(fixture.data.ParamImage, fixture.data.DefaultImage);  // New happened
    EXPECT_TRUE(fixture.data.CurrentFilePath.empty());
    EXPECT_FALSE(fixture.window->HasUnsavedChanges());
}

// A Save that does not happen (its file dialog cancelled) stops the command like Cancel.
TEST(UnsavedChanges, ACancelledSaveStopsOpen) {
    MainWindowFixture fixture;
    EditPowerCell(*fixture.window);
    fixture.presenters.saveAnswers.push_back(SaveAnswer::Save);

    fixture.window->OnCommand(dp::ID_FILE_OPEN);

    ASSERT_EQ(fixture.presenters.fileRequests.size(), 1u);  // Save As's, never Open's
    EXPECT_EQ(fixture.presenters.fileRequests[0].kind, dp::FileDialogRequest::Kind::Save);
    EXPECT_TRUE(fixture.window->HasUnsavedChanges());
}

TEST(UnsavedChanges, SaveAsOpenAndReadEachLeaveNothingToAsk) {
    MainWindowFixture fixture;
    dp::CMainDlg& window = *fixture.window;
    const fs::path file = fixture.paths.DataFolder / "one.dat";

    // Edits committed as a band switch or Store commits them: Save writes the buffers as they
    // stand.
    EditPowerCell(window);
    PowerPage(window).CommitToBuffers();
    fixture.presenters.fileAnswers.push_back(file);
    window.OnCommand(dp::ID_FILE_SAVE_AS);
    EXPECT_FALSE(window.HasUnsavedChanges()) << "after Save As";

    EditPowerCell(window);
    PowerPage(window).CommitToBuffers();
    window.OnCommand(dp::ID_FILE_SAVE);
    EXPECT_FALSE(window.HasUnsavedChanges()) << "after Save";

    window.OnCommand(dp::ID_FILE_NEW);
    fixture.presenters.fileAnswers.push_back(file);
    window.OnCommand(dp::ID_FILE_OPEN);
    EXPECT_NE(fixture.data.ParamImage, fixture.data.DefaultImage);
    EXPECT_FALSE(window.HasUnsavedChanges()) << "after Open";

    sim::RadioModel model;
    model.Memory() = fixture.data.DefaultImage;
    model.Memory()[0xF400] ^= 0x01;
    fixture.link.SetPort(std::make_shared<dptest::SimulatedPort>(model));
    window.OnCommand(dp::ID_PROGRAM_READ);
    ASSERT_TRUE(fixture.data.ImageLoaded) << window.PromptField()->text().toStdString();
    EXPECT_FALSE(window.HasUnsavedChanges()) << "after Read";

    EXPECT_TRUE(window.close());
    EXPECT_TRUE(fixture.presenters.saveQuestions.isEmpty());
}

// Save writes the buffers; an edit still only in the grid is not in the file, so closing asks.
TEST(UnsavedChanges, AnEditNotYetCommittedWhenSavedIsStillAskedAbout) {
    MainWindowFixture fixture;
    fixture.presenters.fileAnswers.push_back(fixture.paths.DataFolder / "early.dat");
    EditPowerCell(*fixture.window);
    fixture.window->OnCommand(dp::ID_FILE_SAVE_AS);
    EXPECT_TRUE(fixture.window->close());
    EXPECT_EQ(fixture.presenters.saveQuestions.size(), 1);
}

TEST(Accelerators, CtrlOOpensAndCtrlNStartsAfresh) {
    MainWindowFixture fixture;
    Activate(*fixture.window);
    QTest::keyClick(fixture.window.get(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(fixture.presenters.fileRequests.size(), 1u);
    EXPECT_EQ(fixture.presenters.fileRequests[0].kind, dp::FileDialogRequest::Kind::Open);

    EditPowerCell(*fixture.window);
    QTest::keyClick(fixture.window.get(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(fixture.presenters.saveQuestions.size(), 1);  // New asked, then went on
    EXPECT_FALSE(fixture.window->HasUnsavedChanges());
}

// Ctrl+S runs only where the menu offers Save: not after a start, but once a file is current.
TEST(Accelerators, CtrlSSavesTheCurrentFileOnceThereIsOne) {
    MainWindowFixture fixture;
    Activate(*fixture.window);
    QTest::keyClick(fixture.window.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(fixture.presenters.fileRequests.empty());

    const fs::path file = fixture.paths.DataFolder / "current.dat";
    fixture.presenters.fileAnswers.push_back(file);
    fixture.window->OnCommand(dp::ID_FILE_SAVE_AS);
    EditPowerCell(*fixture.window);
    ASSERT_TRUE(fixture.window->HasUnsavedChanges());

    QTest::keyClick(PowerPage(*fixture.window).Grid().viewport(), Qt::Key_S, Qt::ControlModifier);

    EXPECT_EQ(fixture.presenters.fileRequests.size(), 1u);  // saved in place, no dialog
    EXPECT_FALSE(fixture.window->HasUnsavedChanges());
    dp::ParamFileContents saved;
    ASSERT_TRUE(dp::ReadParamFile(file, saved).ok);
    EXPECT_EQ(saved.image, fixture.data.ParamImage);
}

}  // namespace

namespace {

TEST(PortField, ALongDevicePathIsElidedInTheMiddleWithTheWholePathInItsTooltip) {
    MainWindowFixture fixture;
    auto* field = qobject_cast<dp::ElidingLineEdit*>(fixture.window->PortField());
    ASSERT_NE(field, nullptr);

    fixture.window->Ui().SetPortName("ttyS0");  // fits the narrow field
    EXPECT_EQ(field->DisplayedText().toStdString(), "ttyS0");

    const std::string link = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    fixture.window->Ui().SetPortName(link);
    const QString shown = field->DisplayedText();
    EXPECT_EQ(field->text().toStdString(), link);  // the value itself stays whole
    EXPECT_EQ(field->toolTip().toStdString(), link);
    // Both ends stay: where the link lives and which port of the adapter it is.
    EXPECT_TRUE(shown.startsWith("/d")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("0")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    // Measured against the field: the shown text fits inside its frame.
    EXPECT_LT(field->fontMetrics().horizontalAdvance(shown), field->contentsRect().width());
}

}  // namespace
