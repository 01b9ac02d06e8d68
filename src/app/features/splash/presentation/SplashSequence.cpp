#include "features/splash/presentation/SplashSequence.h"

namespace qf {

SplashSequence::SplashSequence(QObject *parent) : QObject(parent) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &SplashSequence::next);
}

void SplashSequence::setTimeScale(double scale) {
    if (timeScale_ == scale)
        return;
    timeScale_ = scale;
    Q_EMIT timeScaleChanged();
}

void SplashSequence::start() {
    if (step_ >= 0)
        return;
    step_ = 0;
    timer_.start(scaled(mainDelay));
}

void SplashSequence::next() {
    switch (step_++) {
    // Each next step is timed from this one, and set before the signal so that handlers see it.
    case 0:
        timer_.start(scaled(networkDelay));
        Q_EMIT startMain();
        break;
    case 1:
        timer_.start(scaled(finishDelay));
        Q_EMIT startNetwork();
        break;
    case 2: Q_EMIT finished(); break;
    default: break;
    }
}

} // namespace qf
