// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dialog-template geometry: dialog units are a quarter of the dialog font's average character
// width horizontally and an eighth of its height vertically. The window and every page convert
// through MapDialogRect, so one template rectangle always lands on the same pixels.
#include <QFont>
#include <QFontMetrics>
#include <QRect>

class QPaintDevice;

namespace dp {

struct DluRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

struct DialogBaseUnits {
    int charWidth = 1;   // average width of "A".."Z" "a".."z", rounded as the dialog manager does
    int charHeight = 1;  // full line height of the font
};

DialogBaseUnits BaseUnitsOf(const QFontMetrics& metrics);
DialogBaseUnits BaseUnitsOf(const QFont& font, QPaintDevice* device = nullptr);

// The left and top edges and the right and bottom edges are each rounded to the nearest pixel,
// so rectangles that meet in dialog units meet in pixels too.
QRect MapDialogRect(const DialogBaseUnits& units, const DluRect& rect);

}  // namespace dp
