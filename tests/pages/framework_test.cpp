// SPDX-License-Identifier: GPL-3.0-or-later
// The shared page mechanics on a small page of their own: editors and their fallbacks, the
// key filter, up-down wrap-around, Enter and Escape on an offline page, band switches and the
// refill after the buffers were replaced.
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabBar>

#include "data/Buffers.h"
#include "pages/CalibPage.h"
#include "res/resource.h"
#include "tests/pages/PageTestSupport.h"
#include "tests/support/CaseName.h"

namespace {

using dptest::PrintTo;
using pagetest::Bcd;

// Two bands with points on BandList9: "50M" (2 points) and "150M" (3 points).
const dp::PageBandTable kTable{dp::BandList9,
                               {0, 2, 0, 0, 3, 0, 0, 0, 0},
                               {0, 0xE000, 0, 0, 0xE010, 0, 0, 0, 0},
                               {0, 0x100, 0, 0, 0x108, 0, 0, 0, 0},
                               4};

// The ids are how page->Control finds the widgets, so the four must differ from each other.
constexpr int kByteEditor = 1050;
constexpr int kByteSpin = 1051;
constexpr int kWordEditor = 1052;
constexpr int kWordSpin = 1053;

// Column 1: a byte 1..FF (fallback 1); column 2: a word 0..3FF at +2 (fallback 0).
dp::PageDescription TestDescription(dp::PageKind kind) {
    dp::PageDescription s;
    s.dialogId = 999;
    // The description keeps only a pointer, so the table has to outlive the page; kTable is a
    // namespace-scope constant for that reason.
    s.table = &kTable;
    // In order: offset within the 4-byte point, size in bytes, header, lowest and highest value,
    // index into s.editors, and the sub-code of the frame a live page sends. In both columns the
    // fallback equals the lowest value.
    dp::ValueColumn byte{0, 1, "Byte (1-FF)", 1, 0xFF, 0, 0x31, {}};
    dp::ValueColumn word{2, 2, "Word (0-3FF)", 0, 0x3FF, 1, 0x32, {}};
    s.columns = {byte, word};
    dp::EditorDescription byteEditor;
    byteEditor.id = kByteEditor;
    byteEditor.textLimit = 2;
    byteEditor.upDownId = kByteSpin;
    dp::EditorDescription wordEditor;
    wordEditor.id = kWordEditor;
    wordEditor.textLimit = 3;
    wordEditor.upDownId = kWordSpin;
    // Only the word editor has its own text reset as well when an entry is above the range.
    wordEditor.resetTextAboveRange = true;
    s.editors = {byteEditor, wordEditor};
    s.kind = kind;
    s.mode = 0x40;
    // Only a live page commits and sends when an arrow is released; offline, the arrows just
    // change the editor's text.
    s.spinEnter = kind == dp::PageKind::Live ? dp::SpinEnter::OnRelease : dp::SpinEnter::None;
    // Makes the fill check stored values too, so a word of 0x400 appears as "0*" instead of 400.
    s.checkStoredOnFill = true;
    s.buttons = {{dp::IDC_BTN_STORE_ALL, "Store All", {30, 235, 287, 21}}};
    return s;
}

class FrameworkTest : public pagetest::PageFixture {
protected:
    // The buffers are written first because OnInitDialog fills the grid from them. The page is a
    // child of host, so replacing host on a second call also deletes the old page.
    void Make(dp::PageKind kind) {
        // 50M points and values.
        dp::WriteLE(data.FreqBlock, 0x100, 4, Bcd(5000000));
        // Frequencies are BCD digits in units of 10 Hz: 5012500 is shown as 50.12500.
        dp::WriteLE(data.FreqBlock, 0x104, 4, Bcd(5012500));
        // Little-endian, so the low half comes first: byte 40 at 0xE000, an unused 00 at 0xE001,
        // and the word 0123 at 0xE002.
        dp::WriteLE(data.ParamImage, 0xE000, 4, 0x01230040);
        dp::WriteLE(data.ParamImage, 0xE004, 4, 0x04000041);  // word 0x400: above its range
        // 150M points.
        for (int p = 0; p < 3; ++p) {
            // Gives 146, 147 and 148 MHz. The bytes beside them are 20, 21 and 22, so each row can
            // be told apart by its value.
            dp::WriteLE(data.FreqBlock, static_cast<std::uint16_t>(0x108 + 4 * p), 4,
                        Bcd(14600000 + 100000 * p));
            dp::WriteLE(data.ParamImage, static_cast<std::uint16_t>(0xE010 + 4 * p), 4,
                        0x00100020u + p);
        }
        host = std::make_unique<QDialog>();
        page = new dp::CCalibPage(TestDescription(kind), radio, host.get());
        host->resize(page->size());
        page->OnInitDialog();
        Show(*host);
    }

