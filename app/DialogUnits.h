#pragma once
// Dialog templates give geometry in dialog units: a quarter of the dialog font's average
// character width horizontally, an eighth of its height vertically.
#include <QFont>
#include <QRect>

class QPaintDevice;

namespace dp {

struct DialogBaseUnits {
    int charWidth = 1;   // average width of "A".."Z" "a".."z", rounded as the dialog manager does
    int charHeight = 1;  // full line height of the font
};

DialogBaseUnits BaseUnitsOf(const QFont& font, QPaintDevice* device = nullptr);

// The one conversion from dialog units to pixels.
QRect MapDialogRect(const DialogBaseUnits& units, int x, int y, int width, int height);

}  // namespace dp
