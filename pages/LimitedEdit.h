// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An edit with the edit control's text limit: it bounds what the user brings in (typing,
// pasting, an input method, the selection paste of a middle click) and never cuts text that the
// program sets. A cell's stored value that is longer than the limit is thus shown and committed
// whole, while typing into a full editor is refused as the radio's tool refuses it.
#include <QLineEdit>

namespace dp {

class CLimitedEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CLimitedEdit(QWidget* parent = nullptr);

    // Characters; 0 means no limit.
    void SetTextLimit(int characters) { limit_ = characters; }
    int TextLimit() const { return limit_; }

    // The front part of `incoming` that fits in place of the selection without the text
    // growing past the limit (all of it when there is room or no limit).
    QString Fitting(const QString& incoming) const;
    // The clipboard's text, cut to what fits, in place of the selection.
    void PasteFitting();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void InsertFitting(const QString& incoming);

    int limit_ = 0;
};

}  // namespace dp