    QLineEdit* Editor(int id) { return qobject_cast<QLineEdit*>(page->Control(id)); }

    // Opens the cell's editor with a click and replaces its text by typing.
    QLineEdit* Type(int row, int col, const char* text) {
        // The click gives the focus to whichever editor belongs to the column, and that is how it
        // is found. The host must therefore be visible before this is called.
        ClickCell(page->Grid(), row, col);
        auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        EXPECT_NE(edit, nullptr);
        if (edit == nullptr) return nullptr;
        // Clearing drops the old cell text, so an empty text leaves the editor empty. The typing
        // then goes through the key filter and the text limit as a user's would.
        edit->clear();
        QTest::keyClicks(edit, text);
        return edit;
    }

    std::unique_ptr<QDialog> host;
    dp::CCalibPage* page = nullptr;
};

TEST_F(FrameworkTest, FirstBandWithPointsIsShownWithItsTabsAndRows) {
    Make(dp::PageKind::Offline);
    // Band 0 has no points and is skipped. Bands and tabs count differently from here on: tab 0 is
    // band 1 and tab 1 is band 4.
    EXPECT_EQ(page->Band(), 1);
    ASSERT_EQ(page->Tabs()->count(), 2);
    EXPECT_EQ(page->Tabs()->tabText(0), "50M");
    EXPECT_EQ(page->Tabs()->tabText(1), "150M");
    dp::CMSFlexGrid& g = page->Grid();
    EXPECT_EQ(g.Rows(), 3);
    EXPECT_EQ(g.Cols(), 3);
    EXPECT_EQ(g.TextMatrix(0, 0), "Freq");
    EXPECT_EQ(g.TextMatrix(0, 2), "Word (0-3FF)");
    EXPECT_EQ(g.TextMatrix(1, 0), "50.00000");
    EXPECT_EQ(g.TextMatrix(2, 0), "50.12500");
    EXPECT_EQ(g.TextMatrix(1, 1), "40");
    EXPECT_EQ(g.TextMatrix(1, 2), "123");
    EXPECT_EQ(g.TextMatrix(2, 2), "0*");  // checked on fill: above 3FF
    EXPECT_EQ(g.ColWidth(0), 1500);
    EXPECT_EQ(g.ColWidth(1), 1000);
    EXPECT_EQ(g.RowHeight(0), 500);
}

TEST_F(FrameworkTest, ValueEditorEntriesBecomeCellsAndBytes) {
    struct Case {
        int col;
        const char* typed;
        const char* cell;
        std::uint32_t stored;
    };
    const Case cases[] = {
        {1, "", "1", 0x01},                                // empty: fallback
        {1, "0FF", "0F", 0x0F},                            // two characters at most
        {2, "0FF", "0FF", 0xFF},                           // valid: kept as typed
        {1, "00", "1", 0x01},                              // below the range: fallback
        {1, "3a", "3A", 0x3A},                             // upper-case edit
        {2, "3FF", "3FF", 0x3FF}, {2, "400", "0", 0x000},  // above the range: fallback
    };
    Make(dp::PageKind::Offline);
    for (const Case& c : cases) {
        QLineEdit* edit = Type(1, c.col, c.typed);
        ASSERT_NE(edit, nullptr);
        QTest::keyClick(edit, Qt::Key_Escape);  // offline: the grid takes the focus
        EXPECT_TRUE(edit->isHidden()) << c.typed;
        EXPECT_EQ(page->Grid().TextMatrix(1, c.col).toStdString(), c.cell) << c.typed;
        // Closing the editor changes only the cell; the bytes in the image change here.
        page->CommitGrid();
        // Reads just the column's own size. A wider read of the byte column would take in the
        // neighbouring bytes and never match.
        EXPECT_EQ(dp::ReadLE(data.ParamImage, page->ValueAddress(1, c.col), c.col == 1 ? 1 : 2),
                  c.stored)
            << c.typed;
    }
}

TEST_F(FrameworkTest, AnEntryAboveTheRangeAlsoResetsTheEditorWhereTheColumnSaysSo) {
    Make(dp::PageKind::Offline);
    QLineEdit* edit = Type(1, 2, "FFF");
    ASSERT_NE(edit, nullptr);
    // The editor is committed directly, so its text can be checked while it is still the one in
    // use. FFF is above 3FF, so the text itself becomes the fallback 0.
    page->CommitValueEditor(1, false);
    EXPECT_EQ(edit->text(), "0");
    edit = Type(1, 2, "xyz");  // refused characters: nothing typed, the editor is empty
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "");
}

