#include "pages/PowerPage.h"

#include <algorithm>

#include "link/Command.h"
#include "pages/TestModes.h"
#include "res/resource.h"

namespace dp {
namespace {

constexpr std::uint8_t kSubLevel = 0x22;  // 1 byte: the power level being adjusted
constexpr std::int32_t kLevelLo = 0x01;
constexpr std::int32_t kLevelHi = 0xFF;
constexpr std::int32_t kLevelFallback = 0x01;

ValueColumn Level(std::uint16_t offset, const char* header) {
    ValueColumn c;
    c.offset = offset;
    c.width = 1;
    c.header = header;
    c.lo = kLevelLo;
    c.hi = kLevelHi;
    c.fallback = kLevelFallback;
    c.editor = 0;
    c.sub = kSubLevel;
    return c;
}

}  // namespace

PageDescription CPowerPage::Layout() {
    PageDescription s;
    s.dialogId = IDD_POWER_PAGE;
    s.table = &CalibTable(TableId::Power);
    s.columns = {Level(0, "Low (0-FF)"), Level(1, "Mid 2 (0-FF)"), Level(2, "Mid 1 (0-FF)"),
                 Level(3, "High (0-FF)")};
    EditorDescription level;
    level.id = IDC_EDIT_POWER_VALUE;
    level.kind = EditorKind::Value;
    level.textLimit = 2;
    level.upDownId = IDC_SPIN_POWER_VALUE;
    level.keepOpen = {.selectAll = true, .takeFocus = true};
    s.editors = {level};
    // Kept open by a commit, the frequency editor gets the focus but its text is not selected.
    s.freqEditor.keepOpen = {.selectAll = false, .takeFocus = true};
    s.kind = PageKind::Live;
    s.mode = kModePower;
    s.header = HeaderForm::FormatString;
    s.formatString = "Freq|Low (0-FF)|Mid 2 (0-FF)|Mid 1 (0-FF)|High (0-FF)";
    s.colWidths = {1500, 1000, 1000, 1000, 1000};
    s.checkStoredOnFill = false;
    s.openNeedsMouseRow = false;
    s.f2Opens = true;
    s.rightButtonFocusesGrid = true;
    s.spinEnter = SpinEnter::OnRelease;
    s.store = StoreForm::Tables;
    s.size = {0, 0, 348, 274};
    s.tabRect = {16, 45, 316, 178};
    s.gridRect = {24, 65, 300, 153};
    s.buttons = {
        {IDC_BTN_PTT_START, "PTT Start", ButtonRowPlace(1)},
        {IDC_BTN_PTT_END, "PTT End", ButtonRowPlace(2)},
        {IDC_BTN_STORE_CURRENT, "Store Current", ButtonRowPlace(3)},
        {IDC_BTN_STORE_ALL, "Store All", kStoreAllPlace},
    };
    return s;
}

CPowerPage::CPowerPage(Radio& radio, QWidget* parent) : CCalibPage(Layout(), radio, parent) {}

void CPowerPage::OnButton(int id) {
    if (id == IDC_BTN_PTT_START) {
        PttStart();
    } else if (id == IDC_BTN_PTT_END) {
        PttEnd();
    } else {
        CCalibPage::OnButton(id);
    }
}

void CPowerPage::PttStart() {
    const int row = Grid().Row();
    const int col = Grid().Col();
    CommitGrid();
    SendFreqRecord(radio_, kModePower, FreqOffset(row));
    if (radio_.link.LinkStatus != kLinkOk) return;
    // On the frequency column the "Low" level goes out.
    SendImageRecord(radio_, kModePower, kSubLevel, 1, ValueAddress(row, std::max(col, 1)));
    SendPttStart(radio_, kModePower);
}

void CPowerPage::PttEnd() { SendPttEnd(radio_, kModePower); }

}  // namespace dp
