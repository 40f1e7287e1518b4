// SPDX-License-Identifier: GPL-3.0-or-later
// Where the chart window opens: beside the main window on the side the screen has room for,
// on a screen of its own size and position; and the window itself placed so.
#include <gtest/gtest.h>

#include "tests/support/CaseName.h"

#include <QApplication>
#include <QScreen>

#include "AppTestSupport.h"
#include "app/CChartWindow.h"
#include "app/WindowPlacement.h"
#include "res/resource.h"

namespace {

using dptest::PrintTo;  // cases print as their names

struct PlacementCase {
    const char* name;
    QRect anchor;
    QSize size;
    QRect available;
    QPoint expected;
};

class PlaceBesideTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlaceBesideTest, TakesTheFirstSideWithRoomElseCoversTheLeast) {
    const PlacementCase& c = GetParam();
    const QPoint at = dp::PlaceBeside(c.anchor, c.size, c.available, 8);
    EXPECT_EQ(at, c.expected) << at.x() << "," << at.y();
}

INSTANTIATE_TEST_SUITE_P(
    Screens, PlaceBesideTest,
    ::testing::Values(
        PlacementCase{"RightOfAWindowAtTheLeft",
                      {20, 40, 704, 130},
                      {800, 560},
                      {0, 0, 1600, 900},
                      {732, 40}},
        PlacementCase{"LeftOfAWindowAtTheRight",
                      {880, 40, 704, 130},
                      {800, 560},
                      {0, 0, 1600, 900},
                      {72, 40}},
        // A 1600-px screen with the window in its middle: no side has room; the right edge
        // covers least of it.
        PlacementCase{"CentredWithoutRoomCoversTheLeast",
                      {448, 300, 704, 130},
                      {800, 560},
                      {0, 0, 1600, 900},
                      {800, 300}},
        PlacementCase{
            "BelowACentredStrip", {448, 100, 704, 130}, {800, 560}, {0, 0, 1600, 1200}, {448, 238}},
        PlacementCase{"KeptOnTheScreenWhenTheWindowIsLow",
                      {20, 800, 704, 130},
                      {800, 560},
                      {0, 0, 1600, 900},
                      {732, 340}},
        PlacementCase{
            "OnASecondScreen", {1650, 50, 704, 130}, {800, 560}, {1600, 0, 1920, 1080}, {2362, 50}},
        PlacementCase{
            "UnderATopPanel", {20, 0, 704, 130}, {800, 560}, {0, 32, 1600, 868}, {732, 32}},
        PlacementCase{"LargerThanTheScreenKeepsItsCornerOnIt",
                      {20, 40, 704, 130},
                      {2000, 1000},
                      {0, 0, 1600, 900},
                      {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

struct WindowCase {
    const char* name;
    bool atTheLeft;  // of the screen: the charts go right of it, else left of it
};

class ChartPlacementTest : public ::testing::TestWithParam<WindowCase> {};

// Runs on a 1920x1080 screen (the FullHdScreen test of CMake); smaller screens are skipped.
TEST_P(ChartPlacementTest, TheChartWindowOpensBesideTheMainWindow) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    if (screen.width() < 1920 || screen.height() < 1000) {
        // Asked to run on that screen: a smaller one means the platform did not take it.
        ASSERT_TRUE(qEnvironmentVariableIsEmpty("DP_SCREEN"))
            << "the screen is " << screen.width() << "x" << screen.height();
        GTEST_SKIP() << "needs a 1920x1080 screen: runs as FullHdScreen.ChartPlacement";
    }
    dpapptest::MainWindowFixture fixture;
    dp::CMainDlg& window = *fixture.window;
    const int x = GetParam().atTheLeft ? 40 : screen.right() - 40 - window.frameGeometry().width();
    window.move(x, 60);
    QApplication::processEvents();

    window.OnCommand(dp::ID_VIEW_CHARTS);
    QApplication::processEvents();

    const QRect main = window.frameGeometry();
    const QRect charts = window.Charts()->frameGeometry();
    EXPECT_TRUE(screen.contains(charts)) << charts.x() << "," << charts.y();
    EXPECT_FALSE(charts.intersects(main));
    EXPECT_EQ(charts.top(), main.top());
    if (GetParam().atTheLeft)
        EXPECT_EQ(charts.left(), main.right() + 1 + 8);
    else
        EXPECT_EQ(charts.right(), main.left() - 1 - 8);

    // Moved by the person and opened again, it stays where it was put.
    window.Charts()->close();
    window.Charts()->move(screen.left() + 5, screen.top() + 500);
    window.OnCommand(dp::ID_VIEW_CHARTS);
    QApplication::processEvents();
    EXPECT_EQ(window.Charts()->frameGeometry().topLeft(),
              QPoint(screen.left() + 5, screen.top() + 500));
}

INSTANTIATE_TEST_SUITE_P(Screens, ChartPlacementTest,
                         ::testing::Values(WindowCase{"MainAtTheLeft", true},
                                           WindowCase{"MainAtTheRight", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
