// SPDX-License-Identifier: MIT
// Relative luminance and contrast ratio of sRGB colours.
#include "contrast.h"

#include <algorithm>
#include <cmath>

namespace quorvale {

namespace {

// One sRGB channel, 0 to 1, made linear.
double LinearChannel(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

}  // namespace

double RelativeLuminance(const QColor& colour) {
  const QColor rgb = colour.toRgb();
  return 0.2126 * LinearChannel(rgb.redF()) + 0.7152 * LinearChannel(rgb.greenF()) +
         0.0722 * LinearChannel(rgb.blueF());
}

double ContrastRatio(const QColor& first, const QColor& second) {
  const double a = RelativeLuminance(first);
  const double b = RelativeLuminance(second);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor ReadableBackground(const QColor& text, const QColor& themed, const QColor& classic) {
  return ContrastRatio(text, themed) >= kMinimumContrast ? themed : classic;
}

}  // namespace quorvale
