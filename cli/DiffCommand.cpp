// SPDX-License-Identifier: GPL-3.0-or-later
// diff A.dat B.dat: two calibration sets compared table by table.
#include <iostream>
#include <vector>

#include "cli/CliSupport.h"
#include "cli/JsonResult.h"
#include "data/Frequency.h"
#include "data/HexText.h"
#include "data/TableFields.h"
#include "data/TableMap.h"

namespace dpcli {
namespace {

// Compares two parameter files and reports each difference twice, as a printed line and as an
// entry of the JSON result. Tables, SqlFine and PageSettings compare named values and mark the
// bytes they cover in freqSeen_ and imageSeen_. Rest then reports differences among the unmarked
// bytes, so it has to run last. Differences from these passes go through Line, which sets the flag
// that RunDiff turns into the exit status.
constexpr const char* kInImage = "image";
constexpr const char* kInFreqBlock = "freq_block";

// Keeps references to both files, which must outlive it, and one "seen" flag per byte of the
// frequency block and of the image. The flags belong to positions, not to a file, as both files
// are read at the same offsets.
class Comparison {
public:
    Comparison(const dp::ParamFileContents& a, const dp::ParamFileContents& b)
        : a_(a), b_(b), freqSeen_(dp::kFreqBlockSize), imageSeen_(dp::kImageSize) {}

    void Tables() {
        // The order of the tables matters where they share bytes: the first table to reach them
        // gives the difference its name, and later ones skip it.
        for (dp::TableId id : dp::kAllTables) {
            const dp::BandTable& table = dp::CalibTable(id);
            for (std::size_t band = 0; band < table.bands.size(); ++band)
                for (int point = 0; point < table.counts[band]; ++point)
                    Point(id, table, band, point);
        }
    }

    void SqlFine() {
        for (int row = 0; row < dp::kSqlFineRows; ++row) {
            // A row has two separate bytes, one in the wide column and one in the narrow column,
            // each at its column's base plus the row number.
            SignedByte(row, dp::kSqlFineWideName,
                       static_cast<std::uint16_t>(dp::kSqlFineBase + row));
            SignedByte(row, dp::kSqlFineNarrowName,
                       static_cast<std::uint16_t>(dp::kSqlFineNarrowBase + row));
        }
    }

    void PageSettings() {
        const auto toneColumns = dp::TableFields(dp::TableId::ToneMod);
        for (int i = 0; i < dp::kToneSelectCount; ++i) {
            // Selectors are two bytes each, so selector 3 lies 6 bytes into the table. Selector i
            // takes the name of the Tone Mod field at the same index, so there must be at least
            // kToneSelectCount fields.
            const auto offset = static_cast<std::uint16_t>(dp::kToneSelectTable + 2 * i);
            FreqBlockValue("Tone Mod", std::string("selector ") + toneColumns[i].name, offset, 2);
        }
        FreqBlockValue("Signal Mod", "DTMF Code", dp::kDtmfCode, 1);
    }

    // Bytes that belong to no table: reported as runs, so that equal tables never hide a
    // difference between the files.
    void Rest() {
        Runs("FreqBlock", kInFreqBlock, a_.freqBlock.data(), b_.freqBlock.data(), freqSeen_);
        Runs("Image", kInImage, a_.image.data(), b_.image.data(), imageSeen_);
    }

    bool differ() const { return differ_; }

private:
    void Point(dp::TableId id, const dp::BandTable& table, std::size_t band, int point) {
        const std::string where = std::string(dp::TableName(id)) + ' ' + table.bands[band].name +
                                  " point " + std::to_string(point + 1);
        const auto freq =
            static_cast<std::uint16_t>(table.freqBases[band] + point * dp::kFreqPointSize);
        // Mark comes first in the condition so that the bytes are marked even when the values are
        // equal. A frequency record shared by several points is reported once, under the first of
        // them.
        if (Mark(freqSeen_, freq, dp::kFreqPointSize) &&
            dp::ReadLE(a_.freqBlock, freq, dp::kFreqPointSize) !=
                dp::ReadLE(b_.freqBlock, freq, dp::kFreqPointSize))
            Line(where + " frequency: " + FreqText(a_.freqBlock, freq) + " -> " +
                     FreqText(b_.freqBlock, freq),
                 Where(dp::TableName(id), table.bands[band].name, point + 1, "frequency",
                       kInFreqBlock, freq, FreqText(a_.freqBlock, freq),
                       FreqText(b_.freqBlock, freq)));
        const auto entry =
            static_cast<std::uint16_t>(table.imageBases[band] + point * table.entrySize);
        for (const dp::Field& field : dp::TableFields(id)) {
            const auto address = static_cast<std::uint16_t>(entry + field.offset);
            // Bytes already compared through another table or point are skipped, so one changed
            // value does not appear under several names.
            if (!Mark(imageSeen_, address, field.width)) continue;
            const std::uint32_t va = dp::ReadLE(a_.image, address, field.width);
            const std::uint32_t vb = dp::ReadLE(b_.image, address, field.width);
            // The frequency in brackets is the one in A and only helps to find the point; a
            // differing frequency has its own line.
            if (va != vb)
                Line(where + " (" + FreqText(a_.freqBlock, freq) + ") " + field.name + ": " +
                         Hex(va, field.width) + " -> " + Hex(vb, field.width),
                     Where(dp::TableName(id), table.bands[band].name, point + 1, field.name,
                           kInImage, address, Hex(va, field.width), Hex(vb, field.width)));
        }
    }

