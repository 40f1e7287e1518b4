#include "pages/ToneModPage.h"

#include <algorithm>
#include <array>

#include "link/Command.h"
#include "pages/TestModes.h"
#include "pages/ToneModRecord.h"
#include "res/resource.h"

namespace dp {
namespace {

// Sub-commands of mode 0x20 used here.
constexpr std::uint8_t kSubToneSelect = 0x01;  // 2 bytes from ToneSelectTable: a CTCSS tone
constexpr std::uint8_t kSubDcsSelect = 0x02;   // 2 bytes from ToneSelectTable: the DCS code
constexpr std::uint8_t kSubToneLevel = 0x15;   // 2 bytes: level with the selected tone
constexpr std::uint8_t kSubDcsLevel = 0x16;    // 2 bytes: level with the DCS code
constexpr std::uint8_t kSubMev = 0x19;         // 1 byte: MEV
constexpr std::uint8_t kNoSelector = 0;
constexpr std::uint8_t kSelectorLength = 2;

constexpr std::int32_t kLevelMax = 0x3FFF;
constexpr std::int32_t kMevMax = 0xFF;

enum EditorIndex { kLevelEditor, kMevEditor };

// Grid columns 1..7: the record field each shows and the records that select and set it.
struct ToneColumn {
    const char* header;
    std::uint16_t offset;  // in the ToneModRecord
    int width;
    std::int32_t hi;
    int editor;
    std::uint8_t levelSub;
    std::uint8_t selectorSub;      // kNoSelector: the column has no tone to select
    std::uint16_t selectorOffset;  // FreqBlock, inside ToneSelectTable
};
constexpr std::array<ToneColumn, 7> kToneColumns{{
    {"67.0 (0-3FFF)", kToneLevel670, 2, kLevelMax, kLevelEditor, kSubToneLevel, kSubToneSelect,
     kToneSelectTable + 0},
    {"91.5 (0-3FFF)", kToneLevel915, 2, kLevelMax, kLevelEditor, kSubToneLevel, kSubToneSelect,
     kToneSelectTable + 2},
    {"154.1 (0-3FFF)", kToneLevel1541, 2, kLevelMax, kLevelEditor, kSubToneLevel, kSubToneSelect,
     kToneSelectTable + 4},
    {"192.8 (0-3FFF)", kToneLevel1928, 2, kLevelMax, kLevelEditor, kSubToneLevel, kSubToneSelect,
     kToneSelectTable + 6},
    {"254.1 (0-3FFF)", kToneLevel2541, 2, kLevelMax, kLevelEditor, kSubToneLevel, kSubToneSelect,
     kToneSelectTable + 8},
    {"023N (0-3FFF)", kDcsLevel023N, 2, kLevelMax, kLevelEditor, kSubDcsLevel, kSubDcsSelect,
     kToneSelectTable + 10},
    {"MEV  (0-FF)", kMevByte, 1, kMevMax, kMevEditor, kSubMev, kNoSelector, 0},
}};

const ToneColumn& ToneOfColumn(int col) { return kToneColumns[static_cast<std::size_t>(col - 1)]; }
bool IsToneColumn(int col) { return col >= 1 && col <= static_cast<int>(kToneColumns.size()); }

EditorDescription LevelEditor(int id, int upDownId, int textLimit) {
    EditorDescription editor;
    editor.id = id;
    editor.kind = EditorKind::Value;
    editor.textLimit = textLimit;
    editor.upDownId = upDownId;
    editor.upperCase = true;
    editor.keepOpen = {.selectAll = true, .takeFocus = false};
    editor.resetTextAboveRange = true;
    return editor;
}

}  // namespace

PageDescription CToneModPage::Description() {
    PageDescription page;
    page.dialogId = IDD_TONE_MOD_PAGE;
    page.table = &CalibTable(TableId::ToneMod);
    page.kind = PageKind::Live;
    page.mode = kModeTxMod;

    page.editors = {
        LevelEditor(IDC_EDIT_LEVEL_VALUE, IDC_SPIN_LEVEL_VALUE, 4),
        LevelEditor(IDC_EDIT_MEV_VALUE, IDC_SPIN_MEV_VALUE, 2),
    };
    for (const ToneColumn& tone : kToneColumns) {
        page.columns.push_back({.offset = tone.offset,
                                .width = tone.width,
                                .header = tone.header,
                                .lo = 0,
                                .hi = tone.hi,
                                .fallback = 0,
                                .editor = tone.editor,
                                .sub = tone.levelSub,
                                .items = {}});
    }
    page.freqEditor.textLimit = 9;
    page.freqEditor.keepOpen = {.selectAll = true, .takeFocus = false};

    // Row 0 holds the headers but stays selectable: Enter on it sends the column's selector.
    page.fixedRows = 0;
    page.fixedCols = 0;
    page.header = HeaderForm::TextMatrix;
    page.firstHeader = "Freq";
    page.colWidths = {1400, 900, 900, 900, 900, 900, 900, 900};
    page.checkStoredOnFill = false;

    page.openNeedsMouseRow = true;
    page.f2Opens = false;
    page.rightButtonFocusesGrid = false;
    page.spinEnter = SpinEnter::OnRelease;
    page.store = StoreForm::Fields;
    page.storeFieldOffset = kToneModStoreOffset;
    page.storeFieldWidth = kToneModStoreWidth;

    page.size = {0, 0, 348, 262};
    page.tabRect = {12, 45, 324, 178};
    page.gridRect = {18, 65, 312, 153};
    page.buttons = {
        {IDC_BTN_PTT_START, "PTT Start", ButtonRowPlace(1)},
        {IDC_BTN_PTT_END, "PTT End", ButtonRowPlace(2)},
        {IDC_BTN_STORE_CURRENT, "Store Current", ButtonRowPlace(3)},
        {IDC_BTN_STORE_ALL, "Store All", kStoreAllPlace},
    };
    return page;
}

CToneModPage::CToneModPage(Radio& radio, QWidget* parent)
    : CCalibPage(Description(), radio, parent) {}

void CToneModPage::OnButton(int id) {
    switch (id) {
        case IDC_BTN_PTT_START: PttStart(); break;
        case IDC_BTN_PTT_END: SendPttEnd(radio_, kModeTxMod); break;
        default: CCalibPage::OnButton(id); break;
    }
}

// Row 0 is the header row: Enter there selects the column's tone without a level; "Freq" and
// "MEV" have nothing to select.
void CToneModPage::EnterRecord(int row, int col) {
    if (row >= 1) {
        CCalibPage::EnterRecord(row, col);
        return;
    }
    if (!IsToneColumn(col)) return;
    const ToneColumn& tone = ToneOfColumn(col);
    if (tone.selectorSub == kNoSelector) return;
    SendFreqBlockRecord(radio_, kModeTxMod, tone.selectorSub, kSelectorLength, tone.selectorOffset);
}

// The header row tests the band's first point and the frequency column the 67.0 Hz tone. Every
// record is attempted whatever the outcome of the one before.
void CToneModPage::PttStart() {
    const int row = std::max(Grid().Row(), 1);
    const int col = std::clamp(Grid().Col(), 1, static_cast<int>(kToneColumns.size()));
    CommitGrid();
    SendFreqRecord(radio_, kModeTxMod, FreqOffset(row));
    const ToneColumn& tone = ToneOfColumn(col);
    if (tone.selectorSub != kNoSelector) {
        SendFreqBlockRecord(radio_, kModeTxMod, tone.selectorSub, kSelectorLength,
                            tone.selectorOffset);
    }
    SendImageRecord(radio_, kModeTxMod, tone.levelSub, static_cast<std::uint8_t>(tone.width),
                    ValueAddress(row, col));
    SendPttStart(radio_, kModeTxMod);
}

}  // namespace dp
