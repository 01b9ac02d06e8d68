#include "TestSession.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <csignal>

using namespace Qt::StringLiterals;

namespace {

struct RunResult {
    QString log;
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
};

// Starts the program offscreen, waits for its window, then asks it to quit like a session would.
RunResult startAndStop() {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(QF_HOST_EXECUTABLE));
    RunResult result;
    if (!program.waitForStarted(10000))
        return result;
    QElapsedTimer waited;
    waited.start();
    while (!result.log.contains(u"Main window shown"_s) && waited.elapsed() < 30000 &&
           program.state() == QProcess::Running) {
        program.waitForReadyRead(200);
        result.log += QString::fromUtf8(program.readAll());
    }
    ::kill(pid_t(program.processId()), SIGTERM);
    program.waitForFinished(15000);
    result.log += QString::fromUtf8(program.readAll());
    result.exitCode = program.exitCode();
    result.exitStatus = program.exitStatus();
    if (program.state() != QProcess::NotRunning)
        program.kill();
    return result;
}

QString fingerprintIn(const QString &log) {
    static const QRegularExpression pattern(u"Device fingerprint: ([0-9a-f:]{23})"_s);
    return pattern.match(log).captured(1);
}

} // namespace

class TestHostSmoke : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QF_REQUIRE_TEST_SESSION(); }

    void startsShowsTheWindowAndStopsCleanlyWithAStableKey() {
        const RunResult first = startAndStop();
        QVERIFY2(first.log.contains(u"Main window shown"_s), qPrintable(first.log));
        QCOMPARE(first.exitStatus, QProcess::NormalExit);
        QCOMPARE(first.exitCode, 0);
        const QString fingerprint = fingerprintIn(first.log);
        QVERIFY2(!fingerprint.isEmpty(), qPrintable(first.log));

        // The key is in the keyring, and nowhere in the preferences file.
        QProcess lookup;
        lookup.start(u"secret-tool"_s, {u"search"_s, u"--all"_s, u"server"_s, u"QuillFerry"_s});
        QVERIFY(lookup.waitForFinished(10000));
        const QString found = QString::fromUtf8(lookup.readAllStandardOutput() + lookup.readAllStandardError());
        QVERIFY2(found.contains(u"device_private_key"_s), qPrintable(found));
        QFile preferences(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) +
                          u"/QuillFerry/QuillFerry.conf"_s);
        if (preferences.open(QIODevice::ReadOnly))
            QVERIFY(!preferences.readAll().contains("device_private_key"));

        const RunResult second = startAndStop();
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(fingerprintIn(second.log), fingerprint);
    }
};

QTEST_GUILESS_MAIN(TestHostSmoke)
#include "tst_host_smoke.moc"
