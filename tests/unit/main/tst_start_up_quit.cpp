#include "FakePlatform.h"
#include "UnixSignalQuit.h"
#include "cli/CommandRunner.h"
#include "main/AppEntry.h"

#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <csignal>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

// A keyring that never answers (locked, its unlock prompt ignored) must not keep the program
// from ending: a termination signal or a quit during start-up ends it cleanly.
class TestStartUpQuit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { quitOnTerminationSignals(); }

    void endsWhileTheKeyringNeverAnswers_data() {
        QTest::addColumn<bool>("window");
        QTest::addColumn<bool>("signal");
        QTest::newRow("window, SIGTERM") << true << true;
        QTest::newRow("window, quit") << true << false;
        QTest::newRow("headless, SIGTERM") << false << true;
        QTest::newRow("headless, quit") << false << false;
    }
    void endsWhileTheKeyringNeverAnswers() {
        QFETCH(bool, window);
        QFETCH(bool, signal);
        FakePlatform fake;
        fake.credentials->holdAnswers = true;
        // Quits once start-up waits for the keyring; a start-up that does not end fails the test
        // instead of hanging it.
        QTimer watch;
        watch.setInterval(5);
        connect(&watch, &QTimer::timeout, &watch, [&] {
            if (fake.credentials->heldCalls().isEmpty())
                return;
            watch.stop();
            if (signal)
                std::raise(SIGTERM);
            else
                QCoreApplication::quit();
        });
        watch.start();
        QTimer stuck;
        stuck.setSingleShot(true);
        connect(&stuck, &QTimer::timeout, &stuck, [] { QCoreApplication::exit(99); });
        stuck.start(30000);

        const int code =
            window ? runApplication(fake.platform()) : cli::runInvocation(fake.platform(), cli::Invocation{});
        QCOMPARE(code, 0);
        QCOMPARE(fake.credentials->heldCalls(), QStringList{u"read device_private_key"_s});
        QVERIFY(QGuiApplication::topLevelWindows().isEmpty());
    }
};

QTEST_MAIN(TestStartUpQuit)
#include "tst_start_up_quit.moc"
