/*
 * Drives the server's WebSocket control channel with hand-built frames, so that tests can also
 * send what a proper client library would refuse to. Most tests open a channel on a full file
 * server, send frames, and judge by the log, the close code and the number of open connections.
 * Meanwhile GET /healthz on fresh connections shows whether the server still answers others. The
 * last test uses a bare channel with its own listener, to see that every way of ending releases
 * the connection. Time limits are shortened where a test has to wait for them.
 */
#include "FileServerFixture.h"
#include "LogCapture.h"
#include "features/transfer/data/server/ControlChannel.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <memory>
#include <sys/socket.h>
#include <vector>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

// A complete handshake in one write. The refused-handshake case uses a copy of it without the Host
// line.
const QByteArray upgradeRequest = "GET /ws HTTP/1.1\r\nHost: test\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                  "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";

// Opcodes from the WebSocket standard; those from 0x8 up are control frames. 0x3 is reserved,
// which the protocol error case relies on.
enum Opcode : quint8 { continuation = 0x0, text = 0x1, binary = 0x2, closing = 0x8, ping = 0x9, pong = 0xA };

// Clients have to mask their frames. A fixed key is enough here and keeps the bytes the same in
// every run.
const char maskKey[4] = {'\x12', '\x34', '\x56', '\x78'};

// The head of a masked client frame announcing `length` payload bytes.
QByteArray frameHead(quint8 opcode, quint64 length, bool final = true) {
    QByteArray head;
    // The top bit marks the last frame of a message: a complete text frame starts with 0x81, an
    // unfinished one with 0x01.
    head.append(char((final ? 0x80 : 0x00) | opcode));
    int lengthBytes = 0;
    // Lengths up to 125 fit in the second byte, whose top bit says that the frame is masked. The
    // values 126 and 127 there announce 2 or 8 more length bytes: 1000 becomes 126, 03 e8, and
    // 65537 becomes 127 and eight bytes ending in 01 00 01.
    if (length < 126) {
        head.append(char(0x80 | length));
    } else if (length <= 0xffff) {
        head.append(char(0x80 | 126));
        lengthBytes = 2;
    } else {
        head.append(char(0x80 | 127));
        lengthBytes = 8;
    }
    // Most significant byte first, as the protocol wants it.
    for (int i = lengthBytes - 1; i >= 0; --i)
        head.append(char((length >> (8 * i)) & 0xff));
    // Nothing ties the announced length to what is sent afterwards, so a test can announce a huge
    // frame and send only its head.
    return head + QByteArray(maskKey, 4);
}

QByteArray frame(quint8 opcode, const QByteArray &payload, bool final = true) {
    QByteArray masked = payload;
    // The key repeats every four bytes, counted from the start of this frame's payload.
    for (qsizetype i = 0; i < masked.size(); ++i)
        masked[i] = char(masked[i] ^ maskKey[i % 4]);
    return frameHead(opcode, quint64(payload.size()), final) + masked;
}

// One message in frames that each stay under the server's frame limit.
QByteArray fragmented(quint8 opcode, const QByteArray &payload, qsizetype frameSize = 60 * 1024) {
    QByteArray frames;
    qsizetype at = 0;
    // Runs at least once, so an empty payload still gives one final frame.
    do {
        const bool last = at + frameSize >= payload.size();
        // Only the first frame names the message type. A message of 200001 bytes goes out as three
        // frames of 61440 and a final one of 15681.
        frames += frame(at == 0 ? opcode : quint8(continuation), payload.mid(at, frameSize), last);
        at += frameSize;
    } while (at < payload.size());
    return frames;
}

QByteArray closeFrame(quint16 code) {
    // The code travels high byte first: 1000 is 03 e8.
    const char payload[2] = {char(code >> 8), char(code & 0xff)};
    return frame(closing, QByteArray(payload, 2));
}