TEST_F(FrameworkTest, KeyFilterLetsOnlyTheEditorsCharactersThrough) {
    Make(dp::PageKind::Offline);
    QLineEdit* value = Type(1, 1, "g1z2");
    ASSERT_NE(value, nullptr);
    // Refused characters do not use up the limit of two: g and z vanish, and both digits fit.
    EXPECT_EQ(value->text(), "12");
    QTest::keyClick(value, Qt::Key_Backspace);
    EXPECT_EQ(value->text(), "1");
    QLineEdit* freq = Type(1, 0, "1a4-6.2,5 ");
    ASSERT_NE(freq, nullptr);
    // The frequency editor takes digits and the point only; the letter, minus, comma and space are
    // dropped.
    EXPECT_EQ(freq->text(), "146.25");
}

// The editors' text limits hold the user's typing and pasting to the limit, but text the page
// gives an editor (a cell's text, however long) is shown and committed whole.
struct TextLimitCase {
    const char* name;
    const char* cell;    // what the grid shows when the byte editor (limit 2) opens over it
    bool keepSelection;  // the editor opens with its text selected; false: caret to the end
    const char* typed;
    const char* pasted;  // through Ctrl+V after the typing; null: no paste
    const char* after;
};
class FrameworkTextLimit : public FrameworkTest,
                           public ::testing::WithParamInterface<TextLimitCase> {};

TEST_P(FrameworkTextLimit, BoundsWhatTheUserBringsInOnly) {
    const TextLimitCase& c = GetParam();
    Make(dp::PageKind::Offline);
    // Set directly in the grid, past the editor's limit, as only the page itself can do.
    page->Grid().SetTextMatrix(1, 1, c.cell);
    ClickCell(page->Grid(), 1, 1);
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text().toStdString(), c.cell);
    // End drops the selection and puts the caret last, so the typing adds to the text instead of
    // replacing it.
    if (!c.keepSelection) QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClicks(edit, c.typed);
    if (c.pasted != nullptr) {
        QGuiApplication::clipboard()->setText(c.pasted);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    }
    // The limit is applied to the room left: with "7" in the editor one character fits, so pasting
    // CDE gives 7C. With the whole text selected, the room is the full two characters and the
    // result is CD.
    EXPECT_EQ(edit->text().toStdString(), c.after);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(page->Grid().TextMatrix(1, 1).toStdString(), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameworkTextLimit,
    ::testing::Values(
        // A cell longer than the limit opens whole; committing it unchanged stores its value.
        TextLimitCase{"LongCellOpensWhole", "0FF", false, "", nullptr, "0FF"},
        TextLimitCase{"LongCellRefusesMore", "0FF", false, "1", nullptr, "0FF"},
        TextLimitCase{"FullEditorRefusesMore", "7", false, "AB", nullptr, "7A"},
        TextLimitCase{"SelectionIsReplaced", "7", true, "AB", nullptr, "AB"},
        TextLimitCase{"BackspaceMakesRoom", "0FF", false, "\b\b3", nullptr, "03"},
        TextLimitCase{"PasteIsCutToTheRoomLeft", "7", false, "", "CDE", "7C"},
        TextLimitCase{"PasteReplacesTheSelection", "12", true, "", "CDE", "CD"},
        TextLimitCase{"PasteIntoAFullEditorDoesNothing", "0FF", false, "", "9", "0FF"}),
    dptest::CaseName{});

TEST_F(FrameworkTest, ACellLongerThanItsEditorsLimitIsCommittedUnchanged) {
    Make(dp::PageKind::Live);
    page->Grid().SetTextMatrix(1, 1, "0FF");
    ClickCell(page->Grid(), 1, 1);
    ForgetFrames();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // 0FF is three characters but still the value FF, so it fits the one-byte column and is sent
    // as a single byte.
    EXPECT_EQ(data.ParamImage[0xE000], 0xFF);
    ASSERT_EQ(port->writes.size(), 1u);
    EXPECT_EQ(port->writes[0], dptest::Frame(0x40, 0x31, {0xFF}));
}

