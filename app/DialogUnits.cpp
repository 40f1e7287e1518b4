/*
 * Converts dialog units to pixels: BaseUnitsOf measures a font, and MapDialogRect scales a
 * rectangle by the result, a quarter of the character width across and an eighth of its height
 * down.
 */
#include "app/DialogUnits.h"

#include <QFontMetrics>
#include <QString>

namespace dp {

namespace {

int MulDiv(int value, int numerator, int denominator) {
    // Rounded to nearest, as the dialog manager rounds.
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

}  // namespace

DialogBaseUnits BaseUnitsOf(const QFont& font, QPaintDevice* device) {
    const QFontMetrics metrics = device ? QFontMetrics(font, device) : QFontMetrics(font);
    const int alphabetWidth = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogBaseUnits units;
    // Averages the 52 letters with rounding: a width of 365 gives 14, then 15 / 2 = 7.
    units.charWidth = qMax(1, (alphabetWidth / 26 + 1) / 2);
    units.charHeight = qMax(1, metrics.height());
    return units;
}

QRect MapDialogRect(const DialogBaseUnits& units, int x, int y, int width, int height) {
    // Scales the edges, not the size, so rectangles that touch in dialog units also touch in
    // pixels.
    const int left = MulDiv(x, units.charWidth, 4);
    const int top = MulDiv(y, units.charHeight, 8);
    const int right = MulDiv(x + width, units.charWidth, 4);
    const int bottom = MulDiv(y + height, units.charHeight, 8);
    return QRect(left, top, right - left, bottom - top);
}

}  // namespace dp
