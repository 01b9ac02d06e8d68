/*
 * Checks X25519 key pairs and PIN hashes through their public calls alone. Keys enter as raw bytes
 * or come from the generator, and the tests compare the exported private bytes, the public key and
 * the fingerprint with known values or bit patterns. PIN hashes are made twice from one PIN and
 * then verified with right, wrong, empty and malformed input. The tests share no state, so they
 * can run alone or in a different order.
 */
#include "common/crypto/CryptoBox.h"
#include "common/crypto/PinHash.h"
#include "common/utils/Json.h"

#include <QRegularExpression>
#include <QTest>

using namespace qf;

class TestCrypto : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // RFC 7748 section 6.1: Alice's private key and public key.
    void derivesTheRfc7748PublicKey() {
        const QByteArray privateKey =
            QByteArray::fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
        const CryptoBox box = CryptoBox::fromPrivateKey(privateKey);
        QCOMPARE(box.publicKey().toHex(),
                 QByteArray("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
        // Base64 writes 4 characters for each started group of 3 bytes: 32 bytes make 11 groups,
        // so 44 characters with the padding.
        QCOMPARE(box.publicKeyBase64().size(), 44);
    }

    void clampsGeneratedAndImportedKeys() {
        const QByteArray allOnes(32, char(0xff));
        const QByteArray stored = CryptoBox::fromPrivateKey(allOnes).extractPrivateKeyBytes();
        // Clamping clears the three lowest bits of the first byte: 0xff becomes 0xf8.
        QCOMPARE(quint8(stored[0]), quint8(0xf8));
        // In the last byte the top bit is cleared and the next one set: 0xff becomes 0x7f.
        QCOMPARE(quint8(stored[31]), quint8(0x7f));
        const QByteArray generated = CryptoBox::generate().extractPrivateKeyBytes();
        QCOMPARE(generated.size(), 32);
        QCOMPARE(quint8(generated[0]) & 7, 0);
        // The mask keeps the two top bits, and 0x40 means bit 7 is clear and bit 6 is set.
        QCOMPARE(quint8(generated[31]) & 0xc0, 0x40);
        // A stored key reads back to the same pair.
        QCOMPARE(CryptoBox::fromPrivateKey(generated).extractPrivateKeyBytes(), generated);
    }

    void rejectsKeysOfTheWrongLength_data() {
        QTest::addColumn<int>("length");
        QTest::newRow("empty") << 0;
        QTest::newRow("31") << 31;
        QTest::newRow("33") << 33;
    }
    void rejectsKeysOfTheWrongLength() {
        QFETCH(int, length);
        QVERIFY_THROWS_EXCEPTION(FormatError, CryptoBox::fromPrivateKey(QByteArray(length, 'k')));
    }

    void fingerprintKeepsLeadingZeros() {
        // SHA-256 of 32 zero bytes starts with 66 68 7a ad f8 62 bd 77.
        QCOMPARE(CryptoBox::fingerprintOf(QByteArray(32, '\0')), QStringLiteral("66:68:7a:ad:f8:62:bd:77"));
        // Eight pairs of exactly two digits, so a byte such as 0x0a printed as "a" fails to match.
        static const QRegularExpression shape(QStringLiteral("^([0-9a-f]{2}:){7}[0-9a-f]{2}$"));
        // About 40 % of random fingerprints have a byte below 0x10, so 50 keys practically
        // guarantee that the padding is exercised.
        for (int i = 0; i < 50; ++i)
            QVERIFY(shape.match(CryptoBox::generate().fingerprint()).hasMatch());
    }

    void pinHashesAreSaltedAndVerified() {
        const QString first = pinhash::hash(QStringLiteral("1234"));
        const QString second = pinhash::hash(QStringLiteral("1234"));
        QVERIFY(first != second);
        QVERIFY(!first.contains(QStringLiteral("1234")));
        QVERIFY(first.startsWith(QStringLiteral("$argon2id$")));
        QVERIFY(pinhash::verify(first, QStringLiteral("1234")));
        QVERIFY(pinhash::verify(second, QStringLiteral("1234")));
        QVERIFY(!pinhash::verify(first, QStringLiteral("1235")));
        QVERIFY(!pinhash::verify(first, QString()));
        // A string that is no hash has to give false, not an exception; the same holds for an
        // empty one.
        QVERIFY(!pinhash::verify(QStringLiteral("not a hash"), QStringLiteral("1234")));
        QVERIFY(!pinhash::verify(QString(), QString()));
    }
};

QTEST_GUILESS_MAIN(TestCrypto)
#include "tst_crypto.moc"
