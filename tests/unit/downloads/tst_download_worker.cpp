/*
 * Drives DownloadIsolateWorker end to end against local HTTP servers and compares what lands on
 * disk, which failure comes back and what the device was asked. A test builds a Request, changes a
 * few fields, hands it to the worker and lets the event loop turn until callbacks have filled a
 * Run. Real transfers use FileServerFixture, while made-up or malformed answers come from
 * ScriptedHttpServer, which also keeps the request heads. Free space comes from a scripted file
 * system shared with the worker, so a test can change it mid-download. Tests that must act during
 * a transfer set a bandwidth limit and wait for the first progress report before they cancel,
 * delete or swap something.
 */
#include "../transfer/FileServerFixture.h"
#include "ScriptedHttpServer.h"
#include "ScriptedSpaceFileSystem.h"
#include "features/downloads/data/DownloadIsolateWorker.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTest>
#include <atomic>
#include <sys/mount.h>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

// Lets the enum travel through Qt Test data columns and QFETCH, which store values as QVariant.
// The macro specialises a template, so it has to stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(qf::ConfinedResolution)

namespace {

// The 1 is widened before the shift, so products such as 1000 * gib are computed in 64 bits; in 32
// bits, 8 * gib would already overflow.
constexpr qint64 gib = qint64(1) << 30;

// System makes QDir list broken links too and Hidden adds dot files, so a stray file of these
// kinds shows up in a comparison. Sorting by name lets the result be compared with a literal list.
// A folder that does not exist gives an empty list as well.
QStringList entries(const QString &path) {
    return QDir(path).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The size is also the seed, so the same size gives the same bytes in every run and a failure can
// be repeated. Two files of equal size would therefore have equal content; a test that needs
// different bytes has to change them itself.
QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(size);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.generate() & 0xff);
    return bytes;
}

// A file that cannot be opened gives a marker text instead of an empty array, so a comparison can
// tell a missing file from an empty one. The marker is 9 bytes long, which matters to checks that
// only look at the size.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates the parent folders first and replaces earlier content. The file is flushed and closed
// when the function returns, so a worker started afterwards sees all the bytes. A failed QVERIFY
// here marks the test as failed but leaves only this helper; the calling test runs on.
void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// One attempt and what came back for it.
struct Run {
    // Empty until the worker reports the end; then it holds either the path of the finished file
    // or a DownloadFailure. A cancelled attempt is expected to leave it empty for good.
    std::optional<DownloadIsolateWorker::Outcome> outcome;
    // Pairs of bytes received so far and bytes in total, in the order they were reported. On a
    // resume the first number includes the bytes that were already on disk.
    QList<QPair<qint64, qint64>> progress;
    QList<DownloadAnswer> answers;
    QElapsedTimer clock;

    // qWaitFor processes events while it polls, so callbacks queued for the test's thread can run.
    // It returns true as soon as there is an outcome, or false once the time is up.
    bool wait(int ms = 30000) {
        return QTest::qWaitFor([this] { return outcome.has_value(); }, ms);
    }
    // Meant for attempts that succeeded: std::get throws if the outcome holds a failure. Without
    // any outcome the path is empty.
    QString path() const { return outcome ? std::get<QString>(*outcome) : QString(); }
    bool succeeded() const { return outcome && std::holds_alternative<QString>(*outcome); }
    // Falls back to a placeholder text when the attempt succeeded or has not ended. A comparison
    // with an expected error then fails with a readable value instead of throwing.
    DownloadFailure failure() const {
        return outcome && std::holds_alternative<DownloadFailure>(*outcome) ? std::get<DownloadFailure>(*outcome)
                                                                            : DownloadFailure{u"<no failure>"_s};
    }
};

// A worker over a temporary folder; `files` tells the free space.
class WorkerFixture {
public:
    // The same file system object goes to the worker and stays reachable through files, so a later
    // setSpace reaches a download that is already running. Only the path of the folder is set
    // here; the folder itself does not exist until a test or a download creates it.
    explicit WorkerFixture(ConfinedResolution resolution = ConfinedResolution::openat2)
        : files(std::make_shared<ScriptedSpaceFileSystem>(resolution)), worker(files) {
        folder = dir.filePath(u"in"_s);
    }

    // A plain request for this fixture's folder. The download id is the same each time and is part
    // of the partial name, so r.txt gives r.txt.d1.part in the folder. A test that changes folder
    // has to change partialPath too, because the path was put together from the old one.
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

    // Hands the request to the worker and returns while the download may still run; the caller
    // waits on the Run. The callbacks hold a bare pointer to it, so the Run must stay alive until
    // the attempt has ended or been cancelled. Being on the heap, it keeps its address when the
    // unique_ptr is returned.
    std::unique_ptr<Run> start(const DownloadIsolateWorker::Request &r) {
        auto run = std::make_unique<Run>();
        // Started before the request is issued, so elapsed times cover the whole attempt,
        // including the connection.
        run->clock.start();
        Run *raw = run.get();
        worker.downloadFile(
            r,
            [raw](qint64 received, qint64 total) {
                raw->progress.append({received, total});
            },
            [raw](const DownloadIsolateWorker::Outcome &o) { raw->outcome = o; },
            [raw](const DownloadAnswer &answer) { raw->answers.append(answer); });
        return run;
    }

