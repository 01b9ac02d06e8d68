// The quillferry command line between two test hosts: A runs --headless and shares, B finds it,
// lists, downloads (whole, with a PIN, killed and run again) and pushes to it; last, with
// discovery gone, the two reach each other by the addresses they were given.
#include "HostUser.h"
#include "TestHost.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <algorithm>
#include <csignal>
#include <memory>

using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

QByteArray digestOf(const QString &path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

// A file of `size` bytes that differ from block to block.
void writePattern(const QString &path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (qint64 written = 0, n = 0; written < size; written += block.size(), ++n) {
        for (qsizetype i = 0; i < block.size(); i += 8)
            qToLittleEndian<qint64>(n * block.size() + i + 7, block.data() + i);
        file.write(block.constData(), std::min<qint64>(block.size(), size - written));
    }
}

qint64 sizeOfPart(const QString &folder) {
    const QFileInfoList parts = QDir(folder).entryInfoList({u"*.part"_s}, QDir::Files);
    return parts.isEmpty() ? -1 : parts.first().size();
}

// One user of the program on one test host: a home of their own.
// One user of the program on one test host, with a home of their own.
class Device : public HostUser {
public:
    Device(TestHost &host, const QString &home) : HostUser(host, home, QStringLiteral(QF_HOST_EXECUTABLE)) {}
};

// `quillferry --headless` on a host, its log kept in a file.
class Headless {
public:
    Headless(Device &device, const QString &log) : device_(device), log_(log) {
        process_ = device.start({u"--headless"_s}, log, {u"QT_LOGGING_RULES=quillferry.server.requests.info=true"_s});
    }
    ~Headless() { stop(); }

    QString log() const {
        QFile file(log_);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    int waitForPort() {
        int port = 0;
        // The caller checks the port: 0 when the program ended or never said it.
        (void)QTest::qWaitFor(
            [&] {
                port = log().section(u"HTTP server started on port "_s, 1).section(u'\n', 0, 0).toInt();
                return port > 0 || process_->state() == QProcess::NotRunning;
            },
            30000);
        return port;
    }
    // SIGTERM; gives the exit code, -1 when it did not end normally in time.
    int stop() {
        if (!process_)
            return -1;
        ::kill(pid_t(process_->processId()), SIGTERM);
        const bool ended = process_->waitForFinished(15000);
        const int code = ended && process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -1;
        device_.host().stopProcess(std::exchange(process_, nullptr));
        return code;
    }

private:
    Device &device_;
    QString log_;
    QProcess *process_ = nullptr;
};

QJsonArray jsonArray(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).array(); }

} // namespace

class TestCommandLineHosts : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<TestHost> hostA_;
    std::unique_ptr<TestHost> hostB_;
    std::unique_ptr<Device> a_;
    std::unique_ptr<Device> b_;
    std::unique_ptr<Headless> headlessA_;
    std::unique_ptr<Headless> headlessB_;
    QString targetA_;
    int startsOfA_ = 0;
    int sends_ = 0;
    static constexpr qint64 bigSize = 64 * 1024 * 1024;

    QString files(const QString &name) const { return dir_.filePath(u"files/"_s + name); }

    QStringList sendFile() const { return {u"send"_s, targetA_, files(u"push.bin"_s)}; }
    QStringList sendText() const { return {u"send"_s, targetA_, u"--text"_s, u"from the build box"_s}; }
    // Whether the inbox holds the pushed file and the pushed text, whole.
    bool receivedBoth(const QString &inbox) const {
        const QStringList texts = QDir(inbox).entryList({u"text_*.txt"_s}, QDir::Files);
        QFile text(texts.size() == 1 ? inbox + u'/' + texts[0] : QString());
        return digestOf(inbox + u"/push.bin"_s) == digestOf(files(u"push.bin"_s)) && text.open(QIODevice::ReadOnly) &&
               text.readAll() == "from the build box";
    }

    void startA() {
        // A log of its own per start: the port is read from it.
        headlessA_ = std::make_unique<Headless>(*a_, dir_.filePath(u"headless-a-%1.log"_s.arg(++startsOfA_)));
        const int port = headlessA_->waitForPort();
        QVERIFY2(port > 0, qPrintable(headlessA_->log()));
        targetA_ = hostA_->ipAddress() + u':' + QString::number(port);
    }

