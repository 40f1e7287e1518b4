#include "pages/PageHost.h"
#include "pages/PowerPage.h"
#include "pages/RssiPage.h"
#include "pages/RxTestPage.h"
#include "pages/RxTuningPage.h"
#include "pages/SignalModPage.h"
#include "pages/SqlPage.h"
#include "pages/ToneModPage.h"
#include "pages/TxModPage.h"

namespace dp {
std::unique_ptr<CPageBase> CreatePage(int slot, Radio& radio, QWidget* parent) {
    switch (slot) {
        case 0: return std::make_unique<CPowerPage>(radio, parent);
        case 1: return std::make_unique<CRxTuningPage>(radio, parent);
        case 2: return std::make_unique<CTxModPage>(radio, parent);
        case 3: return std::make_unique<CToneModPage>(radio, parent);
        case 4: return std::make_unique<CSignalModPage>(radio, parent);
        case 5: return std::make_unique<CRxTestPage>(radio, parent);
        case 6: return std::make_unique<CSqlPage>(radio, parent);
        case 7: return std::make_unique<CRssiPage>(radio, parent);
        default: return nullptr;
    }
}

}  // namespace dp
