/*
 * Drives file uploads over HTTP and checks three results together: the answer the client gets,
 * what lies in the download folder afterwards, and the transfer job the server reports. The larger
 * part of the tests starts a FileServerFixture, sends raw requests to its port and compares
 * status, body and files; settings changed on the fixture are followed by publish() before the
 * first request. Others build an UploadReceiver straight from a snapshot, or call UploadSpool,
 * where a socket would get in the way. Two things are shared beyond a single test: the spool mode,
 * which NamedSpoolFiles sets and resets, and the process-wide read counter, which tests use to
 * tell that a body is under way.
 */
#include "FileServerFixture.h"
#include "LogCapture.h"
#include "features/transfer/data/server/UploadReceiver.h"
#include "features/transfer/data/server/UploadSpool.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <limits>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

// Lets the type serve as a test data column, which QFETCH reads back out of a QVariant. The macro
// has to stand at global scope, hence outside the namespace below.
Q_DECLARE_METATYPE(qf::ConfinedResolution)

namespace {

// Builds a complete request whose Content-Length matches `body`. Every line in `headers` must
// bring its own CRLF: the blank line that ends the head is the single CRLF added after them, so a
// header without its line end would run into the body. Empty `headers` still give a valid head.
QByteArray upload(const QByteArray &body, const QByteArray &headers) {
    return "POST /upload HTTP/1.1\r\nHost: test\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" +
           headers + "\r\n" + body;
}

// Compared byte for byte with the answer, so a change of wording, key order or spacing in the
// server's JSON fails the tests that use it.
const QByteArray rejected = "{\"status\":\"rejected\",\"message\":\"Auto-accept from trusted devices is disabled. "
                            "Please enable it in settings.\"}";
const QByteArray invalidLength = "{\"status\":\"error\",\"message\":\"Invalid content-length\"}";

// Bytes this process has taken in through read(2), sockets included.
qint64 bytesReadByProcess() {
    // The server runs inside the test process, so its reads are counted here, and so are those of
    // the test's own clients. A single value says little; callers take one reading before the
    // traffic and look at the difference.
    QFile io(u"/proc/self/io"_s);
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    // The kernel gives one "name: value" pair per line. For "rchar: 4096", mid(6) drops the six
    // characters of "rchar:" and trimmed() the blank, which leaves 4096.
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    // Reached when the counter is not listed. Two failed readings differ by 0, so a test waiting
    // for the difference to grow runs into its timeout instead of passing.
    return -1;
}

// Spools uploads through a named temporary file, as on file systems without nameless files.
class NamedSpoolFiles {
public:
    // The switch is static and not tied to one server. Tests therefore create this object before
    // the fixture: locals die in reverse order, so the server is gone before the mode changes
    // back.
    NamedSpoolFiles(bool on, bool withoutNoReplace) {
        http::UploadSpool::forceNamedTemporaryFiles(on, withoutNoReplace);
    }
    // Resetting in the destructor also covers a failed QCOMPARE or QVERIFY, which returns from the
    // test function at once; without it the mode would leak into the tests that run next.
    ~NamedSpoolFiles() { http::UploadSpool::forceNamedTemporaryFiles(false); }
};

// Fills the table for tests that must hold in whichever way the spool creates and names its file.
// The column names have to match the variables that those tests pass to QFETCH. The second flag is
// set just together with the first, so there are three rows and not four.
void addSpoolModes() {
    QTest::addColumn<bool>("namedTemporaryFile");
    QTest::addColumn<bool>("withoutNoReplace");
    QTest::newRow("nameless file") << false << false;
    QTest::newRow("named temporary file") << true << false;
    QTest::newRow("named, rename may replace") << true << true;
}

// Replaces whatever the file held, and gives false when it cannot be opened or takes fewer bytes
// than asked. The folder must exist already. The file is closed on return, so a later reader sees
// the whole content.
bool writeFile(const QString &path, const QByteArray &content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The marker text keeps a file that cannot be opened apart from an empty one, so a comparison with
// the expected content fails with a readable message.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Hidden brings in dot files such as left-over spool files, and System brings in broken links and
// special files, which a plain listing would leave out. A folder that does not exist gives an
// empty list, so an empty result does not prove that the folder is there.
QStringList entries(const QString &path) {
    return QDir(path).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Typed as qint64 so that products such as 1000 * gib, about 1.07e12, are computed in 64 bits and
// do not overflow an int.
constexpr qint64 gib = qint64(1) << 30;
const QByteArray insufficientStorage =
    "{\"status\":\"error\",\"message\":\"Not enough free space on the receiving device\"}";

// Gives the head alone. The announced length is free of what the test sends later, which lets a
// test announce more than it delivers or wait for an answer before any body byte.
QByteArray uploadHead(qint64 length, const QByteArray &name) {
    return "POST /upload HTTP/1.1\r\nHost: test\r\nContent-Length: " + QByteArray::number(length) +
           "\r\nx-filename: " + name + "\r\n\r\n";
}

} // namespace

// Qt Test calls a slot ending in _data first and then runs the slot of the same name once per row.
// Tests that need a server create it inside the function, so rows start with a fresh folder and an
// empty list of received jobs.
class TestFileServerUploads : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A row gives the extra headers, a pattern for the saved name and the expected transfer type.
    // The patterns are regular expressions, so literal dots are escaped, and a generated name is
    // matched by its thirteen digits since its value is not known beforehand.
    void savedNameAndType_data() {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QString>("savedPattern");
        QTest::addColumn<QString>("type");

        QTest::newRow("no name") << ""_ba << u"received_file_\\d{13}"_s << u"file"_s;
        QTest::newRow("text") << "x-filename: text_1700000000000.txt\r\n"_ba << u"text_1700000000000\\.txt"_s
                              << u"text"_s;
        // The text type takes both the text_ prefix and the .txt ending: this row has the prefix
        // alone, the next one, saved as c.txt, has the ending alone, and both count as a plain
        // file.
        QTest::newRow("text prefix, other extension")
            << "x-filename: text_note.md\r\n"_ba << u"text_note\\.md"_s << u"file"_s;
        QTest::newRow("directory parts") << "x-filename: a/b/c.txt\r\n"_ba << u"c\\.txt"_s << u"file"_s;
        QTest::newRow("absolute path") << "x-filename: /etc/passwd\r\n"_ba << u"passwd"_s << u"file"_s;
        QTest::newRow("climbing") << "x-filename: ../../evil.sh\r\n"_ba << u"evil\\.sh"_s << u"file"_s;
        // What follows the last slash is ".." here and nothing in the next row. Neither can name a
        // file, so a generated name is expected instead of an error.
        QTest::newRow("dot dot") << "x-filename: x/..\r\n"_ba << u"received_file_\\d{13}"_s << u"file"_s;
        QTest::newRow("trailing slash") << "x-filename: dir/\r\n"_ba << u"received_file_\\d{13}"_s << u"file"_s;
        // The three bytes are the UTF-8 form of U+202E, which makes the text after it display
        // right to left, so that "txt.exe" would look like "exe.txt". One underscore takes the
        // place of the whole character, not one per byte.
        QTest::newRow("direction override")
            << "x-filename: invoice\xE2\x80\xAEtxt.exe\r\n"_ba << u"invoice_txt\\.exe"_s << u"file"_s;
        // The literal is split because a hex escape in C++ takes in as many hex digits as follow:
        // written in one piece, the 2 of "2Jb" would become part of \x9B. The bytes C2 9B are the
        // control character U+009B.
        QTest::newRow("C1 control") << "x-filename: a\xC2\x9B"
                                       "2Jb.txt\r\n"_ba
                                    << u"a_2Jb\\.txt"_s << u"file"_s;
        QTest::newRow("non-ASCII and quotes")
            << "x-filename: R\xC3\xA9sum\xC3\xA9 \"1\".pdf\r\n"_ba << u"Résumé \"1\"\\.pdf"_s << u"file"_s;
    }
    // Sends one upload with full sender headers and follows it through to the end: the file on
    // disk, the answer, the question put to the accept rule and the reported job must agree on one
    // name and one size.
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
        // The anchors make the pattern cover the whole name; without them "passwd" would also
        // match a name that still carries parts of the path.
        QVERIFY2(QRegularExpression(u"^"_s + savedPattern + u"$"_s).match(saved).hasMatch(), qPrintable(saved));
        QCOMPARE(fixture.downloaded(saved), "payload"_ba);
        const QString fullPath = fixture.downloadPath + u"/"_s + saved;
        // The path goes through the JSON writer because the row with quotes in its name needs them
        // escaped. The 7 is the length of "payload", and it comes back below as totalBytes and
        // sentBytes.
        QCOMPARE(reply.body,
                 "{\"status\":\"ok\",\"received\":7,\"saved_to\":" + json::dump(json::string(fullPath)) + "}");
        QCOMPARE(fixture.acceptQuestions(), QStringList{u"peer-1@127.0.0.1"_s});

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

    // Sends an upload without name, sender or transfer id and checks what stands in for them. The
    // log capture is created before the request so that it sees the line written when the upload
    // is received.
    void defaultsForMissingHeaders() {
        FileServerFixture fixture;
        LogCapture log;
        RawClient client(fixture.port());
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QCOMPARE(client.exchange(upload("x", {})).status, 200);
        QCOMPARE(fixture.acceptQuestions(), QStringList{u"unknown@127.0.0.1"_s});
        const QStringList messages = log.messages();
        QVERIFY(std::any_of(messages.begin(), messages.end(), [](const QString &line) {
            return QRegularExpression(u"^✅ Received upload: received_file_\\d{13} \\(1 bytes\\) from Unknown Device$"_s)
                .match(line)
                .hasMatch();
        }));
        // Without an x-transfer-id header the job's id is a time in milliseconds, so it must lie
        // between the clock readings before and after the upload. An id that is not a number would
        // turn into 0 and fail the lower bound.
        const qint64 id = fixture.received.constFirst().id.toLongLong();
        QVERIFY(id >= before && id <= QDateTime::currentMSecsSinceEpoch());
    }

    // The rows also fix the order of the checks: an unreadable length gives 500 and a missing or
    // zero one 400 even where the sender would be accepted, and a refused sender gets 403 before
    // the folder matters.
    void refusals_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("downloadPathSet");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("zero length, body follows") << "POST /upload HTTP/1.1\r\nContent-Length: 0\r\n\r\nsurprise"_ba
                                                   << true << true << 400 << "No content"_ba;
        QTest::newRow("no length") << "POST /upload HTTP/1.1\r\nx-filename: a.txt\r\n\r\n"_ba << true << true << 400
                                   << "No content"_ba;
        QTest::newRow("refused sender") << upload(QByteArray(300000, 'r'), "x-filename: a.txt\r\nx-sender-id: p\r\n")
                                        << false << true << 403 << rejected;
        QTest::newRow("no download folder")
            << upload("abc", "x-filename: a.txt\r\n") << true << false << 500 << "Download path not configured"_ba;
        // Both obstacles are present at once. The expected 403 instead of the 500 of the row above
        // shows that the accept rule is asked before the download folder is looked at.
        QTest::newRow("refused before folder check") << upload("abc", {}) << false << false << 403 << rejected;
        QTest::newRow("length not a number")
            << "POST /upload HTTP/1.1\r\nContent-Length: 12x\r\n\r\n"_ba << true << true << 500 << invalidLength;
        // This is 2^63, one more than a qint64 can hold.
        QTest::newRow("length beyond int64")
            << "POST /upload HTTP/1.1\r\nContent-Length: 9223372036854775808\r\n\r\nabc"_ba << true << true << 500
            << invalidLength;
        QTest::newRow("length listed twice")
            << "POST /upload HTTP/1.1\r\nContent-Length: 5, 5\r\n\r\nabcde"_ba << true << true << 500 << invalidLength;
        QTest::newRow("length not a number, query")
            << "POST /upload?a=1 HTTP/1.1\r\nContent-Length: 1x\r\n\r\n"_ba << true << true << 500 << invalidLength;
        // The JSON answer for a bad length belongs to POST on /upload, with or without a query.
        // The same header on another path, or with GET as in the next row, gets the plain 400.
        QTest::newRow("length not a number, other route")
            << "POST /uploads HTTP/1.1\r\nContent-Length: 1x\r\n\r\n"_ba << true << true << 400 << "Bad request"_ba;
        QTest::newRow("length not a number, GET")
            << "GET /upload HTTP/1.1\r\nContent-Length: 1x\r\n\r\n"_ba << true << true << 400 << "Bad request"_ba;
    }
    void refusals() {
        QFETCH(QByteArray, request);
        QFETCH(bool, accept);
        QFETCH(bool, downloadPathSet);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        FileServerFixture fixture;
        fixture.accept = accept;
        // Kept aside because the setting may be cleared next, while the check at the end still has
        // to look into the original folder.
        const QString folder = fixture.downloadPath;
        if (!downloadPathSet)
            fixture.downloadPath.clear();
        // Comes after both settings have been changed and before the client connects, so that the
        // request meets the row's settings and not the fixture's defaults.
        fixture.publish();
        RawClient client(fixture.port());
        const RawReply reply = client.exchange(request);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.body, body);
        QVERIFY(fixture.received.isEmpty());
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // Offers a 64 MiB body to a server that refuses the sender, and shows that the 403 comes while
    // most of the body is still unsent and that the server does not swallow the rest.
    void refusedUploadIsAnsweredBeforeItsBody() {
        FileServerFixture fixture;
        fixture.accept = false;
        fixture.publish();
        LogCapture log;
        constexpr qint64 bodySize = 64 * 1024 * 1024;
        const qint64 readBefore = bytesReadByProcess();
        RawClient client(fixture.port());
        client.send("POST /upload HTTP/1.1\r\nHost: test\r\nContent-Length: " + QByteArray::number(bodySize) +
                    "\r\nx-filename: big.bin\r\nx-sender-name: Stranger\r\nx-sender-id: stranger\r\n\r\n");
        // The body keeps flowing as fast as the server takes it, until an answer comes.
        const QByteArray chunk(256 * 1024, 'z');
        qint64 queued = 0;
        std::optional<RawReply> reply;
        QDeadlineTimer deadline(60000);
        // Ends with an answer, a closed connection or after 60 seconds. The inner loop tops up the
        // socket's own queue to about 1 MiB and stops there; without that limit the whole body
        // would be queued at once and `queued` would say nothing about how far the transfer got.
        while (!reply && !deadline.hasExpired() && client.socket.state() != QAbstractSocket::UnconnectedState) {
            while (queued < bodySize && client.socket.bytesToWrite() < 1024 * 1024) {
                client.send(chunk);
                queued += chunk.size();
            }
            reply = client.read(false, 1);
        }
        // What was queued minus what still waits in the socket's buffer is what has been handed to
        // the system. It must be computed before abort(), which throws that buffer away.
        const qint64 sentBeforeAnswer = queued - client.socket.bytesToWrite();
        client.socket.abort();
        // Gives the server time to go on reading if it were going to, so that the counter read
        // next would show it.
        QTest::qWait(100);
        const qint64 serverRead = bytesReadByProcess() - readBefore;
        qInfo("403 after %lld of %lld body bytes sent; the process read %lld bytes", sentBeforeAnswer, bodySize,
              serverRead);

        QVERIFY(reply);
        QCOMPARE(reply->status, 403);
        QCOMPARE(reply->body, rejected);
        // The rest of the announced body may still be on its way; on a connection kept open, those
        // bytes would be taken for the next request.
        QCOMPARE(reply->header("Connection").toLower(), "close"_ba);
        QVERIFY(sentBeforeAnswer < bodySize);
        // Reads by the client are in this figure too, so it can overstate what the server took but
        // not understate it. The limit is half the body, 32 MiB.
        QVERIFY(serverRead >= 0 && serverRead < bodySize / 2);
        QVERIFY(!QFileInfo::exists(fixture.downloadPath));
        QVERIFY(fixture.received.isEmpty());
        QCOMPARE(fixture.acceptQuestions(), QStringList{u"stranger@127.0.0.1"_s});
        QVERIFY(log.contains(u"Refused upload: big.bin"_s));
        QVERIFY(!log.contains(u"Received upload"_s));
    }