// The code of the first close frame among the server's (unmasked) frames; 0 when there is none.
int closeCodeIn(const QByteArray &bytes) {
    // Walks from frame to frame, so the buffer has to start at a frame boundary, as it does once
    // the 101 answer has been taken out.
    qsizetype at = 0;
    while (at + 2 <= bytes.size()) {
        const quint8 opcode = quint8(bytes[at]) & 0x0f;
        quint64 length = quint8(bytes[at + 1]) & 0x7f;
        qsizetype head = 2;
        const int lengthBytes = length == 126 ? 2 : length == 127 ? 8 : 0;
        if (lengthBytes) {
            // The bytes end inside the length field, so no complete close frame can follow.
            if (at + 2 + lengthBytes > bytes.size())
                return 0;
            length = 0;
            for (int i = 0; i < lengthBytes; ++i)
                length = (length << 8) | quint8(bytes[at + 2 + i]);
            head += lengthBytes;
        }
        if (opcode == closing) {
            // A close frame may come without a code, or may not have fully arrived; both count as
            // none.
            if (length < 2 || at + head + 2 > bytes.size())
                return 0;
            // 03 f1, for example, gives 3 * 256 + 241 = 1009.
            return (quint8(bytes[at + head]) << 8) | quint8(bytes[at + head + 1]);
        }
        // Steps over other frames, such as pongs, that were sent before the close.
        at += head + qsizetype(length);
    }
    return 0;
}

// Wraps a 1 in the given depth of brackets: depth 3 with square ones gives [[[1]]].
QByteArray nested(const QByteArray &open, const QByteArray &close, int depth) {
    return open.repeated(depth) + "1" + close.repeated(depth);
}

// How long GET /healthz takes on a fresh connection, in milliseconds; -1 when unanswered.
qint64 healthLatency(quint16 port) {
    // Started before connecting, so the time for the server to take the connection counts as well.
    QElapsedTimer clock;
    clock.start();
    RawClient probe(port);
    const RawReply reply = probe.exchange(get("/healthz"));
    return reply.status == 200 ? clock.elapsed() : -1;
}

// The server keeps answering others: several probes, each answered within 100 ms.
void verifyHealthAnswered(quint16 port) {
    // A failing QVERIFY2 leaves only this helper: the test is marked as failed, but its caller
    // carries on.
    for (int probe = 0; probe < 5; ++probe) {
        const qint64 latency = healthLatency(port);
        QVERIFY2(latency >= 0 && latency < 100, qPrintable(u"GET /healthz took %1 ms"_s.arg(latency)));
    }
}

// A client past the opening handshake; what followed the 101 answer is in its buffer.
std::unique_ptr<RawClient> openChannel(quint16 port) {
    // Reads the head only, because what follows a 101 is frames and not a body. Gives null when
    // the upgrade was refused, so callers check the pointer first.
    auto client = std::make_unique<RawClient>(port);
    if (client->exchange(upgradeRequest, true).status != 101)
        return nullptr;
    return client;
}

// A peer that writes the same bytes again and again, keeping about 1 MiB queued on its side,
// until its connection ends or `budget` bytes are out.
class Flood {
public:
    // Keeps a reference to the client, which must therefore outlive the flood. Declaring the flood
    // after the client ensures that.
    Flood(RawClient &client, QByteArray repeated, qint64 budget)
        : client_(client), repeated_(std::move(repeated)), budget_(budget) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { pump(); });
        // With nothing to repeat, neither the count nor the queue would grow and pump() would
        // never leave its loop.
        if (!repeated_.isEmpty())
            timer_.start(1);
    }

private:
    void pump() {
        // Tops up the queue at each tick. With 64 KiB pieces and nothing draining, 16 writes reach
        // the 1 MiB mark.
        while (client_.socket.state() == QAbstractSocket::ConnectedState && sent_ < budget_ &&
               client_.socket.bytesToWrite() < 1024 * 1024) {
            client_.socket.write(repeated_);
            sent_ += repeated_.size();
        }
    }

    RawClient &client_;
    QByteArray repeated_;
    qint64 budget_;
    qint64 sent_ = 0;
    QTimer timer_;
};

