// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Align > Receiver...: the automatic alignment of the Rx Tuning, SQL and RSSI tables from the
// window, in the manner of Align > Power...: the plan file (the same one) names the generator
// and the audio analyzer; the tables and bands are chosen here and aligned one after the other.
// At the end the summary of each table, the flagged values and Write (the receiver's tables, as
// the pages' Store All).
#include <QCheckBox>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/CAlignDlg.h"
#include "data/TableMap.h"

class QListWidget;

namespace dp {

// The receiver's tables in the order a run aligns them.
constexpr TableId kReceiverTables[]{TableId::RxTuning, TableId::Sql, TableId::Rssi};

class CAlignReceiverDlg : public CAlignDlg {
    Q_OBJECT
public:
    explicit CAlignReceiverDlg(AlignHost host, QWidget* parent = nullptr);

    QListWidget* Bands() const { return bands_; }
    // The check box of kReceiverTables[index].
    QCheckBox* Table(int index) const { return tables_[index]; }

private:
    bool InPlan(const Plan& plan, TableId table) const;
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
    // Write: every receiver table, whichever were aligned.
    std::span<const TableId> WrittenTables() const override { return kReceiverTables; }

    QListWidget* bands_ = nullptr;
    QCheckBox* tables_[3]{};
    bool offered_[3]{};  // the plan has the table
    // The tables of the run going on, in order.
    std::vector<TableId> running_;
};

// The command a run of `tables` is recorded as: "align sql", "align rssi", "align rx-tuning",
// or "align receiver" for more than one, as the command line names them.
std::string ReceiverAlignCommand(const std::vector<TableId>& tables);

// Where a receiver row's value lies in ParamImage (16 bits); nullopt for a row of another table.
std::optional<std::uint16_t> ReceiverValueAddress(const AlignRow& row);

}  // namespace dp
