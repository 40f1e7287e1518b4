// SPDX-License-Identifier: GPL-3.0-or-later
// The Sql Fine dialog driven with mouse and keys against the in-process radio: the signed cells
// and their addresses, the decimal editor, the 8-bit up-down that writes every step, Read of the
// radio's block, and the commit on closing.
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "data/Buffers.h"
#include "pages/SqlFineDlg.h"
#include "pages/UpDown.h"
#include "res/resource.h"
#include "tests/pages/PageTestSupport.h"

namespace {

using dptest::Frame;
using pagetest::Bytes;

constexpr std::uint16_t kBase = 0xF7E0;
constexpr std::uint16_t k150MRNarrow = 0xF7F4;  // row "150M R", column "N SQL"

Bytes MemoryWrite(std::uint16_t address, std::uint8_t value) {
    return Frame(0xFF, 0x00,
                 {static_cast<std::uint8_t>(address & 0xFF),
                  static_cast<std::uint8_t>(address >> 8), value});
}

// The request for the radio's 8 bytes at `address`.
Bytes BlockRead(std::uint16_t address) {
    return Frame(
        0xFF, 0xFF,
        {static_cast<std::uint8_t>(address & 0xFF), static_cast<std::uint8_t>(address >> 8), 0x08});
}

class SqlFineTest : public pagetest::PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        // Distinct in-range values: W of row r is r, N of row r is -r.
        for (int r = 1; r <= 11; ++r) {
            data.ParamImage[kBase + r - 1] = static_cast<std::uint8_t>(r);
            data.ParamImage[kBase + 11 + r - 1] = static_cast<std::uint8_t>(-r);
        }
    }

    void Open() {
        dialog = std::make_unique<dp::CSqlFineDlg>(radio, nullptr);
        Show(*dialog);
    }

    dp::CSqlFineTable& Table() { return dialog->Table(); }
    dp::CMSFlexGrid& Grid() { return Table().Grid(); }
    QLineEdit* Editor() {
        return qobject_cast<QLineEdit*>(Table().Control(dp::IDC_EDIT_SQL_VALUE));
    }
    dp::CUpDown* Spin() {
        return qobject_cast<dp::CUpDown*>(Table().Control(dp::IDC_SPIN_SQL_VALUE));
    }
    void ClickCell(int row, int col) { PageFixture::ClickCell(Grid(), row, col); }
    std::string Cell(int row, int col) { return Grid().TextMatrix(row, col).toStdString(); }

    std::unique_ptr<dp::CSqlFineDlg> dialog;
};

TEST_F(SqlFineTest, ElevenNamedRowsAndTwoSignedColumnsWithoutTabs) {
    Open();
    EXPECT_EQ(Table().Tabs(), nullptr);
    ASSERT_EQ(Grid().Rows(), 12);
    ASSERT_EQ(Grid().Cols(), 3);
    EXPECT_EQ(Grid().FixedCols(), 1);
    EXPECT_EQ(Grid().FixedRows(), 1);
    const char* names[] = {"30M",  "50M",  "66M",  "AM",     "150M",  "250M",
                           "350M", "450M", "850M", "150M R", "450M R"};
    for (int r = 1; r <= 11; ++r) {
        EXPECT_EQ(Cell(r, 0), names[r - 1]);
        EXPECT_EQ(Cell(r, 1), std::to_string(r));
        EXPECT_EQ(Cell(r, 2), std::to_string(-r));
    }
    EXPECT_EQ(Cell(0, 0), "");
    EXPECT_EQ(Cell(0, 1), "W SQL");
    EXPECT_EQ(Cell(0, 2), "N SQL");
    EXPECT_EQ(Grid().ColWidth(0), 1500);
    EXPECT_EQ(Grid().ColWidth(1), 1000);
    EXPECT_EQ(pagetest::TextLimit(Editor()), 3);
    EXPECT_EQ(Spin()->Lower(), -64);
    EXPECT_EQ(Spin()->Upper(), 63);
    EXPECT_NE(Table().Button(dp::IDC_BTN_READ), nullptr);
}