// A control channel with a listener of its own, which hands each socket over as soon as bytes
// arrive (or once the peer has left), the way the file server does after reading a head.
class ChannelFixture {
public:
    // The flag picks the moment of the hand-over: at the first bytes, or only after the peer has
    // disconnected, so that the channel receives a socket that is already dead.
    ChannelFixture(const http::ConnectionLimits &limits, bool handOverAfterPeerLeft) : channel(limits) {
        listener.listen(QHostAddress::LocalHost);
        QObject::connect(&listener, &QTcpServer::newConnection, [this, handOverAfterPeerLeft] {
            // One signal may stand for several waiting connections, so all of them are taken.
            while (QTcpSocket *socket = listener.nextPendingConnection()) {
                // The handler has to cut its own connection, which exists only after connect()
                // returns; the shared pointer lets it be filled in later.
                auto handOver = std::make_shared<QMetaObject::Connection>();
                const auto once = [this, socket, handOver] {
                    // Disconnects first, since readyRead can fire again and the channel must get
                    // each socket only once.
                    QObject::disconnect(*handOver);
                    ++handedOver;
                    channel.accept(socket);
                };
                *handOver = handOverAfterPeerLeft ? QObject::connect(socket, &QAbstractSocket::disconnected, once)
                                                  : QObject::connect(socket, &QIODevice::readyRead, once);
            }
        });
    }

    quint16 port() const { return listener.serverPort(); }

    QTcpServer listener;
    http::ControlChannel channel;
    int handedOver = 0;
};

// 262144 bytes, more than the 200001 of the deepest test message, so that one is turned down for
// its depth and not its size.
constexpr int messageLimit = 256 * 1024;

// The ways a connection can end, split between the peer's doing, the server's limits and a
// handshake that never succeeds.
enum class Ending {
    peerCloses,
    peerVanishes,
    peerHalfCloses,
    idle,
    frameTooLarge,
    messageTooLarge,
    protocolError,
    halfClosedWithPongsUnread,
    handshakeTimesOut,
    handshakeRefused,
    peerLeftBeforeHandOver,
};

} // namespace

// Lets QTest hold the enum in a data column. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Ending)

