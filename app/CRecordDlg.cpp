// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CRecordDlg.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/Presenters.h"

namespace dp {
namespace {

// Builds a read-only window on one stored record in a single pass through the constructor: a
// summary text, a table with one line for each result row, and two buttons that pick a set. Small
// helpers turn optional values into text, an absent value becoming an empty string. A pick goes
// into chosenSet_ and closes the dialog with accept(), and the caller reads ChosenSet()
// afterwards. The record is read only while the constructor runs, so no reference to it is kept.
// The titles here and the cells in the constructor must keep the same order.
constexpr const char* kColumns[] = {"Phase",  "Table",    "Band", "Point",    "Field",
                                    "Target", "Old",      "New",  "Measured", "Limits",
                                    "Pass",   "Readings", "Flag"};

QString Text(const std::string& text) { return QString::fromStdString(text); }

// Six significant digits in general notation: 12.5 with unit "W" gives "12.5 W", 0.1234567 gives
// "0.123457" and 1234567 gives "1.23457e+06".
QString Number(const std::optional<double>& value, const std::string& unit = {}) {
    if (!value) return {};
    const QString number = QString::number(*value, 'g', 6);
    return unit.empty() ? number : number + QLatin1Char(' ') + Text(unit);
}

// "1 .. 5 W", "<= 5 W", ">= 1 W"; empty without limits.
QString Limits(const ResultRow& row) {
    // The two-sided case has to be tested first, since a row with both bounds would also match
    // either of the tests below.
    if (row.minimum && row.maximum)
        return Number(row.minimum) + QStringLiteral(" .. ") + Number(row.maximum, row.unit);
    if (row.maximum) return QStringLiteral("<= ") + Number(row.maximum, row.unit);
    if (row.minimum) return QStringLiteral(">= ") + Number(row.minimum, row.unit);
    return {};
}

// Values as the pages show them: hexadecimal.
QString Value(const std::optional<std::int64_t>& value) {
    // Only the digits are put in upper case, so 31 reads "0x1F" with a small x.
    return value ? QStringLiteral("0x") + QString::number(*value, 16).toUpper() : QString();
}

}  // namespace

CRecordDlg::CRecordDlg(const Record& record, QWidget* parent) : QDialog(parent) {
    setWindowTitle(
        QStringLiteral("Record %1 - %2").arg(record.id).arg(QString::fromUtf8(kProgramTitle)));
    // A station run's verdict beside its outcome: one that failed is not a plain "done".
    const std::string outcome =
        record.verdict.empty() ? record.outcome : record.outcome + ", " + record.verdict;
    // The texts go in through one arg() call, which fills the markers in a single pass, so a "%1"
    // inside a stored text is not taken for a marker.
    QString summary = QStringLiteral("%1 on %2 at %3, %4 (%5)")
                          .arg(Text(record.command), Text(record.port), Text(record.station),
                               Text(record.timeUtc), Text(outcome));
    summary += QStringLiteral("\nRadio %1, operator %2")
                   .arg(record.serial.empty() ? QStringLiteral("(no serial)") : Text(record.serial),
                        Text(record.operatorName));
    // Only a record that carries a verdict gets this line; the limits version is shown with it
    // because the verdict holds for those limits.
    if (!record.verdict.empty())
        summary += QStringLiteral("\nVerdict %1 (limits %2)")
                       .arg(Text(record.verdict), Text(record.limitsVersion));
    if (!record.error.empty()) summary += QLatin1Char('\n') + Text(record.error);
    summary_ = new QLabel(summary, this);
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The size is fixed up front because the cells are set by index below and have to lie inside
    // the table.
    rows_ = new QTableWidget(static_cast<int>(record.rows.size()),
                             static_cast<int>(std::size(kColumns)), this);
    QStringList headers;
    for (const char* column : kColumns) headers << QString::fromUtf8(column);
    rows_->setHorizontalHeaderLabels(headers);
    rows_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rows_->setSelectionBehavior(QAbstractItemView::SelectRows);
    rows_->verticalHeader()->hide();
    rows_->horizontalHeader()->setStretchLastSection(true);
    for (std::size_t i = 0; i < record.rows.size(); ++i) {
        const ResultRow& r = record.rows[i];
        // Three states: a row without a pass value stays blank, which is not the same as a stored
        // false, shown as FAIL.
        const QString pass =
            r.pass ? (*r.pass ? QStringLiteral("pass") : QStringLiteral("FAIL")) : QString();
        // One entry for each title of kColumns, in the same order. Point and the number of
        // readings are plain numbers and so are never blank, unlike the optional values.
        const QString cells[] = {Text(r.phase),
                                 Text(r.table),
                                 Text(r.band),
                                 QString::number(r.point),
                                 Text(r.field),
                                 Number(r.target, r.unit),
                                 Value(r.oldValue),
                                 Value(r.newValue),
                                 Number(r.measured, r.unit),
                                 Limits(r),
                                 pass,
                                 QString::number(r.readings.size()),
                                 Text(r.flag)};
        // Stops the build when a column is added to only one of the two arrays. It compares the
        // counts alone, so two swapped entries still have to be caught by eye.
        static_assert(std::size(cells) == std::size(kColumns));
        for (int column = 0; column < static_cast<int>(std::size(cells)); ++column)
            rows_->setItem(static_cast<int>(i), column, new QTableWidgetItem(cells[column]));
    }
    rows_->resizeColumnsToContents();
    rows_->setMinimumSize(760, 280);

    loadBefore_ = new QPushButton(QStringLiteral("Load set before"), this);
    loadAfter_ = new QPushButton(QStringLiteral("Load set after"), this);
    // A set that the record does not hold cannot be chosen, so a caller that gets a choice knows
    // the set was there.
    loadBefore_->setEnabled(record.before.has_value());
    loadAfter_->setEnabled(record.after.has_value());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(loadBefore_, QDialogButtonBox::ActionRole);
    buttons->addButton(loadAfter_, QDialogButtonBox::ActionRole);
    // The choice is stored before accept(), because accept() ends the modal loop and the caller
    // may read ChosenSet() right after it. False stands for the set before, true for the one
    // after.
    connect(loadBefore_, &QPushButton::clicked, this, [this] {
        chosenSet_ = false;
        accept();
    });
    connect(loadAfter_, &QPushButton::clicked, this, [this] {
        chosenSet_ = true;
        accept();
    });
    // The Close button has the reject role and arrives here; chosenSet_ then stays empty.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary_);
    layout->addWidget(new QLabel(record.rows.empty()
                                     ? QStringLiteral("No result rows.")
                                     : QStringLiteral("%1 result rows:").arg(record.rows.size()),
                                 this));
    layout->addWidget(rows_, 1);
    layout->addWidget(buttons);
}

}  // namespace dp
