// SPDX-License-Identifier: GPL-3.0-or-later
// The file dialog the window shows for Open, Save, Export and the chart's saves: a name typed
// without a suffix takes the suffix of the kind of file chosen in the dialog. Driven through the
// dialog's own widgets, the way the technician picks a kind and types a name.
#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>

#include "app/Presenters.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

namespace {

using dp::FileDialogRequest;
using dptest::PrintTo;

struct SuffixCase {
    const char* name;
    FileDialogRequest::Kind kind;
    const char* filter;
    const char* defaultSuffix;
    int kindsDown;  // how many times the kind-of-file list is stepped down
    const char* typed;
    const char* chosen;  // file name the dialog gives back
};

class FileDialogSuffix : public testing::TestWithParam<SuffixCase> {};

constexpr const char* kChartFilter = "PNG Image (*.png);;SVG Image (*.svg)";
constexpr auto kSave = FileDialogRequest::Kind::Save;

TEST_P(FileDialogSuffix, ATypedNameTakesTheSuffixOfTheKindChosen) {
    const SuffixCase& c = GetParam();
    const dptest::TempDir folder;
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dp::PrepareFileDialog(
        dialog, {c.kind, folder.path(), QStringLiteral("RSSI 30M"), QString::fromUtf8(c.filter),
                 QString::fromUtf8(c.defaultSuffix)});

    auto* kinds = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(kinds, nullptr);
    ASSERT_NE(name, nullptr);
    for (int step = 0; step < c.kindsDown; ++step) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(kinds, &down);
    }
    ASSERT_EQ(kinds->currentIndex(), std::min(c.kindsDown, kinds->count() - 1));
    if (*c.typed) name->setText(QString::fromUtf8(c.typed));

    const QStringList files = dialog.selectedFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.front().toStdString(), (folder.path() / c.chosen).string());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FileDialogSuffix,
    testing::Values(
        SuffixCase{"chart_offered_name_as_png", kSave, kChartFilter, "png", 0, "", "RSSI 30M.png"},
        SuffixCase{"chart_offered_name_as_svg", kSave, kChartFilter, "png", 1, "", "RSSI 30M.svg"},
        SuffixCase{"chart_typed_name_as_svg", kSave, kChartFilter, "png", 1, "chart", "chart.svg"},
        SuffixCase{"chart_typed_suffix_kept", kSave, kChartFilter, "png", 1, "chart.png",
                   "chart.png"},
        SuffixCase{"param_file_save", kSave, "Param Files (*.dat)", "dat", 0, "new", "new.dat"},
        SuffixCase{"any_file_keeps_the_request_suffix", kSave, "Param Files (*.dat);;All (*)",
                   "dat", 1, "new", "new.dat"}),
    dptest::CaseName{});

}  // namespace
