// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CAlignPowerDlg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QVBoxLayout>
#include <cstdio>

#include "data/TableMap.h"

namespace dp {
namespace {

// Lets bands and levels of the Power table be chosen and aligns them in one job. Chosen gathers
// the ticked names into a PowerSelection and returns a Job that calls AlignPowerTable with it. For
// each row it is given, PutValue asks LevelAddress for the byte and changes it in the host's
// ParamImage. Names are the link between the steps: the band list shows the same names that
// LevelAddress looks up in a row.
QString Text(const std::string& text) { return QString::fromStdString(text); }

// Image address of a Power level found, from its band, point and level.
std::optional<std::uint16_t> LevelAddress(const AlignRow& row) {
    const BandTable& table = CalibTable(TableId::Power);
    for (std::size_t band = 0; band < table.bands.size(); ++band) {
        if (row.band != table.bands[band].name) continue;
        // A level takes one byte, so its index is its offset within the entry, and points count
        // from 1. With a base of 0x100, an entry size of 4, point 3 and level index 2, the address
        // is 0x100 + 4 * 2 + 2 = 0x10A. A level name that is not found ends in nullopt.
        for (std::size_t level = 0; level < kPowerLevels.size(); ++level)
            if (row.field == kPowerLevels[level])
                return static_cast<std::uint16_t>(table.imageBases[band] +
                                                  table.entrySize * (row.point - 1) + level);
    }
    return std::nullopt;
}

// Three decimals keep milliwatts visible: 0.0254 becomes "0.025 W".
std::string Watts(double watts) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f W", watts);
    return text;
}

}  // namespace

