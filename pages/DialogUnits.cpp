#include "pages/DialogUnits.h"

namespace dp {
namespace {

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c) {
    long long p = static_cast<long long>(a) * b;
    return static_cast<int>(p >= 0 ? (p + c / 2) / c : -((-p + c / 2) / c));
}

constexpr const char* kAverageSample = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kSampleLength = 52;

}  // namespace

QRect DialogUnitsToPixels(const DluRect& rect, const QFontMetrics& metrics) {
    int cx = (metrics.horizontalAdvance(QString::fromLatin1(kAverageSample)) + kSampleLength / 2) /
             kSampleLength;
    int cy = metrics.height();
    return QRect(MulDiv(rect.x, cx, 4), MulDiv(rect.y, cy, 8), MulDiv(rect.w, cx, 4),
                 MulDiv(rect.h, cy, 8));
}

}  // namespace dp
