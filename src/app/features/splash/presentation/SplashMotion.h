#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qf {

enum class Curve { linear, easeOut, easeInOut, easeInOutCubic, elasticOut };

// The curve's value at t in 0..1.
double curveAt(Curve curve, double t);
// A curve that runs only while t is within [begin, end]: 0 before, 1 after.
double intervalAt(double t, double begin, double end, Curve curve);

// The splash screen's animations derived from its clocks (each running 0..1).
class SplashMotion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // 0..1 during the first 40% of the main clock, easing out.
    Q_INVOKABLE double fadeIn(double mainClock) const;
    // 0.3..1 during 20%..80% of the main clock, overshooting before it settles.
    Q_INVOKABLE double scale(double mainClock) const;
    // 0.3..1 following the pulse clock.
    Q_INVOKABLE double glow(double pulseClock) const;
    // 0..1 following the network clock.
    Q_INVOKABLE double network(double networkClock) const;
    // Opacity 0.4..1 of pulsing dot 0, 1 or 2; the pulse runs from the first dot to the last.
    Q_INVOKABLE double dotOpacity(int dot, double pulseClock) const;
};

} // namespace qf