    // Straight to the receiver: its answer must not depend on what the parser lets through.
    void contentLengthIsReadStrictly_data() {
        QTest::addColumn<QList<QByteArray>>("lengths");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("absent") << QList<QByteArray>{} << 400 << "No content"_ba;
        QTest::newRow("zero") << QList<QByteArray>{"0"} << 400 << "No content"_ba;
        // Read as a number this is zero, so it gets the same answer as "0" and not the one for a
        // malformed length.
        QTest::newRow("zeros") << QList<QByteArray>{"000"} << 400 << "No content"_ba;
        QTest::newRow("beyond int64") << QList<QByteArray>{"9223372036854775808"} << 500 << invalidLength;
        QTest::newRow("beyond uint64") << QList<QByteArray>{"18446744073709551616"} << 500 << invalidLength;
        QTest::newRow("list") << QList<QByteArray>{"5, 5"} << 500 << invalidLength;
        // Two header fields, unlike the row above with one field holding a list. They are refused
        // even though both say 5.
        QTest::newRow("twice") << QList<QByteArray>{"5", "5"} << 500 << invalidLength;
        QTest::newRow("plus sign") << QList<QByteArray>{"+5"} << 500 << invalidLength;
        QTest::newRow("negative") << QList<QByteArray>{"-5"} << 500 << invalidLength;
        QTest::newRow("empty") << QList<QByteArray>{""} << 500 << invalidLength;
        QTest::newRow("hex") << QList<QByteArray>{"0x10"} << 500 << invalidLength;
        // 2^63 - 1 is the largest length that can be read, so the request gets as far as the
        // accept rule and the 403 is that rule's answer.
        QTest::newRow("largest") << QList<QByteArray>{"9223372036854775807"} << 403 << rejected;
        QTest::newRow("plain") << QList<QByteArray>{"5"} << 403 << rejected;
    }
    // Builds the request by hand and asks the receiver what to do with it, without server or
    // socket. The callback refuses, so a readable length ends in 403 with exactly one question
    // asked, and an unreadable or zero one is answered with none.
    void contentLengthIsReadStrictly() {
        QFETCH(QList<QByteArray>, lengths);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QTemporaryDir dir;
        FileServerSnapshot snapshot;
        snapshot.downloadPath = dir.filePath(u"downloads"_s);
        const FileServerSnapshotSlot snapshots(std::make_shared<const FileServerSnapshot>(snapshot));
        int acceptQuestions = 0;
        FileServerCallbacks callbacks;
        callbacks.shouldAutoAccept = [&](const AutoAcceptInputs &, const QString &, const QString &) {
            ++acceptQuestions;
            return false;
        };
        LinuxServerSystemCalls system;
        const http::UploadReceiver receiver(snapshots, callbacks, system);
        http::Request request;
        request.method = "POST";
        request.target = request.path = "/upload";
        request.remoteAddress = u"10.0.0.9"_s;
        for (const QByteArray &length : lengths)
            request.headers.append({"Content-Length", length});

        const http::Dispatch dispatch = receiver.dispatch(request);
        QVERIFY(dispatch.kind == http::Dispatch::Kind::respond);
        QCOMPARE(dispatch.response.status, status);
        QCOMPARE(dispatch.response.body, body);
        // Holds for every row: none of these answers takes in a body, so the connection cannot be
        // reused for a further request.
        QVERIFY(dispatch.response.closeAfter);
        // A length that cannot be read is refused before the rule is asked.
        QCOMPARE(acceptQuestions, status == 403 ? 1 : 0);
        QVERIFY(!QFileInfo::exists(dir.filePath(u"downloads"_s)));
    }

