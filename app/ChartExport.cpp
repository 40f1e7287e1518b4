// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ChartExport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QPixmap>
#include <QSvgGenerator>
#include <QWidget>
#include <utility>

#include "data/FileWrite.h"

namespace dp {

FileResult SaveWidgetPicture(QWidget& widget, const std::vector<QGraphicsView*>& views,
                             const QString& title, const std::filesystem::path& path) {
    // The legend and axes lay themselves out on a posted request; a redraw just before the save
    // must not be drawn half laid out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (path.extension() == ".svg") {
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(widget.size());
        generator.setViewBox(widget.rect());
        generator.setTitle(title);
        // Cached items would go into the drawing as bitmaps; uncached, text and curves stay
        // vectors.
        std::vector<std::pair<QGraphicsItem*, QGraphicsItem::CacheMode>> cached;
        for (QGraphicsView* view : views)
            for (QGraphicsItem* item : view->scene()->items()) {
                if (item->cacheMode() == QGraphicsItem::NoCache) continue;
                cached.emplace_back(item, item->cacheMode());
                item->setCacheMode(QGraphicsItem::NoCache);
            }
        QPainter painter(&generator);
        widget.render(&painter);
        painter.end();
        for (auto [item, mode] : cached) item->setCacheMode(mode);
    } else if (!widget.grab().save(&buffer, "PNG")) {
        return {false, "the picture could not be encoded"};
    }
    return WriteFileBytes(path, bytes);
}

FileResult WriteFileBytes(const std::filesystem::path& path, const QByteArray& bytes) {
    const std::string failed =
        WriteFileReplacing(path, {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                  static_cast<std::size_t>(bytes.size())});
    return failed.empty() ? FileResult{} : FileResult{false, failed};
}

}  // namespace dp
