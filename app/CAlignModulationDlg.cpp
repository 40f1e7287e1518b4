// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CAlignModulationDlg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "align/ModulationAlignment.h"
#include "ops/Alignments.h"

namespace dp {
namespace {

// Handles the alignment of the modulation tables, or of Rx Test alone, in one dialog class whose
// texts depend on the table list it is given. The constructor makes a check box for each table and
// a band list. ShowPlan then records in offered_ which tables the loaded plan has, and
// EnableChoice goes by that. Chosen turns the ticks into a Job that owns copies of the plan and
// the choice, and leaves the table list in running_ so that EndText can name each result. PutValue
// places the values found in the host's ParamImage.
QString Text(const std::string& text) { return QString::fromStdString(text); }

bool InPlan(const Plan& plan, TableId table) {
    switch (table) {
        case TableId::TxMod: return plan.txMod.has_value();
        case TableId::ToneMod: return plan.toneMod.has_value();
        case TableId::SignalMod: return plan.signalMod.has_value();
        case TableId::RxTest: return plan.rxTest.has_value();
        default: return false;
    }
}

// Exactly one entry, RxTest, counts as receiver audio; a longer list holding it would get the
// modulation texts. The size is tested first because front() of an empty span is undefined.
bool IsReceiverAudio(std::span<const TableId> tables) {
    return tables.size() == 1 && tables.front() == TableId::RxTest;
}

}  // namespace

std::string ModulationAlignCommand(const std::vector<TableId>& tables) {
    if (tables.size() != 1) return "align modulation";
    return std::string("align ") + ModulationCommandWord(tables.front());
}

// `tables` must not be empty: the band list and Columns() read its first entry. The base class is
// built before the members, so the texts are picked from the parameter and not from tables_, which
// does not exist yet at that time.
CAlignModulationDlg::CAlignModulationDlg(AlignHost host, std::span<const TableId> tables,
                                         QWidget* parent)
    : CAlignDlg(
          std::move(host),
          {.title = IsReceiverAudio(tables) ? QStringLiteral("Align Receiver Audio")
                                            : QStringLiteral("Align Modulation"),
           .objectName = IsReceiverAudio(tables) ? QStringLiteral("AlignReceiverAudioDialog")
                                                 : QStringLiteral("AlignModulationDialog"),
           .flaggedTitle = QStringLiteral("Flagged values:"),
           .writeText = QStringLiteral("Write"),
           .resultsName = IsReceiverAudio(tables) ? QStringLiteral("receiver-audio-results.csv")
                                                  : QStringLiteral("modulation-results.csv"),
           .stoppingText = QStringLiteral("Stopping: the radio let go, the generators off...")},
          parent),
      tables_(tables.begin(), tables.end()),
      offered_(tables.size(), false) {
    auto* choice = new QHBoxLayout;
    auto* tableBox = new QGroupBox(QStringLiteral("Tables"), this);
    auto* tableLayout = new QVBoxLayout(tableBox);
    // Boxes are added in the order of tables_, so boxes_[i], offered_[i] and tables_[i] belong to
    // the same table in the methods below.
    for (const TableId table : tables_) {
        auto* box = new QCheckBox(QString::fromUtf8(TableName(table)), tableBox);
        box->setChecked(true);
        tableLayout->addWidget(box);
        boxes_.push_back(box);
    }
    tableLayout->addStretch(1);
    choice->addWidget(tableBox);
    auto* bandBox = new QGroupBox(QStringLiteral("Bands"), this);
    auto* bandLayout = new QVBoxLayout(bandBox);
    bands_ = new QListWidget(bandBox);
    // Every band that one of the tables has points in, in band-list order.
    const BandTable& first = CalibTable(tables_.front());
    // The band index of the first table is also used in the counts of the others, so the tables of
    // one dialog must share one band list. A band with counts 0 and 3 in two tables is listed; one
    // with 0 in each is left out.
    for (std::size_t band = 0; band < first.bands.size(); ++band) {
        bool any = false;
        for (const TableId table : tables_) any |= CalibTable(table).counts[band] > 0;
        if (!any) continue;
        // Passing bands_ appends the item and makes the list its owner. The text is more than a
        // label: Chosen reads it back as the band's name.
        auto* item = new QListWidgetItem(QString::fromUtf8(first.bands[band].name), bands_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    bandLayout->addWidget(bands_);
    choice->addWidget(bandBox);
    Build(choice, {560, 640});
}

std::optional<std::string> CAlignModulationDlg::PlanRefused(const std::filesystem::path& path,
                                                            const Plan& plan) const {
    // One table of the dialog in the plan is enough; ShowPlan unticks those that are missing.
    if (std::any_of(tables_.begin(), tables_.end(), [&](TableId t) { return InPlan(plan, t); }))
        return std::nullopt;
    std::string names;
    for (const TableId table : tables_)
        names += (names.empty() ? "" : ", ") + std::string(TableName(table));
    return path.string() + ": no section for " + names;
}

void CAlignModulationDlg::ShowPlan(const Plan& plan) {
    if (plan.instruments.audio)
        Instruments()->addItem(Text("audio: " + plan.instruments.audio->url));
    if (plan.instruments.generator)
        Instruments()->addItem(Text("generator: " + plan.instruments.generator->url));
    // Loading a plan resets the ticks to the tables it has, whatever was ticked before. offered_
    // keeps the answer for EnableChoice, which is not given the plan.
    for (std::size_t i = 0; i < tables_.size(); ++i) {
        offered_[i] = InPlan(plan, tables_[i]);
        boxes_[i]->setChecked(offered_[i]);
    }
}

void CAlignModulationDlg::EnableChoice(bool enabled) {
    bands_->setEnabled(enabled);
    // offered_ starts all false, so no table box can be enabled before ShowPlan has run. The band
    // list follows `enabled` alone.
    for (std::size_t i = 0; i < tables_.size(); ++i) boxes_[i]->setEnabled(enabled && offered_[i]);
}

std::optional<CAlignDlg::Job> CAlignModulationDlg::Chosen(const Plan& plan, QString& refusal) {
    std::vector<TableId> tables;
    // The plan is asked again beside the tick, so a ticked box without a section in the plan adds
    // nothing to the run.
    for (std::size_t i = 0; i < tables_.size(); ++i)
        if (boxes_[i]->isChecked() && InPlan(plan, tables_[i])) tables.push_back(tables_[i]);
    ModulationSelection selection;
    for (int i = 0; i < bands_->count(); ++i)
        if (bands_->item(i)->checkState() == Qt::Checked)
            selection.bands.push_back(bands_->item(i)->text().toStdString());
    if (tables.empty() || selection.bands.empty()) {
        refusal = QStringLiteral("Tick at least one table and one band.");
        return std::nullopt;
    }
    // Only a choice with Rx Test is held back for want of a generator; the other tables pass this
    // check without one.
    if (std::find(tables.begin(), tables.end(), TableId::RxTest) != tables.end() &&
        !plan.instruments.generator) {
        refusal = QStringLiteral("instruments.generator: missing (Rx Test feeds the radio FM)");
        return std::nullopt;
    }
    // Set after the last refusal, so a refused choice leaves the earlier list in place. The order
    // must be the one given to AlignModulationTables, because EndText pairs runs[i] with
    // running_[i].
    running_ = tables;
    // The run function captures by value and does not hold the dialog, so later changes to the
    // ticks or the plan do not reach a job already made.
    return Job{.command = ModulationAlignCommand(tables),
               .roles = {.generator = true, .modulation = true},
               .run = [plan, tables, selection](Radio& radio, const BenchInstruments& bench,
                                                AlignProgress& progress, const AlignStop& stop) {
                   return AlignModulationTables(radio, bench, plan, tables, selection, progress,
                                                stop);
               }};
}

QString CAlignModulationDlg::ReadingText(const AlignPoint& point, const std::string& field,
                                         double target, std::uint32_t value, double reading) const {
    // The point carries its table as text, so the unit is chosen by comparing names: mV for Rx
    // Test, kHz otherwise.
    const bool af = point.table == TableName(TableId::RxTest);
    char text[160];
    std::snprintf(text, sizeof text, "%s %s point %d, %s: value 0x%04X, %.3f %s (target %.3f)",
                  point.table.c_str(), point.band.c_str(), point.point, field.c_str(), value,
                  reading, af ? "mV" : "kHz", target);
    return QString::fromUtf8(text);
}

void CAlignModulationDlg::PutValue(const AlignRow& row) {
    // A row without an address leaves the image as it is. The width comes with the address, so
    // values of different sizes can share this path.
    if (const std::optional<ModulationValueAt> at = ModulationValueAddress(row)) {
        WriteLE(host_.data.ParamImage, at->value, at->width, row.newValue);
        // The gain is a single byte, written only if the row has a place for it and a new gain was
        // found; otherwise the image keeps the old one.
        if (at->gain && row.newGain)
            host_.data.ParamImage[*at->gain] = static_cast<std::uint8_t>(*row.newGain);
    }
}

QString CAlignModulationDlg::FlaggedText(const AlignRow& row) const { return FlaggedRowText(row); }

QString CAlignModulationDlg::EndText(const std::vector<AlignRun>& runs, bool finished) const {
    QString text;
    // The shorter list ends the loop: with three tables chosen and one entry in `runs`, only the
    // first table gets a summary.
    for (std::size_t i = 0; i < runs.size() && i < running_.size(); ++i) {
        const AlignRun& run = runs[i];
        if (!text.isEmpty()) text += QLatin1Char('\n');
        text += Text(SummaryLine(run.summary, TableName(running_[i]), "value"));
        text += RunStopText(run);
    }
    if (finished) text += QStringLiteral("\nWrite stores the values found in the radio.");
    return text;
}

// One set of columns serves the whole dialog, taken from its first table even when that table was
// not ticked.
const ResultColumns& CAlignModulationDlg::Columns() const {
    return ModulationColumns(tables_.front());
}

}  // namespace dp
