#include "../transfer/FileServerFixture.h"
#include "ScriptedHttpServer.h"
#include "features/downloads/data/DownloadIsolateWorker.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(size);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.generate() & 0xff);
    return bytes;
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// One attempt and what came back for it.
struct Run {
    std::optional<DownloadIsolateWorker::Outcome> outcome;
    QList<QPair<qint64, qint64>> progress;
    QElapsedTimer clock;

    bool wait(int ms = 30000) {
        return QTest::qWaitFor([this] { return outcome.has_value(); }, ms);
    }
    QString path() const { return outcome ? std::get<QString>(*outcome) : QString(); }
    bool succeeded() const { return outcome && std::holds_alternative<QString>(*outcome); }
    DownloadFailure failure() const {
        return outcome && std::holds_alternative<DownloadFailure>(*outcome) ? std::get<DownloadFailure>(*outcome)
                                                                            : DownloadFailure{u"<no failure>"_s};
    }
};

class WorkerFixture {
public:
    WorkerFixture() { folder = dir.filePath(u"in"_s); }

    DownloadIsolateWorker::Request request(quint16 port, const QString &fileId,
                                           const QString &name = u"file.bin"_s) const {
        DownloadIsolateWorker::Request r;
        r.downloadId = u"d1"_s;
        r.peerAddress = u"127.0.0.1"_s;
        r.httpPort = port;
        r.fileId = fileId;
        r.folder = folder;
        r.fileName = name;
        r.partialPath = folder + u"/"_s + name + u".d1.part"_s;
        return r;
    }

    std::unique_ptr<Run> start(const DownloadIsolateWorker::Request &r) {
        auto run = std::make_unique<Run>();
        run->clock.start();
        Run *raw = run.get();
        worker.downloadFile(
            r,
            [raw](qint64 received, qint64 total) {
                raw->progress.append({received, total});
            },
            [raw](const DownloadIsolateWorker::Outcome &o) { raw->outcome = o; });
        return run;
    }

    QTemporaryDir dir;
    QString folder;
    DownloadIsolateWorker worker;
};

} // namespace