// A stored byte, its cell text, and what the commit on closing leaves in the image.
struct FillCase {
    std::uint8_t stored;
    const char* shown;
    std::uint8_t afterClose;
};

TEST_F(SqlFineTest, SignedBytesShowAsDecimalAndOutOfRangeAsZeroStarWhichStoresZero) {
    const FillCase cases[] = {
        {0xC0, "-64", 0xC0}, {0x3F, "63", 0x3F}, {0x40, "0*", 0x00}, {0xFF, "-1", 0xFF},
        {0x00, "0", 0x00},   {0xBF, "0*", 0x00}, {0x80, "0*", 0x00}, {0x7F, "0*", 0x00},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) data.ParamImage[kBase + i] = cases[i].stored;
    Open();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(Cell(static_cast<int>(i) + 1, 1), cases[i].shown) << "byte " << +cases[i].stored;
    }
    dialog->close();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(data.ParamImage[kBase + i], cases[i].afterClose) << "byte " << +cases[i].stored;
    }
    EXPECT_TRUE(port->writes.empty());  // closing sends nothing
}

struct AddressCase {
    int row;
    int col;
    std::uint16_t address;
};

TEST_F(SqlFineTest, EnterWritesTheCellsOneByteAtItsAddress) {
    Open();
    const AddressCase cases[] = {
        {1, 1, 0xF7E0}, {11, 1, 0xF7EA}, {1, 2, 0xF7EB}, {10, 2, k150MRNarrow}, {11, 2, 0xF7F5},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.address);
        ForgetFrames();
        ClickCell(c.row, c.col);
        ASSERT_EQ(Focus(), Editor());
        QTest::keyClick(Editor(), Qt::Key_Return);
        EXPECT_EQ(port->writes,
                  (std::vector<Bytes>{MemoryWrite(c.address, data.ParamImage[c.address])}));
        EXPECT_EQ(model.Memory()[c.address], data.ParamImage[c.address]);
    }
    // From the grid itself too.
    ForgetFrames();
    Grid().setFocus();
    QTest::keyClick(&Grid(), Qt::Key_Return);
    EXPECT_EQ(port->writes, (std::vector<Bytes>{MemoryWrite(0xF7F5, data.ParamImage[0xF7F5])}));
}

// Typed keys (after the filter), the cell text and the byte written by Enter.
struct TypedCase {
    const char* keys;
    const char* editorText;
    const char* cell;
    std::uint8_t written;
};

TEST_F(SqlFineTest, TheEditorReadsASignedDecimalAndPutsMinus64ForAnythingElse) {
    Open();
    const TypedCase cases[] = {
        {"70", "70", "-64", 0xC0},   {"1A", "1A", "1A", 0x01},  {"5", "5", "5", 0x05},
        {"63", "63", "63", 0x3F},    {"64", "64", "-64", 0xC0}, {"-7", "7", "7", 0x07},
        {"1a2", "1A2", "1A2", 0x01}, {"", "", "-64", 0xC0},     {"x9", "9", "9", 0x09},
    };
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.keys);
        ForgetFrames();
        ClickCell(10, 2);
        QTest::keyClick(Editor(), Qt::Key_Backspace);  // the selected text goes
        QTest::keyClicks(Editor(), c.keys);
        EXPECT_EQ(Editor()->text(), c.editorText);
        QTest::keyClick(Editor(), Qt::Key_Return);
        EXPECT_EQ(Cell(10, 2), c.cell);
        EXPECT_EQ(Editor()->text(), c.editorText);  // the editor keeps its text
        EXPECT_EQ(data.ParamImage[k150MRNarrow], c.written);
        EXPECT_EQ(port->writes, (std::vector<Bytes>{MemoryWrite(k150MRNarrow, c.written)}));
        // Kept open with the focus and its text selected.
        EXPECT_TRUE(Editor()->isVisible());
        EXPECT_EQ(Focus(), Editor());
        EXPECT_EQ(Editor()->selectedText(), c.editorText);
    }
}

