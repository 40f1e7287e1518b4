// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CRecordsHistoryDlg.h"

#include <QColor>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

#include "app/CRecordDlg.h"
#include "app/Presenters.h"

namespace dp {

namespace {

// Enough for a day of a busy line; older records are found with a narrower filter.
constexpr std::size_t kShownAtMost = 2000;

// The order must match the cells array in Refresh. The two constants below are positions in this
// list counted from 0: "Outcome" is the sixth title and so has index 5.
constexpr const char* kColumns[] = {"ID",      "Time (UTC)", "Station", "Serial",
                                    "Command", "Outcome",    "Verdict", "Operator",
                                    "Flags",   "Port",       "File"};
constexpr int kOutcomeColumn = 5;
constexpr int kVerdictColumn = 6;  // a station run's PASS or FAIL; empty for the other commands

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Builds the widgets and wires them up, but does not search: the table stays empty until Refresh
// runs, called by the owner or set off by one of the filters. The store is kept by reference and
// must outlive the dialog.
CRecordsHistoryDlg::CRecordsHistoryDlg(RecordStore& store, const std::string& serial,
                                       QWidget* parent, ModalRunner runModal)
    : QDialog(parent), store_(store), runModal_(std::move(runModal)) {
    setWindowTitle(QStringLiteral("Records - %1").arg(QString::fromUtf8(kProgramTitle)));
    serial_ = new QLineEdit(Text(serial), this);
    station_ = new QLineEdit(this);
    since_ = new QLineEdit(this);
    since_->setPlaceholderText(QStringLiteral("YYYY-MM-DD[THH:MM]"));
    command_ = new QComboBox(this);
    // Editable, so that a command missing from the list can still be typed. The first, empty entry
    // leaves the command filter empty.
    command_->setEditable(true);
    command_->addItems({QString(), QStringLiteral("read"), QStringLiteral("write"),
                        QStringLiteral("write-power"), QStringLiteral("align power"),
                        QStringLiteral("align receiver"), QStringLiteral("station")});
    search_ = new QPushButton(QStringLiteral("Search"), this);
    search_->setDefault(true);

    auto* filters = new QGridLayout;
    filters->addWidget(new QLabel(QStringLiteral("Serial"), this), 0, 0);
    filters->addWidget(serial_, 0, 1);
    filters->addWidget(new QLabel(QStringLiteral("Station"), this), 0, 2);
    filters->addWidget(station_, 0, 3);
    filters->addWidget(new QLabel(QStringLiteral("Since (UTC)"), this), 1, 0);
    filters->addWidget(since_, 1, 1);
    filters->addWidget(new QLabel(QStringLiteral("Command"), this), 1, 2);
    filters->addWidget(command_, 1, 3);
    filters->addWidget(search_, 1, 4);

    table_ = new QTableWidget(0, static_cast<int>(std::size(kColumns)), this);
    QStringList headers;
    for (const char* column : kColumns) headers << QString::fromUtf8(column);
    table_->setHorizontalHeaderLabels(headers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setMinimumSize(860, 320);

    status_ = new QLabel(this);
    openRecord_ = new QPushButton(QStringLiteral("Open record..."), this);
    openBefore_ = new QPushButton(QStringLiteral("Open set before"), this);
    openAfter_ = new QPushButton(QStringLiteral("Open set after"), this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(openRecord_, QDialogButtonBox::ActionRole);
    buttons->addButton(openBefore_, QDialogButtonBox::ActionRole);
    buttons->addButton(openAfter_, QDialogButtonBox::ActionRole);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(table_, 1);
    layout->addWidget(status_);
    layout->addWidget(buttons);

    connect(search_, &QPushButton::clicked, this, [this] { Refresh(); });
    for (QLineEdit* field : {serial_, station_, since_})
        connect(field, &QLineEdit::returnPressed, this, [this] { Refresh(); });
    // activated is sent for a choice by the user, not when code changes the current entry, so
    // setting the filter from code needs its own call of Refresh.
    connect(command_, &QComboBox::activated, this, [this] { Refresh(); });
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { OpenRecord(); });
    connect(openRecord_, &QPushButton::clicked, this, [this] { OpenRecord(); });
    connect(openBefore_, &QPushButton::clicked, this, [this] { Choose(false); });
    connect(openAfter_, &QPushButton::clicked, this, [this] { Choose(true); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // There is no row yet, so this starts the three record buttons off disabled.
    UpdateButtons();
}

// Takes the filters as they stand, empties the list, and fills it again only once the date check
// and both store queries have succeeded. Table row n always shows shown_[n]; UpdateButtons,
// OpenRecord and Choose index shown_ by the current row and rely on that.
bool CRecordsHistoryDlg::Refresh() {
    RecordFilter filter;
    filter.serial = serial_->text().trimmed().toStdString();
    filter.station = station_->text().trimmed().toStdString();
    filter.since = since_->text().trimmed().toStdString();
    filter.command = command_->currentText().trimmed().toStdString();
    filter.limit = kShownAtMost;
    // Emptied before anything can fail, so that after an error the user does not see the rows of
    // an earlier search under the new filters.
    table_->setRowCount(0);
    shown_.clear();
    UpdateButtons();
    // An empty date means no lower bound and skips the check; other text must pass it before the
    // store is asked.
    if (!filter.since.empty() && !IsSinceDate(filter.since)) {
        status_->setText(QStringLiteral("\"%1\" is not a UTC date: YYYY-MM-DD, or YYYY-MM-DDTHH:MM")
                             .arg(Text(filter.since)));
        return false;
    }
    try {
        shown_ = store_.List(filter);
    } catch (const RecordsError& failure) {
        status_->setText(Text(failure.what()));
        return false;
    }
    // From record id to the number of flagged rows. An id that is missing from the map gives a
    // blank cell rather than a 0.
    std::map<std::int64_t, std::int64_t> flagged;
    // Without this test an empty list would make min_element return end(), which must not be
    // dereferenced.
    if (!shown_.empty()) {
        try {
            // The argument is the smallest id on show: with 40, 12 and 31 listed it is 12. It is
            // searched for, so nothing here depends on the order in which List returns the
            // records.
            flagged = store_.FlaggedRows(
                std::min_element(shown_.begin(), shown_.end(),
                                 [](const Record& a, const Record& b) { return a.id < b.id; })
                    ->id);
        } catch (const RecordsError& failure) {
            // The table still has no rows at this point, so shown_ is emptied again to keep the
            // two in step.
            status_->setText(Text(failure.what()));
            shown_.clear();
            return false;
        }
    }
    table_->setRowCount(static_cast<int>(shown_.size()));
    for (std::size_t row = 0; row < shown_.size(); ++row) {
        const Record& r = shown_[row];
        const auto flags = flagged.find(r.id);
        const std::string cells[] = {std::to_string(r.id),
                                     r.timeUtc,
                                     r.station,
                                     r.serial,
                                     r.command,
                                     r.outcome,
                                     r.verdict,
                                     r.operatorName,
                                     flags == flagged.end() ? "" : std::to_string(flags->second),
                                     r.port,
                                     r.file};
        for (int column = 0; column < static_cast<int>(std::size(cells)); ++column) {
            auto* item = new QTableWidgetItem(Text(cells[column]));
            // The error text has no column of its own; it hangs on the outcome cell as a tooltip.
            if (column == kOutcomeColumn && !r.error.empty()) item->setToolTip(Text(r.error));
            // A station run that failed stands out among the runs that passed.
            if (column == kVerdictColumn && r.verdict == kVerdictFail) {
                item->setForeground(QColor(0xc6, 0x28, 0x28));
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
            }
            // The table takes ownership of the item, and setRowCount(0) at the next search deletes
            // it.
            table_->setItem(static_cast<int>(row), column, item);
        }
    }
    table_->resizeColumnsToContents();
    // A list of exactly the limit is taken as cut off: 2000 records give the first text even if no
    // more matched, 1999 give the plain count.
    status_->setText(
        shown_.size() == kShownAtMost
            ? QStringLiteral("The newest %1 records; narrow the filters for older ones.")
                  .arg(shown_.size())
            : QStringLiteral("%1 records").arg(shown_.size()));
    return true;
}

// The table can have a current row without a selection, so both are asked for. The tests run from
// left to right, and shown_[row] is read only once the row is known to be valid. An empty hash
// means the record has no such set.
void CRecordsHistoryDlg::UpdateButtons() {
    const int row = table_->currentRow();
    const bool selected = table_->selectionModel()->hasSelection() && row >= 0 &&
                          static_cast<std::size_t>(row) < shown_.size();
    openRecord_->setEnabled(selected);
    openBefore_->setEnabled(selected && !shown_[row].beforeSha256.empty());
    openAfter_->setEnabled(selected && !shown_[row].afterSha256.empty());
}

// Reached by the button and by a double click. Ends this dialog too when a set is chosen in the
// record's own dialog; otherwise the list stays open as it was.
void CRecordsHistoryDlg::OpenRecord() {
    const int row = table_->currentRow();
    if (row < 0 || static_cast<std::size_t>(row) >= shown_.size()) return;
    std::optional<Record> record;
    try {
        // Read again by id rather than taken from shown_, so a record that has gone since the
        // search is noticed and reported.
        record = store_.Find(shown_[row].id);
    } catch (const RecordsError& failure) {
        status_->setText(Text(failure.what()));
        return;
    }
    if (!record) {
        status_->setText(QStringLiteral("Record %1 is no longer there.").arg(shown_[row].id));
        return;
    }
    CRecordDlg dialog(*record, this);
    const int result = runModal_ ? runModal_(dialog) : dialog.exec();
    // Both conditions count: the dialog must have been accepted and must hold a choice. Closing it
    // returns to the list.
    if (result != QDialog::Accepted || !dialog.ChosenSet()) return;
    chosen_ = Choice{record->id, *dialog.ChosenSet()};
    accept();
}

// Makes the same checks as UpdateButtons, so it does nothing without a valid row or without the
// set asked for, whatever state the buttons are in.
void CRecordsHistoryDlg::Choose(bool after) {
    const int row = table_->currentRow();
    if (row < 0 || static_cast<std::size_t>(row) >= shown_.size()) return;
    const Record& record = shown_[row];
    if ((after ? record.afterSha256 : record.beforeSha256).empty()) return;
    // Stored before accept(), since the caller reads Chosen() once the dialog has ended. Only the
    // id and the side are passed on; the set itself is not loaded here.
    chosen_ = Choice{record.id, after};
    accept();
}

}  // namespace dp
