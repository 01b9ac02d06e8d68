/*
 * Tests how a peer is read from the attributes of an mDNS announcement, how it ages, is copied and
 * is written as JSON, and which attributes this device announces. parseTxt turns a line such as
 * "id=a http=9000" into an attribute list, Peer::fromMdns builds a peer from it, and at supplies
 * the time last seen, so the checks do not depend on the clock. A data-driven test takes its rows
 * from the slot of the same name ending in _data.
 */
#include "features/discovery/domain/Announcement.h"
#include "features/discovery/domain/Peer.h"

#include <QTest>
#include <QUuid>

using namespace qf;
using namespace Qt::StringLiterals;

namespace {

// A word without "=" becomes a key with an empty value, because left() with -1 returns the whole
// word. Spaces separate the pairs, so a value cannot contain one.
TxtAttributes parseTxt(const QString &text) {
    TxtAttributes attributes;
    for (const QString &pair : text.split(u' ', Qt::SkipEmptyParts)) {
        // Only the first "=" splits the pair, so pk=UEs= gives the key pk and the value UEs= with
        // its padding.
        const qsizetype equals = pair.indexOf(u'=');
        attributes.append({pair.left(equals), equals < 0 ? QString() : pair.mid(equals + 1)});
    }
    return attributes;
}

LocalDateTime at(qint64 micros) { return LocalDateTime::fromMicrosecondsSinceEpoch(micros); }

} // namespace

class TestPeer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsAttributesWithDefaults_data() {
        QTest::addColumn<QString>("txt");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("wsPort");
        QTest::addColumn<int>("httpPort");
        QTest::addColumn<QString>("fingerprint");
        QTest::addColumn<bool>("resume");
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<bool>("pairing");
        QTest::addColumn<qint64>("chunk");
        QTest::addColumn<QString>("publicKey"); // "-" for absent

