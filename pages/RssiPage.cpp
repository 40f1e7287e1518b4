#include "pages/RssiPage.h"

#include "res/resource.h"

namespace dp {
namespace {

constexpr std::int32_t kMax = CAutoMeasurePage::kReadingMax;

}  // namespace

PageDescription CRssiPage::Description() {
    // offset, width, header, lo, hi, fallback, editor, sub, items
    std::vector<ValueColumn> columns{
        ValueColumn{0, 2, "RSSI1 (0-3FFF)", 0, kMax, 0, 0, 0, {}},
        ValueColumn{2, 2, "RSSI9 (0-3FFF)", 0, kMax, 0, 0, 0, {}},
    };
    return CAutoMeasurePage::MeasurePageDescription(
        IDD_RSSI_PAGE, TableId::Rssi, std::move(columns), IDC_EDIT_RSSI_VALUE, IDC_SPIN_RSSI_VALUE);
}

// Signal-strength poll, no bandwidth record; with no value to give the radio stands for 372
// (RSSI1) and 558 (RSSI9).
MeasureDescription CRssiPage::Measurement() {
    return MeasureDescription{
        .pollSub = 0x22, .fallbackOdd = 372, .fallbackEven = 558, .sendsBandwidth = false};
}

CRssiPage::CRssiPage(Radio& radio, QWidget* parent)
    : CAutoMeasurePage(Description(), Measurement(), radio, parent) {}

}  // namespace dp
