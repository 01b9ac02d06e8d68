/*
 * Runs the built host executable as a child process and judges it from outside: by its output, its
 * exit code, the keyring and the preferences file. Two tests go through startAndStop(), which
 * returns a RunResult whose log is searched for fixed phrases and for the fingerprint. The third
 * drives its own QProcess, because the test process must serve a download while the program runs.
 * The runs share one preferences file and, unless it is withheld, one keyring, so what one run
 * stores the next finds again. The stable-key checks depend on that.
 */
#include "TestSession.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// The defaults describe a failed run, so a program that never started cannot pass for one that
// ended cleanly.
struct RunResult {
    QString log;
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
};

// Starts the program offscreen, waits for its window, then asks it to quit like a session would.
// `withKeyring` false points the program at a session bus that is not there, so it has no keyring.
RunResult startAndStop(bool withKeyring = true) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    // Only the child gets the dead bus address. The test process and later runs keep the real
    // session bus and its keyring.
    if (!withKeyring)
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/quillferry-no-bus"_s);
    program.setProcessEnvironment(environment);
    // One stream for both outputs, so a phrase is found in the log whichever channel the program
    // prints it on.
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(QF_HOST_EXECUTABLE));
    RunResult result;
    // Callers then get an empty log and exit code -1, and fail at their first check.
    if (!program.waitForStarted(10000))
        return result;
    QElapsedTimer waited;
    waited.start();
    // The search runs over the whole log so far, so a phrase that arrives split across two reads
    // is still found. The loop also ends when the program exits early or 30 s have passed; the
    // missing phrase then tells the caller.
    while (!result.log.contains(u"Main window shown"_s) && waited.elapsed() < 30000 &&
           program.state() == QProcess::Running) {
        // No event loop runs here. This blocking call is what collects the child's output and lets
        // its state change, for at most 200 ms a round.
        program.waitForReadyRead(200);
        result.log += QString::fromUtf8(program.readAll());
    }
    ::kill(pid_t(program.processId()), SIGTERM);
    // Waits for the quit to finish first, so that the read after it also takes in what was printed
    // while shutting down.
    program.waitForFinished(15000);
    result.log += QString::fromUtf8(program.readAll());
    result.exitCode = program.exitCode();
    result.exitStatus = program.exitStatus();
    if (program.state() != QProcess::NotRunning)
        program.kill();
    return result;
}

// The file the program itself opens (QSettingsPreferencesStore::defaultFilePath): QuillFerry.ini.
QString preferencesPath() {
    // The temporary QSettings is built only to ask where its file lies. The first name gives the
    // folder and the second the file.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, u"QuillFerry"_s, u"QuillFerry"_s).fileName();
}

// Takes the first match of 23 hex digits and colons, which fits eight pairs joined by seven colons
// (16 + 7). Without a match the result is empty. Callers must check for that before comparing two
// runs, since two empty results would be equal.
QString fingerprintIn(const QString &log) {
    static const QRegularExpression pattern(u"Device fingerprint: ([0-9a-f:]{23})"_s);
    return pattern.match(log).captured(1);
}

} // namespace

