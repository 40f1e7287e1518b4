// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/TableFields.h"

namespace dp {

// Maps each table id to its schema array and looks up names there; an id outside the enum gives an
// empty span, so FieldName returns "" for it.
std::span<const Field> TableFields(TableId id) {
    switch (id) {
        case TableId::Power: return fields::kPower;
        case TableId::RxTuning: return fields::kRxTuning;
        case TableId::TxMod: return fields::kTxMod;
        case TableId::ToneMod: return fields::kToneMod;
        case TableId::SignalMod: return fields::kSignalMod;
        case TableId::RxTest: return fields::kRxTest;
        case TableId::Sql: return fields::kSql;
        case TableId::Rssi: return fields::kRssi;
    }
    return {};
}

const char* FieldName(TableId id, int offset) {
    // Only a field's first byte matches: offset 1 of ToneMod lies inside "67.0" and gives "".
    for (const Field& field : TableFields(id))
        if (field.offset == offset) return field.name;
    return "";
}

}  // namespace dp
