/*
 * Checks that local timestamps survive the way to text and back with microsecond precision. Values
 * built from a QDateTime plus extra microseconds are written and reparsed, while ISO variants are
 * compared as microseconds since the epoch. Text without a zone is read as local time, and text
 * with Z or an offset as a fixed instant. Malformed text has to throw FormatError.
 */
#include "common/utils/Json.h"
#include "common/utils/LocalDateTime.h"

#include <QTest>

using namespace qf;

class TestLocalDateTime : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writesMillisecondsAndMicrosecondsOnlyWhenSet_data() {
        QTest::addColumn<int>("extraMicros");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no micros") << 0 << QStringLiteral("2026-03-04T05:06:07.089");
        // The milliseconds take three digits and the extra microseconds the next three: 89 ms and
        // 5 µs give .089005.
        QTest::newRow("micros") << 5 << QStringLiteral("2026-03-04T05:06:07.089005");
    }
    void writesMillisecondsAndMicrosecondsOnlyWhenSet() {
        QFETCH(int, extraMicros);
        QFETCH(QString, expected);
        // QDateTime stops at milliseconds, so the microseconds below them are passed separately.
        const LocalDateTime value(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::LocalTime), extraMicros);
        QCOMPARE(value.toString(), expected);
        QCOMPARE(LocalDateTime::parse(expected), value);
    }

    void parsesIsoVariants_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("micros");
        const QDateTime local(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::LocalTime);
        // The expected value goes through the machine's own time zone, so the zoneless rows hold
        // wherever the test runs.
        const qint64 base = local.toMSecsSinceEpoch() * 1000;
        QTest::newRow("no fraction") << QStringLiteral("2026-01-02T03:04:05") << base;
        QTest::newRow("fraction") << QStringLiteral("2026-01-02T03:04:05.5") << base + 500000;
        // Digits past the sixth are dropped: .123456789 counts as 123456 µs.
        QTest::newRow("nanoseconds cut to micros") << QStringLiteral("2026-01-02T03:04:05.123456789") << base + 123456;
        QTest::newRow("space separator") << QStringLiteral("2026-01-02 03:04:05") << base;
        const qint64 utc = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC).toMSecsSinceEpoch() * 1000;
        QTest::newRow("zulu") << QStringLiteral("2026-01-02T03:04:05Z") << utc;
        // 05:04:05 at two hours ahead of UTC is 03:04:05 UTC, the same instant as the row above.
        QTest::newRow("offset") << QStringLiteral("2026-01-02T05:04:05+02:00") << utc;
    }
    void parsesIsoVariants() {
        QFETCH(QString, text);
        QFETCH(qint64, micros);
        QCOMPARE(LocalDateTime::parse(text).microsecondsSinceEpoch(), micros);
    }

    void rejectsGarbage_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("words") << QStringLiteral("yesterday");
        // The shape is right but the value is out of range, so matching the pattern alone is not
        // enough; the next row does the same for the hour.
        QTest::newRow("month 13") << QStringLiteral("2026-13-01T00:00:00");
        QTest::newRow("hour 25") << QStringLiteral("2026-01-01T25:00:00");
    }
    void rejectsGarbage() {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(FormatError, LocalDateTime::parse(text));
    }

    void nowKeepsMicroseconds() {
        const LocalDateTime now = LocalDateTime::now();
        // The current time has arbitrary microseconds, so this round trip covers values that the
        // fixed rows do not.
        QCOMPARE(LocalDateTime::parse(now.toString()), now);
    }
};

QTEST_GUILESS_MAIN(TestLocalDateTime)
#include "tst_local_date_time.moc"
