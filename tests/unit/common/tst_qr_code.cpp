// QR codes of this device's page address: encoded by libqrencode, drawn with whole modules.
#include "common/utils/QrCode.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace qf;
using namespace Qt::StringLiterals;

// Checks the module grid first, then the image drawn from it, and last the whole path through an
// external reader. The first two parts need no outside program; the last one is skipped where the
// reader is not installed.
class QrCodeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Byte mode at level M: version 2 holds 26 bytes, version 3 holds 42 (ISO/IEC 18004, table 7).
    void smallestVersionThatHoldsTheText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("modules");
        // A symbol has 4 * version + 17 modules per side: version 2 gives 25, version 3 gives 29
        // and version 4 gives 33.
        QTest::newRow("26 bytes: version 2") << u"http://192.168.1.34:47321/"_s << 25;
        // One more digit in the address makes 27 bytes, one over what version 2 holds.
        QTest::newRow("27 bytes: version 3") << u"http://192.168.10.34:47321/"_s << 29;
        QTest::newRow("IPv6 address: version 3") << u"http://[2001:db8::34]:47321/"_s << 29;
        // 44 bytes are two over the 42 of version 3.
        QTest::newRow("44 bytes: version 4") << u"http://[2001:db8:85a3::8a2e:370:7334]:47321/"_s << 33;
    }
    void smallestVersionThatHoldsTheText() {
        QFETCH(QString, text);
        QFETCH(int, modules);
        const QrCode code = QrCode::encode(text);
        QCOMPARE(code.size(), modules);
        // The three finder patterns: dark corners top left, top right and bottom left, and the
        // light separator inside each.
        QVERIFY(code.isDark(0, 0) && code.isDark(modules - 1, 0) && code.isDark(0, modules - 1));
        QVERIFY(!code.isDark(1, 1) && !code.isDark(modules - 2, 1) && !code.isDark(1, modules - 2));
    }

    void tooLongForAnyVersionIsEmpty() {
        // Even at the weakest correction level the largest version holds 2953 bytes, so 3000
        // characters cannot fit. Lowercase letters rule out the denser alphanumeric mode.
        QVERIFY(QrCode::encode(QString(3000, u'x')).isEmpty());
        // Drawing an empty code has to give a null image, so callers can test the image alone.
        QVERIFY(QrCode::encode(QString(3000, u'x')).toImage(4).isNull());
    }

    void imageHasWholeModulesAndAQuietZone() {
        const QrCode code = QrCode::encode(u"http://192.168.1.34:47321/"_s);
        const int moduleSize = 6;
        const QImage image = code.toImage(moduleSize);
        // The quiet zone lies on both sides, hence twice; with 6 pixels per module the width is a
        // multiple of 6.
        QCOMPARE(image.width(), (25 + 2 * QrCode::quietZone) * moduleSize);
        QCOMPARE(image.height(), image.width());
        // Pixel offset of module (0, 0), the same in x and y.
        const int start = QrCode::quietZone * moduleSize;
        // Walks diagonally inwards from the two upper corners and expects white up to the first
        // module.
        for (int i = 0; i < start; ++i) {
            QCOMPARE(qGray(image.pixel(i, i)), 255);
            QCOMPARE(qGray(image.pixel(image.width() - 1 - i, i)), 255);
        }
        // Every pixel of a module has the module's colour.
        for (int y = 0; y < code.size(); ++y) {
            for (int x = 0; x < code.size(); ++x) {
                const int expected = code.isDark(x, y) ? 0 : 255;
                // Samples the first and the last pixel of the module. With 6 pixels per module,
                // module 0 covers start to start + 5, so a scaling that drifts or blurs shows up
                // at one of these two corners.
                QCOMPARE(qGray(image.pixel(start + x * moduleSize, start + y * moduleSize)), expected);
                QCOMPARE(qGray(image.pixel(start + x * moduleSize + moduleSize - 1,
                                           start + y * moduleSize + moduleSize - 1)),
                         expected);
            }
        }
    }

    // A reader gets the address back (zbarimg, from Debian's zbar-tools).
    void aReaderDecodesTheAddress_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("IPv4") << u"http://192.168.1.34:47321/"_s;
        QTest::newRow("IPv6") << u"http://[2001:db8::34]:47321/"_s;
    }
    void aReaderDecodesTheAddress() {
        QFETCH(QString, text);
        const QString reader = QStandardPaths::findExecutable(u"zbarimg"_s);
        if (reader.isEmpty())
            QSKIP("zbarimg is not installed (scripts/install-deps installs zbar-tools)");
        QTemporaryDir folder;
        const QString file = folder.filePath(u"code.png"_s);
        QVERIFY(QrCode::encode(text).toImage(4).save(file));
        QProcess process;
        // With --raw the reader prints the bare text without the symbol type in front, and -q
        // drops its statistics, so the output can be compared directly.
        process.start(reader, {u"--raw"_s, u"-q"_s, file});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        // The reader ends its output with a newline, which is not part of the address.
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), text);
    }
};

// Unlike the other tests here, this one asks for the full application object instead of the
// GUI-less one.
QTEST_MAIN(QrCodeTest)
#include "tst_qr_code.moc"
