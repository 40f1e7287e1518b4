// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A read-only field for a long value such as a /dev/serial/by-id/ link: when the text does not
// fit it is drawn with its middle elided, so both ends stay readable (the status fields carry
// the whole text in their tooltip). text() stays the whole value.
#include <QLineEdit>

namespace dp {

class ElidingLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit ElidingLineEdit(QWidget* parent = nullptr);

    // What the field shows: text(), or text() with "…" in its middle when it does not fit.
    QString DisplayedText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect TextRoom() const;
};

}  // namespace dp
