/*
 * Converts between sRGB and lightness, chroma and hue by way of linear RGB and XYZ. toLch() goes
 * one way; tone() goes back and lowers the chroma when sRGB cannot show the result. The contrast
 * functions share only the linearizing step.
 */
#include "main/theme/Tones.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace qf {

namespace {

constexpr double epsilon = 216.0 / 24389.0;
constexpr double kappa = 24389.0 / 27.0;
constexpr std::array<double, 3> white{0.95047, 1.0, 1.08883}; // D65

double linearized(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double delinearized(double linear) {
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

// The two branches meet at epsilon: kappa * t is 8 there, and 24 / 116 equals 6 / 29, the cube
// root of 216 / 24389.
double labF(double t) { return t > epsilon ? std::cbrt(t) : (kappa * t + 16.0) / 116.0; }

double labFInverse(double f) {
    const double cube = f * f * f;
    return cube > epsilon ? cube : (116.0 * f - 16.0) / kappa;
}

// Linear sRGB of an L*a*b* colour; channels may fall outside 0..1 (out of gamut).
std::array<double, 3> linearRgbOf(double l, double a, double b) {
    const double fy = (l + 16.0) / 116.0;
    const double x = white[0] * labFInverse(fy + a / 500.0);
    const double y = white[1] * labFInverse(fy);
    const double z = white[2] * labFInverse(fy - b / 200.0);
    return {3.2404542 * x - 1.5371385 * y - 0.4985314 * z, -0.9692660 * x + 1.8760108 * y + 0.0415560 * z,
            0.0556434 * x - 0.2040259 * y + 1.0572252 * z};
}

bool inGamut(const std::array<double, 3> &rgb) {
    // The matrices are rounded, so a colour on the edge, such as white, may land a hair outside
    // 0..1 and must still count as fitting.
    constexpr double slack = 1e-4;
    return std::all_of(rgb.begin(), rgb.end(), [](double c) { return c >= -slack && c <= 1.0 + slack; });
}

std::array<double, 3> polarToLab(double lightness, double chroma, double hue) {
    const double radians = hue * std::numbers::pi / 180.0;
    return {lightness, chroma * std::cos(radians), chroma * std::sin(radians)};
}

} // namespace

Lch toLch(const QColor &color) {
    const double r = linearized(color.redF()), g = linearized(color.greenF()), b = linearized(color.blueF());
    const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    const double fx = labF(x / white[0]), fy = labF(y / white[1]), fz = labF(z / white[2]);
    const double a = 500.0 * (fx - fy), bb = 200.0 * (fy - fz);
    double hue = std::atan2(bb, a) * 180.0 / std::numbers::pi;
    // atan2 answers -180..180; -60 becomes 300.
    if (hue < 0)
        hue += 360.0;
    return {116.0 * fy - 16.0, std::hypot(a, bb), hue};
}

QColor tone(double hue, double chroma, double lightness) {
    // Within this range chroma 0 is a grey that sRGB can show, which the search below relies on
    // for its lower end.
    lightness = std::clamp(lightness, 0.0, 100.0);
    auto rgbAt = [&](double c) {
        const auto lab = polarToLab(lightness, c, hue);
        return linearRgbOf(lab[0], lab[1], lab[2]);
    };
    std::array<double, 3> rgb = rgbAt(chroma);
    if (!inGamut(rgb)) {
        // Lower the chroma until the colour fits; lightness and hue stay.
        double low = 0.0, high = chroma;
        // low fits and high does not, throughout. Each round halves the gap, so a chroma of 80 is
        // settled to about 0.000005.
        for (int i = 0; i < 24; ++i) {
            const double mid = (low + high) / 2.0;
            (inGamut(rgbAt(mid)) ? low : high) = mid;
        }
        // high may still be out of gamut, so the end that fits is taken.
        rgb = rgbAt(low);
    }
    auto channel = [](double linear) { return std::clamp(delinearized(std::clamp(linear, 0.0, 1.0)), 0.0, 1.0); };
    return QColor::fromRgbF(float(channel(rgb[0])), float(channel(rgb[1])), float(channel(rgb[2])));
}

double relativeLuminance(const QColor &color) {
    return 0.2126 * linearized(color.redF()) + 0.7152 * linearized(color.greenF()) + 0.0722 * linearized(color.blueF());
}

double contrastRatio(const QColor &a, const QColor &b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    // The brighter colour goes on top, so the order of arguments does not matter. The 0.05 keeps
    // black from dividing by zero: white on black is 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace qf
