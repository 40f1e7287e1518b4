// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/TableCsv.h"

#include "data/Frequency.h"
#include "data/HexText.h"

namespace dp {

// Builds the CSV text in one string: TableCsv writes the header, then lets WalkTable supply the
// values of each table in turn, and AppendRow adds a row per value. The header and AppendRow must
// keep the same column order.
const char* const kTableCsvHeader = "Table,Band,Point,MHz,Field,Value,Value (hex),Default,In range";

namespace {

constexpr const char* kLineEnd = "\r\n";

void AppendRow(std::string& out, TableId id, const FieldValue& v) {
    const BandTable& table = CalibTable(id);
    out += CsvField(TableName(id));
    out += ',';
    out += CsvField(table.bands[v.band].name);
    out += ',';
    out += std::to_string(v.point + 1);
    out += ',';
    // Without a frequency the column stays empty but its comma is still written, so later columns
    // keep their place.
    if (v.frequency) out += FormatMHz(*v.frequency);
    out += ',';
    out += CsvField(v.field->name);
    out += ',';
    out += std::to_string(v.value);
    out += ',';
    // The field's width sets the digits: 63 in a 2-byte field shows as 0x003F.
    out += HexText(v.value, v.field->width);
    out += ',';
    out += std::to_string(v.defaultValue);
    out += ',';
    out += v.inRange ? "yes" : "no";
    out += kLineEnd;
}

}  // namespace

std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        // The extra quote goes in front: a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string TableCsv(std::span<const TableId> tables, const CalibSet& set,
                     const ImageBuffer& defaults) {
    std::string out = kTableCsvHeader;
    out += kLineEnd;
    for (TableId id : tables)
        for (const FieldValue& v : WalkTable(id, set, defaults)) AppendRow(out, id, v);
    return out;
}

}  // namespace dp
