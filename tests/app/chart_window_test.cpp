// SPDX-License-Identifier: GPL-3.0-or-later
// The chart window opened from View > Charts... over a fixture file: its series are the table's
// fields with the file's values, the rings sit on the out-of-range values, and a page commit,
// New or Open redraws it. Asserted on the chart's series, not on pixels.
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScatterSeries>
#include <QTabBar>
#include <QToolTip>
#include <QValueAxis>
#include <fstream>

#include "AppTestSupport.h"
#include "app/CChartWindow.h"
#include "app/MainMenu.h"
#include "data/Frequency.h"
#include "data/HexText.h"
#include "data/TableCsv.h"
#include "pages/CalibPage.h"
#include "res/resource.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using dpapptest::ItemTexts;
using dpapptest::MainWindowFixture;
using dpapptest::Popup;

constexpr std::uint16_t kPower30MPoint2MidOne = 0xF404 + 2;

// Copy of Default.dat with bytes of the image changed.
fs::path ImageFixture(const fs::path& folder, const std::string& name,
                      const std::vector<std::pair<std::uint16_t, std::uint8_t>>& changes) {
    std::vector<std::uint8_t> bytes = dptest::ReadBytes(dpapptest::BuiltDefaultDat());
    for (auto [address, value] : changes) bytes[dp::kFreqBlockSize + address] = value;
    const fs::path file = folder / name;
    dptest::WriteBytes(file, bytes);
    return file;
}

QStringList Names(const std::vector<QLineSeries*>& series) {
    QStringList names;
    for (const QLineSeries* s : series) names << s->name();
    return names;
}

