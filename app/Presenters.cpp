// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Presenters.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>

namespace dp {

namespace {

// Supplies the real Qt dialogs behind the replaceable functions of Presenters. Each helper builds
// its dialog on the stack, blocks in exec until it closes, and hands back a plain value where an
// answer is needed. Setting up a file dialog is kept apart from running it, so PrepareFileDialog
// can be used on a dialog that is not shown.
void ShowMessageBox(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

// "svg" of "SVG Image (*.svg)"; empty for a filter without a suffix, such as "(*)".
QString FirstSuffixOf(const QString& filter) {
    static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
    return pattern.match(filter).captured(1);
}

std::optional<std::filesystem::path> RunFileDialog(QWidget* parent,
                                                   const FileDialogRequest& request) {
    QFileDialog dialog(parent);
    PrepareFileDialog(dialog, request);
    // The second test keeps front() below from being called on an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

SaveAnswer AskToSave(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kProgramTitle), text,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    // Escape or closing the box reports the escape button, so it lands in the default branch as
    // Cancel.
    switch (box.exec()) {
        case QMessageBox::Save: return SaveAnswer::Save;
        case QMessageBox::Discard: return SaveAnswer::Discard;
        default: return SaveAnswer::Cancel;
    }
}

bool AskYesNo(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(kProgramTitle), text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    // Enter and Escape both give No, so Yes takes a deliberate choice.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace

void PrepareFileDialog(QFileDialog& dialog, const FileDialogRequest& request) {
    dialog.setAcceptMode(request.kind == FileDialogRequest::Kind::Open ? QFileDialog::AcceptOpen
                                                                       : QFileDialog::AcceptSave);
    dialog.setFileMode(request.kind == FileDialogRequest::Kind::Open ? QFileDialog::ExistingFile
                                                                     : QFileDialog::AnyFile);
    dialog.setNameFilter(request.filter);
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.startFolder.empty())
        dialog.setDirectory(QString::fromStdString(request.startFolder.string()));
    // Comes after setDirectory because a bare file name is looked up in the dialog's current
    // directory.
    if (!request.defaultName.isEmpty()) dialog.selectFile(request.defaultName);
    if (request.kind != FileDialogRequest::Kind::Save) return;
    // The dialog is sender and context, so the connection ends with it and the captured reference
    // stays valid whenever the handler runs. The fallback is copied because the request may be
    // gone by then.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, fallback = request.defaultSuffix](const QString& filter) {
                         // Picking "Param Files (*.dat)" makes a typed "radio" become "radio.dat";
                         // a filter without a suffix brings back the request's own.
                         const QString suffix = FirstSuffixOf(filter);
                         dialog.setDefaultSuffix(suffix.isEmpty() ? fallback : suffix);
                     });
}

Presenters InteractivePresenters() {
    return Presenters{ShowMessageBox, RunFileDialog, [](QDialog& dialog) { return dialog.exec(); },
                      AskToSave, AskYesNo};
}

}  // namespace dp