    void longNamesAreShortenedToFit_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ending");
        QTest::newRow("long ASCII with extension") << QString(300, u'a') + u".pdf"_s << u".pdf"_s;
        // 251 letters and 4 for the ending make exactly 255 bytes, which is still a legal name,
        // but " (1)" for the second upload would bring it to 259.
        QTest::newRow("255 bytes, no room for a number") << QString(251, u'b') + u".pdf"_s << u".pdf"_s;
        // The limit counts bytes, not characters: these take 3 bytes apiece in UTF-8, so 100 of
        // them and the ending make 304. The emoji below take 4 bytes, and two UTF-16 units, so a
        // cut may also fall inside a pair.
        QTest::newRow("100 CJK characters") << QString(100, QChar(0x6587)) + u".txt"_s << u".txt"_s;
        QTest::newRow("emoji") << u"\U0001F600"_s.repeated(70) + u".png"_s << u".png"_s;
        // The extension alone is over the limit, so it cannot be kept whole; the row asks just
        // that the name still ends in x's.
        QTest::newRow("absurd extension") << u"notes."_s + QString(300, u'x') << u"xxxx"_s;
    }
    void longNamesAreShortenedToFit() {
        QFETCH(QString, name);
        QFETCH(QString, ending);
        FileServerFixture fixture;
        RawClient client(fixture.port());
        // Sends the same name twice over one connection. The second upload finds the shortened
        // name taken and must find room for a number within the same limit.
        for (const QByteArray &content : {"first"_ba, "second"_ba}) {
            const RawReply reply = client.exchange(upload(content, "x-filename: " + name.toUtf8() + "\r\n"));
            QCOMPARE(reply.status, 200);
            QCOMPARE(fixture.downloaded(fixture.received.constLast().items[0].name), content);
        }
        const QStringList saved = fixture.downloads();
        QCOMPARE(saved.size(), 2);
        for (const QString &savedName : saved) {
            // encodeName gives the bytes the file system sees, and 255 is the usual limit for one
            // name on Linux. The next check catches a cut inside a character, which would show up
            // as the replacement character when decoded.
            QVERIFY2(QFile::encodeName(savedName).size() <= 255, qPrintable(savedName));
            QVERIFY2(!savedName.contains(QChar::ReplacementCharacter), qPrintable(savedName));
            QVERIFY2(savedName.endsWith(ending), qPrintable(savedName));
        }
        const QString first = fixture.received[0].items[0].name;
        // Without its ending, the saved name must be an unchanged beginning of the name sent:
        // shortening takes from the end of the stem and alters nothing before it.
        QVERIFY2(name.startsWith(first.chopped(ending.size())), qPrintable(first));
        QCOMPARE(fixture.received[1].items[0].name, http::UploadSpool::candidateName(first, 1));
    }

    // Fills a folder with left-overs and lookalikes, then constructs a receiver. The clean-up
    // happens in the constructor, so nothing further is called on the object.
    void staleSpoolFilesAreRemovedAtStart() {
        QTemporaryDir dir;
        const QString downloads = dir.filePath(u"downloads"_s);
        QVERIFY(QDir().mkpath(downloads + u"/.quillferry-upload-Dir123"_s));
        const QStringList stale{u".quillferry-upload-Ab3xYz"_s, u".quillferry-upload-000000"_s};
        // Near misses that must survive: five and seven characters after the prefix instead of
        // six, a hyphen among them, no leading dot, a directory, a link, and an ordinary file.
        // Together with the two stale names they pin the rule to regular files with exactly six
        // letters or digits.
        const QStringList kept{u".quillferry-upload-Ab3xY"_s,
                               u".quillferry-upload-Ab3xYz7"_s,
                               u".quillferry-upload-Ab-xYz"_s,
                               u"quillferry-upload-Ab3xYz"_s,
                               u".quillferry-upload-Dir123"_s,
                               u".quillferry-upload-Lnk123"_s,
                               u"report.pdf"_s};
        // Names holding "Dir" or "Lnk" are skipped here because the directory exists already and
        // the link is made below; writing a plain file there would defeat their purpose.
        for (const QString &name : stale + kept) {
            if (!name.contains(u"Dir"_s) && !name.contains(u"Lnk"_s))
                QVERIFY(writeFile(downloads + u"/"_s + name, "left over"));
        }
        QVERIFY(writeFile(dir.filePath(u"precious"_s), "keep me"));
        QVERIFY(QFile::link(dir.filePath(u"precious"_s), downloads + u"/.quillferry-upload-Lnk123"_s));

        FileServerSnapshot snapshot;
        snapshot.downloadPath = downloads;
        const FileServerSnapshotSlot snapshots(std::make_shared<const FileServerSnapshot>(snapshot));
        LinuxServerSystemCalls system;
        const http::UploadReceiver receiver(snapshots, FileServerCallbacks{}, system);

        QStringList expected = kept;
        expected.sort();
        QCOMPARE(QDir(downloads).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                           QDir::Name),
                 expected);
        QFile precious(dir.filePath(u"precious"_s));
        QVERIFY(precious.open(QIODevice::ReadOnly));
        QCOMPARE(precious.readAll(), "keep me"_ba);
    }

    void startWithoutDownloadFolder_data() {
        QTest::addColumn<bool>("unusable");
        QTest::newRow("empty") << false;
        QTest::newRow("inside a file") << true;
    }
    // The second row puts the folder below a regular file, a path that can be neither opened nor
    // created. Construction has to get past that, and the listing shows that nothing was added
    // beside the file.
    void startWithoutDownloadFolder() {
        QFETCH(bool, unusable);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(u"file"_s), "x"));
        FileServerSnapshot snapshot;
        if (unusable)
            snapshot.downloadPath = dir.filePath(u"file/downloads"_s);
        const FileServerSnapshotSlot snapshots(std::make_shared<const FileServerSnapshot>(snapshot));
        LinuxServerSystemCalls system;
        const http::UploadReceiver receiver(snapshots, FileServerCallbacks{},
                                            system); // must neither throw nor touch anything
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{u"file"_s});
    }

    void existingFilesAreNeverOverwritten_data() { addSpoolModes(); }
    // Puts a file in place by hand and uploads the same name twice. In the mode where a rename may
    // replace its target, the spool cannot lean on the rename to fail for a taken name, so that
    // row matters most.
    void existingFilesAreNeverOverwritten() {
        QFETCH(bool, namedTemporaryFile);
        QFETCH(bool, withoutNoReplace);
        const NamedSpoolFiles mode(namedTemporaryFile, withoutNoReplace);
        FileServerFixture fixture;
        QDir().mkpath(fixture.downloadPath);
        QFile existing(fixture.downloadPath + u"/notes.tar.gz"_s);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("original");
        existing.close();

        RawClient client(fixture.port());
        QCOMPARE(client.exchange(upload("first", "x-filename: notes.tar.gz\r\n")).status, 200);
        QCOMPARE(client.exchange(upload("second", "x-filename: notes.tar.gz\r\n")).status, 200);
        // The number goes before the first dot, so the double extension stays whole. In the sorted
        // list the numbered names come first because a blank sorts before a dot.
        QCOMPARE(fixture.downloads(), (QStringList{u"notes (1).tar.gz"_s, u"notes (2).tar.gz"_s, u"notes.tar.gz"_s}));
        QCOMPARE(fixture.downloaded(u"notes.tar.gz"_s), "original"_ba);
        QCOMPARE(fixture.downloaded(u"notes (1).tar.gz"_s), "first"_ba);
        QCOMPARE(fixture.downloaded(u"notes (2).tar.gz"_s), "second"_ba);
        QCOMPARE(fixture.received[1].items[0].name, u"notes (2).tar.gz"_s);
    }

    void concurrentUploadsOfOneNameEndAsTwoFiles_data() { addSpoolModes(); }
    // Two uploads of one name overlap. Their different lengths and letters would reveal bytes that
    // ended up in the wrong file.
    void concurrentUploadsOfOneNameEndAsTwoFiles() {
        QFETCH(bool, namedTemporaryFile);
        QFETCH(bool, withoutNoReplace);
        const NamedSpoolFiles mode(namedTemporaryFile, withoutNoReplace);
        FileServerFixture fixture;
        const QByteArray a(200000, 'a');
        const QByteArray b(300000, 'b');
        RawClient first(fixture.port());
        RawClient second(fixture.port());
        const QByteArray requestA = upload(a, "x-filename: same.bin\r\n");
        const QByteArray requestB = upload(b, "x-filename: same.bin\r\n");
        // Both bodies are under way before either ends: the server took both first halves in.
        const qint64 readBefore = bytesReadByProcess();
        first.send(requestA.left(requestA.size() / 2));
        second.send(requestB.left(requestB.size() / 2));
        QTRY_VERIFY(bytesReadByProcess() - readBefore >= requestA.size() / 2 + requestB.size() / 2);
        second.send(requestB.mid(requestB.size() / 2));
        first.send(requestA.mid(requestA.size() / 2));
        QCOMPARE(first.read()->status, 200);
        QCOMPARE(second.read()->status, 200);
        QCOMPARE(fixture.downloads(), (QStringList{u"same (1).bin"_s, u"same.bin"_s}));
        // Which upload gets the plain name depends on which one finishes first, so both outcomes
        // are accepted: the first letter of same.bin tells which body to expect first.
        QCOMPARE(fixture.downloaded(u"same.bin"_s) + fixture.downloaded(u"same (1).bin"_s),
                 fixture.downloaded(u"same.bin"_s).startsWith('a') ? a + b : b + a);
    }

    void clientLeavingMidBodyLeavesNothing_data() { addSpoolModes(); }
    // Breaks a connection with about 40000 bytes of the body outstanding and checks that neither a
    // file nor a job remains.
    void clientLeavingMidBodyLeavesNothing() {
        QFETCH(bool, namedTemporaryFile);
        QFETCH(bool, withoutNoReplace);
        const NamedSpoolFiles mode(namedTemporaryFile, withoutNoReplace);
        FileServerFixture fixture;
        {
            RawClient client(fixture.port());
            const qint64 readBefore = bytesReadByProcess();
            client.send(upload(QByteArray(100000, 'x'), "x-filename: cut.bin\r\n").left(60000));
            QTRY_VERIFY(bytesReadByProcess() - readBefore >= 60000);
            // The mode in use shows while the body is under way.
            QCOMPARE(fixture.downloads().size(), namedTemporaryFile ? 1 : 0);
            client.socket.abort();
        }
        // Retried because the server notices the broken connection in its own time. The upload
        // after it gets the name without a number, which shows that the aborted one did not keep
        // it taken.
        QTRY_COMPARE(fixture.downloads(), QStringList());
        QVERIFY(fixture.received.isEmpty());
        RawClient next(fixture.port());
        QCOMPARE(next.exchange(upload("ok", "x-filename: cut.bin\r\n")).status, 200);
        QCOMPARE(fixture.downloads(), QStringList{u"cut.bin"_s});
    }

    // The client holds its body back until the interim answer has come, as the Expect header
    // announces.
    void expectContinueIsAnswered() {
        FileServerFixture fixture;
        RawClient client(fixture.port());
        client.send(
            "POST /upload HTTP/1.1\r\nContent-Length: 11\r\nExpect: 100-continue\r\nx-filename: hi.txt\r\n\r\n");
        // The condition is evaluated repeatedly until it holds. A retry appends just what has
        // arrived since, because readAll() empties the socket, so pieces of a split answer add up
        // without repeats.
        QTRY_VERIFY(client.buffer.append(client.socket.readAll()).startsWith("HTTP/1.1 100 Continue\r\n\r\n"));
        client.send("hello world");
        QCOMPARE(client.read()->status, 200);
        QCOMPARE(fixture.downloaded(u"hi.txt"_s), "hello world"_ba);
    }

    // A link planted in the folder under the name an upload asks for: the upload takes the next
    // free name, as for any taken name, and the file the link points at stays as it was.
    void aLinkInTheFolderIsNeverWrittenThrough_data() {
        QTest::addColumn<bool>("namedTemporaryFile");
        QTest::addColumn<bool>("withoutNoReplace");
        QTest::addColumn<ConfinedResolution>("resolution");
        // Crosses the two ways of resolving paths with the three spool modes, which gives six
        // rows.
        for (const auto &[resolution, label] : {std::pair{ConfinedResolution::openat2, "openat2"},
                                                std::pair{ConfinedResolution::componentWalk, "walk"}}) {
            QTest::addRow("nameless file, %s", label) << false << false << resolution;
            QTest::addRow("named temporary file, %s", label) << true << false << resolution;
            QTest::addRow("named, rename may replace, %s", label) << true << true << resolution;
        }
    }
    void aLinkInTheFolderIsNeverWrittenThrough() {
        QFETCH(bool, namedTemporaryFile);
        QFETCH(bool, withoutNoReplace);
        QFETCH(ConfinedResolution, resolution);
        const NamedSpoolFiles mode(namedTemporaryFile, withoutNoReplace);
        FileServerFixture fixture({}, {}, resolution);
        QVERIFY(QDir().mkpath(fixture.downloadPath));
        const QString outside = fixture.dir.filePath(u"outside.txt"_s);
        QVERIFY(writeFile(outside, "precious"));
        QVERIFY(QFile::link(outside, fixture.downloadPath + u"/report.txt"_s));

        RawClient client(fixture.port());
        QCOMPARE(client.exchange(upload("planted", "x-filename: report.txt\r\n")).status, 200);
        QCOMPARE(readFile(outside), "precious"_ba);
        // The link must still be a link: a rename that replaced it would leave the outside file
        // intact as well, and the check before this one would not notice.
        QVERIFY(QFileInfo(fixture.downloadPath + u"/report.txt"_s).isSymLink());
        QCOMPARE(fixture.received.constFirst().items[0].name, u"report (1).txt"_s);
        QCOMPARE(fixture.downloaded(u"report (1).txt"_s), "planted"_ba);
    }

    // The folder opened for an upload is the one that gets it: moved away and replaced by a link
    // while the body comes, it still gets the file, under the path it has now, and the link's
    // target gets nothing.
    void aFolderReplacedByALinkMidUploadKeepsTheFile_data() {
        QTest::addColumn<ConfinedResolution>("resolution");
        QTest::newRow("openat2") << ConfinedResolution::openat2;
        QTest::newRow("component walk") << ConfinedResolution::componentWalk;
    }
    void aFolderReplacedByALinkMidUploadKeepsTheFile() {
        QFETCH(ConfinedResolution, resolution);
        FileServerFixture fixture({}, {}, resolution);
        const QString outside = fixture.dir.filePath(u"outside"_s);
        QVERIFY(QDir().mkpath(outside));
        const QByteArray body(100000, 'm');
        const QByteArray request = upload(body, "x-filename: moved.bin\r\n");
        RawClient client(fixture.port());
        const qint64 readBefore = bytesReadByProcess();
        client.send(request.left(60000));
        // The swap has to come after the server has started on the upload. Done earlier, the
        // request would find the link in place of the folder, which is a different case.
        QTRY_VERIFY(bytesReadByProcess() - readBefore >= 60000);

        const QString moved = fixture.dir.filePath(u"moved"_s);
        QVERIFY(QDir().rename(fixture.downloadPath, moved));
        QVERIFY(QFile::link(outside, fixture.downloadPath));
        client.send(request.mid(60000));
        const std::optional<RawReply> reply = client.read();
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
        QCOMPARE(entries(outside), QStringList());
        QVERIFY(readFile(moved + u"/moved.bin"_s) == body);
        // The reported path names the folder's new place, so it has to come from the folder that
        // was opened and not from the configured path.
        QCOMPARE(fixture.received.constFirst().items[0].savePath, std::optional(moved + u"/moved.bin"_s));
    }

    // Refused from the head alone: the client sends no body byte and still gets its answer.
    void anUploadThatBreaksTheFreeSpaceRuleIsRefusedFromItsHead_data() {
        // The numbers follow a floor that must stay free: 1 GiB or 5 % of the disk, whichever is
        // more. On 8 GiB, 5 % is about 0.4 GiB, so 1 GiB applies and 100 of the gib + 100
        // available bytes may go; 101 would leave one byte too few. On 1000 GiB the floor is 50
        // GiB.
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("available");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<bool>("stored");
        QTest::newRow("small disk, fits above the floor") << 8 * gib << gib + 100 << qint64(100) << true;
        QTest::newRow("small disk, one byte into the floor") << 8 * gib << gib + 100 << qint64(101) << false;
        QTest::newRow("big disk, fits above 5 %") << 1000 * gib << 50 * gib + 100 << qint64(100) << true;
        QTest::newRow("big disk, one byte into 5 %") << 1000 * gib << 50 * gib + 100 << qint64(101) << false;
        // Adding a floor to this length would exceed the range of qint64, so the row also guards
        // the comparison against wrapping round to a small number.
        QTest::newRow("a length no disk has") << 1000 * gib << 900 * gib << std::numeric_limits<qint64>::max() << false;
    }
    void anUploadThatBreaksTheFreeSpaceRuleIsRefusedFromItsHead() {
        QFETCH(qint64, total);
        QFETCH(qint64, available);
        QFETCH(qint64, length);
        QFETCH(bool, stored);
        FileServerFixture fixture;
        // Replaces the sizes the server sees, so the result does not depend on the disk the test
        // runs on.
        fixture.files->setSpace(total, available);
        RawClient client(fixture.port());
        client.send(uploadHead(length, "big.bin"));
        // Rows that fit go on to deliver the body and check the stored file; the others leave the
        // body unsent, and the answer must come all the same.
        if (stored) {
            client.send(QByteArray(length, 'b'));
            QCOMPARE(client.read()->status, 200);
            QCOMPARE(fixture.downloaded(u"big.bin"_s), QByteArray(length, 'b'));
            return;
        }
        const std::optional<RawReply> reply = client.read();
        QVERIFY(reply);
        QCOMPARE(reply->status, 507);
        QCOMPARE(reply->body, insufficientStorage);
        QCOMPARE(reply->header("Content-Type"), "application/json"_ba);
        QCOMPARE(reply->header("Connection").toLower(), "close"_ba);
        QVERIFY(client.waitClosed());
        QVERIFY(fixture.received.isEmpty());
        QCOMPARE(entries(fixture.downloadPath), QStringList());
    }

    // Uploads under way hold what they still bring, so that together they cannot break the rule:
    // a later one that does not fit beside them is refused, and their bytes are free again once
    // they end, stored or cut off.
    void parallelUploadsCannotTogetherFillTheDisk() {
        FileServerFixture fixture;
        // The figure stays as set while files are stored, so the sums below count just the uploads
        // still under way.
        fixture.files->setSpace(8 * gib, gib + 300000); // room for 300000 bytes
        const QByteArray firstBody(200000, '1');
        RawClient first(fixture.port());
        qint64 readBefore = bytesReadByProcess();
        first.send(uploadHead(firstBody.size(), "first.bin") + firstBody.left(100000));
        QTRY_VERIFY(bytesReadByProcess() - readBefore >= 100000);

        const auto push = [&](qint64 size, const QByteArray &name) {
            RawClient client(fixture.port());
            return client.exchange(upload(QByteArray(size, 'p'), "x-filename: " + name + "\r\n")).status;
        };
        // 250000 and the 100000 the first upload still has to bring make 350000, more than the
        // 300000 there is. The next one comes to 250000 and fits.
        QCOMPARE(push(250000, "second.bin"), 507);
        QCOMPARE(push(150000, "third.bin"), 200); // fits beside the first's remaining 100000
        first.send(firstBody.mid(100000));
        QCOMPARE(first.read()->status, 200);
        // The first upload has ended, so nothing is held back any more and 250000 fits, although
        // the same size was refused above.
        QCOMPARE(push(250000, "fourth.bin"), 200);

        {
            RawClient cut(fixture.port());
            readBefore = bytesReadByProcess();
            cut.send(uploadHead(250000, "cut.bin") + QByteArray(100000, 'c'));
            QTRY_VERIFY(bytesReadByProcess() - readBefore >= 100000);
            // The cut upload still owes 150000 of its 250000 bytes; with this one that makes
            // 400000.
            QCOMPARE(push(250000, "refused.bin"), 507);
            cut.socket.abort();
        }
        // Once the server has seen the cut connection go.
        QVERIFY(QTest::qWaitFor([&] { return push(250000, "after.bin") == 200; }));
        QCOMPARE(entries(fixture.downloadPath),
                 (QStringList{u"after.bin"_s, u"first.bin"_s, u"fourth.bin"_s, u"third.bin"_s}));
    }

    // Nobody is asked about a push that could not be stored anyway.
    void aPushThatCannotFitIsRefusedBeforeAsking() {
        // Declared before the fixture so that it outlives the server, whose callback appends to
        // it.
        QList<PushQuestion> asked;
        FileServerFixture fixture({}, [&](FileServerCallbacks &callbacks) {
            callbacks.askToAccept = [&](const PushQuestion &question) { asked.append(question); };
        });
        fixture.accept = false;
        fixture.publish();
        QVERIFY(QDir().mkpath(fixture.downloadPath));
        // Leaves room for 10 bytes above the 1 GiB floor, one fewer than the push announces.
        fixture.files->setSpace(8 * gib, gib + 10);
        RawClient client(fixture.port());
        client.send(uploadHead(11, "note.txt"));
        const std::optional<RawReply> reply = client.read();
        QVERIFY(reply);
        QCOMPARE(reply->status, 507);
        // Leaves time for a question that is delivered late; checking at once could miss it.
        QTest::qWait(50);
        QVERIFY(asked.isEmpty());
    }

    void candidateNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("second");
        QTest::newRow("extension") << u"a.txt"_s << u"a (1).txt"_s;
        QTest::newRow("double extension") << u"a.tar.gz"_s << u"a (1).tar.gz"_s;
        QTest::newRow("none") << u"README"_s << u"README (1)"_s;
        QTest::newRow("hidden") << u".env"_s << u".env (1)"_s;
    }
    // Number 0 stands for the name as it is, and higher numbers go before the first dot. A leading
    // dot does not count as the start of an extension, so ".env" gets its number at the end.
    void candidateNames() {
        QFETCH(QString, name);
        QFETCH(QString, second);
        QCOMPARE(http::UploadSpool::candidateName(name, 0), name);
        QCOMPARE(http::UploadSpool::candidateName(name, 1), second);
    }
};

// Provides a main() with a QCoreApplication: the clients' sockets need an event loop, but no
// display is required.
QTEST_GUILESS_MAIN(TestFileServerUploads)
#include "tst_file_server_uploads.moc"
