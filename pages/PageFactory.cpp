// SPDX-License-Identifier: GPL-3.0-or-later
#include <iterator>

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
namespace {

template <class Page>
std::unique_ptr<CPageBase> Make(Radio& radio, QWidget* parent) {
    return std::make_unique<Page>(radio, parent);
}

// The one table of pages: slot n is entry n, with the text of its tab in the main window.
constexpr PageSlot kPages[] = {
    {"Power", &Make<CPowerPage>},
    {"Rx Tuning", &Make<CRxTuningPage>},
    {"Tx Mod", &Make<CTxModPage>},
    {"Tone Mod", &Make<CToneModPage>},
    {"Signal Mod", &Make<CSignalModPage>},
    {"Rx Test", &Make<CRxTestPage>},
    {"SQL", &Make<CSqlPage>},
    {"RSSI", &Make<CRssiPage>},
};
static_assert(std::size(kPages) == kPageSlots);

}  // namespace

std::span<const PageSlot, kPageSlots> PageSlots() { return kPages; }

std::unique_ptr<CPageBase> CreatePage(int slot, Radio& radio, QWidget* parent) {
    if (slot < 0 || slot >= kPageSlots) return nullptr;
    return kPages[slot].create(radio, parent);
}

}  // namespace dp
