#include "pages/SqlPage.h"

#include "res/resource.h"

namespace dp {
namespace {

constexpr std::int32_t kMax = CAutoMeasurePage::kReadingMax;

}  // namespace

PageDescription CSqlPage::Description() {
    // offset, width, header, lo, hi, fallback, editor, sub, items
    std::vector<ValueColumn> columns{
        ValueColumn{0, 2, "W SQL1 (0-3FFF)", 0, kMax, 0, 0, 0, {}},
        ValueColumn{2, 2, "W SQL9 (0-3FFF)", 0, kMax, 0, 0, 0, {}},
        ValueColumn{4, 2, "N SQL1 (0-3FFF)", 0, kMax, 0, 0, 0, {}},
        ValueColumn{6, 2, "N SQL9 (0-3FFF)", 0, kMax, 0, 0, 0, {}},
    };
    return CAutoMeasurePage::MeasurePageDescription(IDD_SQL_PAGE, TableId::Sql, std::move(columns),
                                                    IDC_EDIT_SQL_VALUE, IDC_SPIN_SQL_VALUE);
}

// Squelch poll; with no value to give the radio stands for 930 (level 1) and 186 (level 9).
MeasureDescription CSqlPage::Measurement() {
    return MeasureDescription{
        .pollSub = 0x21, .fallbackOdd = 930, .fallbackEven = 186, .sendsBandwidth = true};
}

CSqlPage::CSqlPage(Radio& radio, QWidget* parent)
    : CAutoMeasurePage(Description(), Measurement(), radio, parent) {}

}  // namespace dp
