#pragma once
// A live calibration page on fresh buffers, wired to the in-process radio, shown and active so
// that focus and keys take their real paths. Every frequency point is a real frequency of its
// band and every field holds an in-range value derived from its own address, so a frame shows
// which bytes it was built from.
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "data/Buffers.h"
#include "pages/CalibPage.h"
#include "tests/pages/PageTestSupport.h"

namespace pagetest {

using dptest::Frame;

// The little-endian bytes of `width` bytes of a buffer.
template <std::size_t N>
Bytes BufferBytes(const std::array<std::uint8_t, N>& buffer, std::size_t at, std::size_t width) {
    return Bytes(buffer.begin() + static_cast<std::ptrdiff_t>(at),
                 buffer.begin() + static_cast<std::ptrdiff_t>(at + width));
}

// Counts the Enter presses that reach the widget it watches, the ones its children pass up.
class EnterWatcher : public QObject {
public:
    int enters = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) ++enters;
        }
        return false;
    }
};

template <class Page>
class LivePageTest : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        const dp::PageDescription layout = Page::Describe();
        SeedPoints(*layout.table);
        SeedValues(layout);
        page = std::make_unique<Page>(radio, &host);
        page->OnInitDialog();
        host.resize(page->size());
        Show(host);
    }

    // Point p of band b: the band's lower limit plus p MHz.
    static std::uint32_t PointFrequency(const dp::PageBandTable& table, std::size_t b, int p) {
        return table.bands[b].lower + 100000u * static_cast<std::uint32_t>(p);
    }

    void SeedPoints(const dp::PageBandTable& table) {
        for (std::size_t b = 0; b < table.counts.size(); ++b) {
            for (int p = 0; p < table.counts[b]; ++p) {
                dp::WriteLE(data.FreqBlock, static_cast<std::uint16_t>(table.freqBases[b] + 4 * p),
                            4, Bcd(PointFrequency(table, b, p)));
            }
        }
    }

    void SeedValues(const dp::PageDescription& layout) {
        const dp::PageBandTable& t = *layout.table;
        for (std::size_t b = 0; b < t.counts.size(); ++b) {
            for (int p = 0; p < t.counts[b]; ++p) {
                for (const dp::ValueColumn& c : layout.columns) {
                    const auto at =
                        static_cast<std::uint16_t>(t.imageBases[b] + t.entrySize * p + c.offset);
                    const std::uint32_t span = static_cast<std::uint32_t>(c.hi - c.lo + 1);
                    dp::WriteLE(data.ParamImage, at, c.width, c.lo + (at * 37u + 11u) % span);
                }
            }
        }
    }

    dp::CMSFlexGrid& Grid() { return page->Grid(); }
    QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(page->Control(id)); }
    QComboBox* Combo(int id) { return qobject_cast<QComboBox*>(page->Control(id)); }
    void SelectTab(int tabIndex) { page->Tabs()->setCurrentIndex(tabIndex); }
    void ClickCell(int row, int col) { PageFixture::ClickCell(Grid(), row, col); }
    void ClickButton(int id) { Click(page->Button(id)); }
    // Keys to whatever has the focus, as the keyboard delivers them.
    void Key(Qt::Key key) { QTest::keyClick(Focus(), key); }
    void Type(const QString& text) { QTest::keyClicks(Focus(), text); }
    int FocusId() const { return page->FocusId(); }
    std::string Cell(int row, int col) { return Grid().TextMatrix(row, col).toStdString(); }
    std::uint32_t Image(std::uint16_t at, int width) const {
        return dp::ReadLE(data.ParamImage, at, width);
    }
    std::uint32_t Point(std::uint16_t offset) const {
        return dp::ReadLE(data.FreqBlock, offset, 4);
    }
    const std::vector<Bytes>& Frames() const { return port->writes; }

    // Presses Enter; returns how many Enter presses the window around the page saw coming up
    // from it.
    int EnterSeenByHost() {
        EnterWatcher watcher;
        host.installEventFilter(&watcher);
        Key(Qt::Key_Return);
        host.removeEventFilter(&watcher);
        return watcher.enters;
    }

    // The window the page sits in, as in the main window's tab control.
    QWidget host;
    std::unique_ptr<Page> page;
};

}  // namespace pagetest
