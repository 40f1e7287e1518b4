// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/QtLinkUi.h"

#include <QLineEdit>

namespace dp {

namespace {

// Puts the link's texts into the window's line edits and its messages into a message box. ShowText
// is the common path: it sets the text, scrolls to its start and makes the tooltip the same text.
// The fields are held as QPointers, so a text arriving before AttachFields or after its field is
// destroyed is dropped.
void ShowText(QLineEdit* field, const std::string& text) {
    if (!field) return;
    field->setText(QString::fromStdString(text));
    field->setCursorPosition(0);
    // Device paths and file paths can be longer than their fields.
    field->setToolTip(field->text());
}

}  // namespace

QtLinkUi::QtLinkUi(QWidget* owner, MessagePresenter showMessage)
    : owner_(owner), showMessage_(std::move(showMessage)) {}

void QtLinkUi::AttachFields(QLineEdit* portField, QLineEdit* pttField, QLineEdit* promptField,
                            QLineEdit* fileNameField) {
    portField_ = portField;
    pttField_ = pttField;
    promptField_ = promptField;
    fileNameField_ = fileNameField;
}

void QtLinkUi::SetPrompt(const std::string& text) {
    ShowText(promptField_, text);
    // Exchanges block the user-interface thread, so the field is painted now, not later.
    if (promptField_) promptField_->repaint();
}

void QtLinkUi::SetPromptDetail(const std::string& detail) {
    if (!promptField_) return;
    // SetPrompt overwrites this tooltip with the prompt itself, so a detail has to be set after
    // its prompt. An empty detail goes back to the prompt text.
    promptField_->setToolTip(detail.empty() ? promptField_->text()
                                            : QString::fromStdString(detail));
}

void QtLinkUi::SetPtt(const std::string& text) {
    ShowText(pttField_, text);
    if (pttField_) pttField_->repaint();
}

void QtLinkUi::ShowMessage(const std::string& text) {
    if (showMessage_)
        showMessage_(owner_, QString::fromUtf8(kProgramTitle), QString::fromStdString(text));
}

void QtLinkUi::SetPortName(const std::string& text) { ShowText(portField_, text); }

void QtLinkUi::SetFileName(const std::string& text) { ShowText(fileNameField_, text); }

}  // namespace dp
