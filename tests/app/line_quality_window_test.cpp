// SPDX-License-Identifier: GPL-3.0-or-later
// Records > Line Quality... over a line of station runs: the table of characteristics with
// their Cpk coloured by the limits file, the individuals chart of the one selected with its
// mean, control limits, the file's limits and the values beyond them, first-pass yield per day
// as bars, and the charts and figures saved as PNG, SVG and CSV.
#include <gtest/gtest.h>

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QTableWidget>
#include <fstream>

#include "AppTestSupport.h"
#include "app/CLineQualityDlg.h"
#include "records/RecordStore.h"
#include "res/resource.h"
#include "tests/records/StationLine.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using dpapptest::MainWindowFixture;

// Power High's values in time order (each radio's last run): SN-1, SN-2's retest, SN-3, SN-4.
const std::vector<double> kPowerValues{37.0, 37.4, 36.8, 39.0};
constexpr double kPowerMean = 37.55;
constexpr double kMeanMovingRange = (0.4 + 0.6 + 2.2) / 3;

class LineQualityWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        dptest::StoreStationLine(fixture.recorder->Primary());
        // SINAD's Cpk against 6 dB: (14 - 6) / (3 x 2.16) = 1.23, amber; Power's is red.
        limits = fixture.folder / "limits.json";
        std::ofstream(limits) << R"({ "version": "line-7",
            "power": { "default": { "High": [36.0, 38.5] } },
            "rx_tuning": { "default": { "SINAD": [6, null] } } })";
    }

    // Runs the dialog from the menu; `look` sees it while it is open.
    void Open(const std::function<void(dp::CLineQualityDlg&)>& look) {
        bool opened = false;
        fixture.presenters.onModal = [&](QDialog& dialog) {
            auto* quality = dynamic_cast<dp::CLineQualityDlg*>(&dialog);
            if (quality) {
                opened = true;
                look(*quality);
            }
            return static_cast<int>(QDialog::Rejected);
        };
        fixture.window->OnCommand(dp::ID_RECORDS_LINE_QUALITY);
        EXPECT_TRUE(opened);
    }

    MainWindowFixture fixture;
    fs::path limits;
};

std::vector<double> Ys(const QLineSeries* series) {
    std::vector<double> ys;
    for (const QPointF& p : series->points()) ys.push_back(p.y());
    return ys;
}

TEST_F(LineQualityWindowTest, ShowsTheCharacteristicsTheirChartAndTheYield) {
    Open([&](dp::CLineQualityDlg& dialog) {
        // Without a limits file: the figures, no indices, nothing coloured.
        QTableWidget* table = dialog.Table();
        ASSERT_EQ(table->rowCount(), 2);
        EXPECT_EQ(table->item(0, 0)->text(), "Power");
        EXPECT_EQ(table->item(0, 5)->text(), "4");
        EXPECT_EQ(table->item(0, 6)->text(), "37.550");
        EXPECT_EQ(table->item(0, 9)->text(), "-");
        EXPECT_EQ(table->item(0, 9)->background().style(), Qt::NoBrush);
        EXPECT_EQ(table->item(0, 10)->text(), "-");  // no limits: none can be outside them

        ASSERT_EQ(dialog.UseLimits(limits), std::nullopt);
        EXPECT_TRUE(dialog.LimitsLabel()->text().contains("line-7"));
        const QColor red = table->item(0, 9)->background().color();
        const QColor amber = table->item(1, 9)->background().color();
        EXPECT_NE(table->item(0, 9)->background().style(), Qt::NoBrush);
        EXPECT_NE(table->item(1, 9)->background().style(), Qt::NoBrush);
        EXPECT_NE(red, amber);
        EXPECT_GT(red.red() - red.green(), amber.red() - amber.green());  // red is the redder
        EXPECT_EQ(table->item(1, 9)->text(), "1.234");

        // Power High, the first: its values in time order and the chart's levels.
        EXPECT_EQ(Ys(dialog.ValuesSeries()), kPowerValues);
        ASSERT_EQ(dialog.MeanLine()->count(), 2);
        EXPECT_NEAR(dialog.MeanLine()->at(0).y(), kPowerMean, 1e-9);
        EXPECT_NEAR(dialog.UpperControlLine()->at(0).y(), kPowerMean + 2.66 * kMeanMovingRange,
                    1e-9);
        EXPECT_NEAR(dialog.LowerControlLine()->at(0).y(), kPowerMean - 2.66 * kMeanMovingRange,
                    1e-9);
        EXPECT_DOUBLE_EQ(dialog.UpperLimitLine()->at(0).y(), 38.5);
        EXPECT_DOUBLE_EQ(dialog.LowerLimitLine()->at(1).y(), 36.0);
        // SN-4's 39.0 lies above the upper limit, within control.
        ASSERT_EQ(dialog.OutsideMarks()->count(), 1);
        EXPECT_EQ(dialog.OutsideMarks()->at(0), QPointF(4, 39.0));

        // SINAD, selected: open above, so no upper limit is drawn.
        table->selectRow(1);
        EXPECT_EQ(Ys(dialog.ValuesSeries()), (std::vector<double>{14, 15, 16, 11}));
        EXPECT_FALSE(dialog.UpperLimitLine()->isVisible());
        EXPECT_TRUE(dialog.LowerLimitLine()->isVisible());
        EXPECT_EQ(dialog.OutsideMarks()->count(), 0);

        // First-pass yield: day 1 SN-1 passed and SN-2 failed; day 2 SN-3 passed, SN-4 failed.
        EXPECT_EQ(dialog.YieldDays()->categories(), (QStringList{dptest::kDay1, dptest::kDay2}));
        ASSERT_EQ(dialog.YieldBars()->count(), 2);
        EXPECT_DOUBLE_EQ(dialog.YieldBars()->at(0), 50.0);
        EXPECT_DOUBLE_EQ(dialog.YieldBars()->at(1), 50.0);
    });
}