TEST_F(FrameworkTest, FrequencyEditorSnapsAndLimitsToTheBand) {
    Make(dp::PageKind::Offline);
    page->SelectTab(1);  // 150M: 134..180 MHz
    ASSERT_EQ(page->Band(), 4);
    // Entries snap to steps of 6.25 kHz: 146.007 becomes 146.00625. Outside the band, both too
    // high and too low end at the lower limit, 134 MHz.
    const std::vector<std::pair<const char*, const char*>> cases{{"146.2525", "146.25000"},
                                                                 {"146.007", "146.00625"},
                                                                 {"200", "134.00000"},
                                                                 {"100", "134.00000"}};
    for (const auto& [typed, shown] : cases) {
        QLineEdit* edit = Type(2, 0, typed);
        ASSERT_NE(edit, nullptr);
        QTest::keyClick(edit, Qt::Key_Return);  // offline: closes the editor
        EXPECT_TRUE(edit->isHidden());
        EXPECT_EQ(page->Grid().TextMatrix(2, 0).toStdString(), shown) << typed;
    }
    page->CommitGrid();
    // Row 2 of 150M is at 0x108 + 4. It holds the last case's 134.00000, whose eight BCD digits
    // read directly as 0x13400000.
    EXPECT_EQ(dp::ReadLE(data.FreqBlock, 0x10C, 4), 0x13400000u);
}

TEST_F(FrameworkTest, SpinningPastEitherEndWraps) {
    struct Case {
        int col;
        const char* start;
        int direction;
        const char* after;
    };
    // Steps count in hexadecimal, and the wrap goes to the column's own ends: FF up gives 1 in the
    // byte column, not 0. An empty editor counts as 0, so one step up gives 1.
    const Case cases[] = {{1, "FF", +1, "1"},  {1, "1", -1, "FF"},  {1, "3F", +1, "40"},
                          {2, "3FF", +1, "0"}, {2, "0", -1, "3FF"}, {2, "", +1, "1"}};
    Make(dp::PageKind::Offline);
    for (const Case& c : cases) {
        QLineEdit* edit = Type(1, c.col, c.start);
        ASSERT_NE(edit, nullptr);
        ClickArrow(page->Control(c.col == 1 ? kByteSpin : kWordSpin), c.direction);
        EXPECT_EQ(edit->text().toStdString(), c.after) << c.start;
        EXPECT_EQ(QApplication::focusWidget(), edit);  // the up-down takes no focus
    }
    EXPECT_TRUE(port->writes.empty());  // offline: releasing an arrow sends nothing
}

TEST_F(FrameworkTest, UpDownAttachesAtTheEditorsRightEdge) {
    Make(dp::PageKind::Offline);
    QLineEdit* edit = Type(1, 1, "");
    ASSERT_NE(edit, nullptr);
    QWidget* spin = page->Control(kByteSpin);
    ASSERT_TRUE(spin->isVisible());
    // QRect::right() is the last pixel inside the editor, hence the + 1 for the first one beside
    // it.
    EXPECT_EQ(spin->geometry().left(), edit->geometry().right() + 1);
    EXPECT_EQ(spin->geometry().top(), edit->geometry().top());
    EXPECT_EQ(spin->height(), edit->height());
}

TEST_F(FrameworkTest, EnterAndEscapeOnAnOfflinePageWithTheGridFocusedDoNothing) {
    Make(dp::PageKind::Offline);
    page->Grid().setFocus();
    // A copy of the whole image, so that a write at any address would show up below.
    const auto image = data.ParamImage;
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Enter}) {
        QTest::keyClick(&page->Grid(), key);
        // QDialog closes on Escape by default, so a key that got through to it would hide the
        // host.
        EXPECT_TRUE(host->isVisible()) << key;  // the key never reaches the dialog
        EXPECT_EQ(QApplication::focusWidget(), &page->Grid());
    }
    EXPECT_TRUE(port->writes.empty());
    EXPECT_EQ(data.ParamImage, image);
}

TEST_F(FrameworkTest, OfflineEnterInAnEditorClosesItWithoutSending) {
    Make(dp::PageKind::Offline);
    QLineEdit* edit = Type(1, 1, "7");
    ASSERT_NE(edit, nullptr);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(edit->isHidden());
    EXPECT_EQ(QApplication::focusWidget(), &page->Grid());
    EXPECT_EQ(page->Grid().TextMatrix(1, 1), "7");
    EXPECT_TRUE(port->writes.empty());
}

