// SPDX-License-Identifier: MIT
// Relative luminance and contrast ratio of sRGB colours.
#include "contrast.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvale {

namespace {

// One sRGB channel, 0 to 1, made linear.
double LinearChannel(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// How far a colour may lie from the text's and still be taken for the text:
// the smoothed edge of a glyph blends into its background.
constexpr int kTextDistance = 80;

bool NearText(const QColor& pixel, const QColor& text) {
  const int red = pixel.red() - text.red();
  const int green = pixel.green() - text.green();
  const int blue = pixel.blue() - text.blue();
  return red * red + green * green + blue * blue <= kTextDistance * kTextDistance;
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

double PaintedContrast(const QImage& picture, const QColor& text) {
  const QImage pixels = picture.convertToFormat(QImage::Format_ARGB32);
  const QColor opaqueText = text.toRgb();
  std::vector<double> ratios;
  for (int y = 0; y < pixels.height(); ++y) {
    for (int x = 0; x < pixels.width(); ++x) {
      const QColor pixel = pixels.pixelColor(x, y);
      if (pixel.alpha() < 255 || NearText(pixel, opaqueText)) continue;
      ratios.push_back(ContrastRatio(opaqueText, pixel));
    }
  }
  if (ratios.empty()) return 21.0;
  const auto middle = ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2);
  std::nth_element(ratios.begin(), middle, ratios.end());
  return *middle;
}

}  // namespace quorvale
