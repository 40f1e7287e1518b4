// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CAlignReceiverDlg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "align/ReceiverAlignment.h"
#include "data/BandPlan.h"
#include "ops/Alignments.h"

namespace dp {
namespace {

// Aligns the receiver's tables in one job and maps each value found to its place in ParamImage.
// The check boxes, offered_ and kReceiverTables share one index: ShowPlan sets the first two from
// the plan, EnableChoice follows offered_, and Chosen builds the Job from the ticked tables.
// Chosen also leaves the table list in running_ for EndText. Fields are two bytes wide, and this
// constant sets both the offsets in ReceiverValueAddress and the width that PutValue writes.
constexpr int kFieldBytes = 2;

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Table, band and field are matched by name. An unknown band or a point outside the band also
// gives nullopt, so a caller must test the result before writing.
std::optional<std::uint16_t> ReceiverValueAddress(const AlignRow& row) {
    for (const TableId id : kReceiverTables) {
        if (row.table != TableName(id)) continue;
        const BandTable& table = CalibTable(id);
        // Rx Tuning stays at field 0 and its field name is not looked at: its value is the first
        // two bytes of the entry.
        int field = 0;
        // For an unknown name std::find returns end(), so the index becomes the number of names,
        // one past the last valid field.
        if (id == TableId::Sql)
            field = static_cast<int>(std::find(kSqlFields.begin(), kSqlFields.end(), row.field) -
                                     kSqlFields.begin());
        else if (id == TableId::Rssi)
            field = static_cast<int>(std::find(kRssiFields.begin(), kRssiFields.end(), row.field) -
                                     kRssiFields.begin());
        // A field that would start at or after the end of the entry has no address. With an 8-byte
        // entry, field 3 at offset 6 passes and field 4 at offset 8 does not. An unknown name is
        // caught here too when the names fill the entry.
        if (field * kFieldBytes >= table.entrySize) return std::nullopt;
        // Points run from 1 to the band's count; others would land outside the band's entries.
        // With a base of 0x200, an entry size of 8, point 2 and field 1, the address is 0x200 + 8
        // + 2 = 0x20A.
        for (std::size_t band = 0; band < table.bands.size(); ++band)
            if (row.band == table.bands[band].name && row.point >= 1 &&
                row.point <= table.counts[band])
                return static_cast<std::uint16_t>(table.imageBases[band] +
                                                  table.entrySize * (row.point - 1) +
                                                  kFieldBytes * field);
    }
    return std::nullopt;
}

std::string ReceiverAlignCommand(const std::vector<TableId>& tables) {
    // Two of the three tables also give "align receiver", so the command alone does not tell which
    // tables were run.
    if (tables.size() != 1) return "align receiver";
    switch (tables.front()) {
        case TableId::Sql: return "align sql";
        case TableId::Rssi: return "align rssi";
        case TableId::RxTuning: return "align rx-tuning";
        default: return "align receiver";
    }
}

CAlignReceiverDlg::CAlignReceiverDlg(AlignHost host, QWidget* parent)
    : CAlignDlg(std::move(host),
                {.title = QStringLiteral("Align Receiver"),
                 .objectName = QStringLiteral("AlignReceiverDialog"),
                 .flaggedTitle = QStringLiteral("Flagged values:"),
                 .writeText = QStringLiteral("Write"),
                 .resultsName = QStringLiteral("receiver-results.csv"),
                 .stoppingText =
                     QStringLiteral("Stopping: the test mode is ended, the generator off...")},
                parent) {
    auto* choice = new QHBoxLayout;
    auto* tableBox = new QGroupBox(QStringLiteral("Tables"), this);
    auto* tableLayout = new QVBoxLayout(tableBox);
    // The 3 in these loops is the length of kReceiverTables and of the member arrays tables_ and
    // offered_; a further table means changing them together.
    for (int i = 0; i < 3; ++i) {
        tables_[i] = new QCheckBox(QString::fromUtf8(TableName(kReceiverTables[i])), tableBox);
        tables_[i]->setChecked(true);
        tableLayout->addWidget(tables_[i]);
    }
    tableLayout->addStretch(1);
    choice->addWidget(tableBox);
    auto* bandBox = new QGroupBox(QStringLiteral("Bands"), this);
    auto* bandLayout = new QVBoxLayout(bandBox);
    bands_ = new QListWidget(bandBox);
    // The bands come from BandList11 and not from the tables' counts, so a band is listed without
    // asking whether a table has points in it.
    for (const Band& band : BandList11) {
        auto* item = new QListWidgetItem(QString::fromUtf8(band.name), bands_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    bandLayout->addWidget(bands_);
    choice->addWidget(bandBox);
    Build(choice, {560, 640});
}

bool CAlignReceiverDlg::InPlan(const Plan& plan, TableId table) const {
    if (table == TableId::Sql) return plan.sql.has_value();
    if (table == TableId::Rssi) return plan.rssi.has_value();
    // Anything other than SQL and RSSI is taken for Rx Tuning, so pass only entries of
    // kReceiverTables.
    return plan.rxTuning.has_value();
}

std::optional<std::string> CAlignReceiverDlg::PlanRefused(const std::filesystem::path& path,
                                                          const Plan& plan) const {
    // A single section is enough to accept the plan; the boxes of the missing tables are unticked
    // in ShowPlan.
    if (plan.sql || plan.rssi || plan.rxTuning) return std::nullopt;
    return path.string() + ": no receiver section (sql, rssi, rx_tuning)";
}

void CAlignReceiverDlg::ShowPlan(const Plan& plan) {
    if (plan.instruments.generator)
        Instruments()->addItem(Text("generator: " + plan.instruments.generator->url));
    if (plan.instruments.audio)
        Instruments()->addItem(Text("audio: " + plan.instruments.audio->url));
    // An earlier choice is dropped: the ticks now match the sections of this plan. offered_ holds
    // the same answer for later calls of EnableChoice.
    for (int i = 0; i < 3; ++i) {
        offered_[i] = InPlan(plan, kReceiverTables[i]);
        tables_[i]->setChecked(offered_[i]);
    }
}

void CAlignReceiverDlg::EnableChoice(bool enabled) {
    bands_->setEnabled(enabled);
    // A table missing from the plan stays disabled even with `enabled` true, and before the first
    // ShowPlan that holds for all three.
    for (int i = 0; i < 3; ++i) tables_[i]->setEnabled(enabled && offered_[i]);
}

std::optional<CAlignDlg::Job> CAlignReceiverDlg::Chosen(const Plan& plan, QString& refusal) {
    std::vector<TableId> tables;
    // Going through kReceiverTables keeps its order whatever order the boxes were ticked in. The
    // test for Rx Tuning below relies on this.
    for (int i = 0; i < 3; ++i)
        if (tables_[i]->isChecked() && InPlan(plan, kReceiverTables[i]))
            tables.push_back(kReceiverTables[i]);
    ReceiverSelection selection;
    for (int i = 0; i < bands_->count(); ++i)
        if (bands_->item(i)->checkState() == Qt::Checked)
            selection.bands.push_back(bands_->item(i)->text().toStdString());
    if (tables.empty() || selection.bands.empty()) {
        refusal = QStringLiteral("Tick at least one table and one band.");
        return std::nullopt;
    }
    // Kept for EndText, and set only once the choice is accepted.
    running_ = tables;
    // Rx Tuning comes first in kReceiverTables, so if it was chosen it is at the front; SQL and
    // RSSI alone give false, and the audio role is not requested. Moving it in that list would
    // break this test. front() is valid because an empty choice was refused above.
    const bool tuning = tables.front() == TableId::RxTuning;
    // The history covers only the chosen tables and is worked out here, before the run starts. The
    // run function keeps its own copies, so later changes in the dialog do not affect it.
    return Job{.command = ReceiverAlignCommand(tables),
               .roles = {.generator = true, .audio = tuning},
               .run = [plan, tables, selection, history = LineHistoryFor(plan, tables)](
                          Radio& radio, const BenchInstruments& bench, AlignProgress& progress,
                          const AlignStop& stop) {
                   return AlignReceiverTables(radio, bench, plan, tables, selection, progress, stop,
                                              history);
               }};
}

QString CAlignReceiverDlg::ReadingText(const AlignPoint& point, const std::string& field,
                                       double target, std::uint32_t value, double reading) const {
    (void)target;
    char text[160];
    // Rx Tuning shows the value tried and the SINAD it gave. The other tables show `value` itself
    // as the reading, with the field's name, and leave `reading` out.
    if (point.table == TableName(TableId::RxTuning))
        std::snprintf(text, sizeof text, "%s %s point %d: value 0x%03X, SINAD %.2f dB",
                      point.table.c_str(), point.band.c_str(), point.point, value, reading);
    else
        std::snprintf(text, sizeof text, "%s %s point %d, %s: reading 0x%04X", point.table.c_str(),
                      point.band.c_str(), point.point, field.c_str(), value);
    return QString::fromUtf8(text);
}

void CAlignReceiverDlg::PutValue(const AlignRow& row) {
    // A row without an address is skipped, so it cannot overwrite other data in the image.
    if (const std::optional<std::uint16_t> address = ReceiverValueAddress(row))
        WriteLE(host_.data.ParamImage, *address, kFieldBytes, row.newValue);
}

QString CAlignReceiverDlg::FlaggedText(const AlignRow& row) const { return FlaggedRowText(row); }

QString CAlignReceiverDlg::EndText(const std::vector<AlignRun>& runs, bool finished) const {
    QString text;
    // Results and tables are matched by position, up to the end of the shorter list: two runs for
    // three tables give two summaries.
    for (std::size_t i = 0; i < runs.size() && i < running_.size(); ++i) {
        const AlignRun& run = runs[i];
        if (!text.isEmpty()) text += QLatin1Char('\n');
        // Rx Tuning is counted in points because it has one value in each, the other tables in
        // fields.
        text += Text(SummaryLine(run.summary, TableName(running_[i]),
                                 running_[i] == TableId::RxTuning ? "point" : "field"));
        text += RunStopText(run);
    }
    // The hint comes once, after the last summary, and only for a finished run.
    if (finished) text += QStringLiteral("\nWrite stores the receiver's tables in the radio.");
    return text;
}

const ResultColumns& CAlignReceiverDlg::Columns() const { return kReceiverColumns; }

}  // namespace dp