class TestControlChannel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void messagesAreCheckedAndLoggedBounded_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("frameSize");
        QTest::addColumn<QString>("logged");
        const QString notJson = u"❌ Control message is not JSON"_s;
        const int inFrames = 60 * 1024;
        // The excerpt is cut at 1000 characters: the opening quote and 999 letters, then an
        // ellipsis.
        const QString longExcerpt = u"Received control message: \""_s + QString(999, u'x') + u"…"_s;
        QTest::newRow("100 000 nested arrays") << nested("[", "]", 100000) << inFrames << notJson;
        // One level beyond the deepest nesting that is accepted; the next row sits exactly on the
        // bound.
        QTest::newRow("65 nested objects") << nested("{\"a\":", "}", 65) << inFrames << notJson;
        QTest::newRow("64 nested arrays") << nested("[", "]", 64) << inFrames
                                          << u"Received control message: "_s + QString::fromUtf8(nested("[", "]", 64));
        QTest::newRow("long string") << "\"" + QByteArray(20000, 'x') + "\"" << inFrames << longExcerpt;
        // The quote and 998 letters make 999 characters, and the emoji takes two UTF-16 units.
        // Cutting at 1000 would split it, so it has to be dropped whole.
        QTest::newRow("pair at the cut") << "\"" + QByteArray(998, 'x') + "😀" + QByteArray(100, 'x') + "\"" << inFrames
                                         << u"Received control message: \""_s + QString(998, u'x') + u"…"_s;
        // 65534 letters and two quotes make exactly 64 KiB, sent as a single frame.
        QTest::newRow("one frame at the limit")
            << "\"" + QByteArray(64 * 1024 - 2, 'x') + "\"" << 64 * 1024 << longExcerpt;
        // Exactly at the size limit, so it is still read in full and refused only for its content.
        QTest::newRow("message at the limit") << QByteArray(messageLimit, 'x') << inFrames << notJson;
    }
    void messagesAreCheckedAndLoggedBounded() {
        QFETCH(QByteArray, message);
        QFETCH(int, frameSize);
        QFETCH(QString, logged);
        // Declared before the fixture, so it outlives the server and catches what is logged while
        // that stops.
        LogCapture log;
        http::ConnectionLimits limits;
        // Room for a deep document: the depth bound must hold on its own.
        limits.controlMaxMessageSize = messageLimit;
        FileServerFixture fixture(limits);
        const auto client = openChannel(fixture.port());
        QVERIFY(client);
        client->send(fragmented(text, message, frameSize));
        // Probes right after sending, while the server may still be busy with the large message.
        verifyHealthAnswered(fixture.port());
        QTRY_VERIFY(log.messages().contains(logged));
        // The prefix of 26 characters, the excerpt of 1000 and the ellipsis make 1027; the bound
        // leaves a little room above that.
        for (const QString &line : log.messages())
            QVERIFY2(line.size() <= 1100, qPrintable(line.left(100)));

        // The connection stays open and takes the next message.
        client->send(frame(text, "[1]"));
        QTRY_VERIFY(log.messages().contains(u"Received control message: [1]"_s));
        QCOMPARE(client->socket.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(fixture.server->openControlConnections(), 1);
    }

    void floodsEndTheConnection_data() {
        QTest::addColumn<QByteArray>("opening");
        QTest::addColumn<QByteArray>("repeated");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<int>("closeCode");
        const QByteArray kib(1024, 'a');
        // The head alone announces 65537 bytes, so the server can refuse the frame before its
        // payload has arrived.
        QTest::newRow("frame one byte over the limit")
            << frameHead(binary, 64 * 1024 + 1) << kib.repeated(64) << true << 1009;
        QTest::newRow("10 MB text frame") << frameHead(text, 10000000) << kib.repeated(64) << true << 1009;
        // Each frame is small and none is marked final, so only the growing sum of the message can
        // trip a limit.
        QTest::newRow("binary message without end")
            << frame(binary, kib, false) << frame(continuation, kib, false).repeated(64) << true << 1009;
        QTest::newRow("text message without end")
            << frame(text, kib, false) << frame(continuation, kib, false).repeated(64) << true << 1009;
        // 125 bytes is the largest payload a ping may carry. No close code is expected, because
        // this client doesn't read what the server sends.
        QTest::newRow("pings whose pongs are never read")
            << QByteArray() << frame(ping, QByteArray(125, 'p')).repeated(512) << false << 0;
    }
    void floodsEndTheConnection() {
        QFETCH(QByteArray, opening);
        QFETCH(QByteArray, repeated);
        QFETCH(bool, reads);
        QFETCH(int, closeCode);
        FileServerFixture fixture;
        const auto client = openChannel(fixture.port());
        QVERIFY(client);
        QCOMPARE(fixture.server->openControlConnections(), 1);
        // A reader keeps what arrives: the flood going on after the close may reset the connection.
        if (reads)
            QObject::connect(&client->socket, &QIODevice::readyRead,
                             [&] { client->buffer += client->socket.readAll(); });
        else
            client->socket.setReadBufferSize(1);
        client->send(opening);
        // The budget only bounds a failing run; the server is expected to end the connection well
        // before it.
        Flood flood(*client, repeated, qint64(512) * 1024 * 1024);
        // The flood keeps going during the probes, as its timer runs in the same event loop they
        // wait in.
        verifyHealthAnswered(fixture.port());
        QTRY_COMPARE_WITH_TIMEOUT(fixture.server->openControlConnections(), 0, 20000);
        if (closeCode) {
            QVERIFY(client->waitClosed());
            QCOMPARE(closeCodeIn(client->buffer), closeCode);
        }
    }

    void idleChannelsAreClosed_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("byteByByte");
        QTest::newRow("nothing after the handshake") << QByteArray() << false;
        QTest::newRow("after a message") << frame(text, "[1]") << false;
        // The frame is 1008 bytes long, and one byte every 50 ms would take about 50 seconds. The
        // channel still has to close after 500 ms, so single bytes don't count as activity, only
        // whole frames do.
        QTest::newRow("a frame that never completes") << frame(text, QByteArray(1000, '1')) << true;
    }
    void idleChannelsAreClosed() {
        QFETCH(QByteArray, sent);
        QFETCH(bool, byteByByte);
        http::ConnectionLimits limits;
        limits.controlIdleTimeoutMs = 500;
        FileServerFixture fixture(limits);
        const auto client = openChannel(fixture.port());
        QVERIFY(client);
        QTimer trickle;
        qsizetype next = 0;
        QObject::connect(&trickle, &QTimer::timeout, [&] {
            if (next < sent.size())
                client->send(sent.mid(next++, 1));
        });
        if (byteByByte)
            trickle.start(50);
        else
            client->send(sent);
        QVERIFY(client->waitClosed());
        // Going idle is a normal end, code 1000, not an error.
        QCOMPARE(closeCodeIn(client->buffer), 1000);
        QTRY_COMPARE(fixture.server->openControlConnections(), 0);
    }

    void framesKeepTheChannelOpen_data() {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("next");
        QTest::newRow("messages") << frame(text, "[1]") << frame(text, "[2]");
        // The message is never finished, so it is each frame that renews the time-out, not each
        // complete message.
        QTest::newRow("fragments of one message") << frame(text, "[1", false) << frame(continuation, ",1", false);
        QTest::newRow("pings") << frame(ping, "a") << frame(ping, "b");
        QTest::newRow("unasked pongs") << frame(pong, "a") << frame(pong, "b");
    }
    void framesKeepTheChannelOpen() {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, next);
        http::ConnectionLimits limits;
        limits.controlIdleTimeoutMs = 500;
        FileServerFixture fixture(limits);
        const auto client = openChannel(fixture.port());
        QVERIFY(client);
        client->send(first);
        QElapsedTimer clock;
        clock.start();
        // Three times the time-out, with a frame about every 100 ms, so the channel would have
        // closed if these frames didn't count.
        while (clock.elapsed() < 1500) {
            QTest::qWait(100);
            client->send(next);
        }
        client->buffer += client->socket.readAll();
        QCOMPARE(client->socket.state(), QAbstractSocket::ConnectedState);
        // No close frame has arrived yet either, which the socket state alone wouldn't show.
        QCOMPARE(closeCodeIn(client->buffer), 0);
        // Once the frames stop, the time-out applies.
        QVERIFY(client->waitClosed());
        QCOMPARE(closeCodeIn(client->buffer), 1000);
    }

    void everyEndingFreesTheSocket_data() {
        QTest::addColumn<Ending>("ending");
        QTest::newRow("peer closes") << Ending::peerCloses;
        QTest::newRow("peer vanishes") << Ending::peerVanishes;
        QTest::newRow("peer half-closes") << Ending::peerHalfCloses;
        QTest::newRow("idle") << Ending::idle;
        QTest::newRow("frame too large") << Ending::frameTooLarge;
        QTest::newRow("message too large") << Ending::messageTooLarge;
        QTest::newRow("protocol error") << Ending::protocolError;
        QTest::newRow("half-closed with pongs unread") << Ending::halfClosedWithPongsUnread;
        QTest::newRow("handshake times out") << Ending::handshakeTimesOut;
        QTest::newRow("handshake refused") << Ending::handshakeRefused;
        QTest::newRow("peer left before the hand-over") << Ending::peerLeftBeforeHandOver;
    }
    void everyEndingFreesTheSocket() {
        QFETCH(Ending, ending);
        http::ConnectionLimits limits;
        // Each ending by its own cause: the idle time-out only where it is the one tested.
        limits.controlIdleTimeoutMs = ending == Ending::idle ? 300 : 60000;
        // Short, so that the endings that depend on these two limits come quickly.
        limits.controlHandshakeTimeoutMs = 300;
        limits.lingerTimeoutMs = 300;
        // Unread pongs pile up here, so that closing has to give up on them.
        limits.controlMaxQueuedBytes = qint64(1) << 40;
        ChannelFixture fixture(limits, ending == Ending::peerLeftBeforeHandOver);
        // Set up before any client connects, so no ending is missed.
        QSignalSpy ended(&fixture.channel, &http::ControlChannel::connectionEnded);
        constexpr int count = 20;

        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < count; ++i) {
            auto client = std::make_unique<RawClient>(fixture.port());
            // First stage: brings each client to its starting point. Cases that end during the
            // handshake get their cause here, the others must be through it.
            switch (ending) {
            // The empty line that ends the head is missing, so the server goes on waiting for the
            // rest until its time-out.
            case Ending::handshakeTimesOut: client->send("GET /ws HTTP/1.1\r\nHost: test\r\n"); break;
            case Ending::handshakeRefused:
                client->send(QByteArray(upgradeRequest).replace("Host: test\r\n", ""));
                break;
            case Ending::peerLeftBeforeHandOver:
                client->send(upgradeRequest);
                // Waits until the request has left the client's queue, because abort() discards
                // whatever is still in it.
                QTRY_VERIFY(client->socket.state() == QAbstractSocket::ConnectedState &&
                            client->socket.bytesToWrite() == 0);
                client->socket.abort();
                break;
            default: QCOMPARE(client->exchange(upgradeRequest, true).status, 101);
            }
            clients.push_back(std::move(client));
        }
        // Every socket must have reached the channel before the causes are set off; otherwise an
        // ending could precede the hand-over.
        QTRY_COMPARE(fixture.handedOver, count);

        for (auto &client : clients) {
            // Second stage: gives the open channels their cause. Endings not listed need nothing
            // more and come by themselves.
            switch (ending) {
            case Ending::peerCloses: client->send(closeFrame(1000)); break;
            case Ending::peerVanishes: client->socket.abort(); break;
            // QTcpSocket can't close one direction alone, so this goes to the descriptor. The
            // server sees the end of input while the client can still read.
            case Ending::peerHalfCloses: ::shutdown(int(client->socket.socketDescriptor()), SHUT_WR); break;
            case Ending::frameTooLarge: client->send(frameHead(binary, 64 * 1024 + 1)); break;
            // 65537 bytes go out as frames of 61440 and 4097. Each is within the frame limit, so
            // only the message limit can end this one.
            case Ending::messageTooLarge: client->send(fragmented(binary, QByteArray(64 * 1024 + 1, 'b'))); break;
            case Ending::protocolError: client->send(frame(0x3, "reserved opcode")); break;
            // Makes the client all but stop reading, so the system's buffers fill and pongs pile
            // up on the server's side.
            case Ending::halfClosedWithPongsUnread: client->socket.setReadBufferSize(1); break;
            default: break;
            }
        }
        if (ending == Ending::halfClosedWithPongsUnread) {
            // Pings until every server socket holds pongs it cannot send, then the end of input:
            // the server closes, and the pongs it still holds must not keep the socket.
            const QByteArray pings = frame(ping, QByteArray(125, 'p')).repeated(512);
            QDeadlineTimer deadline(20000);
            // A server socket with nothing left to write still gets rid of its pongs, so the
            // system's buffers on that connection aren't full yet.
            const auto someUnfilled = [&] {
                const auto sockets = fixture.channel.findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly);
                return std::any_of(sockets.begin(), sockets.end(),
                                   [](QTcpSocket *s) { return s->bytesToWrite() == 0; });
            };
            while (someUnfilled() && !deadline.hasExpired()) {
                for (auto &client : clients) {
                    // Caps what each client queues, so pings don't pile up without end once the
                    // server reads more slowly.
                    if (client->socket.bytesToWrite() < 256 * 1024)
                        client->send(pings);
                }
                QTest::qWait(1);
            }
            // Fails here if the deadline passed first, since the half-close below would then not
            // test the held pongs.
            QVERIFY(!someUnfilled());
            for (auto &client : clients)
                ::shutdown(int(client->socket.socketDescriptor()), SHUT_WR);
        }

        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), count, 20000);
        // The channel's own count must agree with the signals: nothing is left open after 20
        // endings.
        QCOMPARE(fixture.channel.openConnections(), 0);
    }
};

QTEST_GUILESS_MAIN(TestControlChannel)
#include "tst_control_channel.moc"
