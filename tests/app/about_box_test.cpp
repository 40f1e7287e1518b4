// SPDX-License-Identifier: GPL-3.0-or-later
// The About box names the program's version, its licence and the Qt it runs on, each line
// whole inside the box in the window's font.
#include <gtest/gtest.h>
#include <QLabel>
#include <algorithm>

#include "app/CAboutDlg.h"
#include "res/Version.h"

namespace {

TEST(AboutBox, SaysVersionLicenceAndQtEachLineWholeInsideTheBox) {
    dp::CAboutDlg about;
    about.show();
    const QString expected[] = {QStringLiteral("Version ") + QString::fromUtf8(dp::kProgramVersion),
                                QStringLiteral("Debug Parameter"),
                                QStringLiteral("Free software under GPL-3.0-or-later"),
                                QStringLiteral("Qt ") + QString::fromLatin1(qVersion())};
    const QList<QLabel*> labels = about.findChildren<QLabel*>();
    for (const QString& text : expected) {
        const auto found = std::find_if(labels.begin(), labels.end(),
                                        [&](const QLabel* label) { return label->text() == text; });
        ASSERT_NE(found, labels.end()) << text.toStdString();
        const QLabel& label = **found;
        EXPECT_GE(label.width(), label.sizeHint().width()) << text.toStdString() << " is cut";
        EXPECT_TRUE(about.rect().contains(label.geometry())) << text.toStdString();
    }
}

}  // namespace
