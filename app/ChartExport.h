// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Saving what a window's charts show: a picture of a widget holding chart views (PNG, or SVG
// with text and curves as vectors when the name ends in ".svg"), and any bytes, each file
// written whole or not at all.
#include <QByteArray>
#include <QString>
#include <filesystem>
#include <vector>

#include "data/ParamFile.h"

class QGraphicsView;
class QWidget;

namespace dp {

constexpr const char* kChartImageFilter = "PNG Image (*.png);;SVG Image (*.svg)";
constexpr const char* kChartCsvFilter = "CSV Files (*.csv)";

// `widget` drawn as it is on screen; `views` are the chart views inside it, drawn uncached into
// an SVG so that they stay vectors. `title` names the SVG's drawing.
FileResult SaveWidgetPicture(QWidget& widget, const std::vector<QGraphicsView*>& views,
                             const QString& title, const std::filesystem::path& path);

FileResult WriteFileBytes(const std::filesystem::path& path, const QByteArray& bytes);

}  // namespace dp
