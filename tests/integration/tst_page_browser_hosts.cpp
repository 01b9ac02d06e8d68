// The page at "/" in a real browser: host A runs quillferry --headless with shared items, headless
// Chromium on host B opens A's page at A's network address (not a secure context) and goes
// through it (tests/integration/page/browse_page.py); A accepts what the browser sends from its
// command line. Screenshots go to QF_PAGE_SCREENSHOTS (default: page-screenshots in the build).
#include "HostUser.h"
#include "TestHost.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <csignal>
#include <memory>

using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

// Shown as markup instead of text, this name would run a script in the page. It has no slash, so
// Linux accepts it as a file name.
const QString hostileName = u"<img src=x onerror=alert(1)>.html"_s;
const QString sharedText = u"Wi-Fi password: quill-ferry 42"_s;

// Gives the SHA-256 as 64 hex digits, or an empty string if the file cannot be read. A missing
// file therefore never matches the digest of one that exists.
QString digestOf(const QString &path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? QString::fromLatin1(hash.result().toHex())
                                                                 : QString();
}

void writeRandom(const QString &path, qint64 size) {
    QFile file(path);
    // Ends the whole test program. A QVERIFY in this helper would only return from the helper, and
    // the test would carry on without its file.
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    file.write(bytes);
}

// quillferry on a host with a home of its own.
// One user of the program on one test host, with a home of their own.
class Device : public HostUser {
public:
    Device(TestHost &host, const QString &home) : HostUser(host, home, QStringLiteral(QF_HOST_EXECUTABLE)) {}
};

// The text item the window would share, added to the stored list before the device starts (the
// command line shares files only).
void shareText(const Device &device, const QString &folder) {
    // Has to run after the share commands, whose list it extends, and before the program starts
    // and reads that list.
    const QString textPath = folder + u"/note.txt"_s;
    QFile file(textPath);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the text");
    file.write(sharedText.toUtf8());
    file.close();
    QSettings settings(device.path(u".config/QuillFerry/QuillFerry.ini"_s), QSettings::IniFormat);
    // If nothing has been shared yet, the missing value parses to an empty array and the text
    // becomes the first item.
    QJsonArray items = QJsonDocument::fromJson(settings.value(u"shared_files"_s).toString().toUtf8()).array();
    // The size counts UTF-8 bytes, matching the file written above, and not QString characters.
    // QJsonValue() is written as null, so the item has no PIN hash.
    items.append(QJsonObject{{u"id"_s, QUuid::createUuid().toString(QUuid::WithoutBraces)},
                             {u"name"_s, u"note.txt"_s},
                             {u"path"_s, textPath},
                             {u"size"_s, sharedText.toUtf8().size()},
                             {u"mimeType"_s, QJsonValue()},
                             {u"sharedAt"_s, u"2026-12-18T06:00:00.000"_s},
                             {u"type"_s, u"text"_s},
                             {u"textContent"_s, sharedText},
                             {u"pinHash"_s, QJsonValue()}});
    // The list is stored as one JSON string under a single key. The settings object writes it to
    // disk at the latest when it is destroyed, on return from here.
    settings.setValue(u"shared_files"_s, QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact)));
}

} // namespace

class TestPageBrowserHosts : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // An empty name gives the folder itself, with a trailing slash; the test uses that to create
    // it.
    QString files(const QString &name) const { return dir_.filePath(u"files/"_s + name); }

