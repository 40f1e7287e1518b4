// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Records > History...: the records of the station (or of the line's server) in a table, newest
// first, filtered by serial, station, date and command, each with its outcome (and a station
// run's verdict), operator and flagged rows. Open record... shows a record's rows; its set before
// or after it can be chosen (here or there) to be opened as the current file; the main window does
// the opening.
#include <QDialog>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/Presenters.h"
#include "records/Record.h"
#include "records/RecordStore.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace dp {

class CRecordsHistoryDlg : public QDialog {
    Q_OBJECT
public:
    // `serial`: the radio's serial, the filter it starts with (empty: every record). `runModal`
    // runs the record's own dialog (QDialog::exec when empty).
    CRecordsHistoryDlg(RecordStore& store, const std::string& serial, QWidget* parent = nullptr,
                       ModalRunner runModal = {});

    // Looks the records up again with the filters as they stand; false (and the reason below
    // the table) when the date is not one or the database could not be read.
    bool Refresh();

    struct Choice {
        std::int64_t id = 0;
        bool after = true;  // the set after the record, else the one before it
    };
    // What Open before / Open after chose; nullopt when the dialog was closed without.
    const std::optional<Choice>& Chosen() const { return chosen_; }

    QLineEdit* SerialFilter() const { return serial_; }
    QLineEdit* StationFilter() const { return station_; }
    QLineEdit* SinceFilter() const { return since_; }
    QComboBox* CommandFilter() const { return command_; }
    QPushButton* SearchButton() const { return search_; }
    QTableWidget* Table() const { return table_; }
    QPushButton* OpenRecordButton() const { return openRecord_; }
    QPushButton* OpenBeforeButton() const { return openBefore_; }
    QPushButton* OpenAfterButton() const { return openAfter_; }
    QLabel* Status() const { return status_; }
    const std::vector<Record>& Shown() const { return shown_; }

private:
    void UpdateButtons();
    void Choose(bool after);
    // The chosen record's own dialog, with its rows.
    void OpenRecord();

    RecordStore& store_;
    ModalRunner runModal_;
    std::vector<Record> shown_;
    std::optional<Choice> chosen_;
    QLineEdit* serial_ = nullptr;
    QLineEdit* station_ = nullptr;
    QLineEdit* since_ = nullptr;
    QComboBox* command_ = nullptr;
    QPushButton* search_ = nullptr;
    QTableWidget* table_ = nullptr;
    QPushButton* openRecord_ = nullptr;
    QPushButton* openBefore_ = nullptr;
    QPushButton* openAfter_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace dp