        // Only the id is given; the chunk size falls back to 4194304 bytes, which is 4 * 1024 *
        // 1024.
        QTest::newRow("defaults") << u"id=a"_s << u"Unknown Device"_s << 8080 << 8081 << QString() << false << false
                                  << false << qint64(4194304) << u"-"_s;
        QTest::newRow("all given") << u"id=a name=Desk ws=9001 http=9000 fp=ab:cd resume=1 encrypt=1 pairing=1 "
                                      u"chunk=1024 pk=S2V5"_s
                                   << u"Desk"_s << 9001 << 9000 << u"ab:cd"_s << true << true << true << qint64(1024)
                                   << u"S2V5"_s;
        // A flag needs the exact text 1: true, 0 and an empty value all read as off.
        QTest::newRow("flags other than 1")
            << u"id=a resume=true encrypt=0 pairing="_s << u"Unknown Device"_s << 8080 << 8081 << QString() << false
            << false << false << qint64(4194304) << u"-"_s;
        // The first http value, 9000, wins over 9001. An empty pk counts as given, so the expected
        // key is empty and not "-".
        QTest::newRow("first of a repeated key")
            << u"id=a http=9000 http=9001 pk="_s << u"Unknown Device"_s << 8080 << 9000 << QString() << false << false
            << false << qint64(4194304) << QString();
    }

    void readsAttributesWithDefaults() {
        QFETCH(QString, txt);
        const LocalDateTime now = at(1'700'000'000'000'000);
        const Peer peer = Peer::fromMdns(u"10.0.0.7"_s, parseTxt(txt), now);
        QCOMPARE(peer.id, u"a"_s);
        QCOMPARE(peer.address, u"10.0.0.7"_s);
        QTEST(peer.name, "name");
        QTEST(peer.wsPort, "wsPort");
        QTEST(peer.httpPort, "httpPort");
        QTEST(peer.fingerprint, "fingerprint");
        QTEST(peer.capabilities.supportsResume, "resume");
        QTEST(peer.capabilities.supportsEncryption, "encrypt");
        QTEST(peer.supportsPairing, "pairing");
        QTEST(peer.capabilities.maxChunkSize, "chunk");
        QFETCH(QString, publicKey);
        // Substituting "-" keeps an absent key apart from one that was sent empty.
        QCOMPARE(peer.publicKey.value_or(u"-"_s), publicKey);
        QCOMPARE(peer.lastSeen, now);
        QVERIFY(!peer.trusted);
        QVERIFY(!peer.isPaired);
    }

    void unusableNumbersRejectTheAnnouncement_data() {
        QTest::addColumn<QString>("txt");
        QTest::newRow("http not a number") << u"http=abc"_s;
        QTest::newRow("ws empty") << u"ws="_s;
        // Starts with a digit, so a reader that took the leading 4 and ignored the rest would miss
        // the error.
        QTest::newRow("chunk not a number") << u"chunk=4MiB"_s;
        QTest::newRow("http beyond 65535") << u"http=70000"_s;
        QTest::newRow("http zero") << u"http=0"_s;
    }

    void unusableNumbersRejectTheAnnouncement() {
        QFETCH(QString, txt);
        // The rows carry no id, but a missing id is accepted on its own, so the exception comes
        // from the number.
        QVERIFY_THROWS_EXCEPTION(FormatError, Peer::fromMdns(u"h"_s, parseTxt(txt)));
    }

    void missingIdGivesAFreshUuidEachTime() {
        const Peer first = Peer::fromMdns(u"h"_s, parseTxt(u"name=X"_s));
        const Peer second = Peer::fromMdns(u"h"_s, parseTxt(u"name=X"_s));
        // Text that is no UUID parses to a null one, whose version is not Random, so this checks
        // the format as well.
        QCOMPARE(QUuid::fromString(first.id).version(), QUuid::Random);
        QCOMPARE(first.id, first.id.toLower());
        QVERIFY(first.id != second.id);
    }

    void onlineForLessThanThirtyWholeSeconds_data() {
        QTest::addColumn<qint64>("elapsedMicros");
        QTest::addColumn<bool>("online");
        QTest::newRow("29 s") << qint64(29'000'000) << true;
        // One microsecond short of 30 s still counts as 29 whole seconds, so the peer is online;
        // at 30 it is not.
        QTest::newRow("29.999 s") << qint64(29'999'999) << true;
        QTest::newRow("30 s") << qint64(30'000'000) << false;
    }

    void onlineForLessThanThirtyWholeSeconds() {
        QFETCH(qint64, elapsedMicros);
        const qint64 seen = 1'700'000'000'000'000;
        const Peer peer = Peer::fromMdns(u"h"_s, parseTxt(u"id=a"_s), at(seen));
        QTEST(peer.isOnline(at(seen + elapsedMicros)), "online");
    }

    void copyWithKeepsTheOtherFields() {
        const Peer peer = Peer::fromMdns(u"h.local"_s, parseTxt(u"id=a name=N pk=K"_s), at(1000));
        // Fields left out of the braces keep the peer's values, including the optional public key.
        const Peer moved = peer.copyWith({.address = u"10.0.0.2"_s, .trusted = true});
        QCOMPARE(moved.address, u"10.0.0.2"_s);
        QVERIFY(moved.trusted);
        QCOMPARE(moved.id, u"a"_s);
        QCOMPARE(moved.publicKey, std::optional<QString>(u"K"_s));
        QCOMPARE(moved.lastSeen, peer.lastSeen);
    }

    void jsonKeepsItsKeyOrder() {
        // Made in local time and printed in local time without a zone, so the expected text does
        // not depend on the machine's time zone.
        const QDateTime seen(QDate(2026, 12, 15), QTime(11, 44, 43, 123), Qt::LocalTime);
        const Peer peer = Peer::fromMdns(u"10.0.0.2"_s, parseTxt(u"id=a name=N fp=f resume=1"_s), LocalDateTime(seen));
        // Compares the dumped text and not parsed objects, so a change in key order fails. An
        // absent public key is written as null.
        QCOMPARE(
            json::dump(peer.toJson()),
            QByteArray("{\"id\":\"a\",\"name\":\"N\",\"address\":\"10.0.0.2\",\"wsPort\":8080,\"httpPort\":8081,"
                       "\"fingerprint\":\"f\",\"trusted\":false,\"lastSeen\":\"2026-12-15T11:44:43.123\","
                       "\"capabilities\":{\"supportsResume\":true,\"supportsEncryption\":false,"
                       "\"maxChunkSize\":4194304},\"publicKey\":null,\"supportsPairing\":false,\"isPaired\":false}"));
    }

    void announcementWritesItsAttributesInOrder_data() {
        QTest::addColumn<std::optional<QString>>("address");
        QTest::addColumn<QString>("expected");
        const QString head = u"id=desk v=1 ws=8080 http=41234 fp=aa:bb name=Desk resume=1 encrypt=1 chunk=4194304 "
                             u"pairing=1 "_s;
        QTest::newRow("with address") << std::optional<QString>(u"192.168.1.5"_s)
                                      << head + u"address=192.168.1.5 pk=UEs="_s;
        // An empty address writes no attribute, just like an absent one.
        QTest::newRow("empty address") << std::optional<QString>(QString()) << head + u"pk=UEs="_s;
        QTest::newRow("no address") << std::optional<QString>() << head + u"pk=UEs="_s;
    }

    void announcementWritesItsAttributesInOrder() {
        QFETCH(std::optional<QString>, address);
        QFETCH(QString, expected);
        const mdns::AnnouncedDevice device{u"desk"_s, u"Desk"_s, u"aa:bb"_s, 41234, u"UEs="_s};
        QStringList written;
        for (const TxtAttribute &attribute : mdns::announcementAttributes(device, address))
            written << attribute.key + u'=' + attribute.value;
        QCOMPARE(written.join(u' '), expected);
    }
};

QTEST_GUILESS_MAIN(TestPeer)
#include "tst_peer.moc"