QList<QPointF> Sorted(QList<QPointF> points) {
    std::stable_sort(points.begin(), points.end(),
                     [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    return points;
}

// The points of field `f` of one band, read straight from the buffers: MHz, value.
QList<QPointF> Expected(dp::TableId id, int band, std::size_t f, const dp::FreqBlockBuffer& freq,
                        const dp::ImageBuffer& image) {
    const dp::BandTable& table = dp::CalibTable(id);
    const dp::Field& field = dp::TableFields(id)[f];
    QList<QPointF> points;
    for (int p = 0; p < table.counts[band]; ++p) {
        const auto units = dp::ReadFreqPoint(freq, table.freqBases[band] + 4 * p);
        const auto address = table.imageBases[band] + p * table.entrySize + field.offset;
        points.append(
            {*units / 100000.0, static_cast<double>(dp::ReadLE(
                                    image, static_cast<std::uint16_t>(address), field.width))});
    }
    return Sorted(points);
}

// The pointer moved over a widget without a button held, as the window system reports it.
void MovePointer(QWidget* widget, const QPoint& at) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

class ChartWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixture = std::make_unique<MainWindowFixture>(true);
        file = ImageFixture(fixture->paths.DataFolder, "odd.dat", {{kPower30MPoint2MidOne, 0}});
        fixture->presenters.fileAnswers.push_back(file);
        fixture->window->OnCommand(dp::ID_FILE_OPEN);
        ASSERT_EQ(fixture->data.CurrentFilePath, file.string());
        QAction* charts = dp::FindCommand(*fixture->window->MenuBar(), dp::ID_VIEW_CHARTS);
        ASSERT_NE(charts, nullptr);
        charts->trigger();
        window = fixture->window->Charts();
        ASSERT_NE(window, nullptr);
        QApplication::processEvents();
    }

    QPushButton* Button(const QString& text) const {
        for (QPushButton* b : window->findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }

    dp::CalibData& Data() { return fixture->data; }

    // Where point `index` of `series` is drawn, in the chart view's viewport.
    QPoint ViewportPos(QXYSeries* series, int index) const {
        const QPointF at = window->Chart()->mapToPosition(series->at(index), series);
        return window->View()->mapFromScene(window->Chart()->mapToScene(at));
    }

    std::unique_ptr<MainWindowFixture> fixture;
    fs::path file;
    dp::CChartWindow* window = nullptr;
};

TEST(ChartMenu, ViewHoldsOnlyCharts) {
    MainWindowFixture fixture;
    EXPECT_EQ(ItemTexts(*Popup(*fixture.window, "&View")), QStringList{"Charts..."});
    EXPECT_EQ(fixture.window->Charts(), nullptr);  // made when first asked for
}

TEST_F(ChartWindowTest, OpensBesideTheWindowWithoutBlockingIt) {
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
    EXPECT_FALSE(window->isModal());
    // Asking again shows the same window.
    fixture->window->OnCommand(dp::ID_VIEW_CHARTS);
    EXPECT_EQ(fixture->window->Charts(), window);
    EXPECT_EQ(fixture->window->findChildren<dp::CChartWindow*>().size(), 1);
}

TEST_F(ChartWindowTest, SeriesHoldExactlyTheFieldsOfEveryTableAndBand) {
    for (dp::TableId id : dp::kAllTables) {
        window->SelectTable(id);
        const dp::BandTable& table = dp::CalibTable(id);
        QStringList fields;
        for (const dp::Field& f : dp::TableFields(id)) fields << QString::fromUtf8(f.name);
        QStringList bands;
        for (std::size_t b = 0; b < table.bands.size(); ++b)
            if (table.counts[b] > 0) bands << QString::fromUtf8(table.bands[b].name);
        QStringList offered;
        for (int i = 0; i < window->BandChooser()->count(); ++i)
            offered << window->BandChooser()->itemText(i);
        EXPECT_EQ(offered, bands) << dp::TableName(id);

        for (int band = 0; band < static_cast<int>(table.bands.size()); ++band) {
            EXPECT_EQ(window->SelectBand(band), table.counts[band] > 0);
            if (table.counts[band] == 0) continue;
            const std::string where = std::string(dp::TableName(id)) + " " + table.bands[band].name;
            ASSERT_EQ(Names(window->CurrentSeries()), fields) << where;
            ASSERT_EQ(window->DefaultSeries().size(), fields.size()) << where;
            EXPECT_TRUE(window->CompareSeries().empty());
            for (std::size_t f = 0; f < window->CurrentSeries().size(); ++f) {
                EXPECT_EQ(window->CurrentSeries()[f]->points(),
                          Expected(id, band, f, Data().FreqBlock, Data().ParamImage))
                    << where << " " << fields[f].toStdString();
                EXPECT_EQ(window->DefaultSeries()[f]->points(),
                          Expected(id, band, f, Data().FreqBlock, Data().DefaultImage))
                    << where << " " << fields[f].toStdString();
                EXPECT_EQ(window->DefaultSeries()[f]->pen().style(), Qt::DashLine);
            }
        }
    }
}

TEST_F(ChartWindowTest, RingsSitOnTheOutOfRangeValuesAndHoverTellsAboutThem) {
    ASSERT_EQ(window->Table(), dp::TableId::Power);
    ASSERT_EQ(window->Band(), 0);  // 30M
    const auto units = *dp::ReadFreqPoint(Data().FreqBlock, 0xD04);
    EXPECT_EQ(window->OutOfRangeMarks()->points(), (QList<QPointF>{{units / 100000.0, 0}}));
    const QString text = window->PointTextOf(window->OutOfRangeMarks(), 0);
    const std::uint8_t dflt = Data().DefaultImage[kPower30MPoint2MidOne];
    EXPECT_EQ(text.toStdString(), "30M, point 2, " + dp::FormatMHz(units) +
                                      " MHz\nMid 1: 0x00 (0)\nDefault: " + dp::HexText(dflt, 1) +
                                      " (" + std::to_string(dflt) + ")\n" +
                                      "Outside its range 0x01 to 0xFF");

    // The curve's point tells the same; points are ordered by MHz, and Default.dat's are
    // ascending, so point 2 is the second. An in-range point says nothing of the range.
    EXPECT_EQ(window->PointTextOf(window->CurrentSeries()[2], 1).toStdString(), text.toStdString());
    EXPECT_FALSE(window->PointTextOf(window->CurrentSeries()[2], 0).contains("Outside"));
    EXPECT_TRUE(window->PointTextOf(window->CurrentSeries()[2], 99).isEmpty());

    // The pointer a few pixels off the ring shows that text as the tooltip, and leaving the
    // chart takes it away.
    QLineSeries* midOne = window->CurrentSeries()[2];
    QWidget* viewport = window->View()->viewport();
    MovePointer(viewport, ViewportPos(window->OutOfRangeMarks(), 0) + QPoint(4, -3));
    EXPECT_EQ(window->HoverText().toStdString(), text.toStdString());
    EXPECT_EQ(QToolTip::text().toStdString(), text.toStdString());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(viewport, &leave);
    EXPECT_TRUE(window->HoverText().isEmpty());

    // Without the default set its curves go; a click on the field in the legend hides the
    // field's curves and its ring, and the field stays in the legend to be shown again.
    window->SetDefaultShown(false);
    EXPECT_FALSE(window->DefaultSeries()[0]->isVisible());
    EXPECT_EQ(window->OutOfRangeMarks()->count(), 1);
    const QList<QLegendMarker*> markers = window->Chart()->legend()->markers(midOne);
    ASSERT_EQ(markers.size(), 1);
    emit markers[0]->clicked();
    EXPECT_FALSE(midOne->isVisible());
    EXPECT_TRUE(markers[0]->isVisible());
    EXPECT_EQ(window->OutOfRangeMarks()->count(), 0);
    emit markers[0]->clicked();
    EXPECT_TRUE(midOne->isVisible());
    EXPECT_EQ(window->OutOfRangeMarks()->count(), 1);
}

// The pointer need not sit on a point: the nearest one within reach of a hand (8 px) is told,
// a current value before its default drawn at the same place, and nothing farther away.
TEST_F(ChartWindowTest, HoverTellsTheNearestPointWithinReach) {
    QLineSeries* midOne = window->CurrentSeries()[2];
    const int index = 5;  // a point of Default.dat's values, its default drawn on it
    ASSERT_GT(midOne->count(), index + 1);
    ASSERT_EQ(midOne->at(index), window->DefaultSeries()[2]->at(index));
    const QPoint point = ViewportPos(midOne, index);
    // Every field's points stand in the columns of the band's frequencies; the next column is
    // far enough that a pointer 12 px to the side of this one is near no point.
    for (int neighbour : {index - 1, index + 1})
        ASSERT_GT(std::abs(ViewportPos(midOne, neighbour).x() - point.x()), 24);

    struct Case {
        QPoint offset;
        bool told;
    };
    const QString text = window->PointTextOf(midOne, index);
    QWidget* viewport = window->View()->viewport();
    for (const Case& c :
         {Case{{0, 0}, true}, Case{{3, 2}, true}, Case{{-5, 5}, true}, Case{{0, -7}, true},
          Case{{7, 3}, true}, Case{{12, 0}, false}, Case{{-12, 0}, false}, Case{{9, 9}, false}}) {
        const std::string where =
            "offset " + std::to_string(c.offset.x()) + "," + std::to_string(c.offset.y());
        const auto hit = window->NearestPointAt(point + c.offset);
        MovePointer(viewport, point + c.offset);
        if (!c.told) {
            EXPECT_FALSE(hit) << where;
            EXPECT_TRUE(window->HoverText().isEmpty()) << where;
            continue;
        }
        ASSERT_TRUE(hit) << where;
        EXPECT_EQ(hit->series, midOne) << where;
        EXPECT_EQ(hit->index, index) << where;
        EXPECT_EQ(window->HoverText(), text) << where;
    }
    // A curve hidden from the legend has no points to tell.
    emit window->Chart()->legend()->markers(midOne)[0]->clicked();
    const auto hidden = window->NearestPointAt(point);
    EXPECT_FALSE(hidden &&
                 (hidden->series == midOne || hidden->series == window->DefaultSeries()[2]));
    emit window->Chart()->legend()->markers(midOne)[0]->clicked();
}

TEST_F(ChartWindowTest, APageCommitNewAndOpenRedrawTheSeries) {
    auto* power = static_cast<dp::CCalibPage*>(fixture->window->Page(0));
    ASSERT_EQ(power->Band(), 0);
    // The technician puts 7B into 30M point 1 "Low", then goes on to the 50M tab: the band
    // being left is committed.
    power->Grid().SetTextMatrix(1, 1, QStringLiteral("7B"));
    power->Grid().SetTextMatrix(2, 3, QStringLiteral("40"));  // Mid 1 of point 2, was 0
    power->Tabs()->setCurrentIndex(1);
    ASSERT_EQ(Data().ParamImage[0xF400], 0x7B);
    const QList<QPointF> low = window->CurrentSeries()[0]->points();
    EXPECT_EQ(low, Expected(dp::TableId::Power, 0, 0, Data().FreqBlock, Data().ParamImage));
    EXPECT_EQ(low.front().y(), 0x7B);
    EXPECT_EQ(window->OutOfRangeMarks()->count(), 0);

    fixture->window->OnCommand(dp::ID_FILE_NEW);
    EXPECT_EQ(window->CurrentSeries()[0]->points().front().y(), Data().DefaultImage[0xF400]);

    fixture->presenters.fileAnswers.push_back(file);
    fixture->window->OnCommand(dp::ID_FILE_OPEN);
    EXPECT_EQ(window->OutOfRangeMarks()->count(), 1);
}

// A closed chart window leaves its curves as they were while the pages commit, and shows the
// buffers as they are when View > Charts... opens it again.
TEST_F(ChartWindowTest, AClosedChartCatchesUpWhenOpenedAgain) {
    auto* power = static_cast<dp::CCalibPage*>(fixture->window->Page(0));
    const QList<QPointF> before = window->CurrentSeries()[0]->points();
    window->close();
    power->Grid().SetTextMatrix(1, 1, QStringLiteral("7B"));
    power->Tabs()->setCurrentIndex(1);
    ASSERT_EQ(Data().ParamImage[0xF400], 0x7B);
    EXPECT_EQ(window->CurrentSeries()[0]->points(), before);

    fixture->window->OnCommand(dp::ID_VIEW_CHARTS);
    ASSERT_EQ(fixture->window->Charts(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->CurrentSeries()[0]->points(),
              Expected(dp::TableId::Power, 0, 0, Data().FreqBlock, Data().ParamImage));
    EXPECT_EQ(window->OutOfRangeMarks()->count(), 1);  // the fixture's 0 is still ringed
}

// The axes follow what is plotted: a value above the others raises the value axis, taking it
// back lowers it again, and the frequency axis follows the band, also back to one shown before.
TEST_F(ChartWindowTest, TheAxesFollowTheValuesAndTheBand) {
    const auto axis = [this](Qt::Orientation orientation) {
        return qobject_cast<QValueAxis*>(window->Chart()->axes(orientation).front());
    };
    const auto setPower30M = [this](std::uint8_t value) {
        for (std::uint16_t a = 0xF400; a < 0xF438; ++a) Data().ParamImage[a] = value;
        window->Redraw();
    };
    ASSERT_EQ(window->Table(), dp::TableId::Power);
    ASSERT_EQ(window->Band(), 0);
    window->SetDefaultShown(false);  // the default set's values would set the top
    setPower30M(0x10);
    const double lowTop = axis(Qt::Vertical)->max();
    EXPECT_GE(lowTop, 0x10);
    EXPECT_LT(lowTop, 0x40);

    Data().ParamImage[0xF404] = 0xFF;
    window->Redraw();
    EXPECT_GE(axis(Qt::Vertical)->max(), 0xFF);
    setPower30M(0x10);
    EXPECT_EQ(axis(Qt::Vertical)->max(), lowTop);

    const double from = axis(Qt::Horizontal)->min();
    const double to = axis(Qt::Horizontal)->max();
    ASSERT_TRUE(window->SelectBand(1));
    EXPECT_GT(axis(Qt::Horizontal)->min(), to);
    ASSERT_TRUE(window->SelectBand(0));
    EXPECT_EQ(axis(Qt::Horizontal)->min(), from);
    EXPECT_EQ(axis(Qt::Horizontal)->max(), to);
    EXPECT_EQ(axis(Qt::Vertical)->max(), lowTop);
}

TEST_F(ChartWindowTest, ComparesWithASecondFileAsStored) {
    // Tx Mod 30M point 1 MIC Gain 8: Open would repair it, the comparison shows it.
    const fs::path other =
        ImageFixture(fixture->paths.DataFolder, "other.dat", {{0xF800, 0x08}, {0xF802, 0x10}});
    window->SelectTable(dp::TableId::TxMod);
    fixture->presenters.fileAnswers.push_back(other);
    Button("Compare with...")->click();
    ASSERT_TRUE(window->Comparing());
    ASSERT_EQ(window->CompareSeries().size(), dp::TableFields(dp::TableId::TxMod).size());
    EXPECT_EQ(window->CompareSeries()[0]->name(), "MIC Gain (other.dat)");
    EXPECT_EQ(window->CompareSeries()[0]->pen().style(), Qt::DotLine);
    dp::ParamFileContents contents;
    ASSERT_TRUE(dp::ReadParamFile(other, contents).ok);
    for (std::size_t f = 0; f < window->CompareSeries().size(); ++f)
        EXPECT_EQ(window->CompareSeries()[f]->points(),
                  Expected(dp::TableId::TxMod, 0, f, contents.freqBlock, contents.image));
    const auto units = *dp::ReadFreqPoint(contents.freqBlock, 0x300);
    EXPECT_EQ(window->OutOfRangeMarks()->points(), (QList<QPointF>{{units / 100000.0, 8}}));
    EXPECT_TRUE(window->PointTextOf(window->OutOfRangeMarks(), 0)
                    .contains("MIC Gain (other.dat): 0x08 (8)\nDefault: "));
    EXPECT_TRUE(window->Note()->text().contains("dotted: other.dat"));

    // The comparison stays over a redraw and goes with "No comparison".
    fixture->window->OnCommand(dp::ID_FILE_NEW);
    EXPECT_EQ(window->CompareSeries()[0]->points().front().y(), 8);
    Button("No comparison")->click();
    EXPECT_FALSE(window->Comparing());
    EXPECT_TRUE(window->CompareSeries().empty());
    EXPECT_EQ(window->OutOfRangeMarks()->count(), 0);

    // A file that is not a parameter file is refused with a message; nothing is compared.
    std::ofstream(fixture->paths.DataFolder / "foreign.dat") << "not a parameter file";
    fixture->presenters.fileAnswers.push_back(fixture->paths.DataFolder / "foreign.dat");
    Button("Compare with...")->click();
    EXPECT_FALSE(window->Comparing());
    ASSERT_EQ(fixture->presenters.messages.size(), 1u);
    EXPECT_TRUE(fixture->presenters.messages[0].text.contains("foreign.dat"));
}

TEST_F(ChartWindowTest, SavesTheChartAsPngOrSvgAndTheTableAsCsv) {
    window->SelectTable(dp::TableId::Rssi);
    const fs::path folder = fixture->paths.DataFolder;
    fixture->presenters.fileAnswers = {folder / "chart.png", folder / "chart.svg",
                                       folder / "rssi.csv", folder / "none" / "x.csv"};
    Button("Save Chart...")->click();
    Button("Save Chart...")->click();
    Button("Save CSV...")->click();
    const auto& requests = fixture->presenters.fileRequests;
    ASSERT_EQ(requests.size(), 4u);  // the Open of the fixture, then these three
    EXPECT_EQ(requests[1].defaultName.toStdString(), "RSSI 30M");
    EXPECT_EQ(requests[3].defaultName.toStdString(), "RSSI");

    QImage png;
    ASSERT_TRUE(png.load(QString::fromStdString((folder / "chart.png").string()), "PNG"));
    EXPECT_EQ(png.size(), window->View()->grab().size());
    const std::string svg = dptest::ReadText(folder / "chart.svg");
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("RSSI9"), std::string::npos);  // the legend's text is in the drawing
    const dp::TableId rssi[]{dp::TableId::Rssi};
    EXPECT_EQ(dptest::ReadText(folder / "rssi.csv"),
              dp::TableCsv(rssi, {Data().FreqBlock, Data().ParamImage}, Data().DefaultImage));
    EXPECT_TRUE(fixture->presenters.messages.empty());

    // A folder that does not exist: said so, nothing written.
    Button("Save CSV...")->click();
    ASSERT_EQ(fixture->presenters.messages.size(), 1u);
    EXPECT_TRUE(fixture->presenters.messages[0].text.contains("x.csv"));
}

}  // namespace