private Q_SLOTS:
    void initTestCase() {
        const QString reason = TestHost::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        QVERIFY(QDir().mkpath(files(QString())));
        writePattern(files(u"big.bin"_s), bigSize);
        writePattern(files(u"locked.bin"_s), 1024 * 1024 + 5);
        writePattern(files(u"push.bin"_s), 3 * 1024 * 1024);
        hostA_ = std::make_unique<TestHost>(u"qfclia"_s, u"10.215.0.1/24"_s);
        hostB_ = std::make_unique<TestHost>(u"qfclib"_s, u"10.215.0.2/24"_s);
        hostA_->start();
        hostB_->start();
        TestHost::link(*hostA_, *hostB_);
        hostA_->startServices();
        hostB_->startServices();
        a_ = std::make_unique<Device>(*hostA_, dir_.filePath(u"home-a"_s));
        b_ = std::make_unique<Device>(*hostB_, dir_.filePath(u"home-b"_s));

        QCOMPARE(a_->run({u"share"_s, files(u"big.bin"_s)}).code, 0);
        QCOMPARE(a_->run({u"share"_s, u"--pin"_s, files(u"locked.bin"_s)}, {u"QUILLFERRY_PIN=2468"_s}).code, 0);
        QCOMPARE(a_->run({u"config"_s, u"set"_s, u"download-folder"_s, a_->path(u"inbox"_s)}).code, 0);
        QCOMPARE(b_->run({u"config"_s, u"set"_s, u"name"_s, u"Build Box"_s}).code, 0);
        startA();
        // B is announced too, so that A can find and trust it.
        headlessB_ = std::make_unique<Headless>(*b_, dir_.filePath(u"headless-b.log"_s));
        QVERIFY(headlessB_->waitForPort() > 0);
    }

    void cleanupTestCase() {
        headlessA_.reset();
        headlessB_.reset();
        a_.reset();
        b_.reset();
        hostA_.reset();
        hostB_.reset();
    }

    void peersListsTheOtherDevice() {
        const Result result = b_->run({u"peers"_s, u"--wait"_s, u"5"_s, u"--json"_s});
        QCOMPARE(result.code, 0);
        const QJsonArray peers = jsonArray(result.out);
        QJsonObject a;
        for (const QJsonValue &peer : peers)
            if (peer[u"id"_s].toString() == hostA_->name())
                a = peer.toObject();
        QVERIFY2(!a.isEmpty(), qPrintable(result.out + result.err + headlessB_->log().right(3000)));
        QCOMPARE(a[u"address"_s].toString() + u':' + QString::number(a[u"httpPort"_s].toInt()), targetA_);
        QVERIFY(!a[u"fingerprint"_s].toString().isEmpty());
        QCOMPARE(a[u"trusted"_s].toBool(), false);
    }

    void listsAndDownloads() {
        const Result listed = b_->run({u"ls"_s, targetA_, u"--json"_s});
        QCOMPARE(listed.code, 0);
        const QJsonArray items = jsonArray(listed.out);
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0][u"name"_s].toString(), u"big.bin"_s);
        QCOMPARE(items[1][u"protected"_s].toBool(), true);
        const QString big = items[0][u"id"_s].toString();
        const QString locked = items[1][u"id"_s].toString();

        const QString whole = b_->path(u"whole"_s);
        Result got = b_->run({u"get"_s, targetA_, big, u"--to"_s, whole});
        QCOMPARE(got.code, 0);
        QCOMPARE(got.out, whole + u"/big.bin\n"_s);
        QCOMPARE(digestOf(whole + u"/big.bin"_s), digestOf(files(u"big.bin"_s)));

        const QString pinned = b_->path(u"pinned"_s);
        got = b_->run({u"get"_s, targetA_, locked, u"--to"_s, pinned}, {u"QUILLFERRY_PIN=1111"_s});
        QCOMPARE(got.code, 1);
        QVERIFY2(got.err.contains(u"Incorrect PIN"_s), qPrintable(got.err));
        QCOMPARE(got.err.count(u'\n'), 1);
        got = b_->run({u"get"_s, targetA_, locked, u"--to"_s, pinned}, {u"QUILLFERRY_PIN=2468"_s});
        QVERIFY2(got.code == 0, qPrintable(got.err));
        QCOMPARE(digestOf(pinned + u"/locked.bin"_s), digestOf(files(u"locked.bin"_s)));
    }

    void aKilledDownloadContinues() {
        const QString big = jsonArray(b_->run({u"ls"_s, targetA_, u"--json"_s}).out)[0][u"id"_s].toString();
        const QString folder = b_->path(u"resumed"_s);
        const QStringList get{u"get"_s, targetA_, big, u"--to"_s, folder};
        // B's running instance does the download, at its own limit, which it applies at once.
        QCOMPARE(b_->run({u"config"_s, u"set"_s, u"bandwidth-limit"_s, u"4194304"_s}).code, 0);
        QProcess *slow = b_->start(get, b_->path(u"slow-errors.txt"_s));
        QTRY_VERIFY_WITH_TIMEOUT(sizeOfPart(folder) >= bigSize / 2, 60000);
        // The command goes; B's instance pauses the download and keeps its bytes.
        ::kill(pid_t(slow->processId()), SIGKILL);
        QVERIFY(slow->waitForFinished(10000));
        hostB_->stopProcess(slow);
        QCOMPARE(b_->run({u"config"_s, u"set"_s, u"bandwidth-limit"_s, u"0"_s}).code, 0);
        QTRY_VERIFY_WITH_TIMEOUT(b_->run({u"downloads"_s}).out.contains(u"\tpaused\t"_s), 15000);
        const qint64 kept = sizeOfPart(folder);
        QVERIFY(kept >= bigSize / 2 && kept < bigSize);

        const Result again = b_->run(get);
        QVERIFY2(again.code == 0, qPrintable(again.err));
        QCOMPARE(digestOf(folder + u"/big.bin"_s), digestOf(files(u"big.bin"_s)));
        // The second run asked A only for the rest.
        QVERIFY2(headlessA_->log().contains(u"[206]"_s), qPrintable(headlessA_->log().right(2000)));
    }

    // With A's default settings each push waits for A's answer, given on A's command line (as a
    // person would click it in the window): declined, the sender hears so; accepted, it lands.
    void pushesAreAskedAbout() {
        const QString inbox = a_->path(u"inbox"_s);
        struct Case {
            QStringList send;
            QString answer;
            QString shownName; // what A's list says is coming
        };
        const QList<Case> cases{
            {sendFile(), u"decline"_s, u"push.bin"_s},
            {sendText(), u"accept"_s, u"(text)"_s},
            {sendFile(), u"accept"_s, u"push.bin"_s},
        };
        for (const Case &c : cases) {
            const QString errors = b_->path(u"send-%1.txt"_s.arg(++sends_));
            QProcess *sender = b_->start(c.send, errors);
            QJsonArray waiting;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    waiting = jsonArray(a_->run({u"incoming"_s, u"--json"_s}).out);
                    return !waiting.isEmpty() || sender->state() == QProcess::NotRunning;
                },
                30000));
            QCOMPARE(waiting.size(), 1);
            const QJsonObject request = waiting[0].toObject();
            QCOMPARE(request[u"senderName"_s].toString(), u"Build Box"_s);
            QCOMPARE(a_->run({u"incoming"_s}).out.section(u'\t', 2, 2), c.shownName);
            const Result answered = a_->run({c.answer, request[u"id"_s].toString()});
            QVERIFY2(answered.code == 0, qPrintable(answered.err));
            QVERIFY(sender->waitForFinished(60000));
            QFile errorText(errors);
            QVERIFY(errorText.open(QIODevice::ReadOnly));
            const QString said = QString::fromUtf8(errorText.readAll());
            QCOMPARE(sender->exitCode(), c.answer == u"accept"_s ? 0 : 1);
            if (c.answer == u"decline"_s)
                QVERIFY2(said.contains(u"did not accept"_s), qPrintable(said));
            b_->host().stopProcess(sender);
            if (c.answer == u"decline"_s)
                QVERIFY(QDir(inbox).entryList(QDir::Files).isEmpty());
            QCOMPARE(jsonArray(a_->run({u"incoming"_s, u"--json"_s}).out).size(), 0);
        }
        QVERIFY(receivedBoth(inbox));
        // Emptied for the pushes that follow.
        for (const QString &name : QDir(inbox).entryList(QDir::Files))
            QVERIFY(QFile::remove(inbox + u'/' + name));
    }

    void trustedPushesNeedNoAnswer() {
        // A trusts B and allows auto-accept while it runs: both take effect at once.
        const Result trusted = a_->run({u"trust"_s, hostB_->name(), u"--wait"_s, u"10"_s});
        QVERIFY2(trusted.code == 0, qPrintable(trusted.err));
        QCOMPARE(a_->run({u"config"_s, u"set"_s, u"auto-accept"_s, u"true"_s}).code, 0);

        Result sent = b_->run(sendFile());
        for (int attempt = 0; sent.code != 0 && attempt < 10; ++attempt) {
            QTest::qWait(1000);
            sent = b_->run(sendFile());
        }
        QVERIFY2(sent.code == 0, qPrintable(targetA_ + u": "_s + sent.err + headlessA_->log().right(1500)));
        sent = b_->run(sendText());
        QVERIFY2(sent.code == 0, qPrintable(sent.err));
        const QString inbox = a_->path(u"inbox"_s);
        QVERIFY(receivedBoth(inbox));

        QCOMPARE(a_->run({u"untrust"_s, hostB_->name()}).code, 0);
    }

    // `info` asks the running device for the port its server really uses; a second device on
    // the same host finds the preferred port taken, and one that does not run shows the
    // preferred port.
    void infoShowsWhereTheDeviceIsReached() {
        const QString hostAddress = hostA_->ipAddress();
        const auto infoOf = [](Device &device) {
            const Result result = device.run({u"info"_s, u"--json"_s});
            return std::pair(result, QJsonDocument::fromJson(result.out.toUtf8()).object());
        };
        const int portA = targetA_.section(u':', -1).toInt();
        const auto [resultA, a] = infoOf(*a_);
        QVERIFY2(resultA.code == 0, qPrintable(resultA.err));
        QCOMPARE(a.keys().size(), 9);
        QVERIFY(resultA.out.startsWith(u"{\"name\":"_s)); // in its own order, not sorted
        QCOMPARE(a[u"id"_s].toString(), hostA_->name());
        QVERIFY(!a[u"fingerprint"_s].toString().isEmpty());
        QCOMPARE(a[u"running"_s].toBool(), true);
        QCOMPARE(a[u"port"_s].toInt(), portA);
        QCOMPARE(a[u"preferredPort"_s].toInt(), 47321);
        QCOMPARE(a[u"preferredPortTaken"_s].toBool(), portA != 47321);
        const QString page = u"http://%1:%2/"_s.arg(hostAddress).arg(portA);
        QVERIFY2(a[u"addresses"_s].toArray().contains(page), qPrintable(resultA.out));
        QCOMPARE(a[u"page"_s].toString(), page);

        // A second device on the same host: the preferred port is A's.
        Device second(*hostA_, dir_.filePath(u"home-a2"_s));
        const auto [idle, notRunning] = infoOf(second);
        QVERIFY2(idle.code == 0, qPrintable(idle.err));
        QCOMPARE(notRunning[u"running"_s].toBool(), false);
        QCOMPARE(notRunning[u"port"_s].toInt(), 47321);
        {
            Headless running(second, dir_.filePath(u"headless-a2.log"_s));
            const int port = running.waitForPort();
            QVERIFY2(port > 0, qPrintable(running.log()));
            QVERIFY(port != portA);
            const auto [result, info] = infoOf(second);
            QVERIFY2(result.code == 0, qPrintable(result.err));
            QCOMPARE(info[u"port"_s].toInt(), port);
            QCOMPARE(info[u"preferredPortTaken"_s].toBool(), true);
            QCOMPARE(info[u"page"_s].toString(), u"http://%1:%2/"_s.arg(hostAddress).arg(port));
            // B reaches the second device at the address it shows.
            const Result listed = b_->run({u"ls"_s, hostAddress + u':' + QString::number(port), u"--json"_s});
            QVERIFY2(listed.code == 0, qPrintable(listed.err));
            // ... and its check of why nothing shows up names the port it could not have.
            const Result diagnosed = second.run({u"peers"_s, u"--diagnose"_s, u"--json"_s});
            QVERIFY2(diagnosed.code == 0, qPrintable(diagnosed.err));
            const QJsonArray findings = QJsonDocument::fromJson(diagnosed.out.toUtf8()).array();
            const auto namesPort = [](const QJsonValue &finding) {
                return finding[u"cause"_s].toString() == u"preferredPortTaken"_s &&
                       finding[u"text"_s].toString().contains(u"47321"_s);
            };
            QVERIFY2(std::any_of(findings.begin(), findings.end(), namesPort), qPrintable(diagnosed.out));
        }

        const Result text = a_->run({u"info"_s});
        QVERIFY2(text.code == 0, qPrintable(text.err));
        QVERIFY2(text.out.contains(u"page\t"_s + page + u'\n'), qPrintable(text.out));
    }

    // Where multicast does not pass: with B's avahi-daemon stopped neither device finds the other,
    // so each adds the other by its address; then B lists and downloads from A, and a push from
    // B is stored by A without asking once A trusts B.
    void devicesAddedByAddress() {
        hostB_->stopAvahi();
        headlessA_->stop();
        headlessB_->stop();
        startA();
        headlessB_ = std::make_unique<Headless>(*b_, dir_.filePath(u"headless-b-2.log"_s));
        const int portB = headlessB_->waitForPort();
        QVERIFY2(portB > 0, qPrintable(headlessB_->log()));
        const QString targetB = hostB_->ipAddress() + u':' + QString::number(portB);

        const auto listed = [](Device &device, const QString &id) {
            QJsonObject found;
            (void)QTest::qWaitFor(
                [&] {
                    for (const QJsonValue &peer :
                         jsonArray(device.run({u"peers"_s, u"--wait"_s, u"0"_s, u"--json"_s}).out))
                        if (peer[u"id"_s].toString() == id && peer[u"manual"_s].toBool())
                            found = peer.toObject();
                    return !found.isEmpty();
                },
                20000);
            return found;
        };
        Result added = b_->run({u"peers"_s, u"add"_s, targetA_});
        QVERIFY2(added.code == 0, qPrintable(added.err));
        const QJsonObject a = listed(*b_, hostA_->name());
        QVERIFY2(!a.isEmpty(), qPrintable(headlessB_->log().right(3000)));
        QCOMPARE(a[u"address"_s].toString() + u':' + QString::number(a[u"httpPort"_s].toInt()), targetA_);
        QVERIFY(!a[u"fingerprint"_s].toString().isEmpty());

        const QJsonArray items = jsonArray(b_->run({u"ls"_s, targetA_, u"--json"_s}).out);
        QCOMPARE(items.size(), 2);
        const QString pinned = b_->path(u"by-address"_s);
        const Result got =
            b_->run({u"get"_s, targetA_, items[1][u"id"_s].toString(), u"--to"_s, pinned}, {u"QUILLFERRY_PIN=2468"_s});
        QVERIFY2(got.code == 0, qPrintable(got.err));
        QCOMPARE(digestOf(pinned + u"/locked.bin"_s), digestOf(files(u"locked.bin"_s)));

        // A knows B only by the address it was given, and trusts it there.
        const QString inbox = a_->path(u"inbox"_s);
        for (const QString &name : QDir(inbox).entryList(QDir::Files))
            QVERIFY(QFile::remove(inbox + u'/' + name));
        added = a_->run({u"peers"_s, u"add"_s, targetB});
        QVERIFY2(added.code == 0, qPrintable(added.err));
        QVERIFY2(!listed(*a_, hostB_->name()).isEmpty(), qPrintable(headlessA_->log().right(3000)));
        const Result trusted = a_->run({u"trust"_s, hostB_->name()});
        QVERIFY2(trusted.code == 0, qPrintable(trusted.err));
        QCOMPARE(a_->run({u"config"_s, u"set"_s, u"auto-accept"_s, u"true"_s}).code, 0);
        const Result sent = b_->run(sendFile());
        QVERIFY2(sent.code == 0, qPrintable(sent.err + headlessA_->log().right(1500)));
        QCOMPARE(digestOf(inbox + u"/push.bin"_s), digestOf(files(u"push.bin"_s)));

        QCOMPARE(b_->run({u"peers"_s, u"remove"_s, targetA_}).code, 0);
        QCOMPARE(b_->run({u"peers"_s, u"remove"_s, targetA_}).code, 1);
        QCOMPARE(a_->run({u"untrust"_s, hostB_->name()}).code, 0);
    }
};

QTEST_GUILESS_MAIN(TestCommandLineHosts)
#include "tst_command_line_hosts.moc"
