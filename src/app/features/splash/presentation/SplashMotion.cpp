/*
 * Maps clock positions to animation values and keeps no animation state, so a value can be asked
 * for at any moment and in any order. intervalAt rescales a slice of a clock to 0..1, curveAt
 * clamps and eases that, and lerp spreads the result over the wanted range.
 */
#include "features/splash/presentation/SplashMotion.h"

#include <QEasingCurve>
#include <QPointF>
#include <algorithm>

namespace qf {

namespace {

QEasingCurve cubic(double x1, double y1, double x2, double y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The spline starts at (0, 0) by itself and has to end at (1, 1) to be a valid easing curve.
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

QEasingCurve elasticOut() {
    QEasingCurve curve(QEasingCurve::OutElastic);
    curve.setAmplitude(1.0);
    curve.setPeriod(0.4);
    return curve;
}

// Leaves t unclamped, so the elastic curve's overshoot reaches scale as a value above 1.
double lerp(double from, double to, double t) { return from + (to - from) * t; }

} // namespace

double curveAt(Curve curve, double t) {
    // This clamp is what holds intervalAt still before and after its slice.
    t = std::clamp(t, 0.0, 1.0);
    static const QEasingCurve easeOut = cubic(0.0, 0.0, 0.58, 1.0);
    static const QEasingCurve easeInOut = cubic(0.42, 0.0, 0.58, 1.0);
    static const QEasingCurve easeInOutCubic = cubic(0.645, 0.045, 0.355, 1.0);
    static const QEasingCurve elastic = elasticOut();
    switch (curve) {
    case Curve::linear: return t;
    case Curve::easeOut: return easeOut.valueForProgress(t);
    case Curve::easeInOut: return easeInOut.valueForProgress(t);
    case Curve::easeInOutCubic: return easeInOutCubic.valueForProgress(t);
    case Curve::elasticOut: return elastic.valueForProgress(t);
    }
    return t;
}

// begin and end must differ. For fadeIn at clock 0.2, (0.2 - 0) / 0.4 gives the curve 0.5.
double intervalAt(double t, double begin, double end, Curve curve) {
    return curveAt(curve, (t - begin) / (end - begin));
}

double SplashMotion::fadeIn(double mainClock) const { return intervalAt(mainClock, 0.0, 0.4, Curve::easeOut); }

double SplashMotion::scale(double mainClock) const {
    return lerp(0.3, 1.0, intervalAt(mainClock, 0.2, 0.8, Curve::elasticOut));
}

double SplashMotion::glow(double pulseClock) const { return lerp(0.3, 1.0, curveAt(Curve::easeInOut, pulseClock)); }

double SplashMotion::network(double networkClock) const { return curveAt(Curve::easeInOutCubic, networkClock); }

double SplashMotion::dotOpacity(int dot, double pulseClock) const {
    // Dots 0, 1 and 2 run over 0..0.6, 0.2..0.8 and 0.4..1 of the clock.
    return lerp(0.4, 1.0, intervalAt(pulseClock, 0.2 * dot, 0.6 + 0.2 * dot, Curve::easeInOut));
}

} // namespace qf
