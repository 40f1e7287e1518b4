#include "link/ModeNames.h"

namespace dp {

void ModeNameMap::FillDefaults() {
    names_.clear();
    names_.emplace(0x20, "Tx Mod");
    names_.emplace(0x30, "Analog Rx");
    names_.emplace(0x40, "Power");
    names_.emplace(0x41, "Rx Tuning");
    names_.emplace(0x42, "Sql/Rssi");
    names_.emplace(0xFF, "Store");
}

bool ModeNameMap::Lookup(std::uint16_t key, std::string& name) const {
    auto it = names_.find(key);
    if (it == names_.end()) return false;
    name = it->second;
    return true;
}

}  // namespace dp