// A cell's byte, one arrow click, the value shown and the one byte written.
struct SpinCase {
    std::uint8_t stored;
    int direction;
    const char* shown;
    std::uint8_t written;
};

TEST_F(SqlFineTest, EveryArrowStepCountsInEightBitsWrapsAndIsWrittenAtOnce) {
    const SpinCase cases[] = {
        {0x3F, +1, "-64", 0xC0}, {0xC0, -1, "63", 0x3F}, {0x05, +1, "6", 0x06},
        {0xFF, +1, "0", 0x00},   {0x00, -1, "-1", 0xFF}, {0x40, +1, "1", 0x01},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) data.ParamImage[kBase + i] = cases[i].stored;
    Open();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const SpinCase& c = cases[i];
        SCOPED_TRACE(+c.stored);
        const auto address = static_cast<std::uint16_t>(kBase + i);
        ForgetFrames();
        ClickCell(static_cast<int>(i) + 1, 1);
        ASSERT_TRUE(Spin()->isVisible());
        ClickArrow(Spin(), c.direction);
        EXPECT_EQ(Editor()->text(), c.shown);
        EXPECT_EQ(Cell(static_cast<int>(i) + 1, 1), c.shown);
        EXPECT_EQ(port->writes, (std::vector<Bytes>{MemoryWrite(address, c.written)}));
        EXPECT_EQ(model.Memory()[address], c.written);
    }
}

TEST_F(SqlFineTest, HeldArrowWritesEveryStepShown) {
    data.ParamImage[kBase] = 62;
    Open();
    ClickCell(1, 1);
    Spin()->Step(+1);
    Spin()->Step(+1);
    Spin()->Step(+1);
    Spin()->Release();
    EXPECT_EQ(port->writes, (std::vector<Bytes>{MemoryWrite(kBase, 63), MemoryWrite(kBase, 0xC0),
                                                MemoryWrite(kBase, 0xC1)}));
    EXPECT_EQ(Cell(1, 1), "-63");
}

TEST_F(SqlFineTest, OnlyValueCellsOpenTheEditorByMouseOrF2) {
    Open();
    ClickCell(0, 1);
    EXPECT_TRUE(Editor()->isHidden());
    // A press on a name leaves the current cell where it was: the editor opens there.
    ClickCell(3, 0);
    EXPECT_EQ(Grid().Col(), 1);
    EXPECT_EQ(Editor()->text().toStdString(), Cell(Grid().Row(), 1));
    EXPECT_EQ(Cell(3, 0), "66M");
    ClickCell(4, 2);
    ASSERT_TRUE(Editor()->isVisible());
    QTest::keyClick(Editor(), Qt::Key_Escape);  // to the grid, the editor commits and hides
    EXPECT_TRUE(Editor()->isHidden());
    EXPECT_EQ(Focus(), &Grid());
    QTest::keyClick(&Grid(), Qt::Key_F2);
    EXPECT_TRUE(Editor()->isVisible());
    EXPECT_EQ(Editor()->text(), "-4");
    EXPECT_TRUE(port->writes.empty());
}

TEST_F(SqlFineTest, EnterAndEscapeNeverCloseTheDialog) {
    Open();
    QWidget* read = Table().Button(dp::IDC_BTN_READ);
    read->setFocus();
    QTest::keyClick(read, Qt::Key_Return);
    QTest::keyClick(read, Qt::Key_Escape);
    Grid().setFocus();
    QTest::keyClick(&Grid(), Qt::Key_Escape);
    dialog->setFocus();
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    QTest::keyClick(dialog.get(), Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 0);
    // Enter with the focus on the button commits but writes nothing.
    EXPECT_TRUE(port->writes.empty());
}

