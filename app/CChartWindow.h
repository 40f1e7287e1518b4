// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The chart window: one band of one calibration table as curves, each field's values (decimal
// axis) against the frequency of its points in MHz. The default set is overlaid dashed and,
// when asked for, a second parameter file dotted; values outside their field's range are
// ringed. The pointer near a point (within a radius a hand can hit) tells band, point, MHz,
// field, value and default of the nearest one. It is told when the
// buffers change and redraws from them; it saves the chart (PNG or SVG) and the table (CSV).
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "app/ChartPlot.h"
#include "app/Presenters.h"
#include "data/Buffers.h"
#include "data/ParamFile.h"
#include "records/LineStats.h"

class QChart;
class QChartView;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineSeries;
class QPushButton;
class QScatterSeries;
class QValueAxis;
class QXYSeries;

namespace dp {

class CChartWindow : public QWidget {
    Q_OBJECT
public:
    CChartWindow(const CalibData& data, Presenters presenters, std::filesystem::path dataFolder,
                 QWidget* parent = nullptr);
    ~CChartWindow() override;

    // The table and band shown; a band without points (or outside the list) is refused.
    void SelectTable(TableId id);
    bool SelectBand(int band);
    TableId Table() const { return table_; }
    int Band() const { return band_; }

    // The buffers changed: new points for every series, same table and band. A closed window
    // only takes note, and catches up when it is shown again.
    void Redraw();

    // A second parameter file to overlay, checked as Open checks it and shown as stored.
    FileResult CompareWith(const std::filesystem::path& path);
    void ClearComparison();
    bool Comparing() const { return compare_.has_value(); }
    void SetDefaultShown(bool shown);

    // The line's statistics of a table's band, from the records (RecordsError when they cannot
    // be had). Without it "Compare with line" is not offered.
    using LineStatsSource =
        std::function<std::vector<PointFieldStats>(TableId table, const std::string& band)>;
    void SetLineStats(LineStatsSource source);
    // Draws (or takes away) the mean +- 2 standard deviations of the values the line wrote, per
    // field, at the current set's points; false when there is nothing of the line to draw (the
    // note says why).
    bool CompareWithLine(bool on);
    bool ComparingWithLine() const { return lineShown_; }
    // Per field: the upper and the lower edge of the line's band.
    const std::vector<QLineSeries*>& LineUpperSeries() const { return lineUpper_; }
    const std::vector<QLineSeries*>& LineLowerSeries() const { return lineLower_; }
    QPushButton* LineButton() const { return lineButton_; }

    // PNG unless the name ends in ".svg".
    FileResult SaveChart(const std::filesystem::path& path);
    // The whole table shown (every band) as the CSV export writes it.
    FileResult SaveTableCsv(const std::filesystem::path& path);

    // The chart's model: one series per field of the table for each set, in schema order.
    QChart* Chart() const { return chart_; }
    QChartView* View() const { return view_; }
    const std::vector<QLineSeries*>& CurrentSeries() const { return current_; }
    const std::vector<QLineSeries*>& DefaultSeries() const { return defaults_; }
    const std::vector<QLineSeries*>& CompareSeries() const { return compare_series_; }
    QScatterSeries* OutOfRangeMarks() const { return marks_; }
    QComboBox* TableChooser() const { return tableBox_; }
    QComboBox* BandChooser() const { return bandBox_; }
    QLabel* Note() const { return note_; }
    // What hovering the point `index` of `series` shows; empty for a series not of this chart.
    QString PointTextOf(const QXYSeries* series, int index) const;

    // The drawn point nearest to a place in the chart view's viewport, among the curves shown,
    // when it lies within kHoverRadius pixels of it.
    struct PointHit {
        const QXYSeries* series = nullptr;
        int index = -1;
    };
    std::optional<PointHit> NearestPointAt(const QPointF& viewportPos) const;
    static constexpr double kHoverRadius = 8;
    // The tooltip the pointer has brought up; empty when it is near no point.
    const QString& HoverText() const { return hoverText_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct SeriesPoints {
        QXYSeries* series;
        std::vector<PlotPoint> points;
    };

    void BuildControls();
    void FillBandChooser();
    void RebuildSeries();
    void RefillSeries();
    void ToggleField(int field);
    void UpdateAxes();
    void UpdateNote();
    void HoverAt(const QPoint& viewportPos);
    void EndHover();
    const SeriesPoints* PointsOf(const QXYSeries* series) const;
    void ChooseComparison();
    void ChooseChartFile();
    void ChooseCsvFile();
    void Report(const std::filesystem::path& path, const FileResult& result);
    // The line's statistics of the band shown, fetched again; false with lineNote_ saying why.
    bool LoadLine();

    const CalibData& data_;
    Presenters presenters_;
    std::filesystem::path dataFolder_;
    TableId table_ = TableId::Power;
    int band_ = 0;
    bool defaultShown_ = true;
    bool stale_ = false;        // the buffers changed while the window was closed
    std::vector<bool> hidden_;  // per field, hidden by a click on its legend entry

    struct Comparison {
        ParamFileContents contents;
        std::string name;  // file name shown in the legend and the tooltip
    };
    std::optional<Comparison> compare_;

    LineStatsSource lineStats_;
    bool lineShown_ = false;
    std::vector<PointFieldStats> line_;  // of the table and band shown
    QString lineNote_;                   // how many radios the band stands for, or why none

    BandPlot plot_;
    std::vector<SeriesPoints> plotted_;  // what each series' points stand for

    QComboBox* tableBox_ = nullptr;
    QComboBox* bandBox_ = nullptr;
    QCheckBox* defaultBox_ = nullptr;
    QPushButton* compareButton_ = nullptr;
    QPushButton* clearCompareButton_ = nullptr;
    QPushButton* lineButton_ = nullptr;
    QLabel* note_ = nullptr;
    QChart* chart_ = nullptr;
    QChartView* view_ = nullptr;
    QValueAxis* axisX_ = nullptr;
    QValueAxis* axisY_ = nullptr;
    // What the axes were last set to: setting them lays their labels out again, and most
    // commits leave them as they are.
    struct AxisSpan {
        double xLow, xHigh, yTop;
        bool operator==(const AxisSpan&) const = default;
    };
    std::optional<AxisSpan> axesSet_;
    std::vector<QLineSeries*> current_;
    std::vector<QLineSeries*> defaults_;
    std::vector<QLineSeries*> compare_series_;
    std::vector<QLineSeries*> lineUpper_;
    std::vector<QLineSeries*> lineLower_;
    QScatterSeries* marks_ = nullptr;
    QString hoverText_;
};

}  // namespace dp
