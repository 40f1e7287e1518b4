// SPDX-License-Identifier: GPL-3.0-or-later
// The text export: ten C byte arrays with lines on aligned 8-byte blocks, CR LF line ends.
#include <gtest/gtest.h>

#include "data/ParamFile.h"
#include "tests/support/TempDir.h"

namespace {

// Pins the export down to the byte: ExportText turns an image into text, and ExportParamFile must
// put that same text in a file or say why it could not. The tests fill only the image bytes they
// care about and compare either the start or end of the text, or a single table cut out by Table.
// Spaces after commas and the line ends are part of the expected format, so this line keeps its
// trailing space.
const std::string kZeroLine = "0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, ";

// Returns one table from its name through the blank line after it, or an empty string if the name
// or the end is not found. The name is given with its " = " and must be followed by the brace, so
// "SQL = " does not match "SQL Right = ". The 6 is the length of the closing characters.
std::string Table(const std::string& text, const std::string& name) {
    const std::size_t start = text.find(name + "{");
    if (start == std::string::npos) return {};
    const std::size_t end = text.find("};\r\n\r\n", start);
    return end == std::string::npos ? std::string() : text.substr(start, end + 6 - start);
}

TEST(Export, AllZeroImageTxPower) {
    const dp::ImageBuffer image{};
    const std::string text = dp::ExportText(image);
    // 0xF400..0xF667: 77 lines of eight bytes, the last item without a comma.
    std::string expected = "Tx Power = {\r\n";
    for (int line = 0; line < 76; ++line) expected += kZeroLine + "\r\n";
    expected += "0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00\r\n};\r\n\r\n";
    // Only the start of the text is compared, as the other tables follow.
    EXPECT_EQ(text.substr(0, expected.size()), expected);
}

TEST(Export, TablesInOrderWithTheirLengths) {
    const dp::ImageBuffer image{};
    const std::string text = dp::ExportText(image);
    // Each length is the end address minus the start, the end being exclusive: RSSI Right has
    // 0xFCA8 - 0xFCA0 = 8 bytes. The order is that of the export, not of the addresses: Rx Test at
    // 0xF760 comes after Tone at 0xF918.
    const std::vector<std::pair<std::string, int>> tables{
        {"Tx Power = ", 0xF668 - 0xF400},  {"Rx Tuning = ", 0xF760 - 0xF700},
        {"Tx Mod = ", 0xF910 - 0xF800},    {"Tone = ", 0xFB38 - 0xF918},
        {"Rx Test = ", 0xF7A8 - 0xF760},   {"SQL = ", 0xFC00 - 0xFB48},
        {"RSSI = ", 0xFC24 - 0xFC00},      {"Rx Tuning Right = ", 0xFC4A - 0xFC24},
        {"SQL Right = ", 0xFCA0 - 0xFC50}, {"RSSI Right = ", 0xFCA8 - 0xFCA0}};
    std::string joined;
    for (const auto& [name, bytes] : tables) {
        const std::string table = Table(text, name);
        ASSERT_FALSE(table.empty()) << name;
        std::size_t items = 0;
        // Counts the bytes of the table by their 0x prefixes.
        for (std::size_t at = table.find("0x"); at != std::string::npos;
             at = table.find("0x", at + 1))
            ++items;
        EXPECT_EQ(items, static_cast<std::size_t>(bytes)) << name;
        joined += table;
    }
    EXPECT_EQ(joined, text);  // nothing else, in this order
    // Every line break is CR LF.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "at " << i;
        }
    }
}

TEST(Export, RssiRightIsOneLine) {
    dp::ImageBuffer image{};
    for (int i = 0; i < 8; ++i) image[0xFCA0 + i] = static_cast<std::uint8_t>(0xA1 + i);
    const std::string text = dp::ExportText(image);
    const std::string expected =
        "RSSI Right = {\r\n0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8\r\n};\r\n\r\n";
    // Without this check a shorter text would make the unsigned subtraction below wrap round, and
    // substr would throw.
    ASSERT_GE(text.size(), expected.size());
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected);
}

// Lines break at addresses divisible by 8. 0xFC24 is not, so four items share the line with the
// brace and the first break comes before 0xFC28; the 38 bytes split into 4, four lines of 8, and
// 2. Each byte holds the low part of its own address, which makes a misplaced one visible.
TEST(Export, RxTuningRightStartsWithAHalfLine) {
    dp::ImageBuffer image{};
    for (int a = 0xFC24; a < 0xFC4A; ++a) image[a] = static_cast<std::uint8_t>(a);
    const std::string expected =
        "Rx Tuning Right = {0x24, 0x25, 0x26, 0x27, \r\n"
        "0x28, 0x29, 0x2a, 0x2b, 0x2c, 0x2d, 0x2e, 0x2f, \r\n"
        "0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, \r\n"
        "0x38, 0x39, 0x3a, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f, \r\n"
        "0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, \r\n"
        "0x48, 0x49\r\n};\r\n\r\n";
    EXPECT_EQ(Table(dp::ExportText(image), "Rx Tuning Right = "), expected);
}

// 0xF90F is the last byte exported and 0xF910 the first one left out. The rest of the image is
// zero, so 0x02 could only come from the latter.
TEST(Export, TxModLeavesOutTheLast450MPoint) {
    dp::ImageBuffer image{};
    image[0xF90F] = 0x01;
    image[0xF910] = 0x02;  // last Tx Mod entry, not exported
    const std::string table = Table(dp::ExportText(image), "Tx Mod = ");
    EXPECT_NE(table.find("0x01\r\n};"), std::string::npos);
    EXPECT_EQ(table.find("0x02"), std::string::npos);
}

TEST(Export, FileHoldsExactlyTheText) {
    dptest::TempDir dir;
    dp::CalibData data;
    // 13 is odd, so the pattern runs through all 256 byte values before it repeats.
    for (std::size_t a = 0; a < data.ParamImage.size(); ++a)
        data.ParamImage[a] = static_cast<std::uint8_t>(a * 13);
    const auto file = dir / "Param.txt";
    ASSERT_TRUE(dp::ExportParamFile(data, file).ok);
    EXPECT_EQ(dptest::ReadText(file), dp::ExportText(data.ParamImage));
}

// The parent folder does not exist, and the export does not create it.
TEST(Export, UncreatableFileIsReportedWithTheSystemText) {
    dptest::TempDir dir;
    const dp::CalibData data;
    const dp::FileResult result = dp::ExportParamFile(data, dir / "missing" / "Param.txt");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "No such file or directory");
}

}  // namespace
