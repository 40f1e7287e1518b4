// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The description of one calibration page: its table, its value columns, its editors, the
// variant of each shared mechanic it uses, and its layout. CCalibPage (CalibPage.h) walks it;
// a page file is mostly one PageDescription plus the records its buttons send.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "pages/DialogUnits.h"
#include "pages/PageBandTable.h"
#include "pages/ValueColumn.h"
#include "res/resource.h"

namespace dp {

enum class EditorKind {
    Value,  // edit over the cell, with an up-down
    Combo,  // drop-down list of a code column
};

// What an editor that CommitGrid keeps open on a live page looks like afterwards.
struct KeepOpenStyle {
    bool selectAll = true;  // its whole text selected
    bool takeFocus = true;  // it gets the keyboard focus
};

// A value or combo-box editor. Several columns may share one editor (Tone Mod's levels).
struct EditorDescription {
    int id = 0;
    EditorKind kind = EditorKind::Value;
    int textLimit = 2;  // characters (value editors)
    int upDownId = 0;   // 0: no up-down
    bool upperCase = true;
    KeepOpenStyle keepOpen{};
    // An entry above the column's range also puts the fallback into the editor's own text
    // (an unparsable entry never does).
    bool resetTextAboveRange = false;
};

// The value editor of the Tx Mod, Tone Mod and Rx Test pages: a commit keeps it open without
// giving it the focus, and an entry above the column's range also resets its own text.
inline EditorDescription KeptOpenValueEditor(int id, int upDownId, int textLimit,
                                             bool upperCase = true) {
    return {.id = id,
            .textLimit = textLimit,
            .upDownId = upDownId,
            .upperCase = upperCase,
            .keepOpen = {.takeFocus = false},
            .resetTextAboveRange = true};
}

// A record of one field of a row that a button sends: sub-command, byte count, grid column.
struct FieldRecord {
    std::uint8_t sub = 0;
    std::uint8_t len = 1;
    int column = 1;
};

struct FreqEditorDescription {
    int textLimit = 9;
    KeepOpenStyle keepOpen{};
    bool closeOnEveryCommit = false;  // hidden by CommitGrid too (Tx Mod)
};

// A visible editor bound to one FreqBlock byte (Signal Mod's DTMF code): filled by FillGrid,
// read back by CommitGrid (low byte of its "%X" when a number was read), never filtered.
struct SideEditorDescription {
    int id = 0;
    int upDownId = 0;
    int textLimit = 1;
    std::int32_t lo = 0;
    std::int32_t hi = 15;
    std::uint16_t freqOffset = 0;
    DluRect rect{};
    const char* label = "";
    DluRect labelRect{};
};

class CCalibPage;

// What a page's own button does when pressed; Store Current, Store All, End (the page's test
// end) and PTT End (its PTT end) are the framework's own and need none.
using ButtonPress = void (*)(CCalibPage& page);

struct ButtonDescription {
    int id = 0;
    const char* caption = "";
    DluRect rect{};
    ButtonPress press = nullptr;
};

// Where the band pages put their buttons: a row of four places above the band tabs, the last
// (3) holding Store Current, and Store All across the foot of the page.
constexpr DluRect ButtonRowPlace(int place) { return {82 + 62 * place, 19, 55, 20}; }
constexpr DluRect kStoreAllPlace{30, 235, 287, 21};
constexpr int kStoreCurrentPlace = 3;

struct OwnButton {
    int id = 0;
    const char* caption = "";
    ButtonPress press = nullptr;
};

// A band page's buttons: its own, in order, in the places just before Store Current; then
// Store Current (captioned as the page has it) and Store All.
inline std::vector<ButtonDescription> BandPageButtons(
    std::initializer_list<OwnButton> own, const char* storeCurrentCaption = "Store Current") {
    std::vector<ButtonDescription> buttons{};
    int place = kStoreCurrentPlace - static_cast<int>(own.size());
    for (const OwnButton& button : own)
        buttons.push_back({button.id, button.caption, ButtonRowPlace(place++), button.press});
    buttons.push_back(
        {IDC_BTN_STORE_CURRENT, storeCurrentCaption, ButtonRowPlace(kStoreCurrentPlace)});
    buttons.push_back({IDC_BTN_STORE_ALL, "Store All", kStoreAllPlace});
    return buttons;
}

enum class PageKind {
    Live,     // Enter and up-down releases send the current cell's record
    Offline,  // only edits and stores (SQL, RSSI)
};
enum class HeaderForm { FormatString, TextMatrix };
// What an up-down of the page turns into an Enter: nothing, its release, or every step.
enum class SpinEnter { None, OnRelease, OnEveryStep };
enum class StoreForm {
    Tables,  // WriteImageTables: whole entries
    Fields,  // WriteImageFields: storeFieldWidth bytes at storeFieldOffset of every entry
};
enum class FirstColumn {
    Frequency,  // the band's points, edited by the frequency editor 1121
    RowNames,   // fixed names (Sql Fine), not editable, never read back
};

struct PageDescription {
    int dialogId = 0;
    const PageBandTable* table = nullptr;
    std::vector<ValueColumn> columns{};
    std::vector<EditorDescription> editors{};  // in the order CommitGrid commits them
    FreqEditorDescription freqEditor{};
    PageKind kind = PageKind::Live;
    std::uint8_t mode = 0;  // command byte of the page's test mode

    // SetupPage
    bool hasTabs = true;
    int minTabWidth = 0;  // pixels; 0 keeps the tab control's default

    // SetupGrid
    int fixedRows = -1;  // -1: not set (the grid's default of one fixed row stands)
    int fixedCols = 0;
    HeaderForm header = HeaderForm::FormatString;
    // The header row: firstHeader and the column headers (as a FormatString joined by '|').
    const char* firstHeader = "Freq";
    std::vector<int> colWidths{};  // twips from column 0; missing ones are 1500 (column 0) / 1000
    FirstColumn firstColumn = FirstColumn::Frequency;
    std::vector<const char*> rowNames{};  // FirstColumn::RowNames: rows 1..

    // FillGrid and CommitGrid
    CellForm cellForm = CellForm::Hex;
    bool checkStoredOnFill = false;  // a stored value above its column's hi shows "0*"

    // OpenCellEditor
    bool openNeedsMouseRow = true;  // a press on row 0 opens nothing
    bool f2Opens = false;           // F2 with the grid focused opens the editor
    bool rightButtonFocusesGrid = false;

    SpinEnter spinEnter = SpinEnter::OnRelease;
    // Live Enter goes on to the window around the page after the page has handled it (the
    // host drops it) instead of ending at the page (Rx Test).
    bool enterPassesOn = false;

    // StoreCurrent and StoreAll
    StoreForm store = StoreForm::Tables;
    int storeFieldWidth = 0;
    std::uint16_t storeFieldOffset = 0;

    // Layout in dialog units of the page font ("宋体" 10).
    DluRect size{0, 0, 348, 274};
    DluRect tabRect{16, 45, 316, 178};
    DluRect gridRect{24, 65, 300, 153};
    std::vector<ButtonDescription> buttons{};
    std::vector<SideEditorDescription> sideEditors{};
};

}  // namespace dp