TEST_F(SqlFineTest, ClosingCommitsTheGridWithoutSending) {
    Open();
    ClickCell(2, 1);
    QTest::keyClicks(Editor(), "12");
    ClickCell(3, 2);  // leaving the editor puts its text into the cell only
    EXPECT_EQ(data.ParamImage[kBase + 1], 2);
    QTest::keyClicks(Editor(), "5");
    dialog->close();
    EXPECT_EQ(data.ParamImage[kBase + 1], 12);
    EXPECT_EQ(data.ParamImage[kBase + 11 + 2], 5);
    EXPECT_TRUE(port->writes.empty());
}

TEST_F(SqlFineTest, WritesAreRefusedWhileATestModeIsOn) {
    link.CurrentMode = 0x42;
    Open();
    ClickCell(1, 1);
    QTest::keyClicks(Editor(), "9");
    QTest::keyClick(Editor(), Qt::Key_Return);
    EXPECT_TRUE(port->writes.empty());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("Sql/Rssi"), std::string::npos);
    EXPECT_EQ(data.ParamImage[kBase], 9);  // committed, not written
}

TEST_F(SqlFineTest, ReadFetchesTheWholeBlockAndRefills) {
    link.ImageWindowStart = 0xF400;
    link.ImageWindowEnd = 0xFCF0;
    // -16..15, and one byte out of range at row "450M R", column "N SQL".
    for (int i = 0; i < 32; ++i) model.Memory()[kBase + i] = static_cast<std::uint8_t>(i - 16);
    model.Memory()[0xF7F5] = 0x50;
    Open();
    QTest::mouseClick(Table().Button(dp::IDC_BTN_READ), Qt::LeftButton);
    EXPECT_EQ(port->writes, (std::vector<Bytes>{BlockRead(0xF7E0), BlockRead(0xF7E8),
                                                BlockRead(0xF7F0), BlockRead(0xF7F8)}));
    for (int i = 0; i < 32; ++i) EXPECT_EQ(data.ParamImage[kBase + i], model.Memory()[kBase + i]);
    EXPECT_EQ(ui.prompt, "Read success!");
    EXPECT_EQ(Cell(1, 1), "-16");
    EXPECT_EQ(Cell(10, 2), "4");
    EXPECT_EQ(Cell(11, 2), "0*");
    EXPECT_EQ(link.ImageWindowStart, 0xF400);
    EXPECT_EQ(link.ImageWindowEnd, 0xFCF0);
    EXPECT_EQ(link.CurrentMode, 0);
}

TEST_F(SqlFineTest, ReadWithoutAPortOrCutShortLeavesTheGridAsItWas) {
    Open();
    link.SetPort(nullptr);
    QTest::mouseClick(Table().Button(dp::IDC_BTN_READ), Qt::LeftButton);
    EXPECT_EQ(ui.prompt, "Port Invail");
    EXPECT_EQ(Cell(1, 1), "1");

    // A radio that answers two blocks and then falls silent.
    sim::RadioModel failing(sim::RadioModel::Faults{.stopAfter = 2});
    for (int i = 0; i < 32; ++i) failing.Memory()[kBase + i] = 0x20;
    link.SetPort(std::make_shared<dptest::SimulatedPort>(failing));
    const dp::ImageBuffer before = data.ParamImage;
    QTest::mouseClick(Table().Button(dp::IDC_BTN_READ), Qt::LeftButton);
    EXPECT_EQ(ui.prompt, "Read fail!");
    EXPECT_EQ(data.ParamImage, before);  // the two blocks that came are not taken
    EXPECT_EQ(Cell(1, 1), "1");          // not refilled
}

TEST_F(SqlFineTest, TheMenuCommandRunsTheDialogModallyAndClosingCommits) {
    data.ParamImage[kBase + 4] = 0x40;  // "150M" W: out of range
    QTimer::singleShot(0, [] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        modal->close();
    });
    dp::RunSqlFineDialog(radio, nullptr);
    EXPECT_EQ(data.ParamImage[kBase + 4], 0);
}

}  // namespace