    // The order of these members counts. The worker is built last, from files, and destroyed
    // first, before the temporary folder it writes to is removed.
    std::shared_ptr<ScriptedSpaceFileSystem> files;
    QTemporaryDir dir;
    QString folder;
    DownloadIsolateWorker worker;
};

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table first,
// and the slot without that ending then runs once for each row.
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
        // Each separator has to be escaped to stay part of the PIN: & becomes %26, = becomes %3D,
        // the space %20 and + becomes %2B. A bare & would start another parameter, and many
        // servers read a bare + as a space.
        QTest::newRow("PIN with separators")
            << u"abc"_s << u"1&2=3 4+"_s << u"http://10.0.0.2:8080/shared/abc?pin=1%262%3D3%204%2B"_s;
        // The slash, question mark and hash of the id are escaped, so the whole id remains one
        // path segment. The two dots stay readable, but followed by %2F instead of a slash they
        // are no parent segment, and the pin=0 inside the id does not become a query.
        QTest::newRow("id that tries to leave its segment")
            << u"../x?pin=0#y"_s << u"<none>"_s << u"http://10.0.0.2:8080/shared/..%2Fx%3Fpin%3D0%23y"_s;
    }
    void urls() {
        QFETCH(QString, fileId);
        QFETCH(QString, pin);
        QFETCH(QString, url);
        // A table cell of type QString cannot say "no value", so the marker text is turned into
        // nullopt here. That keeps a missing PIN apart from an empty one.
        const std::optional<QString> given = pin == u"<none>"_s ? std::nullopt : std::optional(pin);
        // FullyEncoded compares the escapes as they are sent. The default form of toString decodes
        // some of them, such as the space, for display.
        QCOMPARE(DownloadIsolateWorker::downloadUrl(u"10.0.0.2"_s, 8080, fileId, given).toString(QUrl::FullyEncoded),
                 url);
    }

    void wholeFiles() {
        FileServerFixture server;
        // The 17 extra bytes make 3145745, which is no multiple of a usual block size, so a last,
        // partly filled block has to be written as well.
        const QByteArray content = randomBytes(3 * 1024 * 1024 + 17);
        const SharedFile item = server.share(u"big.bin"_s, content);
        const SharedFile tiny = server.share(u"tiny.txt"_s, "hello");
        WorkerFixture fixture;

        auto run = fixture.start(fixture.request(server.port(), item.id, u"big.bin"_s));
        QVERIFY(run->wait());
        QVERIFY2(run->succeeded(), qPrintable(run->failure().error));
        QCOMPARE(run->path(), fixture.folder + u"/big.bin"_s);
        QVERIFY(readFile(run->path()) == content);
        // The partial name must be gone once the file is finished, or a later download could take
        // it for something to resume.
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

    // The worker has to pick a free name by itself. With notes.txt and notes (1).txt both taken,
    // the number goes up to 2 and stands before the extension.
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
        // The type in this row is not looked at: the test returns after comparing the content when
        // no error is expected.
        QTest::newRow("right PIN") << u"2468"_s << QString() << int(DownloadErrorType::other);
        QTest::newRow("no PIN") << u"<none>"_s << u"This file is PIN protected"_s
                                << int(DownloadErrorType::pinRequired);
        // An empty PIN has to end like a missing one, as pinRequired and not as invalidPin. This
        // fits the URL, which carries no query in either case.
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
        // A refused PIN must leave neither a partial nor a finished file, so the error page cannot
        // turn up as content. The check also holds if the folder was not created at all.
        QVERIFY(QDir(fixture.folder).isEmpty());
    }

    void serverErrors() {
        FileServerFixture server;
        const SharedFile item = server.share(u"a.bin"_s, "abc");
        WorkerFixture fixture;
        // The flag is followed by publish both times it changes. The request comes after that, so
        // it meets the new state.
        server.listsFail = true;
        server.publish();
        auto run = fixture.start(fixture.request(server.port(), item.id));
        QVERIFY(run->wait());
        QCOMPARE(run->failure().error, u"Server returned status: 500"_s);
        QCOMPARE(run->failure().type, DownloadErrorType::serverError);

        server.listsFail = false;
        server.publish();
        auto missing = fixture.start(fixture.request(server.port(), u"gone"_s));
        QVERIFY(missing->wait());
        QCOMPARE(missing->failure().error, u"Server returned status: 404"_s);
        QCOMPARE(missing->failure().type, DownloadErrorType::notFound);

        // Listening without a port number makes the system pick a free one. After close nothing
        // listens there, so the connection is refused at once instead of running into a timeout.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        const quint16 port = closed.serverPort();
        closed.close();
        auto refused = fixture.start(fixture.request(port, item.id));
        QVERIFY(refused->wait());
        QCOMPARE(refused->failure().error, u"Cannot connect to device. Please check if it's still online."_s);
        QCOMPARE(refused->failure().type, DownloadErrorType::cannotConnect);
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
        // The 298500 missing bytes take over a second at this rate, which leaves time for progress
        // reports; a body that arrives in one piece would give none.
        request.bandwidthLimit = 200000;
        auto run = fixture.start(request);
        QVERIFY(run->wait());
        QVERIFY2(run->succeeded(), qPrintable(run->failure().error));
        QVERIFY(readFile(run->path()) == QByteArray(1500, 'Z') + content.mid(1500));
        QVERIFY(!run->progress.isEmpty());
        // Progress counts from the start of the file, not from the start of this attempt: the
        // first report lies above the 1500 kept bytes, and its total is 300000 rather than the
        // 298500 still to fetch.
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

    // A resume of "ABCD" (4 of 10 bytes) whose answer the device made up.
    void rangeAnswers_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("expected"); // the finished file; empty: the attempt fails
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("partialAfter"); // "*": anything up to the listed size
        const QByteArray whole = "0123456789";
        const auto bad = int(DownloadErrorType::badAnswer);
        const auto none = int(DownloadErrorType::other);
        // The simple case: 4 bytes on disk and bytes 4 to 9 from the device make the 10 of the
        // whole file.
        QTest::newRow("206 appends") << ScriptedHttpServer::reply(206, "456789", "Content-Range: bytes 4-9/10\r\n")
                                     << "ABCD456789"_ba << none << QByteArray();
        // A 200 carries the file from byte 0, so the kept ABCD has to be dropped. Appending would
        // give 14 bytes with a false start.
        QTest::newRow("200 rewrites from the start")
            << ScriptedHttpServer::reply(200, whole) << whole << none << QByteArray();
        // The answer announces 12 bytes where 10 were listed, and the 12 are accepted. A longer
        // file is fine when its length is announced; the row without a length shows the opposite
        // case.
        QTest::newRow("a file that grew comes whole")
            << ScriptedHttpServer::reply(200, whole + "XX") << whole + "XX" << none << QByteArray();
        // Appending these 8 bytes to ABCD would give 12 bytes with positions 2 and 3 fetched
        // twice. The answer is refused before anything is written, so the 4 old bytes stay usable.
        QTest::newRow("206 from another offset")
            << ScriptedHttpServer::reply(206, "23456789", "Content-Range: bytes 2-9/10\r\n") << QByteArray() << bad
            << "ABCD"_ba;
        QTest::newRow("206 without a range")
            << ScriptedHttpServer::reply(206, "456789") << QByteArray() << bad << "ABCD"_ba;
        // The range ends at byte 5 of 10, though everything from byte 4 on was asked for. Taken as
        // complete, it would leave a file of 6 bytes.
        QTest::newRow("206 that ends before the last byte")
            << ScriptedHttpServer::reply(206, "45", "Content-Range: bytes 4-5/10\r\n") << QByteArray() << bad
            << "ABCD"_ba;
        // Bytes 4 to 9 are 6 bytes but the length says 3. The head is written out by hand here to
        // hold this contradiction.
        QTest::newRow("206 whose length contradicts its range")
            << "HTTP/1.1 206 X\r\nContent-Length: 3\r\nContent-Range: bytes 4-9/10\r\nConnection: close\r\n\r\n456"_ba
            << QByteArray() << bad << "ABCD"_ba;
        // The old start and the new end must never meet in one file.
        QTest::newRow("206 of a file of another size")
            << ScriptedHttpServer::reply(206, "4567", "Content-Range: bytes 4-7/8\r\n") << QByteArray() << bad << ""_ba;
        // Range and size fit perfectly here; just the ETag differs from the "v1" that was sent
        // along. It alone has to be enough to throw the kept bytes away.
        QTest::newRow("206 of another version")
            << ScriptedHttpServer::reply(206, "456789", "Content-Range: bytes 4-9/10\r\nETag: \"v2\"\r\n")
            << QByteArray() << bad << ""_ba;
        // The device's file has 3 bytes and 4 are on disk, so these cannot be the start of it.
        // Keeping them would make each later resume ask for the same impossible range.
        QTest::newRow("416 of a file now shorter than the bytes on disk")
            << ScriptedHttpServer::reply(416, "", "Content-Range: bytes */3\r\n") << QByteArray() << bad << ""_ba;
        // Without a length nothing warns of the extra 100000 bytes, so the listed size is the
        // bound. The attempt fails, and at most 10 bytes may be on disk afterwards.
        QTest::newRow("more than listed without a length")
            << "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + whole + QByteArray(100000, 'X') << QByteArray() << bad
            << "*"_ba;
        // Two of the six promised bytes arrive. That counts as a lost connection and not as a bad
        // answer, so a later attempt can go on from byte 6.
        QTest::newRow("closed mid-body")
            << "HTTP/1.1 206 X\r\nContent-Length: 6\r\nContent-Range: bytes 4-9/10\r\n\r\n45"_ba << QByteArray()
            << int(DownloadErrorType::disconnected) << "ABCD45"_ba; // what arrived before the cut is kept
    }
    void rangeAnswers() {
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, expected);
        QFETCH(int, type);
        QFETCH(QByteArray, partialAfter);
        ScriptedHttpServer server(
            [&](const QByteArray &, const QByteArray &) { return ScriptedHttpServer::Answer{answer}; });
        WorkerFixture fixture;
        auto request = fixture.request(server.port(), u"f"_s, u"r.txt"_s);
        writeFile(request.partialPath, "ABCD");
        request.downloadedBytes = 4;
        request.expectedBytes = 10;
        // The quotes are part of an ETag's value, so they are stored with it and appear again in
        // the header.
        request.etag = u"\"v1\""_s;
        auto run = fixture.start(request);
        QVERIFY(run->wait());
        // One request, whatever the answer was: the worker reports a bad answer and does not ask
        // again by itself.
        QCOMPARE(server.heads.size(), 1);
        // The offset comes from the 4 bytes on disk. If-Range asks the device for the rest only if
        // its file still has this ETag, and for the whole file with a 200 otherwise.
        QVERIFY(server.heads[0].contains("\r\nRange: bytes=4-"));
        QVERIFY(server.heads[0].contains("\r\nIf-Range: \"v1\""));
        if (!expected.isEmpty()) {
            QVERIFY2(run->succeeded(), qPrintable(run->failure().error));
            QCOMPARE(readFile(run->path()), expected);
            QCOMPARE(run->answers.size(), 1);
            // The reported total is that of the whole file, not of the body: 10 for the 206 that
            // carried 6 bytes, and 12 for the file that grew.
            QCOMPARE(run->answers[0].total, expected.size());
            return;
        }
        QVERIFY(!run->succeeded());
        QCOMPARE(int(run->failure().type), type);
        // QFileInfo reports size 0 for a missing file, so this row accepts no partial, an empty
        // one, or one of up to 10 bytes.
        if (partialAfter == "*")
            QVERIFY(QFileInfo(request.partialPath).size() <= 10);
        else
            QCOMPARE(readFile(request.partialPath), partialAfter);
    }

    // A new download of 10 listed bytes: nothing on disk yet, so no range is asked for.
    void framing_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("expected"); // the finished file; empty: the attempt fails
        QTest::addColumn<int>("type");
        const QByteArray whole = "0123456789";
        QTest::newRow("whole") << ScriptedHttpServer::reply(200, whole) << whole << 0;
        // When no length is given, the body ends where the connection closes. The 10 listed bytes
        // are what shows that it is complete.
        QTest::newRow("without a length, to the close") << "HTTP/1.0 200 OK\r\n\r\n" + whole << whole << 0;
        // The same framing with 5 of 10 bytes. Nothing in the answer itself tells that it was cut;
        // the listed size alone does.
        QTest::newRow("without a length, cut short")
            << "HTTP/1.0 200 OK\r\n\r\n01234"_ba << QByteArray() << int(DownloadErrorType::disconnected);
        // The device itself announces 5 bytes, so this is no lost connection but an answer that
        // does not fit the listing. A length above the listed one is accepted, one below is not.
        QTest::newRow("a length below the listed size")
            << ScriptedHttpServer::reply(200, "01234") << QByteArray() << int(DownloadErrorType::badAnswer);
        QTest::newRow("two lengths")
            << "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 10\r\nConnection: close\r\n\r\n" + whole
            << QByteArray() << int(DownloadErrorType::badAnswer);
        // The header may not be repeated even when both values agree, and even though the body
        // here has exactly that length.
        QTest::newRow("two equal lengths")
            << "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Length: 10\r\nConnection: close\r\n\r\n" + whole
            << QByteArray() << int(DownloadErrorType::badAnswer);
        // The range covers the entire file and would give the right bytes, yet a partial answer to
        // a request that asked for no range is refused.
        QTest::newRow("206 to a request without a range")
            << ScriptedHttpServer::reply(206, whole, "Content-Range: bytes 0-9/10\r\n") << QByteArray()
            << int(DownloadErrorType::badAnswer);
    }
    void framing() {
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, expected);
        QFETCH(int, type);
        ScriptedHttpServer server(
            [&](const QByteArray &, const QByteArray &) { return ScriptedHttpServer::Answer{answer}; });
        WorkerFixture fixture;
        auto request = fixture.request(server.port(), u"f"_s, u"r.txt"_s);
        request.expectedBytes = 10;
        auto run = fixture.start(request);
        QVERIFY(run->wait());
        // With no partial file there is nothing to continue, and a Range header would invite a 206
        // that the worker has to refuse.
        QVERIFY(!server.heads[0].contains("\r\nRange:"));
        if (!expected.isEmpty()) {
            QVERIFY2(run->succeeded(), qPrintable(run->failure().error));
            QCOMPARE(readFile(run->path()), expected);
            return;
        }
        QVERIFY(!run->succeeded());
        QCOMPARE(int(run->failure().type), type);
        // No finished file; what arrived may stay as a partial for a resume.
        QVERIFY(readFile(request.partialPath).size() <= 10);
        QVERIFY(!QDir(fixture.folder).entryList(QDir::Files).contains(u"r.txt"_s));
    }

    // A pause and a resume with the file changed in between. The ETag from the first answer has to
    // reveal the change, because neither size nor path does.
    void aFileChangedBetweenPauseAndResumeComesWhole() {
        FileServerFixture server;
        const QByteArray before = randomBytes(400 * 1024);
        const QByteArray after = QByteArray(before).fill('N');
        const SharedFile item = server.share(u"v.bin"_s, before);
        WorkerFixture fixture;
        auto request = fixture.request(server.port(), item.id, u"v.bin"_s);
        request.expectedBytes = before.size();
        // 400 KiB at 100 KiB per second take about four seconds, so the cancel after the first
        // progress report comes well before the end.
        request.bandwidthLimit = 100 * 1024;
        auto first = fixture.start(request);
        QTRY_VERIFY(!first->progress.isEmpty());
        fixture.worker.cancelDownload(request.downloadId);
        QCOMPARE(first->answers.size(), 1);
        // A strong ETag starts with the quote, a weak one with W/. HTTP lets If-Range match strong
        // tags only, so a weak one could not guard a resume.
        QVERIFY(first->answers[0].etag.startsWith(u'"'));

        // Rewritten in place: same file, same size, other bytes and time.
        QFile file(item.path);
        // ReadWrite does not truncate, so the new bytes go over the old ones in the same file. The
        // time is moved on by 5 seconds because a quick rewrite could otherwise keep a time too
        // close to the old one to tell apart.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(after), after.size());
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
        file.close();

        request.downloadedBytes = first->progress.last().first;
        request.etag = first->answers[0].etag;
        request.bandwidthLimit = 0;
        auto second = fixture.start(request);
        QVERIFY(second->wait());
        QVERIFY2(second->succeeded(), qPrintable(second->failure().error));
        // Comparing the whole file shows that no byte of the first attempt is left at its start,
        // although a partial file was there to continue from.
        QVERIFY(readFile(second->path()) == after);
        QVERIFY(second->answers[0].etag != request.etag);
    }

    void aDeviceThatTricklesTimesOut() {
        const QByteArray body(10000, 't');
        ScriptedHttpServer server([&](const QByteArray &, const QByteArray &) {
            const QByteArray answer = ScriptedHttpServer::reply(200, body);
            // The answer's size minus the body's is the length of the head, so this position lies
            // 10 bytes into the body: the head and a little content come through before the slow
            // part.
            return ScriptedHttpServer::Answer{answer, false, answer.size() - body.size() + 10, 40};
        });
        WorkerFixture fixture;
        // Fewer than 100 bytes within 400 ms count as a stall. Options not named here keep their
        // defaults.
        fixture.worker.setOptions({.progressWindowMs = 400, .minProgressBytes = 100});
        auto request = fixture.request(server.port(), u"f"_s);
        request.expectedBytes = body.size();
        auto run = fixture.start(request);
        QVERIFY(run->wait());
        QCOMPARE(run->failure().type, DownloadErrorType::timedOut);
        QCOMPARE(run->failure().error, u"Download timed out. Please check your connection and try again."_s);

        // Waiting on our own bandwidth limit is no stall, however low the limit.
        FileServerFixture served;
        const QByteArray content = randomBytes(24 * 1024);
        const SharedFile item = served.share(u"slow.bin"_s, content);
        auto throttled = fixture.request(served.port(), item.id, u"slow.bin"_s);
        throttled.expectedBytes = content.size();
        // 24 KiB at 8 KiB per second take about three seconds, some seven windows of 400 ms. The
        // stall options set above still apply to this worker.
        throttled.bandwidthLimit = 8 * 1024;
        auto slow = fixture.start(throttled);
        QVERIFY(slow->wait());
        QVERIFY2(slow->succeeded(), qPrintable(slow->failure().error));
        QVERIFY(readFile(slow->path()) == content);
    }

    void aDeletedFolderStopsTheDownload() {
        FileServerFixture server;
        const QByteArray content = randomBytes(600 * 1024);
        const SharedFile item = server.share(u"f.bin"_s, content);
        WorkerFixture fixture;
        // The worker looks at the folder and the free space again as bytes and time go by. Small
        // steps of 16 KiB and 100 ms let it notice the deletion long before the roughly four
        // seconds of this download are over.
        fixture.worker.setOptions({.checkEveryBytes = 16 * 1024, .checkEveryMs = 100});
        auto request = fixture.request(server.port(), item.id, u"f.bin"_s);
        request.expectedBytes = content.size();
        request.bandwidthLimit = 150 * 1024;
        auto run = fixture.start(request);
        QTRY_VERIFY(!run->progress.isEmpty());
        // On Linux an open file can still be written after its name is gone, so the writes alone
        // would not fail. It takes a check of the folder to end the attempt.
        QVERIFY(QDir(fixture.folder).removeRecursively());
        QVERIFY(run->wait());
        QCOMPARE(run->failure().type, DownloadErrorType::folderMissing);
        QCOMPARE(run->failure().error, u"The download folder %1 was deleted"_s.arg(fixture.folder));
        // The worker must not bring back a folder that the user has deleted, for instance while it
        // cleans up or reports the failure.
        QVERIFY(!QFileInfo::exists(fixture.folder));
    }

    // The rows pin down how much must stay free after the download: the larger of 1 GiB and 5 % of
    // the disk. On 8 GiB, 5 % would be about 0.4 GiB, so 1 GiB counts; on 1000 GiB it is 50 GiB.
    // Space that fits exactly is enough, and one byte less is not.
    void freeSpaceBeforeStarting_data() {
        QTest::addColumn<qint64>("listed");
        QTest::addColumn<qint64>("onDisk"); // bytes of an earlier attempt, resumed
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("free");
        QTest::addColumn<bool>("fits");
        QTest::newRow("small disk, fits above the floor") << qint64(10) << qint64(0) << 8 * gib << 10 + gib << true;
        QTest::newRow("small disk, one byte short") << qint64(10) << qint64(0) << 8 * gib << 10 + gib - 1 << false;
        QTest::newRow("big disk, fits above 5 %") << qint64(10) << qint64(0) << 1000 * gib << 10 + 50 * gib << true;
        QTest::newRow("big disk, one byte short")
            << qint64(10) << qint64(0) << 1000 * gib << 10 + 50 * gib - 1 << false;
        // With 4 of 10 bytes on disk, 6 bytes plus the floor are enough. Counting the full 10
        // again would refuse this resume by 4 bytes.
        QTest::newRow("a resume needs only the rest") << qint64(10) << qint64(4) << 8 * gib << 6 + gib << true;
        QTest::newRow("a resume one byte short") << qint64(10) << qint64(4) << 8 * gib << 6 + gib - 1 << false;
        // A listing can name any size. This one is far above the space there is, but the sum with
        // the margin still fits into 64 bits and must come out as too large.
        QTest::newRow("a listing of 2^62 bytes") << (qint64(1) << 62) << qint64(0) << 1024 * gib << 1024 * gib << false;
    }
    void freeSpaceBeforeStarting() {
        QFETCH(qint64, listed);
        QFETCH(qint64, onDisk);
        QFETCH(qint64, total);
        QFETCH(qint64, free);
        QFETCH(bool, fits);
        // Answers a resume from byte 4 with the missing 6 bytes and everything else with the whole
        // file, so the same final content is right for both kinds of row.
        ScriptedHttpServer server([](const QByteArray &, const QByteArray &head) {
            if (head.contains("\r\nRange: bytes=4-"))
                return ScriptedHttpServer::Answer{
                    ScriptedHttpServer::reply(206, "456789", "Content-Range: bytes 4-9/10\r\n")};
            return ScriptedHttpServer::Answer{ScriptedHttpServer::reply(200, "0123456789")};
        });
        WorkerFixture fixture;
        fixture.files->setSpace(total, free);
        auto request = fixture.request(server.port(), u"f"_s, u"s.txt"_s);
        request.expectedBytes = listed;
        if (onDisk > 0) {
            writeFile(request.partialPath, QByteArray("0123456789").left(onDisk));
            request.downloadedBytes = onDisk;
        }
        auto run = fixture.start(request);
        QVERIFY(run->wait());
        if (fits) {
            QVERIFY2(run->succeeded(), qPrintable(run->failure().error));
            QCOMPARE(readFile(run->path()), "0123456789"_ba);
            return;
        }
        QVERIFY2(run->failure().error.startsWith(u"not enough space: needs "_s), qPrintable(run->failure().error));
        QCOMPARE(run->failure().type, DownloadErrorType::noSpace);
        QVERIFY(server.heads.isEmpty()); // refused before asking the device
        // A refusal changes nothing on disk: an earlier partial keeps its bytes, and without one
        // no empty file is created.
        QCOMPARE(readFile(request.partialPath), onDisk > 0 ? QByteArray("0123456789").left(onDisk) : "<missing>"_ba);
    }

    void keepsAMarginFreeWhileWriting() {
        FileServerFixture server;
        const QByteArray content = randomBytes(600 * 1024);
        const SharedFile item = server.share(u"m.bin"_s, content);
        WorkerFixture fixture;
        // 2 GiB free on a disk of 8 GiB leaves ample room above the 1 GiB floor, so the check
        // before the start passes and the download begins.
        fixture.files->setSpace(8 * gib, 2 * gib);
        fixture.worker.setOptions({.checkEveryBytes = 16 * 1024, .checkEveryMs = 100});
        auto request = fixture.request(server.port(), item.id, u"m.bin"_s);
        request.expectedBytes = content.size();
        request.bandwidthLimit = 150 * 1024;
        auto run = fixture.start(request);
        QTRY_VERIFY(!run->progress.isEmpty());
        // One byte below the floor, set on the object that the running worker asks. There would
        // still be plenty of room for 600 KiB, so it is the margin that ends the download and not
        // a failed write.
        fixture.files->setSpace(8 * gib, gib - 1); // something else filled the disk meanwhile
        QVERIFY(run->wait());
        QCOMPARE(run->failure().type, DownloadErrorType::noSpace);
        QVERIFY2(run->failure().error.startsWith(u"not enough space: needs "_s), qPrintable(run->failure().error));
        // What arrived stays for a resume.
        QVERIFY(QFileInfo(request.partialPath).size() > 0);
    }

    void aDiskThatFillsUpAnyway() {
        WorkerFixture fixture;
        // A real file system of 256 KiB, mounted over this folder, makes a write fail for real;
        // the scripted free space cannot do that.
        const QString small = fixture.dir.filePath(u"small"_s);
        QVERIFY(QDir().mkpath(small));
        const QByteArray mountPoint = QFile::encodeName(small);
        if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=256k") != 0)
            QSKIP("mounting a small tmpfs needs root");
        // Set up only after the mount has worked, and run on every way out of the test, also after
        // a failed check. It stands after the fixture, so it unmounts before the temporary folder
        // is removed. MNT_DETACH lets go of the mount even while files in it are open.
        const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
        FileServerFixture server;
        const QByteArray content = randomBytes(1024 * 1024);
        const SharedFile item = server.share(u"big.bin"_s, content);
        // The count said there was room; something else took it meanwhile.
        fixture.files->setSpace(1024 * gib, 1024 * gib);
        auto request = fixture.request(server.port(), item.id, u"big.bin"_s);
        // Both paths have to move onto the small mount; the 1 MiB then runs out of room at 256 KiB
        // at the latest.
        request.folder = small;
        request.partialPath = small + u"/big.bin.d1.part"_s;
        request.expectedBytes = content.size();
        auto run = fixture.start(request);
        QVERIFY(run->wait());
        QCOMPARE(run->failure().type, DownloadErrorType::noSpace);
        // The message ends with the system's own text for a full disk, which tells this case from
        // the one found by counting free space, whose message begins with the bytes needed.
        QVERIFY2(run->failure().error.endsWith(u"No space left on device"_s), qPrintable(run->failure().error));
    }

    void aSecondWriterOfOnePartialFileIsRefused() {
        FileServerFixture server;
        const QByteArray content = randomBytes(300 * 1024);
        const SharedFile item = server.share(u"w.bin"_s, content);
        WorkerFixture fixture;
        auto request = fixture.request(server.port(), item.id, u"w.bin"_s);
        request.expectedBytes = content.size();
        // 300 KiB at 150 KiB per second take about two seconds. Both attempts of the second worker
        // have to be over within that time, as they are to meet a file that is still being
        // written.
        request.bandwidthLimit = 150 * 1024;
        auto first = fixture.start(request);
        QTRY_VERIFY(!first->progress.isEmpty());

        // Another worker (as another process would) over the same partial file, fresh and resumed.
        DownloadIsolateWorker other(fixture.files);
        for (const qint64 downloaded : {qint64(0), qint64(1)}) {
            auto second = std::make_unique<Run>();
            Run *raw = second.get();
            auto again = request;
            again.bandwidthLimit = 0;
            again.downloadedBytes = downloaded;
            // Passes an empty progress callback and leaves out the one for answers, so the worker
            // has to cope without either. The limit is lifted for this attempt, so nothing would
            // hold it back if it were let in.
            other.downloadFile(again, {}, [raw](const DownloadIsolateWorker::Outcome &o) { raw->outcome = o; });
            QVERIFY(second->wait());
            QCOMPARE(second->failure().error, u"Another download is writing %1"_s.arg(request.partialPath));
        }
        QVERIFY(first->wait());
        QVERIFY2(first->succeeded(), qPrintable(first->failure().error));
        // The refused attempts must not have truncated or appended to the shared partial file, so
        // the first download has to come out unharmed.
        QVERIFY(readFile(first->path()) == content);
    }

    // Links a local user plants in the folder never redirect a download: one at the partial
    // file's name is refused before the device is asked, one at the finished name is passed
    // over like any taken name. The files they point at stay as they were.
    void linksInTheFolderAreNeverFollowed_data() {
        QTest::addColumn<ConfinedResolution>("resolution");
        QTest::addColumn<bool>("atPartialName");
        for (const auto &[resolution, label] : {std::pair{ConfinedResolution::openat2, "openat2"},
                                                std::pair{ConfinedResolution::componentWalk, "walk"}}) {
            QTest::addRow("partial name, %s", label) << resolution << true;
            QTest::addRow("finished name, %s", label) << resolution << false;
        }
    }
    void linksInTheFolderAreNeverFollowed() {
        QFETCH(ConfinedResolution, resolution);
        QFETCH(bool, atPartialName);
        ScriptedHttpServer server([](const QByteArray &, const QByteArray &) {
            return ScriptedHttpServer::Answer{ScriptedHttpServer::reply(200, "0123456789")};
        });
        WorkerFixture fixture(resolution);
        auto request = fixture.request(server.port(), u"f"_s, u"r.txt"_s);
        request.expectedBytes = 10;
        // The target lies beside the download folder, inside the same temporary directory. A write
        // through the link would show as changed content.
        const QString outside = fixture.dir.filePath(u"outside.txt"_s);
        writeFile(outside, "precious");
        QVERIFY(QDir().mkpath(fixture.folder));
        const QString link = atPartialName ? request.partialPath : fixture.folder + u"/r.txt"_s;
        QVERIFY(QFile::link(outside, link));
        // A count of 4 claims an earlier attempt, although just the link, or nothing at all, is at
        // the partial name. Neither the fresh nor the resumed path may open the link.
        for (const qint64 downloaded : {qint64(0), qint64(4)}) {
            request.downloadedBytes = downloaded;
            auto run = fixture.start(request);
            QVERIFY(run->wait());
            QCOMPARE(readFile(outside), "precious"_ba);
            QVERIFY(QFileInfo(link).isSymLink());
            if (atPartialName) {
                QVERIFY(!run->succeeded());
                QVERIFY(server.heads.isEmpty());
                continue;
            }
            QVERIFY2(run->succeeded(), qPrintable(run->failure().error));
            // In the first round the link holds r.txt, so the file becomes r (1).txt. In the
            // second that name is taken as well, and it becomes r (2).txt.
            QCOMPARE(run->path(), fixture.folder + (downloaded ? u"/r (2).txt"_s : u"/r (1).txt"_s));
            QCOMPARE(readFile(run->path()), "0123456789"_ba);
        }
    }

    // Whatever the names say, nothing lands outside the folder: the partial file is refused
    // before the device is asked, the finished name when it would leave the folder.
    void namesThatLeaveTheFolderAreRefused_data() {
        QTest::addColumn<QString>("partialName"); // beside the folder's path
        QTest::addColumn<QString>("fileName");
        // Tells whether the device is asked before the refusal. A bad partial path is found before
        // any request; a bad finished name shows up later, when the file is to get its final name.
        QTest::addColumn<bool>("asked");
        QTest::newRow("partial file climbing out") << u"/../escape.part"_s << u"r.txt"_s << false;
        // This path stays inside the folder and is still refused: the partial file has to lie
        // directly in it. The subfolder is created by the test, so the refusal cannot come from a
        // missing directory.
        QTest::newRow("partial file in a subfolder") << u"/sub/r.part"_s << u"r.txt"_s << false;
        QTest::newRow("finished name climbing out") << u"/r.part"_s << u"../escape.txt"_s << true;
        QTest::newRow("finished name absolute") << u"/r.part"_s << u"/tmp/escape.txt"_s << true;
        // The name has no dots and is not absolute, but linked points to the outside folder. A
        // check of the text alone would let it pass.
        QTest::newRow("finished name in a linked subfolder") << u"/r.part"_s << u"linked/escape.txt"_s << true;
    }
    void namesThatLeaveTheFolderAreRefused() {
        QFETCH(QString, partialName);
        QFETCH(QString, fileName);
        QFETCH(bool, asked);
        ScriptedHttpServer server([](const QByteArray &, const QByteArray &) {
            return ScriptedHttpServer::Answer{ScriptedHttpServer::reply(200, "0123456789")};
        });
        WorkerFixture fixture;
        const QString outside = fixture.dir.filePath(u"outside"_s);
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(QDir().mkpath(fixture.folder + u"/sub"_s));
        QVERIFY(QFile::link(outside, fixture.folder + u"/linked"_s));
        auto request = fixture.request(server.port(), u"f"_s, fileName);
        request.partialPath = fixture.folder + partialName;
        auto run = fixture.start(request);
        QVERIFY(run->wait());
        QVERIFY(!run->succeeded());
        QCOMPARE(server.heads.size(), asked ? 1 : 0);
        QCOMPARE(entries(outside), QStringList());
        // Two names climb one level up, which is this temporary directory, so an escaped file
        // would appear as a third entry. Partial files left inside the folder are not looked at.
        QCOMPARE(entries(fixture.dir.path()), (QStringList{u"in"_s, u"outside"_s}));
        // Holds only if no such file was there before the test, since the path lies outside the
        // temporary directory.
        QVERIFY(!QFileInfo::exists(u"/tmp/escape.txt"_s));
    }

    // The folder opened for a download is the one that gets it: moved away and replaced by a
    // link while the bytes come, it still gets the file, under the path it has now.
    void aFolderReplacedByALinkMidDownloadKeepsTheFile_data() {
        QTest::addColumn<ConfinedResolution>("resolution");
        QTest::newRow("openat2") << ConfinedResolution::openat2;
        QTest::newRow("component walk") << ConfinedResolution::componentWalk;
    }
    void aFolderReplacedByALinkMidDownloadKeepsTheFile() {
        QFETCH(ConfinedResolution, resolution);
        FileServerFixture server;
        const QByteArray content = randomBytes(400 * 1024);
        const SharedFile item = server.share(u"f.bin"_s, content);
        WorkerFixture fixture(resolution);
        const QString outside = fixture.dir.filePath(u"outside"_s);
        QVERIFY(QDir().mkpath(outside));
        auto request = fixture.request(server.port(), item.id, u"f.bin"_s);
        request.expectedBytes = content.size();
        request.bandwidthLimit = 150 * 1024;
        auto run = fixture.start(request);
        // The first bytes show that the worker has opened the folder. A swap before that would
        // test the opening of a link instead.
        QTRY_VERIFY(!run->progress.isEmpty());
        const QString moved = fixture.dir.filePath(u"moved"_s);
        // A rename keeps the directory itself, so a handle opened on it still leads there under
        // the new name. A worker that looked up the old path again would reach the outside folder
        // through the link.
        QVERIFY(QDir().rename(fixture.folder, moved));
        QVERIFY(QFile::link(outside, fixture.folder));
        QVERIFY(run->wait());
        QVERIFY2(run->succeeded(), qPrintable(run->failure().error));
        // The reported path must name the place where the file is now, not the one requested,
        // which leads through the link to an empty folder.
        QCOMPARE(run->path(), moved + u"/f.bin"_s);
        QVERIFY(readFile(run->path()) == content);
        QCOMPARE(entries(outside), QStringList());
    }

    void unwritableFolders() {
        FileServerFixture server;
        const SharedFile item = server.share(u"a.bin"_s, "abc");
        WorkerFixture fixture;
        writeFile(fixture.dir.filePath(u"plain-file"_s), "x");
        auto request = fixture.request(server.port(), item.id);
        // A regular file as parent makes creating the folder fail for every user, root included;
        // taking away write permission would not stop root.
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
        // 200 KiB at 100 KiB per second take about two seconds. The bound of 1500 ms further down
        // leaves half a second for bytes that are let through ahead of the rate.
        request.bandwidthLimit = 100 * 1024;
        auto run = fixture.start(request);
        QVERIFY(run->wait());
        const qint64 elapsed = run->clock.elapsed();
        QVERIFY(readFile(run->path()) == content);
        // The limit can only make it slower than this, whatever the machine.
        QVERIFY2(elapsed >= 1500, qPrintable(QString::number(elapsed)));
        QVERIFY(!run->progress.isEmpty());
        // Reports come at most once per 100 ms, with one more allowed for the start: 2000 ms
        // permit 21. Each report also has to be higher than the one before, so none is repeated or
        // out of order.
        QVERIFY(run->progress.size() <= elapsed / 100 + 1);
        for (qsizetype i = 1; i < run->progress.size(); ++i)
            QVERIFY(run->progress[i].first > run->progress[i - 1].first);
    }

    // Cancelling and restarting under the same id, as a quick pause and resume does. The second
    // attempt must get the partial file even if the first has not let go of it yet, and the end of
    // the first must not be reported to anyone.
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
        // Keeps processing events for a while, so that a late answer of the first attempt would
        // still be delivered and noticed. The first Run has to exist until then.
        QTest::qWait(300);
        QVERIFY(!first->outcome);

        // Cancelling an id that runs nothing changes nothing.
        fixture.worker.cancelDownload(u"nothing"_s);
    }
};

// Builds a QCoreApplication without a GUI, which supplies the event loop the waits rely on. The
// generated moc file is included below because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestDownloadWorker)
#include "tst_download_worker.moc"
