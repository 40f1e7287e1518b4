#pragma once
// PatternPageTest: a Tone Mod or Signal Mod page on fresh buffers, wired to the in-process radio,
// shown and active so that focus and keys take their real paths. Every buffer byte outside the
// page's frequency points holds a pattern of its own address, so a frame shows which bytes it was
// built from.
#include <QLineEdit>
#include <QTabBar>
#include <cstdint>
#include <memory>
#include <vector>

#include "data/Buffers.h"
#include "tests/pages/PageTestSupport.h"

namespace pagetest {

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

using dptest::Frame;

template <class Page>
class PatternPageTest : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        for (std::size_t i = 0; i < data.FreqBlock.size(); ++i) data.FreqBlock[i] = FreqPattern(i);
        WritePagePoints(*Page::Describe().table);
        for (std::size_t i = 0; i < data.ParamImage.size(); ++i) {
            data.ParamImage[i] = ImagePattern(i);
            model.Memory()[i] = RadioMemoryPattern(i);
        }
        page = std::make_unique<Page>(radio, nullptr);
        page->OnInitDialog();
        Show(*page);
    }

    // The page's points are real frequencies inside their bands (1 MHz apart from the lower
    // limit), so that an editor opened and closed on them leaves them as they are.
    void WritePagePoints(const dp::PageBandTable& table) {
        for (std::size_t b = 0; b < table.counts.size(); ++b) {
            for (int p = 0; p < table.counts[b]; ++p) {
                const std::uint32_t f = table.bands[b].lower + 100000u * static_cast<unsigned>(p);
                dp::WriteLE(data.FreqBlock, static_cast<std::uint16_t>(table.freqBases[b] + 4 * p),
                            4, Bcd(f));
            }
        }
    }

    const std::vector<Bytes>& Frames() const { return port->writes; }

    Bytes FreqBytes(std::uint16_t offset, int count) const {
        return Bytes(data.FreqBlock.begin() + offset, data.FreqBlock.begin() + offset + count);
    }
    Bytes ImageBytes(std::uint16_t address, int count) const {
        return Bytes(data.ParamImage.begin() + address, data.ParamImage.begin() + address + count);
    }
    // The memory-write record of `count` ParamImage bytes at `address`.
    Bytes MemoryWrite(std::uint16_t address, int count) const {
        Bytes body{static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8)};
        const Bytes bytes = ImageBytes(address, count);
        body.insert(body.end(), bytes.begin(), bytes.end());
        return Frame(0xFF, 0x00, body);
    }

    dp::CMSFlexGrid& Grid() { return page->Grid(); }
    QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(page->Control(id)); }
    void SelectBand(int tabIndex) { page->Tabs()->setCurrentIndex(tabIndex); }
    void ClickCell(int row, int col) { PageFixture::ClickCell(Grid(), row, col); }
    void ClickButton(int id) { Click(page->Button(id)); }
    // Keys to whatever has the focus, as the keyboard delivers them.
    void Key(Qt::Key key) { QTest::keyClick(Focus(), key); }
    void Type(const QString& text) { QTest::keyClicks(Focus(), text); }
    int FocusId() const { return page->FocusId(); }

    std::unique_ptr<Page> page;
};

}  // namespace pagetest
