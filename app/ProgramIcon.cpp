// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ProgramIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// The resource file lives in a static library, so its registration must be pulled in by name.
static void InitProgramResources() { Q_INIT_RESOURCE(resources); }

namespace dp {

QIcon ProgramIcon() {
    static const bool registered = (InitProgramResources(), true);
    (void)registered;
    // The drawing the package's icons are rendered from, at the sizes a title bar, a task bar
    // and the About box ask for. Made anew for each caller: pixmaps kept in a static would
    // outlive the application object.
    QSvgRenderer drawing(QStringLiteral(":/debugparam.svg"));
    QIcon made;
    for (int size : {16, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        drawing.render(&painter, QRectF(0, 0, size, size));
        painter.end();
        made.addPixmap(pixmap);
    }
    return made;
}

}  // namespace dp
