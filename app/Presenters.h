// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The places where the window would wait for the person at the radio: message boxes, file
// dialogs and modal dialogs. Each is a replaceable function so that tests answer in its place.
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>

class QDialog;
class QFileDialog;
class QWidget;

namespace dp {

constexpr const char* kProgramTitle = "Debug Parameter";

// Shows a message box with one OK button and returns once it is closed.
using MessagePresenter =
    std::function<void(QWidget* parent, const QString& caption, const QString& text)>;

struct FileDialogRequest {
    enum class Kind { Open, Save };
    Kind kind = Kind::Open;
    std::filesystem::path startFolder;
    QString defaultName;    // file name offered at first, empty for none
    QString filter;         // Qt filter text, e.g. "Param Files (*.dat)"
    QString defaultSuffix;  // added when the typed name has none
};

// The chosen path, or nullopt when the person cancels.
using FileChooser =
    std::function<std::optional<std::filesystem::path>(QWidget* parent, const FileDialogRequest&)>;

// Sets a file dialog up for a request. Where a save dialog offers several kinds of file, a name
// typed without a suffix takes the suffix of the kind chosen, not always the request's.
void PrepareFileDialog(QFileDialog& dialog, const FileDialogRequest& request);

// Runs a dialog modally and returns its result code (QDialog::Accepted or Rejected).
using ModalRunner = std::function<int(QDialog& dialog)>;

// The question before changed calibration data would be replaced or closed away.
enum class SaveAnswer { Save, Discard, Cancel };
using SaveQuestion = std::function<SaveAnswer(QWidget* parent, const QString& text)>;

// A question answered Yes (true) or No; No is the answer to Escape.
using YesNoQuestion = std::function<bool(QWidget* parent, const QString& text)>;

struct Presenters {
    MessagePresenter showMessage;
    FileChooser chooseFile;
    ModalRunner runModal;
    SaveQuestion askToSave;
    YesNoQuestion askYesNo;
};

// Message boxes, QFileDialog (asks before overwriting), QDialog::exec, a Save / Discard /
// Cancel message box and a Yes / No one.
Presenters InteractivePresenters();

}  // namespace dp
