// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One record opened from Records > History...: who did what to which radio and how it ended,
// and its result rows (table, band, point, field, target, old and new value, measured, flag).
// Its set before or after can be chosen to be loaded as the current file; the dialog itself
// changes nothing.
#include <QDialog>
#include <optional>

#include "records/Record.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace dp {

class CRecordDlg : public QDialog {
    Q_OBJECT
public:
    explicit CRecordDlg(const Record& record, QWidget* parent = nullptr);

    // Load set before / after chose: true for the set after it; nullopt when closed without.
    const std::optional<bool>& ChosenSet() const { return chosenSet_; }

    QLabel* Summary() const { return summary_; }
    QTableWidget* Rows() const { return rows_; }
    QPushButton* LoadBeforeButton() const { return loadBefore_; }
    QPushButton* LoadAfterButton() const { return loadAfter_; }

private:
    QLabel* summary_ = nullptr;
    QTableWidget* rows_ = nullptr;
    QPushButton* loadBefore_ = nullptr;
    QPushButton* loadAfter_ = nullptr;
    std::optional<bool> chosenSet_;
};

}  // namespace dp
