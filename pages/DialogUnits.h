#pragma once
// Dialog-template geometry: dialog units scaled by the dialog font's average character width
// (x * w / 4) and height (y * h / 8), as a dialog manager lays out its template.
#include <QFontMetrics>
#include <QRect>

namespace dp {

struct DluRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

QRect DialogUnitsToPixels(const DluRect& rect, const QFontMetrics& metrics);

}  // namespace dp
