// SPDX-License-Identifier: MIT
// Scaling the window's description to the screen: the rounding rule, control
// rectangles and font heights. No widgets.
#pragma once

#include <QRect>

namespace quorvale {

/// value * n / d rounded to the nearest whole number, halves away from zero,
/// with a 64-bit product. d must not be 0.
int MulDivRound(int value, int n, int d);

/// Scales a control's rectangle by n/d edge by edge: left, top, right
/// (left + width) and bottom (top + height) are each scaled and the new size is
/// the difference of the scaled edges, so neighbouring controls stay flush.
QRect ScaleEdges(const QRect& rect, int n, int d);

/// A control's font height (negative, in pixels, as stored) scaled in whole
/// points by h/designH at dpi: points = |pixels| * 72 / dpi, scaled, and back.
/// With h == designH the height comes back unchanged only if it is a whole
/// number of points; callers skip scaling altogether in that case.
int ScaleFontHeight(int pixelHeight, int h, int designH, int dpi);

}  // namespace quorvale
