// Temporary page factory so that the window links: every slot holds a plain page with its
// dialog id. The pages' own factory replaces this file.
#include "pages/PageHost.h"

namespace dp {

namespace {

constexpr int kSlotDialogs[kPageSlots] = {136, 176, 179, 177, 178, 180, 181, 182};

}  // namespace

std::unique_ptr<CPageBase> CreatePage(int slot, Radio& /*radio*/, QWidget* parent) {
    if (slot < 0 || slot >= kPageSlots) return nullptr;
    return std::make_unique<CPageBase>(kSlotDialogs[slot], parent);
}

int RunSqlFineDialog(Radio& /*radio*/, QWidget* /*parent*/) { return 0; }

}  // namespace dp
