// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the Align dialogs share around their own choice of what to align: the plan file row and
// its instruments, the progress and status lines, the flagged list and the button row; the
// plan and results file choosers; keeping a run's record.
#include <QString>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "align/Plan.h"
#include "align/StartHistory.h"
#include "app/Presenters.h"
#include "app/WindowRecords.h"
#include "data/Buffers.h"

class QDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace dp {

struct AlignDialogWidgets {
    QLineEdit* planEdit = nullptr;
    QLabel* planOrigin = nullptr;  // where the plan shown came from
    QPushButton* browse = nullptr;
    QListWidget* instruments = nullptr;
    QProgressBar* bar = nullptr;
    QLabel* points = nullptr;
    QLabel* time = nullptr;
    QLabel* current = nullptr;
    QLabel* status = nullptr;
    QListWidget* flagged = nullptr;
    QPushButton* start = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* write = nullptr;
    QPushButton* saveResults = nullptr;
    QPushButton* close = nullptr;
};

// Where the plan a dialog shows came from: chosen with Browse..., the last one used (Program.ini)
// or, when none was used yet, the example plan.
enum class PlanOrigin { Chosen, Last, Example };
QString PlanOriginText(PlanOrigin origin);
// The example plan: the package's, else the built-in text written once into `dataFolder`
// (plan-example.json), so that it can be opened, copied and changed; nullopt when neither is
// there nor can be written.
std::optional<std::filesystem::path> ExamplePlanFile(const std::filesystem::path& dataFolder);

// "Plan file:" with its Browse... button and where the plan came from, then the instruments list.
void AddPlanRows(QDialog& dialog, QVBoxLayout& layout, AlignDialogWidgets& widgets);
// The progress bar, the points, time, current and status lines, the flagged list under
// `flaggedTitle`, and Start, Cancel, `writeText`, Save Results..., Close.
void AddRunRows(QDialog& dialog, QVBoxLayout& layout, const QString& flaggedTitle,
                const QString& writeText, AlignDialogWidgets& widgets);

// The plan file to open, starting in the folder of the one shown.
std::optional<std::filesystem::path> ChoosePlanFile(const FileChooser& chooseFile, QWidget* parent,
                                                    const QLineEdit& planEdit);
// Where to save the results as CSV, `defaultName` offered.
std::optional<std::filesystem::path> ChooseResultsCsv(const FileChooser& chooseFile,
                                                      QWidget* parent, const QString& defaultName);

// "1 min 3 s" / "12 s": the elapsed and remaining times as the dialogs write them.
QString DurationText(qint64 ms);

// The line's history the run starts its searches from, out of the window's records (the radio
// on `port` left out by its serial); empty without records, or when they cannot be read.
StartHistory DialogStartHistory(WindowRecords* records, const Plan& plan,
                                std::span<const TableId> tables, const std::string& port);

// Stores the run's `record` (then gone) with the window's bytes at its end; the line to add to
// the status when it was not kept.
QString KeepAlignRecord(WindowRecords* records, const ImageBuffer& image,
                        std::optional<Record>& record, const std::string& failure, bool stopped);

}  // namespace dp
