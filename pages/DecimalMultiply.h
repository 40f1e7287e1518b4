// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Exact decimal multiplication of two doubles: each factor is taken as its 15-significant-digit
// decimal, the two are multiplied as integers without rounding, and the product is converted
// back to the nearest double. A typed 146.00625 (held as a double slightly below it) therefore
// times 100000 gives exactly 14600625.
namespace dp {

// Infinite or NaN factors give NaN.
double DecimalMultiply(double a, double b);

}  // namespace dp
