/*
 * Checks the splash screen's three parts without opening a window: the network drawing, the motion
 * curves and the timed sequence. The drawing and the curves are asked for their values at chosen
 * moments, so those tests need no waiting. The sequence runs on real timers, shortened by a time
 * scale, and is followed through its signals and the delay it reports. Positions are compared
 * through a small tolerance, since the expected ones come from sines and cosines.
 */
#include "features/splash/presentation/NetworkGeometry.h"
#include "features/splash/presentation/SplashMotion.h"
#include "features/splash/presentation/SplashSequence.h"

#include <QSignalSpy>
#include <QTest>
#include <cmath>

using namespace qf;

namespace {

// Coordinates built from cos and sin carry rounding errors, so points count as equal when less
// than a millionth of a pixel apart.
bool near(const QPointF &a, const QPointF &b) { return QLineF(a, b).length() < 1e-6; }

// Accepts the ends in either order, so the tests don't depend on which way a line was drawn.
bool joins(const QLineF &line, const QPointF &a, const QPointF &b) {
    return (near(line.p1(), a) && near(line.p2(), b)) || (near(line.p1(), b) && near(line.p2(), a));
}

} // namespace

class TestSplash : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows pin stages, not exact starts: all six spokes appear somewhere after 0.3 and by 0.5,
    // the five ring sides after 0.6 and by 0.7.
    void networkGrowsInWithProgress_data() {
        QTest::addColumn<double>("progress");
        QTest::addColumn<int>("spokes");
        QTest::addColumn<int>("ringSides");
        QTest::newRow("0.2: nodes only") << 0.2 << 0 << 0;
        QTest::newRow("0.3: still no spokes") << 0.3 << 0 << 0;
        QTest::newRow("0.5: spokes") << 0.5 << 6 << 0;
        QTest::newRow("0.6: no ring yet") << 0.6 << 6 << 0;
        QTest::newRow("0.7: spokes and five ring sides") << 0.7 << 6 << 5;
        QTest::newRow("1.0") << 1.0 << 6 << 5;
    }
    void networkGrowsInWithProgress() {
        QFETCH(double, progress);
        QFETCH(int, spokes);
        QFETCH(int, ringSides);
        const QSizeF size(400, 300);
        const QPointF centre(200, 150);
        const NetworkDrawing drawing = networkDrawing(size, progress, 0.0, QColor(0x25, 0x63, 0xEB));

        QCOMPARE(drawing.discs.size(), 7);
        for (int i = 0; i < 6; ++i) {
            // Nodes sit 60 degrees apart, the first to the right of the centre. As y grows
            // downwards, node 1 is at about (270, 271.2). The distance of 140 is 0.35 of the width
            // of 400.
            const double angle = i * M_PI / 3.0;
            const QPointF expected = centre + QPointF(140 * std::cos(angle), 140 * std::sin(angle));
            QVERIFY2(near(drawing.discs[i].centre, expected), qPrintable(QString::number(i)));
            // Discs grow in step with progress: at 0.5 an outer one has radius 3 and the middle
            // one 4.
            QCOMPARE(drawing.discs[i].radius, 6 * progress);
        }
        QVERIFY(near(drawing.discs[6].centre, centre));
        QCOMPARE(drawing.discs[6].radius, 8 * progress);

        const auto count = [&](auto predicate) {
            return int(std::count_if(drawing.lines.cbegin(), drawing.lines.cend(), predicate));
        };
        // A line touching the centre counts as a spoke. With the total checked next, whatever
        // remains must be ring sides.
        QCOMPARE(count([&](const QLineF &l) { return near(l.p1(), centre) || near(l.p2(), centre); }), spokes);
        QCOMPARE(drawing.lines.size(), spokes + ringSides);
        for (int i = 0; i < ringSides; ++i) {
            const QPointF a = drawing.discs[i].centre, b = drawing.discs[i + 1].centre;
            // Exactly one line per side, so a side that is missing and a side drawn twice both
            // fail.
            QCOMPARE(count([&](const QLineF &l) { return joins(l, a, b); }), 1);
        }
        // The ring stays open between the last node and the first.
        const QPointF last = drawing.discs[5].centre, first = drawing.discs[0].centre;
        QCOMPARE(count([&](const QLineF &l) { return joins(l, last, first); }), 0);

        // Opacity scales with progress too: at 0.5 lines have 0.075 and discs 0.15. QColor keeps
        // alpha as an integer, hence the wider tolerance.
        QVERIFY(std::abs(drawing.lineColor.alphaF() - 0.15 * progress) < 1e-3);
        QVERIFY(std::abs(drawing.discColor.alphaF() - 0.3 * progress) < 1e-3);
        // rgb() leaves the alpha out, so this compares the colour alone.
        QCOMPARE(drawing.lineColor.rgb(), QColor(0x25, 0x63, 0xEB).rgb());
    }

    void networkTurnsWithRotation() {
        // A quarter turn moves the first node from the right of the centre to below it.
        const NetworkDrawing drawing = networkDrawing(QSizeF(200, 200), 1.0, 0.25, Qt::blue);
        // Rotation is given in turns. The distance is 0.35 of 200, that is 70, so the node lands
        // at y = 100 + 70.
        QVERIFY(near(drawing.discs[0].centre, QPointF(100, 170)));
    }

    void motionFollowsItsIntervalsAndCurves() {
        SplashMotion motion;
        QCOMPARE(motion.fadeIn(0.0), 0.0);
        QCOMPARE(motion.fadeIn(0.4), 1.0);
        QCOMPARE(motion.fadeIn(1.0), 1.0);
        // 0.2 is halfway through the fade, where a linear one would give exactly 0.5.
        QVERIFY(motion.fadeIn(0.2) > 0.5); // eases out: fast first

        QCOMPARE(motion.scale(0.0), 0.3);
        QCOMPARE(motion.scale(0.2), 0.3);
        QCOMPARE(motion.scale(0.8), 1.0);
        double peak = 0;
        // Samples the curve in steps of 0.01, because an overshoot can't be seen from the two end
        // values.
        for (double t = 0.2; t <= 0.8; t += 0.01)
            peak = std::max(peak, motion.scale(t));
        QVERIFY2(peak > 1.05, "elastic: overshoots before it settles");

        QCOMPARE(motion.glow(0.0), 0.3);
        QCOMPARE(motion.glow(1.0), 1.0);
        QCOMPARE(motion.network(0.0), 0.0);
        QCOMPARE(motion.network(1.0), 1.0);
        QVERIFY(motion.network(0.25) < 0.25); // cubic ease-in-out starts slow
    }

    void dotsPulseFromLeftToRight() {
        SplashMotion motion;
        // Each dot starts 0.2 after the one before and takes 0.6 to brighten from 0.4 to 1.0, so
        // the last one is full at 1.0.
        for (int dot = 0; dot < 3; ++dot) {
            QCOMPARE(motion.dotOpacity(dot, 0.2 * dot), 0.4);
            QCOMPARE(motion.dotOpacity(dot, 0.6 + 0.2 * dot), 1.0);
        }
        // At 0.4 the first dot is two thirds through its rise, the second one third, and the third
        // is just starting.
        QVERIFY(motion.dotOpacity(0, 0.4) > motion.dotOpacity(1, 0.4));
        QVERIFY(motion.dotOpacity(1, 0.4) > motion.dotOpacity(2, 0.4));
    }

    void timelineTakesThreePointFourSecondsInOrder() {
        SplashSequence sequence;
        sequence.setTimeScale(0.1);
        // A delay of -1 means that no step is waiting, before the start as well as after the end.
        QCOMPARE(sequence.pendingDelay(), -1);
        // Each step notes the delay the sequence set before the next one.
        QStringList events;
        QList<int> delays;
        const auto note = [&](const QString &event) {
            events << event;
            delays << sequence.pendingDelay();
        };
        connect(&sequence, &SplashSequence::startMain, this, [&] { note(QStringLiteral("main")); });
        connect(&sequence, &SplashSequence::startNetwork, this, [&] { note(QStringLiteral("network")); });
        connect(&sequence, &SplashSequence::finished, this, [&] { note(QStringLiteral("finished")); });
        sequence.start();
        delays << sequence.pendingDelay();
        sequence.start(); // runs once
        // Still a single entry after the second start(): neither call emitted a step directly.
        QCOMPARE(delays, QList<int>{30});
        QTRY_COMPARE(events,
                     (QStringList{QStringLiteral("main"), QStringLiteral("network"), QStringLiteral("finished")}));
        // 300 ms, then 600 ms, then 2500 ms: 3.4 s at full scale.
        QCOMPARE(delays, (QList<int>{30, 60, 250, -1}));
        // A second run begun by the repeated start() would add events; this wait gives late ones
        // time to show.
        QTest::qWait(60);
        QCOMPARE(events.size(), 3);
    }

    void aRemovedSequenceNeverFinishes() {
        auto *sequence = new SplashSequence;
        sequence->setTimeScale(0.1);
        QSignalSpy main(sequence, &SplashSequence::startMain);
        bool finished = false;
        connect(sequence, &SplashSequence::finished, this, [&] { finished = true; });
        sequence->start();
        QVERIFY(main.wait());
        delete sequence; // 310 ms before it would finish
        // Outlasts the remaining 310 ms, so a timer that survived the deletion would have fired by
        // now.
        QTest::qWait(400);
        QVERIFY(!finished);
    }
};

QTEST_GUILESS_MAIN(TestSplash)
#include "tst_splash.moc"
