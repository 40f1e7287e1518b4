#include "data/TableFields.h"

#include <array>
#include <string_view>

namespace dp {
namespace {

constexpr std::array<Field, 4> kPowerFields{{
    {"Low", 0, 1, 0x01, 0xFF},
    {"Mid 2", 1, 1, 0x01, 0xFF},
    {"Mid 1", 2, 1, 0x01, 0xFF},
    {"High", 3, 1, 0x01, 0xFF},
}};

constexpr std::array<Field, 1> kRxTuningFields{{
    {"Adjust", 0, 2, 0, 0x3FF},
}};

constexpr std::array<Field, 5> kTxModFields{{
    {"MIC Gain", 0, 1, 0, 7},
    {"MOD Gain", 1, 1, 0, 7},
    {"MIC Fine", 2, 2, 0, 0x2A73},
    {"MOD Fine", 4, 2, 0, 0x2A73},
    {"Limit Ctrl", 6, 2, 0, 0x3FFF},
}};

constexpr std::array<Field, 8> kToneModFields{{
    {"67.0", 0x0, 2, 0, 0x3FFF},
    {"91.5", 0x2, 2, 0, 0x3FFF},
    {"154.1", 0x4, 2, 0, 0x3FFF},
    {"192.8", 0x6, 2, 0, 0x3FFF},
    {"254.1", 0x8, 2, 0, 0x3FFF},
    {"023N", 0xA, 2, 0, 0x3FFF},
    {"MEV", 0xC, 1, 0, 0xFF},
    {"not used", 0xD, 1, 0, 0xFF},
}};

constexpr std::array<Field, 2> kSignalModFields{{
    {"DTMF", 0xE, 1, 0, 0xFF},
    {"1750", 0xF, 1, 0, 0xFF},
}};

constexpr std::array<Field, 5> kRxTestFields{{
    {"DISC Gain", 0, 1, 0, 7},
    {"AUDIO Gain", 1, 1, 0, 7},
    {"DISC Fine", 2, 2, 0, 0x2A73},
    {"AUDIO Fine", 4, 2, 0, 0x2A73},
    {"not used", 6, 2, 0, 0xFFFF},
}};

constexpr std::array<Field, 4> kSqlFields{{
    {"W SQL1", 0, 2, 0, 0x3FFF},
    {"W SQL9", 2, 2, 0, 0x3FFF},
    {"N SQL1", 4, 2, 0, 0x3FFF},
    {"N SQL9", 6, 2, 0, 0x3FFF},
}};

constexpr std::array<Field, 2> kRssiFields{{
    {"RSSI1", 0, 2, 0, 0x3FFF},
    {"RSSI9", 2, 2, 0, 0x3FFF},
}};

}  // namespace

std::span<const Field> TableFields(TableId id) {
    switch (id) {
        case TableId::Power: return kPowerFields;
        case TableId::RxTuning: return kRxTuningFields;
        case TableId::TxMod: return kTxModFields;
        case TableId::ToneMod: return kToneModFields;
        case TableId::SignalMod: return kSignalModFields;
        case TableId::RxTest: return kRxTestFields;
        case TableId::Sql: return kSqlFields;
        case TableId::Rssi: return kRssiFields;
    }
    return {};
}

const char* FieldName(TableId id, int offset) {
    for (const Field& field : TableFields(id))
        if (field.offset == offset) return field.name;
    return "";
}

}  // namespace dp