TEST_F(LineQualityWindowTest, SavesTheChartsAndTheFigures) {
    Open([&](dp::CLineQualityDlg& dialog) {
        ASSERT_EQ(dialog.UseLimits(limits), std::nullopt);
        dialog.resize(900, 800);
        const fs::path png = fixture.folder / "quality.png";
        const fs::path svg = fixture.folder / "quality.svg";
        const fs::path csv = fixture.folder / "quality.csv";
        ASSERT_TRUE(dialog.SaveCharts(png).ok);
        ASSERT_TRUE(dialog.SaveCharts(svg).ok);
        ASSERT_TRUE(dialog.SaveCsv(csv).ok);
        const std::vector<std::uint8_t> picture = dptest::ReadBytes(png);
        ASSERT_GT(picture.size(), 8u);
        EXPECT_EQ(std::string(picture.begin() + 1, picture.begin() + 4), "PNG");
        const std::string drawing = dptest::ReadText(svg);
        EXPECT_NE(drawing.find("<svg"), std::string::npos);
        EXPECT_NE(drawing.find("First-pass yield"), std::string::npos);
        const std::vector<std::string> lines = dptest::Lines(dptest::ReadText(csv));
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "table,band,point,field,unit,n,mean,sd,min,max,lsl,usl,cp,cpk,out");
        EXPECT_EQ(lines[1].rfind("Power,450M,1,High,dBm,4,37.55,", 0), 0u) << lines[1];
        // SINAD against 6 dB and no upper limit: none outside.
        EXPECT_EQ(lines[2].rfind("Rx Tuning,450M,1,SINAD,dB,4,14,", 0), 0u) << lines[2];
        EXPECT_NE(lines[2].find(",6,,,1.23"), std::string::npos) << lines[2];  // lsl, usl, cp, cpk
        EXPECT_EQ(lines[2].substr(lines[2].size() - 2), ",0");
    });
}

TEST_F(LineQualityWindowTest, AnUnreadableLimitsFileIsToldAndKeepsTheLimitsBefore) {
    std::ofstream(fixture.folder / "broken.json") << "{ \"version\": ";
    fixture.presenters.fileAnswers = {limits, fixture.folder / "broken.json"};
    Open([&](dp::CLineQualityDlg& dialog) {
        QPushButton* choose = nullptr;
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->text() == "Limits File...") choose = button;
        ASSERT_TRUE(choose);
        choose->click();
        EXPECT_TRUE(dialog.LimitsLabel()->text().contains("line-7"));
        choose->click();
        ASSERT_EQ(fixture.presenters.messages.size(), 1u);
        EXPECT_TRUE(fixture.presenters.messages[0].text.contains("broken.json"));
        EXPECT_TRUE(dialog.LimitsLabel()->text().contains("line-7"));
        EXPECT_NE(dialog.Table()->item(0, 8)->text(), "-");  // Cp with the limits before
    });
}

}  // namespace
