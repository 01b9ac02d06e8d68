#include "FileServerFixture.h"
#include "features/transfer/data/server/PinAttemptLimiter.h"

#include <QElapsedTimer>
#include <QTest>
#include <sodium.h>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

// A hash that costs far more to check than the ones the app makes, so that checks run on the
// serving thread show as a long stall instead of a short one.
QString slowPinHash(const QString &pin) {
    if (sodium_init() < 0)
        qFatal("libsodium does not start");
    char out[crypto_pwhash_STRBYTES];
    const QByteArray utf8 = pin.toUtf8();
    if (crypto_pwhash_str_alg(out, utf8.constData(), size_t(utf8.size()), 24, 8u * 1024u * 1024u,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        qFatal("hashing failed");
    return QString::fromLatin1(out);
}

QByteArray guess(const SharedFile &item, const QByteArray &pin) {
    return get("/shared/" + item.id.toUtf8() + "?pin=" + pin);
}

int status(RawClient &client, const SharedFile &item, const QByteArray &pin) {
    return client.exchange(guess(item, pin)).status;
}

} // namespace

class TestFileServerPins : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void limiterSlowsEachAddressAndForgetsOnSuccess() {
        qint64 now = 0;
        http::PinAttemptLimiter limiter([&] { return now; });
        const QString attacker = u"10.0.0.9"_s;
        for (int i = 0; i < 5; ++i)
            QVERIFY(limiter.tryAttempt(attacker).admitted);

        auto refused = limiter.tryAttempt(attacker);
        QVERIFY(!refused.admitted);
        QCOMPARE(refused.retryAfterMs, 1000);
        now = 999;
        QCOMPARE(limiter.tryAttempt(attacker).retryAfterMs, 1);
        QVERIFY(limiter.tryAttempt(u"10.0.0.10"_s).admitted); // others are not held up

        // Each further attempt doubles the wait, up to 30 s; refusals do not lengthen it.
        const QList<qint64> waits = {2000, 4000, 8000, 16000, 30000, 30000};
        now = 1000;
        for (qint64 wait : waits) {
            QVERIFY(limiter.tryAttempt(attacker).admitted);
            QCOMPARE(limiter.tryAttempt(attacker).retryAfterMs, wait);
            now += wait;
        }

        limiter.succeeded(attacker);
        for (int i = 0; i < 5; ++i)
            QVERIFY(limiter.tryAttempt(attacker).admitted);
        QVERIFY(!limiter.tryAttempt(attacker).admitted);
    }

    void bruteForcingAFourDigitPinTakesMoreThanADay() {
        qint64 now = 0;
        http::PinAttemptLimiter limiter([&] { return now; });
        // The attacker sends each guess the moment the server lets it.
        for (int guesses = 0; guesses < 10000;) {
            const auto admission = limiter.tryAttempt(u"10.0.0.9"_s);
            if (admission.admitted)
                ++guesses;
            else
                now += admission.retryAfterMs;
        }
        const double seconds = double(now) / 1000;
        qInfo("10 000 guesses from one address take %.0f s (%.1f days)", seconds, seconds / 86400);
        QVERIFY(seconds > 86400);
    }

    void limiterMemoryStaysBounded() {
        qint64 now = 0;
        http::PinAttemptLimiter limiter([&] { return now; });
        const QString attacker = u"10.0.0.9"_s;
        for (int i = 0; i < 5; ++i)
            limiter.tryAttempt(attacker);
        for (int i = 0; i < 3 * http::PinAttemptLimiter::maxAddresses; ++i)
            QVERIFY(limiter.tryAttempt(u"10.1.%1.%2"_s.arg(i / 256).arg(i % 256)).admitted);
        QCOMPARE(limiter.trackedAddresses(), http::PinAttemptLimiter::maxAddresses);
        // Entries whose delay had passed made room; the one still waiting kept its place.
        QVERIFY(!limiter.tryAttempt(attacker).admitted);
    }

    void wrongPinsAreSlowedPerAddress() {
        FileServerFixture fixture;
        const SharedFile item = fixture.share(u"secret.txt"_s, "top secret", u"4321"_s);
        RawClient client(fixture.port());
        for (int i = 0; i < 5; ++i)
            QCOMPARE(status(client, item, "1111"), 403);

        // While the address waits, even the right PIN is refused, in the shape of the other errors.
        const RawReply refused = client.exchange(guess(item, "4321"));
        QCOMPARE(refused.status, 429);
        QCOMPARE(refused.header("Retry-After"), "1"_ba);
        QCOMPARE(refused.header("Content-Type"), "application/json"_ba);
        QCOMPARE(refused.body,
                 "{\"status\":\"error\",\"message\":\"Too many attempts\",\"code\":\"TOO_MANY_ATTEMPTS\"}"_ba);
        // HEAD and the x-pin header are counted alike; a missing PIN is no attempt.
        QCOMPARE(client.exchange(get("/shared/" + item.id.toUtf8(), "x-pin: 4321\r\n", "HEAD"), true).status, 429);
        QCOMPARE(client.exchange(get("/shared/" + item.id.toUtf8())).status, 401);

        // Another address is not held up.
        RawClient other(fixture.port(), QHostAddress(u"127.0.0.2"_s));
        QCOMPARE(status(other, item, "1111"), 403);
        QCOMPARE(status(other, item, "4321"), 200);
        QCOMPARE(client.exchange(get("/healthz")).status, 200);
    }

    void rightPinClearsTheAddress() {
        FileServerFixture fixture;
        const SharedFile item = fixture.share(u"secret.txt"_s, "top secret", u"4321"_s);
        RawClient client(fixture.port());
        for (int i = 0; i < 4; ++i)
            QCOMPARE(status(client, item, "1111"), 403);
        const RawReply opened = client.exchange(guess(item, "4321"));
        QCOMPARE(opened.status, 200);
        QCOMPARE(opened.body, "top secret"_ba);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(status(client, item, "1111"), 403);
        QCOMPARE(status(client, item, "1111"), 429);
    }

    void pendingChecksPerAddressAreCapped() {
        FileServerFixture fixture;
        SharedFile item = fixture.share(u"secret.txt"_s, "top secret");
        item.pinHash = slowPinHash(u"4321"_s);
        fixture.shared[0] = item;
        fixture.publish();
        // Five guesses at once: all would be free attempts, but only four may wait for a check.
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < 5; ++i) {
            clients.push_back(std::make_unique<RawClient>(fixture.port()));
            QVERIFY(clients.back()->socket.waitForConnected(5000));
        }
        for (auto &client : clients)
            client->send(guess(item, "1111"));
        QList<int> statuses;
        for (auto &client : clients)
            statuses.append(client->read().value_or(RawReply{}).status);
        std::sort(statuses.begin(), statuses.end());
        QCOMPARE(statuses, (QList<int>{403, 403, 403, 403, 429}));
    }

    void clientsLeavingDuringChecksFreeTheirPlaces() {
        FileServerFixture fixture;
        SharedFile item = fixture.share(u"secret.txt"_s, "top secret");
        item.pinHash = slowPinHash(u"4321"_s);
        fixture.shared[0] = item;
        fixture.publish();
        std::vector<std::unique_ptr<RawClient>> leaving;
        for (int i = 0; i < 4; ++i) {
            leaving.push_back(std::make_unique<RawClient>(fixture.port()));
            QVERIFY(leaving.back()->socket.waitForConnected(5000));
            leaving.back()->send(guess(item, "1111"));
            leaving.back()->socket.flush(); // in the kernel before the next client connects
        }
        // The address is at its cap, so all four checks are under way; then their clients leave.
        RawClient client(fixture.port());
        QCOMPARE(status(client, item, "4321"), 429);
        for (auto &gone : leaving)
            gone->socket.abort();
        // Their answers go nowhere, and the places they held come free again.
        QTRY_COMPARE_WITH_TIMEOUT(status(client, item, "4321"), 200, 20000);
        QCOMPARE(client.exchange(get("/healthz")).status, 200);
    }

    void guessingFloodLeavesHealthAnswering_data() {
        QTest::addColumn<int>("connections");
        QTest::addColumn<int>("guessesEach");
        QTest::newRow("pipelined on one connection") << 1 << 300;
        QTest::newRow("many connections from one address") << 6 << 100;
    }
    void guessingFloodLeavesHealthAnswering() {
        QFETCH(int, connections);
        QFETCH(int, guessesEach);
        FileServerFixture fixture;
        SharedFile item = fixture.share(u"secret.txt"_s, "top secret");
        item.pinHash = slowPinHash(u"4321"_s);
        fixture.shared[0] = item;
        fixture.publish();
        RawClient health(fixture.port());
        QVERIFY(health.socket.waitForConnected(5000));

        std::vector<std::unique_ptr<RawClient>> attackers;
        for (int c = 0; c < connections; ++c) {
            attackers.push_back(std::make_unique<RawClient>(fixture.port()));
            QVERIFY(attackers.back()->socket.waitForConnected(5000));
        }

        // Timed from the start of the flood: a server that checks PINs on its own thread is
        // stuck in the flood before the health check is even sent.
        QElapsedTimer clock;
        clock.start();
        for (int c = 0; c < connections; ++c) {
            QByteArray flood;
            for (int i = 0; i < guessesEach; ++i)
                flood += guess(item, QByteArray::number(1000 + c * guessesEach + i));
            attackers[c]->send(flood);
            attackers[c]->socket.flush();
        }
        QTRY_VERIFY(attackers[0]->socket.bytesAvailable() > 0); // the server has taken up the flood
        const RawReply reply = health.exchange(get("/healthz"));
        const qint64 elapsed = clock.elapsed();
        qInfo("GET /healthz answered %lld ms after the start of %d wrong guesses", elapsed, connections * guessesEach);
        QCOMPARE(reply.status, 200);
        QVERIFY2(elapsed < 3000, "the health check waited for the PIN checks");

        // Every guess got an answer, and all but the free few were refused without a check.
        int checked = 0;
        for (auto &attacker : attackers) {
            for (int i = 0; i < guessesEach; ++i) {
                const int code = attacker->read().value_or(RawReply{}).status;
                QVERIFY(code == 403 || code == 429);
                checked += code == 403;
            }
        }
        QVERIFY(checked <= 5);
    }
};

QTEST_GUILESS_MAIN(TestFileServerPins)
#include "tst_file_server_pins.moc"
