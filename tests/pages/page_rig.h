// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A calibration page on seeded buffers, wired to the in-process radio, inside a window that is
// shown and active, so that focus and keys take their real paths. PageRig opens any page, so a
// table of cases can run across pages; PageTest<Page> is the rig with one page opened for every
// test of a suite.
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/Buffers.h"
#include "pages/CalibPage.h"
#include "tests/pages/PageTestSupport.h"

namespace pagetest {

using dptest::Frame;

// `width` bytes of a buffer from `at`.
template <std::size_t N>
Bytes BufferBytes(const std::array<std::uint8_t, N>& buffer, std::size_t at, std::size_t width) {
    return Bytes(buffer.begin() + static_cast<std::ptrdiff_t>(at),
                 buffer.begin() + static_cast<std::ptrdiff_t>(at + width));
}

// What the seeded buffers hold outside the page's own points and fields.
inline std::uint8_t FreqPattern(std::size_t offset) {
    return static_cast<std::uint8_t>(offset * 13 + (offset >> 8) + 1);
}
inline std::uint8_t ImagePattern(std::size_t address) {
    return static_cast<std::uint8_t>(address * 7 + (address >> 8) + 3);
}
// What the radio's memory holds before a store: different from every ParamImage byte.
inline std::uint8_t RadioMemoryPattern(std::size_t address) {
    return static_cast<std::uint8_t>(~ImagePattern(address));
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

class PageRig : public PageFixture {
public:
    // Seeds the buffers for the page, then opens it in the host window.
    template <class Page>
    Page& OpenPage() {
        Seed(Page::Describe());
        auto owned = std::make_unique<Page>(radio, &host);
        Page& page = *owned;
        shown_ = std::move(owned);
        page.OnInitDialog();
        host.resize(page.size());
        Show(host);
        return page;
    }

    // The page goes, with its timers and editors; the buffers and the radio stay.
    void ClosePage() { shown_.reset(); }

protected:
    // Every byte of both buffers holds a pattern of its own address and the radio's memory the
    // complement, so a frame or a store shows which bytes it came from. Over that, the page's
    // points are real frequencies of their bands, 1 MHz apart from the lower limit, and its
    // fields in-range values derived from their addresses, so that an editor opened and closed
    // on them leaves them as they are.
    void Seed(const dp::PageDescription& description) {
        for (std::size_t i = 0; i < data.FreqBlock.size(); ++i) data.FreqBlock[i] = FreqPattern(i);
        for (std::size_t i = 0; i < data.ParamImage.size(); ++i) {
            data.ParamImage[i] = ImagePattern(i);
            model.Memory()[i] = RadioMemoryPattern(i);
        }
        const dp::PageBandTable& t = *description.table;
        for (std::size_t b = 0; b < t.counts.size(); ++b) {
            for (int p = 0; p < t.counts[b]; ++p) {
                const std::uint32_t f = t.bands[b].lower + 100000u * static_cast<std::uint32_t>(p);
                dp::WriteLE(data.FreqBlock, static_cast<std::uint16_t>(t.freqBases[b] + 4 * p), 4,
                            Bcd(f));
                for (const dp::ValueColumn& c : description.columns) {
                    const auto at =
                        static_cast<std::uint16_t>(t.imageBases[b] + t.entrySize * p + c.offset);
                    const auto span = static_cast<std::uint32_t>(c.hi - c.lo + 1);
                    dp::WriteLE(data.ParamImage, at, c.width, c.lo + (at * 37u + 11u) % span);
                }
            }
        }
    }

    using PageFixture::ClickCell;
    dp::CMSFlexGrid& Grid() { return shown_->Grid(); }
    QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(shown_->Control(id)); }
    QComboBox* Combo(int id) { return qobject_cast<QComboBox*>(shown_->Control(id)); }
    void SelectTab(int tabIndex) { shown_->Tabs()->setCurrentIndex(tabIndex); }
    void ClickCell(int row, int col) { PageFixture::ClickCell(Grid(), row, col); }
    void ClickButton(int id) { Click(shown_->Button(id)); }
    // Keys to whatever has the focus, as the keyboard delivers them.
    void Key(Qt::Key key) { QTest::keyClick(Focus(), key); }
    void Type(const QString& text) { QTest::keyClicks(Focus(), text); }
    int FocusId() const { return shown_->FocusId(); }
    std::string Cell(int row, int col) { return Grid().TextMatrix(row, col).toStdString(); }

    std::uint32_t Image(std::uint16_t at, int width) const {
        return dp::ReadLE(data.ParamImage, at, width);
    }
    std::uint32_t Point(std::uint16_t offset) const {
        return dp::ReadLE(data.FreqBlock, offset, 4);
    }
    Bytes FreqBytes(std::uint16_t offset, int count) const {
        return BufferBytes(data.FreqBlock, offset, static_cast<std::size_t>(count));
    }
    Bytes ImageBytes(std::uint16_t address, int count) const {
        return BufferBytes(data.ParamImage, address, static_cast<std::size_t>(count));
    }
    // The memory-write record of `count` ParamImage bytes at `address`.
    Bytes MemoryWrite(std::uint16_t address, int count) const {
        Bytes body{static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8)};
        const Bytes bytes = ImageBytes(address, count);
        body.insert(body.end(), bytes.begin(), bytes.end());
        return Frame(0xFF, 0x00, body);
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

private:
    std::unique_ptr<dp::CCalibPage> shown_;
};

template <class Page>
class PageTest : public PageRig {
protected:
    void SetUp() override {
        PageRig::SetUp();
        page = &OpenPage<Page>();
    }

    Page* page = nullptr;
};

}  // namespace pagetest
