// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/ToneModPage.h"

#include <algorithm>
#include <array>

#include "link/Command.h"
#include "link/TestModes.h"
#include "pages/ToneModRecord.h"
#include "res/resource.h"

namespace dp {
namespace {

constexpr std::uint8_t kNoSelector = 0;

enum EditorIndex { kLevelEditor, kMevEditor };

// Grid columns 1..7: the record field each shows and the records that select and set it.
struct ToneColumn {
    const Field* field;
    int editor;
    std::uint8_t levelSub;
    std::uint8_t selectorSub;      // kNoSelector: the column has no tone to select
    std::uint16_t selectorOffset;  // FreqBlock, inside ToneSelectTable
};
constexpr std::span<const Field> kTone = fields::kToneMod;
constexpr std::array<ToneColumn, 7> kToneColumns{{
    {&FieldNamed(kTone, "67.0"), kLevelEditor, kSubToneLevel, kSubToneSelect, kToneSelectTable + 0},
    {&FieldNamed(kTone, "91.5"), kLevelEditor, kSubToneLevel, kSubToneSelect, kToneSelectTable + 2},
    {&FieldNamed(kTone, "154.1"), kLevelEditor, kSubToneLevel, kSubToneSelect,
     kToneSelectTable + 4},
    {&FieldNamed(kTone, "192.8"), kLevelEditor, kSubToneLevel, kSubToneSelect,
     kToneSelectTable + 6},
    {&FieldNamed(kTone, "254.1"), kLevelEditor, kSubToneLevel, kSubToneSelect,
     kToneSelectTable + 8},
    {&FieldNamed(kTone, "023N"), kLevelEditor, kSubDcsLevel, kSubDcsSelect, kToneSelectTable + 10},
    {&FieldNamed(kTone, "MEV"), kMevEditor, kSubMev, kNoSelector, 0},
}};

const ToneColumn& ToneOfColumn(int col) { return kToneColumns[static_cast<std::size_t>(col - 1)]; }
bool IsToneColumn(int col) { return col >= 1 && col <= static_cast<int>(kToneColumns.size()); }

// PTT Start: the header row tests the band's first point and the frequency column the 67.0 Hz
// tone. Every record is attempted whatever the outcome of the one before.
void PttStart(CCalibPage& page) {
    Radio& radio = page.RadioLink();
    const int row = std::max(page.Grid().Row(), 1);
    const int col = std::clamp(page.Grid().Col(), 1, static_cast<int>(kToneColumns.size()));
    page.CommitGrid();
    SendFreqRecord(radio, kModeTxMod, page.FreqOffset(row));
    const ToneColumn& tone = ToneOfColumn(col);
    if (tone.selectorSub != kNoSelector) {
        SendFreqBlockRecord(radio, kModeTxMod, tone.selectorSub, kToneSelectorLength,
                            tone.selectorOffset);
    }
    SendImageRecord(radio, kModeTxMod, tone.levelSub, static_cast<std::uint8_t>(tone.field->width),
                    page.ValueAddress(row, col));
    SendPttStart(radio, kModeTxMod);
}

}  // namespace

PageDescription CToneModPage::Describe() {
    PageDescription page{
        .dialogId = IDD_TONE_MOD_PAGE,
        .table = &CalibTable(TableId::ToneMod),
        .editors =
            {
                KeptOpenValueEditor(IDC_EDIT_LEVEL_VALUE, IDC_SPIN_LEVEL_VALUE, 4),
                KeptOpenValueEditor(IDC_EDIT_MEV_VALUE, IDC_SPIN_MEV_VALUE, 2),
            },
        .freqEditor = {.keepOpen = {.takeFocus = false}},
        .mode = kModeTxMod,
        // Row 0 holds the headers but stays selectable: Enter on it sends the column's selector.
        .fixedRows = 0,
        .header = HeaderForm::TextMatrix,
        .colWidths = {1400, 900, 900, 900, 900, 900, 900, 900},
        .store = StoreForm::Fields,
        .storeFieldWidth = kToneModStoreWidth,
        .storeFieldOffset = kToneModStoreOffset,
        .size = {0, 0, 348, 262},
        .tabRect = {12, 45, 324, 178},
        .gridRect = {18, 65, 312, 153},
        .buttons = BandPageButtons(
            {{IDC_BTN_PTT_START, "PTT Start", &PttStart}, {IDC_BTN_PTT_END, "PTT End"}}),
    };
    for (const ToneColumn& tone : kToneColumns)
        page.columns.push_back(FieldColumn(*tone.field, tone.editor, tone.levelSub));
    return page;
}

CToneModPage::CToneModPage(Radio& radio, QWidget* parent) : CCalibPage(Describe(), radio, parent) {}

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
    SendFreqBlockRecord(radio_, kModeTxMod, tone.selectorSub, kToneSelectorLength,
                        tone.selectorOffset);
}

}  // namespace dp
