// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Align > Modulation... (Tx Mod, Tone Mod, Signal Mod) and Align > Receiver audio... (Rx Test):
// the automatic alignment of those tables from the window, in the manner of Align > Receiver...:
// the plan file (the same one) names the test set's audio side (and for Rx Test its generator);
// the tables and bands are chosen here and aligned one after the other, the pages following
// each value and gain code found. At the end the summary of each table, the flagged values and
// Write (the fields these alignments find, behind a backup and a read-back).
#include <QCheckBox>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/CAlignDlg.h"
#include "data/TableMap.h"

class QListWidget;

namespace dp {

// The tables of Align > Modulation... and of Align > Receiver audio...
constexpr TableId kModulationMenuTables[]{TableId::TxMod, TableId::ToneMod, TableId::SignalMod};
constexpr TableId kReceiverAudioTables[]{TableId::RxTest};

class CAlignModulationDlg : public CAlignDlg {
    Q_OBJECT
public:
    // `tables`: kModulationMenuTables or kReceiverAudioTables.
    CAlignModulationDlg(AlignHost host, std::span<const TableId> tables, QWidget* parent = nullptr);

    QListWidget* Bands() const { return bands_; }
    // The check box of the dialog's index-th table.
    QCheckBox* Table(int index) const { return boxes_[static_cast<std::size_t>(index)]; }
    int TableCount() const { return static_cast<int>(boxes_.size()); }

private:
    std::optional<std::string> PlanRefused(const std::filesystem::path& path,
                                           const Plan& plan) const override;
    void ShowPlan(const Plan& plan) override;
    void EnableChoice(bool enabled) override;
    std::optional<Job> Chosen(const Plan& plan, QString& refusal) override;
    QString ReadingText(const AlignPoint& point, const std::string& field, double target,
                        std::uint32_t value, double reading) const override;
    void PutValue(const AlignRow& row) override;
    QString FlaggedText(const AlignRow& row) const override;
    QString EndText(const std::vector<AlignRun>& runs, bool finished) const override;
    const ResultColumns& Columns() const override;
    // Write: the fields of every table of the dialog, whichever were aligned.
    std::span<const TableId> WrittenTables() const override { return tables_; }

    const std::vector<TableId> tables_;
    QListWidget* bands_ = nullptr;
    std::vector<QCheckBox*> boxes_;
    std::vector<bool> offered_;  // the plan has the table
    // The tables of the run going on, in order.
    std::vector<TableId> running_;
};

// The command a run of `tables` is recorded as: "align tx-mod", "align tone-mod",
// "align signal-mod", "align rx-test" as the command line names them, or "align modulation" for
// more than one.
std::string ModulationAlignCommand(const std::vector<TableId>& tables);

}  // namespace dp
