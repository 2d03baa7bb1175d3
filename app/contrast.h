// SPDX-License-Identifier: MIT
// How readable a text colour is on a background: relative luminance and the
// contrast ratio as WCAG 2 defines them, and the choice of a background that
// keeps a fixed text colour readable.
#pragma once

#include <QColor>

class QImage;

namespace quorvale {

/// The least contrast ratio at which ordinary text counts as readable
/// (WCAG 2, level AA).
inline constexpr double kMinimumContrast = 4.5;

/// The relative luminance of a colour, from 0 (black) to 1 (white), from its
/// sRGB channels; the alpha channel is ignored.
double RelativeLuminance(const QColor& colour);

/// The contrast ratio of two colours, (L1 + 0.05) / (L2 + 0.05) with L1 the
/// lighter one's luminance: 1 for two equal colours, 21 for black and white;
/// the order of the two does not matter.
double ContrastRatio(const QColor& first, const QColor& second);

/// The background to draw `text` on: `themed` while the two have at least
/// kMinimumContrast, otherwise `classic`.
QColor ReadableBackground(const QColor& text, const QColor& themed, const QColor& classic);

/// The contrast of `text` against what a picture of a control paints around
/// it: the median ratio over the picture's opaque pixels that are not the
/// text itself (farther from `text` than its smoothed edges reach, 80 in RGB
/// distance), so that the face decides and the text's edges and thin lines do
/// not. 21 for a picture with no such pixel.
double PaintedContrast(const QImage& picture, const QColor& text);

}  // namespace quorvale
