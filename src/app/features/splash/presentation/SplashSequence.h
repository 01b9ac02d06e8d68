#pragma once

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace qf {

// The splash screen's timeline: the main animation starts after 300 ms, the network animation
// 600 ms later, and the screen is done 2500 ms after that, 3.4 s in all. Destroying the sequence
// stops it, so a removed splash screen never navigates.
class SplashSequence : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Multiplies every delay; tests shorten the timeline with it.
    Q_PROPERTY(double timeScale READ timeScale WRITE setTimeScale NOTIFY timeScaleChanged)

public:
    static constexpr int mainDelay = 300;
    static constexpr int networkDelay = 600;
    static constexpr int finishDelay = 2500;

    explicit SplashSequence(QObject *parent = nullptr);

    double timeScale() const { return timeScale_; }
    void setTimeScale(double scale);

    // Runs the timeline; later calls do nothing.
    Q_INVOKABLE void start();
    // Milliseconds (scaled) from the last step to the next one; -1 when no step is due.
    int pendingDelay() const { return timer_.isActive() ? timer_.interval() : -1; }

Q_SIGNALS:
    void startMain();
    void startNetwork();
    void finished();
    void timeScaleChanged();

private:
    void next();
    int scaled(int milliseconds) const { return int(milliseconds * timeScale_); }

    double timeScale_ = 1.0;
    int step_ = -1;
    QTimer timer_;
};

} // namespace qf