CAlignPowerDlg::CAlignPowerDlg(AlignHost host, QWidget* parent)
    : CAlignDlg(std::move(host),
                {.title = QStringLiteral("Align Power"),
                 .objectName = QStringLiteral("AlignPowerDialog"),
                 .flaggedTitle = QStringLiteral("Flagged levels:"),
                 .writeText = QStringLiteral("Write Power"),
                 .resultsName = QStringLiteral("power-results.csv"),
                 .stoppingText = QStringLiteral("Stopping: the radio is let go...")},
                parent) {
    auto* choice = new QHBoxLayout;
    auto* bandBox = new QGroupBox(QStringLiteral("Bands"), this);
    auto* bandLayout = new QVBoxLayout(bandBox);
    bands_ = new QListWidget(bandBox);
    const BandTable& table = CalibTable(TableId::Power);
    for (std::size_t band = 0; band < table.bands.size(); ++band) {
        // A band without points has nothing to align. Leaving it out means that a list row need
        // not equal the band index, which is why Chosen goes by the item's text.
        if (table.counts[band] == 0) continue;
        auto* item = new QListWidgetItem(QString::fromUtf8(table.bands[band].name), bands_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    bandLayout->addWidget(bands_);
    choice->addWidget(bandBox);
    auto* levelBox = new QGroupBox(QStringLiteral("Levels"), this);
    auto* levelLayout = new QVBoxLayout(levelBox);
    // levels_[level] stands for kPowerLevels[level] here and in Chosen. The member array has four
    // places, so a longer kPowerLevels needs a larger array.
    for (std::size_t level = 0; level < kPowerLevels.size(); ++level) {
        levels_[level] = new QCheckBox(QString::fromUtf8(kPowerLevels[level]), levelBox);
        levels_[level]->setChecked(true);
        levelLayout->addWidget(levels_[level]);
    }
    levelLayout->addStretch(1);
    choice->addWidget(levelBox);
    Build(choice, {560, 620});
}

std::optional<std::string> CAlignPowerDlg::PlanRefused(const std::filesystem::path& path,
                                                       const Plan& plan) const {
    // The power section is all that is asked of the plan here; a missing instrument is not a
    // reason to refuse at this step.
    if (plan.power) return std::nullopt;
    return path.string() + ": power: missing (the targets of the Power table)";
}

void CAlignPowerDlg::ShowPlan(const Plan& plan) {
    const InstrumentsPlan& bench = plan.instruments;
    // Both instruments are optional in a plan, so each is tested before its url is read. The ticks
    // are left alone, as bands and levels do not depend on the plan.
    if (bench.meter) Instruments()->addItem(Text("meter: " + bench.meter->url));
    if (bench.generator) Instruments()->addItem(Text("generator: " + bench.generator->url));
}

void CAlignPowerDlg::EnableChoice(bool enabled) {
    bands_->setEnabled(enabled);
    for (QCheckBox* level : levels_) level->setEnabled(enabled);
}

std::optional<CAlignDlg::Job> CAlignPowerDlg::Chosen(const Plan& plan, QString& refusal) {
    PowerSelection selection;
    for (int i = 0; i < bands_->count(); ++i)
        if (bands_->item(i)->checkState() == Qt::Checked)
            selection.bands.push_back(bands_->item(i)->text().toStdString());
    for (std::size_t level = 0; level < kPowerLevels.size(); ++level)
        if (levels_[level]->isChecked()) selection.levels.push_back(kPowerLevels[level]);
    // Both lists are needed: bands without a level, or levels without a band, name no value to
    // align.
    if (selection.bands.empty() || selection.levels.empty()) {
        refusal = QStringLiteral("Tick at least one band and one level.");
        return std::nullopt;
    }
    // The line history is worked out now, while the job is made, and kept in the run function with
    // copies of the plan and the selection. The function does not hold the dialog, so it does not
    // read the widgets during a run.
    return Job{.command = "align power",
               .roles = {.meter = true, .generator = true},
               .run = [plan, selection, history = LineHistoryFor(plan, WrittenTables())](
                          Radio& radio, const BenchInstruments& bench, AlignProgress& progress,
                          const AlignStop& stop) {
                   return AlignPowerTable(radio, bench, plan, selection, progress, stop, history);
               }};
}

QString CAlignPowerDlg::ReadingText(const AlignPoint& point, const std::string& field,
                                    double target, std::uint32_t value, double reading) const {
    char byte[8];
    // At least two digits are shown, so 10 reads 0x0A.
    std::snprintf(byte, sizeof byte, "0x%02X", value);
    return Text(point.band + " point " + std::to_string(point.point) + ", " + field + ": target " +
                Watts(target) + ", byte " + byte + ", last reading " + Watts(reading));
}

void CAlignPowerDlg::PutValue(const AlignRow& row) {
    // A row whose band or level is unknown changes nothing. The cast matches the one-byte levels
    // that LevelAddress counts on.
    if (const std::optional<std::uint16_t> address = LevelAddress(row))
        host_.data.ParamImage[*address] = static_cast<std::uint8_t>(row.newValue);
}

QString CAlignPowerDlg::FlaggedText(const AlignRow& row) const {
    return Text(row.band + " point " + std::to_string(row.point) + " " + row.field + ": " +
                row.flag);
}

std::span<const TableId> CAlignPowerDlg::WrittenTables() const {
    // The returned span only points at this array, so it must be static; an ordinary local would
    // be gone once the method returns.
    static constexpr TableId kPower[]{TableId::Power};  // Write Power
    return kPower;
}

QString CAlignPowerDlg::EndText(const std::vector<AlignRun>& runs, bool finished) const {
    (void)finished;
    // This dialog aligns a single table, so the first run is the whole result. Without a run there
    // is no text.
    if (runs.empty()) return {};
    const AlignRun& run = runs.front();
    const QString stop = RunStopText(run);
    // The hint about Write Power appears only when RunStopText has nothing to say; otherwise the
    // stop text takes its place. The run itself decides this, not `finished`.
    return Text(SummaryLine(run.summary)) +
           (stop.isEmpty() ? QStringLiteral("\nWrite Power writes the aligned table to the radio.")
                           : stop);
}

}  // namespace dp
