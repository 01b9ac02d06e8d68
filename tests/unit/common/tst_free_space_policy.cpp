/*
 * Checks how much disk space is held back and whether an incoming length still fits beside it. The
 * data rows pair a disk size with the expected reserve, which is the larger of 1 GiB and 5 % of
 * the disk. Each row then feeds that reserve into the fit check and the needed-bytes sum, so the
 * three calls have to agree with each other.
 */
#include "common/utils/FreeSpacePolicy.h"

#include <QTest>
#include <limits>

using namespace qf;

namespace {

constexpr qint64 gib = qint64(1) << 30;

} // namespace

class TestFreeSpacePolicy : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keepsTheLargerOfTheFloorAndTheShare_data() {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("kept");
        // 5 % of 8 GiB is about 0.4 GiB, so the 1 GiB floor wins.
        QTest::newRow("small disk: the floor") << 8 * gib << gib;
        QTest::newRow("20 GiB: both the same") << 20 * gib << gib;
        QTest::newRow("big disk: 5 %") << 1000 * gib << 50 * gib;
        QTest::newRow("size unknown") << qint64(0) << gib;
        // Dividing first keeps the expected value in range; the maximum times 5 would overflow
        // qint64.
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << std::numeric_limits<qint64>::max() / 100 * 5;
    }
    void keepsTheLargerOfTheFloorAndTheShare() {
        QFETCH(qint64, total);
        QFETCH(qint64, kept);
        QCOMPARE(FreeSpacePolicy::keptBytes(total), kept);
        // Exactly the kept part stays free: the last byte that fits, and not one more.
        const FileSystemSpace space{total, kept + 1000};
        QVERIFY(FreeSpacePolicy::allows(space, 1000));
        QVERIFY(!FreeSpacePolicy::allows(space, 1001));
        QCOMPARE(FreeSpacePolicy::neededBytes(space, 1000), kept + 1000);
    }

    // A length a peer made up must neither wrap around nor pass.
    void hugeLengthsNeverFit() {
        const FileSystemSpace space{1000 * gib, std::numeric_limits<qint64>::max()};
        QVERIFY(!FreeSpacePolicy::allows(space, std::numeric_limits<qint64>::max()));
        // The length plus the 50 GiB reserve exceeds qint64, so the sum has to stop at the
        // maximum.
        QCOMPARE(FreeSpacePolicy::neededBytes(space, std::numeric_limits<qint64>::max()),
                 std::numeric_limits<qint64>::max());
        // A negative length passes here because the 2 GiB free already exceed the 1 GiB reserve.
        QVERIFY(FreeSpacePolicy::allows(FileSystemSpace{8 * gib, 2 * gib}, -5));
    }
};

QTEST_GUILESS_MAIN(TestFreeSpacePolicy)
#include "tst_free_space_policy.moc"
