#include <array>

#include "pages/PageHost.h"
#include "pages/PowerPage.h"
#include "pages/RxTestPage.h"
#include "pages/RxTuningPage.h"
#include "pages/SignalModPage.h"
#include "pages/ToneModPage.h"
#include "pages/TxModPage.h"
#include "res/resource.h"

namespace dp {
namespace {

// Dialog ids of slots 0..7.
constexpr std::array<int, kPageSlots> kSlotDialogs{
    IDD_POWER_PAGE,      IDD_RX_TUNING_PAGE, IDD_TX_MOD_PAGE, IDD_TONE_MOD_PAGE,
    IDD_SIGNAL_MOD_PAGE, IDD_RX_TEST_PAGE,   IDD_SQL_PAGE,    IDD_RSSI_PAGE,
};

}  // namespace

std::unique_ptr<CPageBase> CreatePage(int slot, Radio& radio, QWidget* parent) {
    switch (slot) {
        case 0: return std::make_unique<CPowerPage>(radio, parent);
        case 1: return std::make_unique<CRxTuningPage>(radio, parent);
        case 2: return std::make_unique<CTxModPage>(radio, parent);
        case 3: return std::make_unique<CToneModPage>(radio, parent);
        case 4: return std::make_unique<CSignalModPage>(radio, parent);
        case 5: return std::make_unique<CRxTestPage>(radio, parent);
        case 6:
        case 7:
            return std::make_unique<CPageBase>(kSlotDialogs[static_cast<std::size_t>(slot)],
                                               parent);
        default: return nullptr;
    }
}

// The Sql Fine dialog is not built yet.
int RunSqlFineDialog(Radio&, QWidget*) { return 0; }

}  // namespace dp
