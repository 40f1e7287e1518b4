// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's type for parameter files (dist/debugparam-mime.xml) against what the programs
// write and accept: its magic is the part of the signature that Open checks, a file saved by
// Save As starts with it, and the desktop entry hands such files to the window.
#include <gtest/gtest.h>
#include <QFile>
#include <QXmlStreamReader>
#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "data/ParamFile.h"
#include "tests/support/TempDir.h"

namespace {

struct TypeFile {
    QString type;
    std::vector<QString> globs;
    std::vector<std::pair<int, QString>> magic;  // offset, value as written
    bool wellFormed = false;
};

TypeFile ReadTypeFile() {
    TypeFile read;
    QFile file(QStringLiteral(DP_SOURCE_DIR "/dist/debugparam-mime.xml"));
    if (!file.open(QIODevice::ReadOnly)) return read;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const auto attributes = xml.attributes();
        if (xml.name() == u"mime-type")
            read.type = attributes.value(QLatin1String("type")).toString();
        if (xml.name() == u"glob")
            read.globs.push_back(attributes.value(QLatin1String("pattern")).toString());
        if (xml.name() == u"match" && attributes.value(QLatin1String("type")) == u"string")
            read.magic.emplace_back(attributes.value(QLatin1String("offset")).toInt(),
                                    attributes.value(QLatin1String("value")).toString());
    }
    read.wellFormed = !xml.hasError();
    return read;
}

// A string match's value as update-mime-database reads it: \xHH, \NNN (octal) and \\ stand for
// one byte each; nothing else may follow a backslash.
std::optional<std::vector<std::uint8_t>> MatchBytes(const QString& value) {
    const std::string text = value.toStdString();
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes.push_back(static_cast<std::uint8_t>(text[i]));
            continue;
        }
        if (i + 1 >= text.size()) return std::nullopt;
        const char kind = text[++i];
        if (kind == '\\') {
            bytes.push_back('\\');
        } else if (kind == 'x' && i + 2 < text.size() && std::isxdigit(text[i + 1]) &&
                   std::isxdigit(text[i + 2])) {
            bytes.push_back(
                static_cast<std::uint8_t>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else if (kind >= '0' && kind <= '7' && i + 2 < text.size()) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 3), nullptr, 8)));
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return bytes;
}

TEST(ParameterFileType, MagicIsWhatOpenChecksAndWhatSaveAsWrites) {
    const TypeFile typeFile = ReadTypeFile();
    ASSERT_TRUE(typeFile.wellFormed);
    EXPECT_EQ(typeFile.type, QStringLiteral("application/x-debugparam-parameters"));
    EXPECT_EQ(typeFile.globs, std::vector<QString>{QStringLiteral("*.dat")});
    ASSERT_EQ(typeFile.magic.size(), 1u);
    EXPECT_EQ(typeFile.magic.front().first, 0);
    const auto magic = MatchBytes(typeFile.magic.front().second);
    ASSERT_TRUE(magic) << typeFile.magic.front().second.toStdString();

    // Open takes a file whose first 8 bytes are the signature's: a longer magic would miss files
    // it takes, a shorter one would claim files it refuses.
    const std::vector<std::uint8_t> openChecks(dp::kFileSignature.begin(),
                                               dp::kFileSignature.begin() + 8);
    EXPECT_EQ(*magic, openChecks);

    const dptest::TempDir folder;
    dpapptest::CopyDefaultDat(folder.path());
    dp::CalibData data;
    ASSERT_TRUE(dp::NewParamFile(data, folder.path()).ok);
    data.FreqBlock.fill(0);  // Save As must stamp what the magic finds
    const auto saved = folder / "saved";
    ASSERT_TRUE(dp::SaveParamFileAs(data, saved).ok);
    const std::vector<std::uint8_t> bytes = dptest::ReadBytes(saved);
    ASSERT_GE(bytes.size(), magic->size());
    EXPECT_TRUE(std::equal(magic->begin(), magic->end(), bytes.begin()));
}

TEST(ParameterFileType, TheDesktopEntryTakesTheTypeAndPassesTheFile) {
    std::ifstream in(DP_SOURCE_DIR "/dist/debugparam.desktop");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    const auto has = [&](const std::string& wanted) {
        return std::find(lines.begin(), lines.end(), wanted) != lines.end();
    };
    EXPECT_TRUE(has("MimeType=" + ReadTypeFile().type.toStdString() + ";"));
    // Every launch line, the whole-window action's too, takes the one file.
    int launchLines = 0;
    for (const std::string& line : lines) {
        if (line.rfind("Exec=", 0) != 0) continue;
        ++launchLines;
        EXPECT_NE(line.find(" %f"), std::string::npos) << line;
    }
    EXPECT_EQ(launchLines, 2);  // the window and its whole-window action
}

}  // namespace
