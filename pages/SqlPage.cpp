// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/SqlPage.h"

#include "link/TestModes.h"
#include "res/resource.h"

namespace dp {
PageDescription CSqlPage::Describe() {
    return CAutoMeasurePage::MeasurePageDescription(IDD_SQL_PAGE, TableId::Sql, IDC_EDIT_SQL_VALUE,
                                                    IDC_SPIN_SQL_VALUE);
}

// Squelch poll; with no value to give the radio stands for 930 (level 1) and 186 (level 9).
MeasureDescription CSqlPage::Measurement() {
    return MeasureDescription{
        .pollSub = kSubSqlReading, .fallbackOdd = 930, .fallbackEven = 186, .sendsBandwidth = true};
}

CSqlPage::CSqlPage(Radio& radio, QWidget* parent)
    : CAutoMeasurePage(Describe(), Measurement(), radio, parent) {}

}  // namespace dp
