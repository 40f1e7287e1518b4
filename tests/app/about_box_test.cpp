// SPDX-License-Identifier: GPL-3.0-or-later
// The About box names the program's version, its licence and the Qt it runs on, each line
// whole inside the box in the window's font; the program's icon is drawn.
#include <gtest/gtest.h>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <algorithm>

#include "app/CAboutDlg.h"
#include "app/ProgramIcon.h"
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

// The icon is rendered from the drawing in the resources: a missing or unreadable drawing
// leaves a blank picture, not an error.
TEST(ProgramIcon, IsDrawnAtEverySizeItOffers) {
    const QIcon icon = dp::ProgramIcon();
    ASSERT_FALSE(icon.availableSizes().isEmpty());
    for (const QSize& size : icon.availableSizes()) {
        const QImage picture = icon.pixmap(size).toImage();
        ASSERT_EQ(picture.size(), size);
        int opaque = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) opaque += qAlpha(picture.pixel(x, y)) == 255;
        // The radio's body alone covers about half of the square.
        EXPECT_GT(opaque, size.width() * size.height() / 3) << size.width();
    }
}

}  // namespace
