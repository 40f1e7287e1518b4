// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Align > Power...: the automatic alignment of the Power table from the window, the bands and
// levels chosen here. The dialog shows the current point's target, byte and last reading; at
// the end the summary, the flagged levels and Write Power.
#include <QCheckBox>

#include "app/CAlignDlg.h"

class QListWidget;

namespace dp {

class CAlignPowerDlg : public CAlignDlg {
    Q_OBJECT
public:
    explicit CAlignPowerDlg(AlignHost host, QWidget* parent = nullptr);

    QListWidget* Bands() const { return bands_; }
    QCheckBox* Level(int index) const { return levels_[index]; }
    QPushButton* WritePowerButton() const { return WriteButton(); }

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
    const ResultColumns& Columns() const override { return kPowerColumns; }
    std::span<const TableId> WrittenTables() const override;

    QListWidget* bands_ = nullptr;
    QCheckBox* levels_[4]{};
};

}  // namespace dp