class TestHostSmoke : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QTest calls this before the first test, so the session check comes before anything touches
    // the keyring or the preferences file.
    void initTestCase() { QF_REQUIRE_TEST_SESSION(); }

    // Two complete runs, with the stored key checked between them. The second run can only report
    // the first one's fingerprint if the key outlived the process.
    void startsShowsTheWindowAndStopsCleanlyWithAStableKey() {
        const RunResult first = startAndStop();
        QVERIFY2(first.log.contains(u"Main window shown"_s), qPrintable(first.log));
        QCOMPARE(first.exitStatus, QProcess::NormalExit);
        QCOMPARE(first.exitCode, 0);
        const QString fingerprint = fingerprintIn(first.log);
        QVERIFY2(!fingerprint.isEmpty(), qPrintable(first.log));

        // The key is in the keyring, and nowhere in the preferences file.
        QProcess lookup;
        // Asks the keyring through a separate tool, so the check does not rest on the program's
        // own account of where it put the key.
        lookup.start(u"secret-tool"_s, {u"search"_s, u"--all"_s, u"server"_s, u"QuillFerry"_s});
        QVERIFY(lookup.waitForFinished(10000));
        // Both outputs are joined, so the entry's name is found on whichever one the tool prints
        // it.
        const QString found = QString::fromUtf8(lookup.readAllStandardOutput() + lookup.readAllStandardError());
        QVERIFY2(found.contains(u"device_private_key"_s), qPrintable(found));
        QFile preferences(preferencesPath());
        QVERIFY2(preferences.open(QIODevice::ReadOnly), qPrintable(preferencesPath()));
        QVERIFY(!preferences.readAll().contains("device_private_key"));

        const RunResult second = startAndStop();
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(fingerprintIn(second.log), fingerprint);
    }

    // Three runs: with the keyring, without it, and with it again. The middle one must neither
    // change the stored preferences nor replace the identity that the first one reported.
    void withoutAKeyringItStartsAndKeepsWhatTheUserHad() {
        const RunResult before = startAndStop();
        QCOMPARE(before.exitCode, 0);
        const QString fingerprint = fingerprintIn(before.log);
        QVERIFY2(!fingerprint.isEmpty(), qPrintable(before.log));
        {
            // Written while no program is running, so no other writer is at the file. The block
            // ends the object before the file is read back as plain bytes.
            QSettings preferences(preferencesPath(), QSettings::IniFormat);
            preferences.setValue(u"settings"_s, u"{\"deviceName\":\"Kept desk\"}"_s);
            preferences.sync();
        }
        // A file that cannot be opened gives an empty array, which fails the next check.
        const QByteArray preferencesBefore = [] {
            QFile file(preferencesPath());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        // Proves the text was there beforehand; the same check after the run would otherwise say
        // little.
        QVERIFY(preferencesBefore.contains("Kept desk"));

        const RunResult away = startAndStop(false);
        QVERIFY2(away.log.contains(u"Main window shown"_s), qPrintable(away.log));
        QCOMPARE(away.exitCode, 0);
        QVERIFY2(away.log.contains(u"Keyring unavailable: the device key is kept in memory for this run"_s),
                 qPrintable(away.log));
        // A keyring that cannot be reached must not be treated as one holding damaged data.
        QVERIFY2(!away.log.contains(u"Clearing corrupted"_s), qPrintable(away.log));
        QFile preferences(preferencesPath());
        QVERIFY(preferences.open(QIODevice::ReadOnly));
        const QByteArray preferencesAfter = preferences.readAll();
        QVERIFY(preferencesAfter.contains("Kept desk"));
        // The key made for this run must not fall back into the preferences file either.
        QVERIFY(!preferencesAfter.contains("device_private_key"));

        // The keyring back, the stored identity is back.
        const RunResult after = startAndStop();
        QCOMPARE(after.exitCode, 0);
        QCOMPARE(fingerprintIn(after.log), fingerprint);
    }

    // A termination signal ends the program through its normal quit, which keeps the progress
    // of running downloads (the periodic save would come only 5 s later).
    void aTerminationSignalKeepsDownloadProgress() {
        // The peer lives in the test's own thread, so it accepts and answers only while this
        // thread's event loop runs. No port is given to listen(), so the system picks a free one,
        // which goes into the stored task below.
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost));
        int sent = 0;
        QObject::connect(&peer, &QTcpServer::newConnection, &peer, [&] {
            QTcpSocket *socket = peer.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                socket->readAll();
                // Promises 5000 bytes but sends 1000 now and 1000 later, so the download is still
                // unfinished when the signal comes.
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + QByteArray(1000, 'a'));
                sent = 1000;
                // More after a while, so that a progress report counts it; then nothing.
                QTimer::singleShot(400, socket, [&, socket] {
                    socket->write(QByteArray(1000, 'b'));
                    // Counts the bytes handed to the socket, not those the program has read. The
                    // wait before the signal covers the difference.
                    sent = 2000;
                });
            });
        });
        QTemporaryDir folder;
        // A queued download as the program stores it. %1 becomes the peer's port and %2 the target
        // folder, and totalBytes agrees with the Content-Length the peer announces.
        const QString task =
            u"[{\"id\":\"1765800000000\",\"fileName\":\"slow.bin\",\"fileId\":\"f\",\"peerAddress\":\"127.0.0.1\","
            "\"httpPort\":%1,\"totalBytes\":5000,\"downloadPath\":\"%2\",\"pin\":null,\"downloadedBytes\":0,"
            "\"status\":\"queued\",\"errorMessage\":null,\"isPinError\":false,\"savedPath\":null,"
            "\"startedAt\":\"2026-12-15T10:00:00.000\",\"completedAt\":null}]"_s.arg(peer.serverPort())
                .arg(folder.path());
        {
            // Must be on disk before the start, since the program takes up the download from this
            // stored list.
            QSettings preferences(preferencesPath(), QSettings::IniFormat);
            preferences.setValue(u"active_downloads"_s, task);
            preferences.sync();
        }

        // startAndStop() does not fit here: its blocking waits run no event loop, and the peer
        // would never answer.
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(QF_HOST_EXECUTABLE));
        QVERIFY(program.waitForStarted(10000));
        // The test's own loop serves the download while it waits.
        std::ignore = QTest::qWaitFor([&] { return sent == 2000 || program.state() != QProcess::Running; }, 30000);
        // Reached after success, an early exit or the timeout. Only the first has sent == 2000;
        // the others fail here with the program's output.
        QVERIFY2(sent == 2000, program.readAll().constData());
        // Gives the program time to read and count the second 1000 bytes. With the 400 ms before
        // them this stays well under the 5 s of the periodic save, so the saved figure must come
        // from the quit.
        QTest::qWait(600);
        ::kill(pid_t(program.processId()), SIGTERM);
        // Keeps the event loop running while it waits, so the peer's socket is still served during
        // the shutdown.
        QTRY_COMPARE_WITH_TIMEOUT(program.state(), QProcess::NotRunning, 15000);
        const QString log = QString::fromUtf8(program.readAll());
        QCOMPARE(program.exitCode(), 0);

        // Opened only after the program has ended, so it sees what the quit wrote.
        QSettings preferences(preferencesPath(), QSettings::IniFormat);
        const QString saved = preferences.value(u"active_downloads"_s).toString();
        // 2000 is the first 1000 bytes plus the 1000 sent after 400 ms, out of 5000.
        QVERIFY2(saved.contains(u"\"downloadedBytes\":2000"_s), qPrintable(saved + u"\n"_s + log));
        QVERIFY(saved.contains(u"\"status\":\"downloading\""_s));
        // Left in place, the task would be found by the next start, pointing at a peer that is
        // gone.
        preferences.remove(u"active_downloads"_s);
    }
};

QTEST_GUILESS_MAIN(TestHostSmoke)
#include "tst_host_smoke.moc"
