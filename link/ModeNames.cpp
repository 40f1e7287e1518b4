// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/ModeNames.h"

#include "link/Command.h"
#include "link/TestModes.h"

namespace dp {

// Fills and queries the map from a test-mode key to its label; Lookup finds nothing until
// FillDefaults has run, and running that again starts from an empty map, so entries never pile up.
void ModeNameMap::FillDefaults() {
    names_.clear();
    names_.emplace(kModeTxMod, "Tx Mod");
    names_.emplace(kModeAnalogRx, "Analog Rx");
    names_.emplace(kModePower, "Power");
    names_.emplace(kModeRxTuning, "Rx Tuning");
    names_.emplace(kModeSqlRssi, "Sql/Rssi");
    names_.emplace(kCmdMemory, "Store");
}

bool ModeNameMap::Lookup(std::uint16_t key, std::string& name) const {
    auto it = names_.find(key);
    if (it == names_.end()) return false;
    name = it->second;
    return true;
}

}  // namespace dp