TEST_F(FrameworkTest, LiveSpinReleaseCommitsAndSendsTheCell) {
    Make(dp::PageKind::Live);
    QLineEdit* edit = Type(1, 2, "3FF");
    ASSERT_NE(edit, nullptr);
    ClickArrow(page->Control(kWordSpin), +1);
    EXPECT_EQ(edit->text(), "0");
    EXPECT_TRUE(edit->isVisible());
    EXPECT_EQ(dp::ReadLE(data.ParamImage, 0xE002, 2), 0u);
    ASSERT_EQ(port->writes.size(), 1u);
    // The wrapped value is sent as two bytes, and the image already holds it. The editor stays
    // open, ready for the next step.
    EXPECT_EQ(port->writes[0], dptest::Frame(0x40, 0x32, {0x00, 0x00}));
}

// Counts the Enter presses that reach the window around the page.
class EnterCounter : public QObject {
public:
    int enters = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Counts presses only, so one keystroke with its release is not counted twice.
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return) {
            ++enters;
        }
        // False lets the event go on, so counting does not change what the window does with it.
        return false;
    }
};

TEST_F(FrameworkTest, LiveEnterEndsAtThePageOrGoesOnOnceWhereThePageSaysSo) {
    for (bool passesOn : {false, true}) {
        dp::PageDescription desc = TestDescription(dp::PageKind::Live);
        desc.enterPassesOn = passesOn;
        Make(dp::PageKind::Live);
        // Make has built a page from the plain description, so it is replaced by one with the
        // changed flag. Deleting it first also takes it out of host's children, and host will not
        // delete it again.
        delete page;
        page = new dp::CCalibPage(desc, radio, host.get());
        page->OnInitDialog();
        // Qt does not show a child that is created after its parent became visible, and a hidden
        // page could not take the click.
        page->show();
        ForgetFrames();
        EnterCounter counter;
        host->installEventFilter(&counter);
        QLineEdit* edit = Type(1, 1, "2B");
        ASSERT_NE(edit, nullptr);
        QTest::keyClick(edit, Qt::Key_Return);
        host->removeEventFilter(&counter);
        // The filter sits on host, so it sees only an Enter that the page let through. The frame
        // is sent once in both cases.
        EXPECT_EQ(counter.enters, passesOn ? 1 : 0);
        ASSERT_EQ(port->writes.size(), 1u) << passesOn;  // handled once either way
        EXPECT_EQ(port->writes[0], dptest::Frame(0x40, 0x31, {0x2B}));
        EXPECT_TRUE(host->isVisible());
    }
}

TEST_F(FrameworkTest, BandSwitchCommitsTheBandLeftAndFillsTheNewOne) {
    Make(dp::PageKind::Offline);
    QLineEdit* edit = Type(2, 1, "5C");
    ASSERT_NE(edit, nullptr);
    // The editor is still open at this point: the switch must first take its entry into the grid,
    // then commit the old band, and only then fill the new one.
    page->SelectTab(1);
    EXPECT_TRUE(edit->isHidden());
    EXPECT_EQ(data.ParamImage[0xE004], 0x5C);
    // The word in the image was 0x400. The commit writes back what the grid showed, so switching
    // bands replaces an out-of-range value even if nobody edited it.
    EXPECT_EQ(dp::ReadLE(data.ParamImage, 0xE006, 2), 0u);  // "0*" is stored as 0
    EXPECT_EQ(page->Grid().Rows(), 4);
    EXPECT_EQ(page->Grid().TextMatrix(3, 0), "148.00000");
    EXPECT_EQ(page->Grid().TextMatrix(3, 1), "22");
}

TEST_F(FrameworkTest, ReloadShowsReplacedBuffersAndNeverWritesTheOldGridOverThem) {
    Make(dp::PageKind::Live);
    QLineEdit* edit = Type(1, 1, "77");  // an entry still open in its editor
    ASSERT_NE(edit, nullptr);
    // Two kinds of unsaved entry, one in the editor and one in the grid. A reload has to drop
    // both, unlike a band switch, which commits them.
    page->Grid().SetTextMatrix(2, 1, "66");  // and one in the grid, not committed yet
    dp::CalibData loaded;
    loaded.FreqBlock = data.FreqBlock;
    loaded.ParamImage[0xE000] = 0x11;
    loaded.ParamImage[0xE004] = 0x22;
    data.ParamImage = loaded.ParamImage;  // what New, Open and Read do to the buffers
    page->ReloadFromBuffers();
    EXPECT_TRUE(edit->isHidden());
    EXPECT_EQ(page->Grid().TextMatrix(1, 1), "11");
    EXPECT_EQ(page->Grid().TextMatrix(2, 1), "22");
    // If an old entry had survived the reload, this commit would write 77 or 66 over the new
    // bytes. Comparing the whole image also catches a write to any other address.
    page->CommitGrid();
    EXPECT_EQ(data.ParamImage, loaded.ParamImage);
}

}  // namespace
