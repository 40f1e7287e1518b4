// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the Align dialogs share around their own choice of what to align: the plan file row and
// its instruments, the progress and status lines, the flagged list and the button row; the
// plan and results file choosers; keeping a run's record.
#include <QString>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "align/Results.h"
#include "app/Presenters.h"
#include "app/WindowRecords.h"
#include "data/Buffers.h"
#include "link/LinkState.h"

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

// "Plan file:" with its Browse... button, then the instruments list.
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

// Stores the run's `record` (then gone) with the window's bytes at its end; the line to add to
// the status when it was not kept.
QString KeepAlignRecord(WindowRecords* records, const ImageBuffer& image,
                        std::optional<Record>& record, const std::string& failure, bool stopped);

// Before an alignment's values are written: with flagged rows, asks (naming their count) whether
// they go to the radio as found; on No, or with no one to ask, each gets the radio's old value
// back in `image`. True when any was put back.
bool KeepOldUnlessFlaggedWanted(const YesNoQuestion& ask, QWidget* parent,
                                const std::vector<AlignRow>& rows, ImageBuffer& image);

// What the person must still do after a run: the lines (each after a line break) for a radio
// that may still be keyed (Align > Release Radio) and a generator output that may still be on
// (at `generatorMayBeOnAt`); empty when neither.
QString LeftOverNotes(const LinkState& link, const std::string& generatorMayBeOnAt);

}  // namespace dp
