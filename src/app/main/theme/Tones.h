#pragma once

#include <QColor>

namespace qf {

// Colours by perceptual lightness: CIE L*a*b* in polar form (lightness 0..100, chroma, hue in
// degrees). A tone keeps the hue of a seed colour at any lightness, which is what a palette
// derived from one seed needs.
struct Lch {
    double lightness = 0;
    double chroma = 0;
    double hue = 0;
};

Lch toLch(const QColor &color);

// The sRGB colour of that lightness and hue with the most chroma up to the one asked for.
QColor tone(double hue, double chroma, double lightness);

// Relative luminance and contrast ratio as the accessibility guidelines define them.
double relativeLuminance(const QColor &color);
double contrastRatio(const QColor &a, const QColor &b);

} // namespace qf
