// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A page under test: the buffers, the link state and the in-process virtual radio behind a
// recorded port, plus the mouse and key steps a technician takes on the grid.
#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>

#include <cstdint>
#include <memory>
#include <vector>

#include "link/Radio.h"
#include "pages/CalibPage.h"
#include "tests/support/RadioRig.h"
#include "tests/support/TestSupport.h"

namespace pagetest {

using Bytes = std::vector<std::uint8_t>;

// 10 Hz units as the packed BCD word of a FreqBlock point.
inline std::uint32_t Bcd(std::uint32_t tenHz) {
    std::uint32_t word = 0;
    for (int shift = 0; shift < 32; shift += 4, tenHz /= 10) word |= (tenHz % 10) << shift;
    return word;
}

// The typing limit of a page editor; -1 for a widget that is not one.
inline int TextLimit(QWidget* edit) {
    auto* limited = qobject_cast<dp::CLimitedEdit*>(edit);
    return limited != nullptr ? limited->TextLimit() : -1;
}

class PageFixture : public ::testing::Test, protected dptest::RadioRig {
protected:
    // Shown and active, so that focus changes reach the page as they do in the window.
    static void Show(QWidget& window) {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    static void ClickCell(dp::CMSFlexGrid& grid, int row, int col,
                          Qt::MouseButton button = Qt::LeftButton) {
        grid.scrollTo(grid.model()->index(row, col));
        const QRect cell = grid.visualItemRect(grid.item(row, col));
        ASSERT_FALSE(cell.isEmpty()) << "cell " << row << "," << col << " is not shown";
        QTest::mouseClick(grid.viewport(), button, Qt::NoModifier, cell.center());
    }

    static void Click(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton);
    }

    // A press and release on the upper (+1) or lower (-1) arrow of an up-down.
    static void ClickArrow(QWidget* upDown, int direction) {
        ASSERT_NE(upDown, nullptr);
        const QPoint at(upDown->width() / 2,
                        direction > 0 ? upDown->height() / 4 : upDown->height() * 3 / 4);
        QTest::mouseClick(upDown, Qt::LeftButton, Qt::NoModifier, at);
    }

    static QWidget* Focus() { return QApplication::focusWidget(); }

    void ForgetFrames() {
        port->writes.clear();
        ui.messages.clear();
    }
};

}  // namespace pagetest
