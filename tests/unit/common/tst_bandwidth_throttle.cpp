#include "common/utils/BandwidthThrottle.h"

#include <QTest>

using namespace qf;

// Drives a throttle as a sender would: passing a chunk as soon as allowed, with a clock that
// only moves when the sender waits.
class TestBandwidthThrottle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void waits_data() {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("chunk");
        QTest::addColumn<int>("calls");
        QTest::addColumn<QList<qint64>>("passedAt"); // clock after each call's wait

        QTest::newRow("unlimited") << qint64(0) << qint64(1 << 20) << 3 << QList<qint64>{0, 0, 0};
        QTest::newRow("negative is unlimited") << qint64(-5) << qint64(1 << 20) << 2 << QList<qint64>{0, 0};
        QTest::newRow("one big chunk at 1000 B/s") << qint64(1000) << qint64(65536) << 1 << QList<qint64>{65536};
        QTest::newRow("half a second") << qint64(1000) << qint64(500) << 1 << QList<qint64>{500};
        QTest::newRow("half a millisecond rounds up") << qint64(1000000) << qint64(500) << 1 << QList<qint64>{1};
        // 65536 B at 1 MB/s: 66, 131, ... the 16th ends at 1049 ms; the 17th finds more than a
        // second gone, waits until 1114 ms and restarts the window there.
        QList<qint64> megabyte;
        for (int i = 1; i <= 16; ++i)
            megabyte.append(std::llround(i * 65.536));
        megabyte << 1114 << 1114 + 66;
        QTest::newRow("64 KiB chunks at 1 MB/s") << qint64(1000000) << qint64(65536) << 18 << megabyte;
    }
    void waits() {
        QFETCH(qint64, limit);
        QFETCH(qint64, chunk);
        QFETCH(int, calls);
        QFETCH(QList<qint64>, passedAt);
        qint64 now = 0;
        BandwidthThrottle throttle(limit, [&now] { return now; });
        QList<qint64> times;
        for (int i = 0; i < calls; ++i) {
            now += throttle.reserve(chunk);
            throttle.waited();
            times.append(now);
        }
        QCOMPARE(times, passedAt);
    }

    void windowRestartsOnlyAfterASecond() {
        qint64 now = 0;
        BandwidthThrottle throttle(1000, [&now] { return now; });
        QCOMPARE(throttle.reserve(500), 500);
        now = 500;
        throttle.waited();
        // Elapsed was 0 at the first call: still the first window, so 1000 bytes are due at 1000 ms.
        QCOMPARE(throttle.reserve(500), 500);
        now = 1000;
        throttle.waited();
        now = 1500; // a slow sender: the window is restarted by this call, after its (nil) wait
        QCOMPARE(throttle.reserve(100), 0);
        throttle.waited();
        QCOMPARE(throttle.reserve(1000), 1000);
    }

    void asyncThrottleCompletesAtOnceWithoutLimitAndLaterWithOne() {
        BandwidthThrottle unlimited(0);
        bool passed = false;
        unlimited.throttle(1 << 30, this, [&passed] { passed = true; });
        QVERIFY(passed);

        BandwidthThrottle limited(1000);
        passed = false;
        limited.throttle(20, this, [&passed] { passed = true; });
        QVERIFY(!passed);
        QTRY_VERIFY(passed);
    }
};

QTEST_GUILESS_MAIN(TestBandwidthThrottle)
#include "tst_bandwidth_throttle.moc"
