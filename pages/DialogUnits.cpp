// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/DialogUnits.h"

#include <QString>
#include <algorithm>

namespace dp {
namespace {

// value * numerator / denominator rounded to the nearest integer, halves away from zero.
int MulDiv(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kLettersPerCase = 26;

}  // namespace

DialogBaseUnits BaseUnitsOf(const QFontMetrics& metrics) {
    const int alphabetWidth = metrics.horizontalAdvance(QString::fromLatin1(kAlphabet));
    DialogBaseUnits units;
    // Half the width of 26 letters, rounded up from the half: the dialog manager's average.
    units.charWidth = std::max(1, (alphabetWidth / kLettersPerCase + 1) / 2);
    units.charHeight = std::max(1, metrics.height());
    return units;
}

DialogBaseUnits BaseUnitsOf(const QFont& font, QPaintDevice* device) {
    return BaseUnitsOf(device != nullptr ? QFontMetrics(font, device) : QFontMetrics(font));
}

QRect MapDialogRect(const DialogBaseUnits& units, const DluRect& rect) {
    const int left = MulDiv(rect.x, units.charWidth, 4);
    const int top = MulDiv(rect.y, units.charHeight, 8);
    const int right = MulDiv(rect.x + rect.w, units.charWidth, 4);
    const int bottom = MulDiv(rect.y + rect.h, units.charHeight, 8);
    return QRect(left, top, right - left, bottom - top);
}

}  // namespace dp