class TestDownloadWorker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void urls_data() {
        QTest::addColumn<QString>("fileId");
        QTest::addColumn<QString>("pin"); // "<none>": no PIN
        QTest::addColumn<QString>("url");
        QTest::newRow("plain") << u"abc"_s << u"<none>"_s << u"http://10.0.0.2:8080/shared/abc"_s;
        QTest::newRow("empty PIN sends no query") << u"abc"_s << QString() << u"http://10.0.0.2:8080/shared/abc"_s;
        QTest::newRow("PIN") << u"abc"_s << u"1234"_s << u"http://10.0.0.2:8080/shared/abc?pin=1234"_s;
        QTest::newRow("PIN with separators")
            << u"abc"_s << u"1&2=3 4+"_s << u"http://10.0.0.2:8080/shared/abc?pin=1%262%3D3%204%2B"_s;
        QTest::newRow("id that tries to leave its segment")
            << u"../x?pin=0#y"_s << u"<none>"_s << u"http://10.0.0.2:8080/shared/..%2Fx%3Fpin%3D0%23y"_s;
    }
    void urls() {
        QFETCH(QString, fileId);
        QFETCH(QString, pin);
        QFETCH(QString, url);
        const std::optional<QString> given = pin == u"<none>"_s ? std::nullopt : std::optional(pin);
        QCOMPARE(DownloadIsolateWorker::downloadUrl(u"10.0.0.2"_s, 8080, fileId, given).toString(QUrl::FullyEncoded),
                 url);
    }

    void wholeFiles() {
        FileServerFixture server;
        const QByteArray content = randomBytes(3 * 1024 * 1024 + 17);
        const SharedFile item = server.share(u"big.bin"_s, content);
        const SharedFile tiny = server.share(u"tiny.txt"_s, "hello");
        WorkerFixture fixture;

        auto run = fixture.start(fixture.request(server.port(), item.id, u"big.bin"_s));
        QVERIFY(run->wait());
        QVERIFY2(run->succeeded(), qPrintable(run->failure().error));
        QCOMPARE(run->path(), fixture.folder + u"/big.bin"_s);
        QVERIFY(readFile(run->path()) == content);
        QVERIFY(!QFile::exists(fixture.folder + u"/big.bin.d1.part"_s));
        for (const auto &[received, total] : run->progress)
            QCOMPARE(total, content.size());

        // A body that arrives in one piece reports no progress, only the end.
        auto small = fixture.start(fixture.request(server.port(), tiny.id, u"tiny.txt"_s));
        QVERIFY(small->wait());
        QCOMPARE(readFile(small->path()), "hello"_ba);
        QVERIFY(small->progress.isEmpty());

        // An empty file has no body at all and still ends as a file.
        const SharedFile empty = server.share(u"empty.txt"_s, QByteArray());
        auto none = fixture.start(fixture.request(server.port(), empty.id, u"empty.txt"_s));
        QVERIFY(none->wait());
        QVERIFY2(none->succeeded(), qPrintable(none->failure().error));
        QVERIFY(QFileInfo(none->path()).isFile());
        QCOMPARE(QFileInfo(none->path()).size(), 0);
    }

    void finishedFilesNeverReplaceOthers() {
        FileServerFixture server;
        const SharedFile item = server.share(u"notes.txt"_s, "new");
        WorkerFixture fixture;
        writeFile(fixture.folder + u"/notes.txt"_s, "mine");
        writeFile(fixture.folder + u"/notes (1).txt"_s, "also mine");
        auto run = fixture.start(fixture.request(server.port(), item.id, u"notes.txt"_s));
        QVERIFY(run->wait());
        QCOMPARE(run->path(), fixture.folder + u"/notes (2).txt"_s);
        QCOMPARE(readFile(run->path()), "new"_ba);
        QCOMPARE(readFile(fixture.folder + u"/notes.txt"_s), "mine"_ba);
        QCOMPARE(readFile(fixture.folder + u"/notes (1).txt"_s), "also mine"_ba);
    }

    void pins_data() {
        QTest::addColumn<QString>("pin");   // "<none>": no PIN
        QTest::addColumn<QString>("error"); // empty: the download completes
        QTest::addColumn<int>("type");
        QTest::newRow("right PIN") << u"2468"_s << QString() << int(DownloadErrorType::none);
        QTest::newRow("no PIN") << u"<none>"_s << u"This file is PIN protected"_s
                                << int(DownloadErrorType::pinRequired);
        QTest::newRow("empty PIN") << QString() << u"This file is PIN protected"_s
                                   << int(DownloadErrorType::pinRequired);
        QTest::newRow("wrong PIN") << u"1111"_s << u"Incorrect PIN"_s << int(DownloadErrorType::invalidPin);
    }
    void pins() {
        QFETCH(QString, pin);
        QFETCH(QString, error);
        QFETCH(int, type);
        FileServerFixture server;
        const SharedFile item = server.share(u"secret.bin"_s, "classified", u"2468"_s);
        WorkerFixture fixture;
        auto request = fixture.request(server.port(), item.id);
        request.pin = pin == u"<none>"_s ? std::nullopt : std::optional(pin);
        auto run = fixture.start(request);
        QVERIFY(run->wait());
        if (error.isEmpty()) {
            QCOMPARE(readFile(run->path()), "classified"_ba);
            return;
        }
        QCOMPARE(run->failure().error, error);
        QCOMPARE(int(run->failure().type), type);
        QVERIFY(QDir(fixture.folder).isEmpty());
    }

    void serverErrors() {
        FileServerFixture server;
        const SharedFile item = server.share(u"a.bin"_s, "abc");
        WorkerFixture fixture;
        server.listsFail = true;
        server.publish();
        auto run = fixture.start(fixture.request(server.port(), item.id));
        QVERIFY(run->wait());
        QCOMPARE(run->failure().error, u"Server returned status: 500"_s);
        QCOMPARE(run->failure().type, DownloadErrorType::none);

        server.listsFail = false;
        server.publish();
        auto missing = fixture.start(fixture.request(server.port(), u"gone"_s));
        QVERIFY(missing->wait());
        QCOMPARE(missing->failure().error, u"Server returned status: 404"_s);

        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        const quint16 port = closed.serverPort();
        closed.close();
        auto refused = fixture.start(fixture.request(port, item.id));
        QVERIFY(refused->wait());
        QCOMPARE(refused->failure().error, u"Cannot connect to device. Please check if it's still online."_s);
    }

    void resumesFromTheBytesOnDisk() {
        FileServerFixture server;
        const QByteArray content = randomBytes(300000);
        const SharedFile item = server.share(u"r.bin"_s, content);
        WorkerFixture fixture;
        auto request = fixture.request(server.port(), item.id, u"r.bin"_s);
        request.partialPath = fixture.folder + u"/r.bin.d1.part"_s;
        // Bytes that differ from the served ones show that they were kept, not fetched again.
        writeFile(request.partialPath, QByteArray(1500, 'Z'));
        request.downloadedBytes = 1; // the manager's count is stale; the file decides
        request.bandwidthLimit = 200000;
        auto run = fixture.start(request);
        QVERIFY(run->wait());
        QVERIFY2(run->succeeded(), qPrintable(run->failure().error));
        QVERIFY(readFile(run->path()) == QByteArray(1500, 'Z') + content.mid(1500));
        QVERIFY(!run->progress.isEmpty());
        QVERIFY(run->progress.first().first > 1500);
        QCOMPARE(run->progress.first().second, content.size());

        // A count of 0 (the process ended before the manager heard of any byte) continues too.
        writeFile(request.partialPath, QByteArray(1500, 'Y'));
        request.downloadedBytes = 0;
        request.bandwidthLimit = 0;
        auto unsaved = fixture.start(request);
        QVERIFY(unsaved->wait());
        QVERIFY(readFile(unsaved->path()) == QByteArray(1500, 'Y') + content.mid(1500));
    }

    void rangeAnswers_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("expected"); // the finished file; empty: the attempt fails
        QTest::addColumn<QString>("error");
        const QByteArray whole = "0123456789";
        QTest::newRow("206 appends") << ScriptedHttpServer::reply(206, "456789", "Content-Range: bytes 4-9/10\r\n")
                                     << "ABCD456789"_ba << QString();
        QTest::newRow("200 rewrites from the start") << ScriptedHttpServer::reply(200, whole) << whole << QString();
        QTest::newRow("206 from another offset")
            << ScriptedHttpServer::reply(206, "23456789", "Content-Range: bytes 2-9/10\r\n") << QByteArray()
            << u"The device answered with another part of the file than was asked for"_s;
        QTest::newRow("206 without a range")
            << ScriptedHttpServer::reply(206, "456789") << QByteArray()
            << u"The device answered with another part of the file than was asked for"_s;
        QTest::newRow("more than listed") << ScriptedHttpServer::reply(200, whole + "XX") << QByteArray()
                                          << u"The device offers 12 bytes of a file it listed with 10 bytes"_s;
        QTest::newRow("more than listed without a length")
            << "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + whole + QByteArray(100000, 'X') << QByteArray()
            << u"The device sent more bytes than the file's listed size"_s;
        QTest::newRow("closed mid-body")
            << "HTTP/1.1 206 X\r\nContent-Length: 6\r\nContent-Range: bytes 4-9/10\r\n\r\n45"_ba << QByteArray()
            << u"Device disconnected"_s;
    }
    void rangeAnswers() {
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, expected);
        QFETCH(QString, error);
        ScriptedHttpServer server(
            [&](const QByteArray &, const QByteArray &) { return ScriptedHttpServer::Answer{answer}; });
        WorkerFixture fixture;
        auto request = fixture.request(server.port(), u"f"_s, u"r.txt"_s);
        writeFile(request.partialPath, "ABCD");
        request.downloadedBytes = 4;
        request.expectedBytes = 10;
        auto run = fixture.start(request);
        QVERIFY(run->wait());
        QCOMPARE(server.heads.size(), 1);
        QVERIFY(server.heads[0].contains("\r\nRange: bytes=4-"));
        if (!expected.isEmpty()) {
            QVERIFY2(run->succeeded(), qPrintable(run->failure().error));
            QCOMPARE(readFile(run->path()), expected);
            return;
        }
        QCOMPARE(run->failure().error, error);
        // The partial file stays, never larger than the listed size.
        QVERIFY(QFileInfo(request.partialPath).size() <= 10);
        if (answer.startsWith("HTTP/1.1 206"))
            QVERIFY(readFile(request.partialPath).startsWith("ABCD"));
        if (answer.endsWith("\r\n\r\n45"))
            QCOMPARE(readFile(request.partialPath), "ABCD45"_ba); // what arrived before the cut is kept
    }

    void unwritableFolders() {
        FileServerFixture server;
        const SharedFile item = server.share(u"a.bin"_s, "abc");
        WorkerFixture fixture;
        writeFile(fixture.dir.filePath(u"plain-file"_s), "x");
        auto request = fixture.request(server.port(), item.id);
        request.folder = fixture.dir.filePath(u"plain-file/sub"_s);
        request.partialPath = request.folder + u"/a.bin.d1.part"_s;
        auto run = fixture.start(request);
        QVERIFY(run->wait());
        QVERIFY2(run->failure().error.startsWith(u"Cannot create the folder "_s), qPrintable(run->failure().error));
        QCOMPARE(readFile(fixture.dir.filePath(u"plain-file"_s)), "x"_ba);
    }

    void bandwidthLimit() {
        FileServerFixture server;
        const QByteArray content = randomBytes(200 * 1024);
        const SharedFile item = server.share(u"slow.bin"_s, content);
        WorkerFixture fixture;
        auto request = fixture.request(server.port(), item.id);
        request.bandwidthLimit = 100 * 1024;
        auto run = fixture.start(request);
        QVERIFY(run->wait());
        const qint64 elapsed = run->clock.elapsed();
        QVERIFY(readFile(run->path()) == content);
        // The limit can only make it slower than this, whatever the machine.
        QVERIFY2(elapsed >= 1500, qPrintable(QString::number(elapsed)));
        QVERIFY(!run->progress.isEmpty());
        QVERIFY(run->progress.size() <= elapsed / 100 + 1);
        for (qsizetype i = 1; i < run->progress.size(); ++i)
            QVERIFY(run->progress[i].first > run->progress[i - 1].first);
    }

    void aCancelledAttemptNeverAnswers() {
        FileServerFixture server;
        const QByteArray content = randomBytes(400 * 1024);
        const SharedFile item = server.share(u"c.bin"_s, content);
        WorkerFixture fixture;
        auto request = fixture.request(server.port(), item.id);
        request.bandwidthLimit = 100 * 1024;
        auto first = fixture.start(request);
        QTRY_VERIFY(!first->progress.isEmpty());
        fixture.worker.cancelDownload(request.downloadId);
        // Issued at once, while the first attempt may still be ending on the thread.
        request.downloadedBytes = first->progress.last().first;
        request.bandwidthLimit = 0;
        auto second = fixture.start(request);
        QVERIFY(second->wait());
        QVERIFY2(second->succeeded(), qPrintable(second->failure().error));
        QVERIFY(readFile(second->path()) == content);
        QTest::qWait(300);
        QVERIFY(!first->outcome);

        // Cancelling an id that runs nothing changes nothing.
        fixture.worker.cancelDownload(u"nothing"_s);
    }
};

QTEST_GUILESS_MAIN(TestDownloadWorker)
#include "tst_download_worker.moc"
