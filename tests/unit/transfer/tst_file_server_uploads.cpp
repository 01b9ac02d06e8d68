#include "FileServerFixture.h"
#include "features/transfer/data/server/UploadSpool.h"

#include <QRegularExpression>
#include <QTest>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

QByteArray upload(const QByteArray &body, const QByteArray &headers) {
    return "POST /upload HTTP/1.1\r\nHost: test\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" +
           headers + "\r\n" + body;
}


} // namespace

class TestFileServerUploads : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void savedNameAndType_data() {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QString>("savedPattern");
        QTest::addColumn<QString>("type");

        QTest::newRow("no name") << ""_ba << u"received_file_\\d{13}"_s << u"file"_s;
        QTest::newRow("text") << "x-filename: text_1700000000000.txt\r\n"_ba << u"text_1700000000000\\.txt"_s << u"text"_s;
        QTest::newRow("text prefix, other extension") << "x-filename: text_note.md\r\n"_ba << u"text_note\\.md"_s << u"file"_s;
        QTest::newRow("directory parts") << "x-filename: a/b/c.txt\r\n"_ba << u"c\\.txt"_s << u"file"_s;
        QTest::newRow("absolute path") << "x-filename: /etc/passwd\r\n"_ba << u"passwd"_s << u"file"_s;
        QTest::newRow("climbing") << "x-filename: ../../evil.sh\r\n"_ba << u"evil\\.sh"_s << u"file"_s;
        QTest::newRow("dot dot") << "x-filename: x/..\r\n"_ba << u"received_file_\\d{13}"_s << u"file"_s;
        QTest::newRow("trailing slash") << "x-filename: dir/\r\n"_ba << u"received_file_\\d{13}"_s << u"file"_s;
        QTest::newRow("non-ASCII and quotes") << "x-filename: R\xC3\xA9sum\xC3\xA9 \"1\".pdf\r\n"_ba << u"Résumé \"1\"\\.pdf"_s << u"file"_s;
    }
    void savedNameAndType() {
        QFETCH(QByteArray, headers);
        QFETCH(QString, savedPattern);
        QFETCH(QString, type);
        FileServerFixture fixture;
        RawClient client(fixture.port());
        const RawReply reply = client.exchange(
            upload("payload", headers + "x-sender-name: Laptop\r\nx-sender-id: peer-1\r\nx-transfer-id: job-7\r\n"));
        QCOMPARE(reply.status, 200);
        QCOMPARE(fixture.downloads().size(), 1);
        const QString saved = fixture.downloads().constFirst();
        QVERIFY2(QRegularExpression(u"^"_s + savedPattern + u"$"_s).match(saved).hasMatch(), qPrintable(saved));
        QCOMPARE(fixture.downloaded(saved), "payload"_ba);
        const QString fullPath = fixture.downloadPath + u"/"_s + saved;
        QCOMPARE(reply.body, "{\"status\":\"ok\",\"received\":7,\"saved_to\":" + json::dump(json::string(fullPath)) + "}");
        QCOMPARE(fixture.acceptQuestions, QStringList{u"peer-1@127.0.0.1"_s});

        QCOMPARE(fixture.received.size(), 1);
        const TransferJob &job = fixture.received.constFirst();
        QCOMPARE(job.id, u"job-7"_s);
        QCOMPARE(transferTypeName(job.type), type);
        QCOMPARE(job.senderPeerId, std::optional(u"peer-1"_s));
        QCOMPARE(job.state, TransferState::completed);
        QCOMPARE(job.totalBytes, 7);
        QCOMPARE(job.items.size(), 1);
        QCOMPARE(job.items[0].name, saved);
        QCOMPARE(job.items[0].savePath, std::optional(fullPath));
        QCOMPARE(job.items[0].sentBytes, 7);
    }

    void defaultsForMissingHeaders() {
        FileServerFixture fixture;
        RawClient client(fixture.port());
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QCOMPARE(client.exchange(upload("x", {})).status, 200);
        QCOMPARE(fixture.acceptQuestions, QStringList{u"unknown@127.0.0.1"_s});
        const qint64 id = fixture.received.constFirst().id.toLongLong();
        QVERIFY(id >= before && id <= QDateTime::currentMSecsSinceEpoch());
    }

    void refusals_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("downloadPathSet");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");

        const QByteArray rejected =
            "{\"status\":\"rejected\",\"message\":\"Auto-accept from trusted devices is disabled. Please enable it in settings.\"}";
        QTest::newRow("zero length, body follows") << "POST /upload HTTP/1.1\r\nContent-Length: 0\r\n\r\nsurprise"_ba
                                                   << true << true << 400 << "No content"_ba;
        QTest::newRow("no length") << "POST /upload HTTP/1.1\r\nx-filename: a.txt\r\n\r\n"_ba << true << true << 400
                                   << "No content"_ba;
        QTest::newRow("refused sender") << upload(QByteArray(300000, 'r'), "x-filename: a.txt\r\nx-sender-id: p\r\n")
                                        << false << true << 403 << rejected;
        QTest::newRow("no download folder") << upload("abc", "x-filename: a.txt\r\n") << true << false << 500
                                            << "Download path not configured"_ba;
        QTest::newRow("refused before folder check") << upload("abc", {}) << false << false << 403 << rejected;
        QTest::newRow("length not a number") << "POST /upload HTTP/1.1\r\nContent-Length: 12x\r\n\r\n"_ba << true
                                             << true << 500 << "{\"status\":\"error\",\"message\":\"Invalid content-length\"}"_ba;
    }
    void refusals() {
        QFETCH(QByteArray, request);
        QFETCH(bool, accept);
        QFETCH(bool, downloadPathSet);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        FileServerFixture fixture;
        fixture.accept = accept;
        const QString folder = fixture.downloadPath;
        if (!downloadPathSet)
            fixture.downloadPath.clear();
        RawClient client(fixture.port());
        const RawReply reply = client.exchange(request);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.body, body);
        QVERIFY(fixture.received.isEmpty());
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    void existingFilesAreNeverOverwritten() {
        FileServerFixture fixture;
        QDir().mkpath(fixture.downloadPath);
        QFile existing(fixture.downloadPath + u"/notes.tar.gz"_s);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("original");
        existing.close();

        RawClient client(fixture.port());
        QCOMPARE(client.exchange(upload("first", "x-filename: notes.tar.gz\r\n")).status, 200);
        QCOMPARE(client.exchange(upload("second", "x-filename: notes.tar.gz\r\n")).status, 200);
        QCOMPARE(fixture.downloads(), (QStringList{u"notes (1).tar.gz"_s, u"notes (2).tar.gz"_s, u"notes.tar.gz"_s}));
        QCOMPARE(fixture.downloaded(u"notes.tar.gz"_s), "original"_ba);
        QCOMPARE(fixture.downloaded(u"notes (1).tar.gz"_s), "first"_ba);
        QCOMPARE(fixture.downloaded(u"notes (2).tar.gz"_s), "second"_ba);
        QCOMPARE(fixture.received[1].items[0].name, u"notes (2).tar.gz"_s);
    }

    void concurrentUploadsOfOneNameEndAsTwoFiles() {
        FileServerFixture fixture;
        const QByteArray a(200000, 'a');
        const QByteArray b(300000, 'b');
        RawClient first(fixture.port());
        RawClient second(fixture.port());
        const QByteArray requestA = upload(a, "x-filename: same.bin\r\n");
        const QByteArray requestB = upload(b, "x-filename: same.bin\r\n");
        // Both bodies are under way before either ends.
        first.send(requestA.left(requestA.size() / 2));
        second.send(requestB.left(requestB.size() / 2));
        QTest::qWait(50);
        second.send(requestB.mid(requestB.size() / 2));
        first.send(requestA.mid(requestA.size() / 2));
        QCOMPARE(first.read()->status, 200);
        QCOMPARE(second.read()->status, 200);
        QCOMPARE(fixture.downloads(), (QStringList{u"same (1).bin"_s, u"same.bin"_s}));
        QCOMPARE(fixture.downloaded(u"same.bin"_s) + fixture.downloaded(u"same (1).bin"_s),
                 fixture.downloaded(u"same.bin"_s).startsWith('a') ? a + b : b + a);
    }

    void clientLeavingMidBodyLeavesNothing() {
        FileServerFixture fixture;
        {
            RawClient client(fixture.port());
            client.send(upload(QByteArray(100000, 'x'), "x-filename: cut.bin\r\n").left(60000));
            QTest::qWait(100);
            client.socket.abort();
        }
        QTest::qWait(100);
        QCOMPARE(fixture.downloads(), QStringList());
        QVERIFY(fixture.acceptQuestions.isEmpty());
        RawClient next(fixture.port());
        QCOMPARE(next.exchange(upload("ok", "x-filename: cut.bin\r\n")).status, 200);
        QCOMPARE(fixture.downloads(), QStringList{u"cut.bin"_s});
    }

    void expectContinueIsAnswered() {
        FileServerFixture fixture;
        RawClient client(fixture.port());
        client.send("POST /upload HTTP/1.1\r\nContent-Length: 11\r\nExpect: 100-continue\r\nx-filename: hi.txt\r\n\r\n");
        QTRY_VERIFY(client.buffer.append(client.socket.readAll()).startsWith("HTTP/1.1 100 Continue\r\n\r\n"));
        client.send("hello world");
        QCOMPARE(client.read()->status, 200);
        QCOMPARE(fixture.downloaded(u"hi.txt"_s), "hello world"_ba);
    }

    void candidateNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("second");
        QTest::newRow("extension") << u"a.txt"_s << u"a (1).txt"_s;
        QTest::newRow("double extension") << u"a.tar.gz"_s << u"a (1).tar.gz"_s;
        QTest::newRow("none") << u"README"_s << u"README (1)"_s;
        QTest::newRow("hidden") << u".env"_s << u".env (1)"_s;
    }
    void candidateNames() {
        QFETCH(QString, name);
        QFETCH(QString, second);
        QCOMPARE(http::UploadSpool::candidateName(name, 0), name);
        QCOMPARE(http::UploadSpool::candidateName(name, 1), second);
    }
};

QTEST_GUILESS_MAIN(TestFileServerUploads)
#include "tst_file_server_uploads.moc"
