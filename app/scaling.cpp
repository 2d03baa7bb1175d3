// SPDX-License-Identifier: MIT
// Scaling the window's description to the screen; no widgets, no I/O.
#include "scaling.h"

#include <cstdint>
#include <cstdlib>

namespace quorvale {

int MulDivRound(int value, int n, int d) {
  // As the platform's MulDiv answers a zero divisor.
  if (d == 0) return -1;
  const std::int64_t product = std::int64_t{value} * n;
  const std::int64_t divisor = d;
  const std::int64_t absProduct = product < 0 ? -product : product;
  const std::int64_t absDivisor = divisor < 0 ? -divisor : divisor;
  // Doubling both sides adds half a divisor without a fraction: 5 * 1 / 2 gives (10 + 2) / 4 = 3,
  // and -5 gives -3 once the sign is put back.
  const std::int64_t magnitude = (absProduct * 2 + absDivisor) / (absDivisor * 2);
  const bool negative = (product < 0) != (divisor < 0);
  return static_cast<int>(negative ? -magnitude : magnitude);
}

QRect ScaleEdges(const QRect& rect, int n, int d) {
  const int left = MulDivRound(rect.x(), n, d);
  const int top = MulDivRound(rect.y(), n, d);
  // At 3/2, x 1 and width 1 give edges 2 and 3, so a neighbour starting at 2 also lands on 3.
  const int right = MulDivRound(rect.x() + rect.width(), n, d);
  const int bottom = MulDivRound(rect.y() + rect.height(), n, d);
  return QRect(left, top, right - left, bottom - top);
}

int ScaleFontHeight(int pixelHeight, int h, int designH, int dpi) {
  // At 96 dpi, -11 pixels are 8 points; scaled by 3/2 that is 12 points, returned as -16.
  const int points = std::abs(MulDivRound(pixelHeight, 72, dpi));
  const int scaledPoints = MulDivRound(points, h, designH);
  return -MulDivRound(scaledPoints, dpi, 72);
}

}  // namespace quorvale
