// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's side of the radio link: the Port, PTT, Prompt and File Name fields and the
// message boxes, captioned with the program's title.
#include <QPointer>
#include <string>

#include "app/Presenters.h"
#include "link/LinkUi.h"

class QLineEdit;
class QWidget;

namespace dp {

class QtLinkUi : public LinkUi {
public:
    QtLinkUi(QWidget* owner, MessagePresenter showMessage);

    // Called once the fields exist (page setup); before that the texts go nowhere.
    void AttachFields(QLineEdit* portField, QLineEdit* pttField, QLineEdit* promptField,
                      QLineEdit* fileNameField);

    void SetPrompt(const std::string& text) override;
    void SetPtt(const std::string& text) override;
    void ShowMessage(const std::string& text) override;
    // The Prompt field's tooltip: which block or record failed, and why.
    void SetPromptDetail(const std::string& detail) override;
    void SetPortName(const std::string& text);
    void SetFileName(const std::string& text);

private:
    QWidget* owner_;
    MessagePresenter showMessage_;
    QPointer<QLineEdit> portField_;
    QPointer<QLineEdit> pttField_;
    QPointer<QLineEdit> promptField_;
    QPointer<QLineEdit> fileNameField_;
};

}  // namespace dp