private Q_SLOTS:
    // Goes from preparation to proof in one pass: check the tools, write the files, link two
    // hosts, share items on A, start A, let the browser script on B work through the page while A
    // accepts its pushes, then compare what reached A's inbox.
    void browserUsesThePage() {
        const QString reason = TestHost::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        for (const char *tool : {"/usr/bin/chromium", "/usr/bin/chromedriver"}) {
            if (!QFile::exists(QLatin1String(tool)))
                QSKIP(qPrintable(u"%1 is missing (scripts/install-deps)"_s.arg(QLatin1String(tool))));
        }
        // A result other than 0 also covers python3 failing to start, so both cases skip the test.
        if (QProcess::execute(u"/usr/bin/python3"_s, {u"-c"_s, u"import selenium"_s}) != 0)
            QSKIP("python3-selenium is missing (scripts/install-deps)");
        // Writing to a pipe or socket whose other end has closed would otherwise end the test
        // process. Ignored, the signal becomes an ordinary write error.
        std::signal(SIGPIPE, SIG_IGN);

        QVERIFY(QDir().mkpath(files(QString())));
        // The odd extra bytes keep the sizes off round block limits, so a transfer that loses or
        // pads its last piece changes the digest.
        writeRandom(files(u"photo.bin"_s), 3 * 1024 * 1024 + 17);
        writeRandom(files(u"locked.bin"_s), 200 * 1024 + 3);
        writeRandom(files(u"push.bin"_s), 512 * 1024 + 9);
        QFile hostile(files(hostileName));
        QVERIFY(hostile.open(QIODevice::WriteOnly));
        // The content is a script as well, so both the name and the body of this file test how the
        // page treats foreign markup.
        hostile.write("<script>alert(document.domain)</script>");
        hostile.close();

        TestHost hostA(u"qfpagea"_s, u"10.217.0.1/24"_s);
        TestHost hostB(u"qfpageb"_s, u"10.217.0.2/24"_s);
        hostA.start();
        hostB.start();
        TestHost::link(hostA, hostB);
        hostA.startServices();
        Device a(hostA, dir_.filePath(u"home-a"_s));

        QCOMPARE(a.run({u"config"_s, u"set"_s, u"name"_s, u"Office Desk"_s}).code, 0);
        // The folder where the pushed file and text are looked for at the end.
        QCOMPARE(a.run({u"config"_s, u"set"_s, u"download-folder"_s, a.path(u"inbox"_s)}).code, 0);
        QCOMPARE(a.run({u"share"_s, files(u"photo.bin"_s), files(hostileName)}).code, 0);
        // The PIN travels in the environment, not among the arguments. It must equal the "pin"
        // handed to the browser script below.
        QCOMPARE(a.run({u"share"_s, u"--pin"_s, files(u"locked.bin"_s)}, {u"QUILLFERRY_PIN=2468"_s}).code, 0);
        // The share commands are done and the program is not yet running, so this addition to the
        // stored list is neither overwritten nor missed.
        shareText(a, files(QString()));

        const QString log = dir_.filePath(u"headless-a.log"_s);
        QProcess *headless = a.start({u"--headless"_s}, log);
        int port = 0;
        const auto readLog = [&] {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         // Takes what follows the phrase up to the end of the line: "HTTP server
                         // started on port 8080" gives 8080. While the phrase is missing the
                         // section is empty, toInt() gives 0 and the wait goes on.
                         port = readLog().section(u"HTTP server started on port "_s, 1).section(u'\n', 0, 0).toInt();
                         // Also stops when the program has ended, so a failed start is reported
                         // with its log at once and not after 30 s.
                         return port > 0 || headless->state() == QProcess::NotRunning;
                     },
                     30000) &&
                     port > 0,
                 qPrintable(readLog()));

        // The environment variable wins over the folder compiled in.
        const QString screenshots = qEnvironmentVariable("QF_PAGE_SCREENSHOTS", QStringLiteral(QF_PAGE_SCREENSHOTS));
        // What the script should find on the page. The digests come from the source files, so a
        // download in the browser is compared with the original and not with what A says it sent.
        const QJsonObject expect{{u"device"_s, u"Office Desk"_s},
                                 {u"file"_s, u"photo.bin"_s},
                                 {u"fileSha256"_s, digestOf(files(u"photo.bin"_s))},
                                 {u"locked"_s, u"locked.bin"_s},
                                 {u"lockedSha256"_s, digestOf(files(u"locked.bin"_s))},
                                 {u"pin"_s, u"2468"_s},
                                 {u"textName"_s, u"note.txt"_s},
                                 {u"text"_s, sharedText},
                                 {u"hostile"_s, hostileName},
                                 {u"send"_s, files(u"push.bin"_s)}};
        const QString browserHome = dir_.filePath(u"home-b"_s);
        QVERIFY(QDir().mkpath(browserHome));
        // Started through env so that HOME is set for the browser alone, which keeps its profile
        // apart from the test user's own.
        QProcess *browser =
            hostB.run(u"env"_s,
                      {u"HOME="_s + browserHome, u"/usr/bin/python3"_s, QStringLiteral(QF_PAGE_SCRIPT), u"--url"_s,
                       u"http://%1:%2/"_s.arg(hostA.ipAddress()).arg(port), u"--expect"_s,
                       QString::fromUtf8(QJsonDocument(expect).toJson(QJsonDocument::Compact)), u"--downloads"_s,
                       dir_.filePath(u"browser-downloads"_s), u"--screenshots"_s, screenshots},
                      u"browser"_s);
        browser->setProcessChannelMode(QProcess::MergedChannels);

        // The person at A: every push from the browser's address is accepted from the command line.
        QStringList accepted;
        QStringList senderNames;
        QByteArray browserOutput;
        // The condition does the work as well as the waiting: each round collects the script's
        // output, stops if the script has ended and otherwise accepts new requests. The limit is
        // four minutes.
        const bool ended = QTest::qWaitFor(
            [&] {
                browserOutput += browser->readAll();
                if (browser->state() == QProcess::NotRunning)
                    return true;
                // A failed query is passed over, and the next round asks again.
                const Result incoming = a.run({u"incoming"_s, u"--json"_s});
                if (incoming.code == 0) {
                    for (const QJsonValue &value : QJsonDocument::fromJson(incoming.out.toUtf8()).array()) {
                        const QJsonObject request = value.toObject();
                        const QString id = request[u"id"_s].toString();
                        // Passes over requests already accepted and any whose sender name does not
                        // begin with host B's address.
                        if (accepted.contains(id) ||
                            !request[u"senderName"_s].toString().startsWith(u"Browser on "_s + hostB.ipAddress()))
                            continue;
                        senderNames.append(request[u"senderName"_s].toString());
                        // The id is noted only when the command succeeds, so a failed accept is
                        // tried again in the next round.
                        if (a.run({u"accept"_s, id}).code == 0)
                            accepted.append(id);
                    }
                }
                // Spaces out the command-line runs, each of which starts a process, and keeps the
                // event loop going meanwhile.
                QTest::qWait(300);
                return false;
            },
            240000);
        // Picks up what the script printed between the last read and its end, so the failure
        // messages below show its final lines.
        browserOutput += browser->readAll();
        // Tells a script that was still running after four minutes from one that ended with an
        // error, which the next check catches.
        QVERIFY2(ended, browserOutput.constData());
        QVERIFY2(browser->exitStatus() == QProcess::NormalExit && browser->exitCode() == 0, browserOutput.constData());
        QVERIFY(!accepted.isEmpty());
        // Asked once for the whole transfer (a file and a text), under the name the server gives.
        QCOMPARE(senderNames, QStringList{u"Browser on %1 (Chrome)"_s.arg(hostB.ipAddress())});

        // The original exists, so its digest is not empty and a push.bin missing from the inbox
        // fails here.
        QCOMPARE(digestOf(a.path(u"inbox/push.bin"_s)), digestOf(files(u"push.bin"_s)));
        // The receiver picks the name of a text's file, so it is looked up by pattern. Exactly one
        // match shows that the text arrived and was stored once.
        const QStringList texts = QDir(a.path(u"inbox"_s)).entryList({u"text_*.txt"_s}, QDir::Files);
        QCOMPARE(texts.size(), 1);
        QFile text(a.path(u"inbox/"_s + texts[0]));
        QVERIFY(text.open(QIODevice::ReadOnly));
        // This text is not part of the expectations passed to the script, so it has to be kept the
        // same here and on the sending side.
        QCOMPARE(text.readAll(), "hello from the browser"_ba);
        qInfo("screenshots in %s", qPrintable(screenshots));
    }
};

QTEST_GUILESS_MAIN(TestPageBrowserHosts)
#include "tst_page_browser_hosts.moc"