    void SignedByte(int row, const char* column, std::uint16_t address) {
        // The result of Mark is not used: the byte is compared here in any case, and marking it
        // keeps it out of Rest.
        Mark(imageSeen_, address, 1);
        // Read as signed, so a byte of 0xFF is shown as -1 and not as 255.
        const auto va = static_cast<std::int8_t>(a_.image[address]);
        const auto vb = static_cast<std::int8_t>(b_.image[address]);
        if (va != vb)
            Line(std::string("Sql Fine ") + dp::SqlFineRowNames[row] + ' ' + column + ": " +
                     std::to_string(va) + " -> " + std::to_string(vb),
                 Where("Sql Fine", dp::SqlFineRowNames[row], nullptr, column, kInImage, address, va,
                       vb));
    }

    void FreqBlockValue(const char* table, const std::string& field, std::uint16_t offset,
                        int width) {
        const std::string name = std::string(table) + ' ' + field;
        // As in SignedByte, marking only keeps these bytes out of Rest; the comparison below does
        // not depend on it.
        Mark(freqSeen_, offset, width);
        const std::uint32_t va = dp::ReadLE(a_.freqBlock, offset, width);
        const std::uint32_t vb = dp::ReadLE(b_.freqBlock, offset, width);
        if (va != vb)
            Line(name + ": " + Hex(va, width) + " -> " + Hex(vb, width),
                 Where(table, nullptr, nullptr, field, kInFreqBlock, offset, Hex(va, width),
                       Hex(vb, width)));
    }

    // Marks bytes as compared; false when they were compared already (shared records).
    static bool Mark(std::vector<bool>& seen, std::uint16_t start, int width) {
        // One new byte is enough for true. With byte 10 seen and byte 11 not, a two-byte value at
        // 10 is still compared, so a partial overlap hides nothing.
        bool fresh = false;
        for (int i = 0; i < width; ++i) {
            // The index wraps at the end of the buffer, which keeps it within the vector for a
            // value that starts near the end.
            const std::size_t at = (start + i) % seen.size();
            fresh = fresh || !seen[at];
            seen[at] = true;
        }
        return fresh;
    }

    void Runs(const char* buffer, const char* in, const std::uint8_t* a, const std::uint8_t* b,
              const std::vector<bool>& seen) {
        std::size_t i = 0;
        while (i < seen.size()) {
            if (seen[i] || a[i] == b[i]) {
                ++i;
                continue;
            }
            // A run ends at the first byte that is equal or marked, so differences at 5, 6 and 8
            // give two lines, 5 to 6 and 8. It holds at least one byte, as the test above has
            // already passed for i. The printed end is inclusive: start 16 and i 20 give 16 to 19,
            // 4 bytes.
            const std::size_t start = i;
            while (i < seen.size() && !seen[i] && a[i] != b[i]) ++i;
            Json where =
                Where(nullptr, nullptr, nullptr, nullptr, in, static_cast<std::uint16_t>(start),
                      dp::HexBytes({a + start, i - start}), dp::HexBytes({b + start, i - start}));
            where["bytes"] = i - start;
            Line(std::string(buffer) + ' ' + Hex(static_cast<std::uint32_t>(start), 2) + ".." +
                     Hex(static_cast<std::uint32_t>(i - 1), 2) + ": " + std::to_string(i - start) +
                     (i - start == 1 ? " byte differs" : " bytes differ") +
                     " outside the calibration tables",
                 std::move(where));
        }
    }

    // A difference as the JSON result gives it: "table", "band", "point" (from 1), "field"
    // (null where the place has none), "in" ("image" or "freq_block"), "address", "a" and "b"
    // (the two values as the text shows them) and "text", the line printed.
    static Json Where(Json table, Json band, Json point, Json field, const char* in,
                      std::uint16_t address, Json a, Json b) {
        return {{"table", std::move(table)},
                {"band", std::move(band)},
                {"point", std::move(point)},
                {"field", std::move(field)},
                {"in", in},
                {"address", Hex(address, 2)},
                {"a", std::move(a)},
                {"b", std::move(b)}};
    }

    void Line(const std::string& text, Json where) {
        // Set nowhere else, so the exit status, the printed lines and the JSON list cannot
        // disagree.
        differ_ = true;
        std::cout << text << '\n';
        where["text"] = text;
        Result()["differences"].push_back(std::move(where));
    }

    const dp::ParamFileContents& a_;
    const dp::ParamFileContents& b_;
    std::vector<bool> freqSeen_;
    std::vector<bool> imageSeen_;
    bool differ_ = false;
};

}  // namespace

int RunDiff(const Args& args) {
    if (args.size() != 2) return Fail("usage: debugparam-cli diff A.dat B.dat");
    dp::ParamFileContents a;
    dp::ParamFileContents b;
    // Pointers let the loop fill a and b themselves. The first file that fails to load ends the
    // command before anything is compared, so a failure is not reported as a difference.
    for (auto [path, contents] : {std::pair{&args[0], &a}, std::pair{&args[1], &b}}) {
        if (const dp::FileResult loaded = LoadParamFile(*path, *contents); !loaded.ok)
            return Fail(loaded.message);
    }
    Result()["a"] = args[0];
    Result()["b"] = args[1];
    // Created before the passes run, so that equal files give an empty list and not a missing key.
    Result()["differences"] = Json::array();
    Comparison comparison(a, b);
    comparison.Tables();
    comparison.SqlFine();
    comparison.PageSettings();
    comparison.Rest();
    Result()["differ"] = comparison.differ();
    return comparison.differ() ? kExitDiffer : kExitOk;
}

}  // namespace dpcli
