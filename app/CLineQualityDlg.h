// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Records > Line Quality...: how capable the line's characteristics are and whether they
// drift. A table of every characteristic the station runs verified (n, mean, sd, Cp, Cpk
// against the limits file, Cpk coloured below 1.33 and below 1.0); for the one selected an
// individuals chart of its values in time order with the mean, the control limits and the
// limits file's limits, the values beyond them marked; beneath, first-pass yield per day.
#include <QDialog>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "align/Limits.h"
#include "app/Presenters.h"
#include "data/ParamFile.h"
#include "records/LineCapability.h"
#include "records/LineYield.h"

class QBarSet;
class QBarCategoryAxis;
class QChart;
class QChartView;
class QLabel;
class QLineSeries;
class QPushButton;
class QScatterSeries;
class QTableWidget;
class QValueAxis;

namespace dp {

class RecordStore;

class CLineQualityDlg : public QDialog {
    Q_OBJECT
public:
    CLineQualityDlg(RecordStore& store, Presenters presenters, std::filesystem::path dataFolder,
                    QWidget* parent = nullptr);
    ~CLineQualityDlg() override;

    // Reads a limits file and figures again with its limits; the error line when it cannot be
    // read (the limits before stay).
    std::optional<std::string> UseLimits(const std::filesystem::path& file);
    // Looks the figures up again; false (and the reason below) when the records cannot be read.
    bool Refresh();
    // Charts characteristic `row` of the table.
    void SelectCharacteristic(int row);

    // The charts (PNG, or SVG) and the table's figures (CSV).
    FileResult SaveCharts(const std::filesystem::path& path);
    FileResult SaveCsv(const std::filesystem::path& path);

    // Below Cpk 1.33 a characteristic asks for a look, below 1.0 it makes rejects.
    static constexpr double kCapableCpk = 1.33;
    static constexpr double kMarginalCpk = 1.0;

    const std::vector<CapabilityFigures>& Figures() const { return figures_; }
    QTableWidget* Table() const { return table_; }
    QLineSeries* ValuesSeries() const { return values_; }
    QScatterSeries* OutsideMarks() const { return outside_; }
    QLineSeries* MeanLine() const { return mean_; }
    QLineSeries* UpperControlLine() const { return upperControl_; }
    QLineSeries* LowerControlLine() const { return lowerControl_; }
    QLineSeries* UpperLimitLine() const { return upperLimit_; }
    QLineSeries* LowerLimitLine() const { return lowerLimit_; }
    QBarSet* YieldBars() const { return yieldBars_; }
    QBarCategoryAxis* YieldDays() const { return yieldDays_; }
    QChart* ValuesChart() const { return valuesChart_; }
    QLabel* Status() const { return status_; }
    QLabel* LimitsLabel() const { return limitsLabel_; }

private:
    void FillTable();
    void FillYield(const std::vector<YieldGroup>& days);
    void ChooseLimits();
    void ChooseChartFile();
    void ChooseCsvFile();
    void Report(const std::filesystem::path& path, const FileResult& result);
    std::optional<CharacteristicLimits> LimitsOf(const Characteristic& c) const;

    RecordStore& store_;
    Presenters presenters_;
    std::filesystem::path dataFolder_;
    std::optional<Limits> limits_;
    std::vector<CapabilityFigures> figures_;

    QLabel* limitsLabel_ = nullptr;
    QTableWidget* table_ = nullptr;
    QWidget* charts_ = nullptr;
    QChart* valuesChart_ = nullptr;
    QChartView* valuesView_ = nullptr;
    QValueAxis* valuesX_ = nullptr;
    QValueAxis* valuesY_ = nullptr;
    QLineSeries* values_ = nullptr;
    QScatterSeries* outside_ = nullptr;
    QLineSeries* mean_ = nullptr;
    QLineSeries* upperControl_ = nullptr;
    QLineSeries* lowerControl_ = nullptr;
    QLineSeries* upperLimit_ = nullptr;
    QLineSeries* lowerLimit_ = nullptr;
    QChart* yieldChart_ = nullptr;
    QChartView* yieldView_ = nullptr;
    QBarSet* yieldBars_ = nullptr;
    QBarCategoryAxis* yieldDays_ = nullptr;
    QValueAxis* yieldY_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace dp
