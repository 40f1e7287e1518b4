// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AlignDialogParts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <fstream>

#include "align/PlanTemplate.h"
#include "ops/StartHistoryQuery.h"

namespace dp {

// Supplies the Align dialogs with their common widgets, file choices and record handling. The two
// layout functions append to the layout they are given, so the order of the calls is the order on
// screen; they leave pointers in AlignDialogWidgets and connect no signals, which is up to the
// caller. ChoosePlanFile later reads the path back from the plan field built here. Nothing is kept
// between calls, and a missing chooser or missing records give an empty result instead of an
// error.
QString PlanOriginText(PlanOrigin origin) {
    switch (origin) {
        case PlanOrigin::Chosen: return QStringLiteral("The plan chosen.");
        case PlanOrigin::Last: return QStringLiteral("The last plan used.");
        case PlanOrigin::Example:
            return QStringLiteral(
                "The example plan: copy it, change what your station differs in, and choose the "
                "copy with Browse...");
    }
    // Reached only by a value outside the enumerators. With no default label, compilers can warn
    // when a new origin has no text.
    return {};
}

std::optional<std::filesystem::path> ExamplePlanFile(const std::filesystem::path& dataFolder) {
    std::error_code error;
    const std::filesystem::path installed = kInstalledPlanExample;
    // The error_code overload does not throw, so a path that cannot be examined counts as absent
    // and the search goes on.
    if (std::filesystem::is_regular_file(installed, error)) return installed;
    const std::filesystem::path own = dataFolder / "plan-example.json";
    // A copy already there is returned as it is, so changes made to it are not overwritten.
    if (std::filesystem::is_regular_file(own, error)) return own;
    // The result is not tested here: without the folder the stream does not open, and the test
    // after close() returns nullopt.
    std::filesystem::create_directories(dataFolder, error);
    std::ofstream file(own, std::ios::binary);
    file << PlanTemplateText();
    file.close();
    // Tested only after close(), whose flush can be the first to meet a write error such as a full
    // disk.
    if (!file) return std::nullopt;
    return own;
}

StartHistory DialogStartHistory(WindowRecords* records, const Plan& plan,
                                std::span<const TableId> tables, const std::string& port) {
    // Either the holder or the records inside it may be null.
    if (records == nullptr || records->Get() == nullptr) return {};
    try {
        return QueryStartHistory(records->Get()->Primary(), plan.history, tables,
                                 records->SerialFor(port));
    } catch (const RecordsError&) {
        // Records that cannot be read hold the radio work up no more than elsewhere.
        return {};
    }
}

void AddPlanRows(QDialog& dialog, QVBoxLayout& layout, AlignDialogWidgets& widgets) {
    // Created without a parent; addLayout() below hands it to `layout`.
    auto* planRow = new QHBoxLayout;
    planRow->addWidget(new QLabel(QStringLiteral("Plan file:"), &dialog));
    widgets.planEdit = new QLineEdit(&dialog);
    widgets.planEdit->setReadOnly(true);
    planRow->addWidget(widgets.planEdit, 1);
    widgets.browse = new QPushButton(QStringLiteral("Browse..."), &dialog);
    planRow->addWidget(widgets.browse);
    layout.addLayout(planRow);
    widgets.planOrigin = new QLabel(&dialog);
    widgets.planOrigin->setWordWrap(true);
    layout.addWidget(widgets.planOrigin);

    layout.addWidget(new QLabel(QStringLiteral("Instruments:"), &dialog));
    widgets.instruments = new QListWidget(&dialog);
    // At most four text lines high, e.g. 64 pixels for a 16 pixel font; a longer list scrolls.
    widgets.instruments->setMaximumHeight(widgets.instruments->fontMetrics().height() * 4);
    layout.addWidget(widgets.instruments);
}

void AddRunRows(QDialog& dialog, QVBoxLayout& layout, const QString& flaggedTitle,
                const QString& writeText, AlignDialogWidgets& widgets) {
    widgets.bar = new QProgressBar(&dialog);
    // 0 to 1 at value 0 shows an empty bar; a range of 0 to 0 would show Qt's busy indicator.
    widgets.bar->setRange(0, 1);
    widgets.bar->setValue(0);
    layout.addWidget(widgets.bar);
    widgets.points = new QLabel(&dialog);
    widgets.time = new QLabel(&dialog);
    widgets.current = new QLabel(&dialog);
    widgets.status = new QLabel(&dialog);
    widgets.status->setWordWrap(true);
    for (QLabel* label : {widgets.points, widgets.time, widgets.current, widgets.status})
        layout.addWidget(label);
    layout.addWidget(new QLabel(flaggedTitle, &dialog));
    widgets.flagged = new QListWidget(&dialog);
    // The stretch of 1 gives the flagged list the spare height when the dialog grows.
    layout.addWidget(widgets.flagged, 1);

    auto* buttons = new QHBoxLayout;
    widgets.start = new QPushButton(QStringLiteral("Start"), &dialog);
    widgets.cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    widgets.write = new QPushButton(writeText, &dialog);
    widgets.saveResults = new QPushButton(QStringLiteral("Save Results..."), &dialog);
    widgets.close = new QPushButton(QStringLiteral("Close"), &dialog);
    for (QPushButton* button :
         {widgets.start, widgets.cancel, widgets.write, widgets.saveResults, widgets.close}) {
        // Push buttons in a QDialog are auto-default, so Enter could press one of these, Start or
        // the write button included.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    layout.addLayout(buttons);
}

std::optional<std::filesystem::path> ChoosePlanFile(const FileChooser& chooseFile, QWidget* parent,
                                                    const QLineEdit& planEdit) {
    if (!chooseFile) return std::nullopt;
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Open;
    // "/plans/a.json" starts in "/plans"; an empty field gives an empty folder.
    request.startFolder = std::filesystem::path(planEdit.text().toStdString()).parent_path();
    request.filter = QStringLiteral("Plan Files (*.json);;All Files (*)");
    return chooseFile(parent, request);
}

std::optional<std::filesystem::path> ChooseResultsCsv(const FileChooser& chooseFile,
                                                      QWidget* parent, const QString& defaultName) {
    if (!chooseFile) return std::nullopt;
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Save;
    request.defaultName = defaultName;
    request.filter = QStringLiteral("CSV Files (*.csv)");
    request.defaultSuffix = QStringLiteral("csv");
    return chooseFile(parent, request);
}

QString DurationText(qint64 ms) {
    // Rounded to the nearest second before the split, so "60 s" cannot appear: 59499 ms gives "59
    // s", 59500 ms "1 min 0 s" and 62500 ms "1 min 3 s".
    const qint64 seconds = (ms + 500) / 1000;
    if (seconds < 60) return QStringLiteral("%1 s").arg(seconds);
    return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
}

QString KeepAlignRecord(WindowRecords* records, const ImageBuffer& image,
                        std::optional<Record>& record, const std::string& failure, bool stopped) {
    // Without records the caller's `record` stays as it is.
    if (!record || !records) return {};
    // The end must be in the record before Store() takes it.
    WindowRecords::TakeAlignEnd(failure, stopped, image, *record);
    const std::optional<std::string> unkept = records->Store(*record);
    // Emptied even when Store() returned a message, so a second call ends at the test above and
    // does not store the run twice.
    record.reset();
    // The leading line break lets the caller append the text to its status as a new line.
    return unkept ? QString::fromStdString("\n" + *unkept) : QString();
}

}  // namespace dp
