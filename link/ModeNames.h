// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Test-mode byte to name: 0x20 "Tx Mod", 0x30 "Analog Rx", 0x40 "Power", 0x41 "Rx Tuning",
// 0x42 "Sql/Rssi", 0xFF "Store".
#include <cstdint>
#include <map>
#include <string>

namespace dp {

class ModeNameMap {
public:
    void Clear() { names_.clear(); }
    void FillDefaults();  // clears, then adds the six entries in order
    // False when the key has no name; `name` is then left unchanged.
    bool Lookup(std::uint16_t key, std::string& name) const;

private:
    std::map<std::uint16_t, std::string> names_;
};

}  // namespace dp
