// `quillferry peers --diagnose` on test hosts, each cause made to happen for real: the Avahi
// daemon stopped, only loopback up, multicast that does not reach this host, and a link where
// multicast works but the other device is off.
#include "HostUser.h"
#include "TestHost.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

// One user of the program on one test host, with a home of their own.
// One user of the program on one test host, with a home of their own.
class Device : public HostUser {
public:
    Device(TestHost &host, const QString &home) : HostUser(host, home, QStringLiteral(QF_HOST_EXECUTABLE)) {}

    // The causes `peers --diagnose --json` names, in its order.
    QStringList causes(Result *seen = nullptr) {
        const Result result = run({u"peers"_s, u"--diagnose"_s, u"--json"_s});
        if (seen)
            *seen = result;
        QStringList names;
        for (const QJsonValue &finding : QJsonDocument::fromJson(result.out.toUtf8()).array()) {
            if (finding[u"text"_s].toString().isEmpty() || finding[u"advice"_s].toString().isEmpty())
                names.append(u"(without text)"_s);
            names.append(finding[u"cause"_s].toString());
        }
        if (result.code != 0)
            names.append(u"exit %1: "_s.arg(result.code) + result.err);
        return names;
    }
};

} // namespace

enum class Setup { daemonStopped, onlyLoopback, multicastBlocked, otherDeviceOff, runningInstance };

class TestDiagnosticsHosts : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<TestHost> hostA_;
    std::unique_ptr<TestHost> hostB_;
    std::unique_ptr<TestHost> lonely_;
    std::unique_ptr<Device> a_;
    QProcess *printer_ = nullptr;

    // Host B announces a printer on the link; no QuillFerry runs there.
    void announcePrinter() {
        if (!printer_)
            printer_ =
                hostB_->run(u"avahi-publish-service"_s, {u"Office printer"_s, u"_ipp._tcp"_s, u"631"_s}, u"printer"_s);
    }
    void setMulticastOfB(bool on) {
        QByteArray output;
        QCOMPARE(hostB_->runToEnd(
                     u"ip"_s,
                     {u"link"_s, u"set"_s, u"dev"_s, hostB_->interfaceName(), u"multicast"_s, on ? u"on"_s : u"off"_s},
                     &output),
                 0);
    }

private Q_SLOTS:
    void initTestCase() {
        const QString reason = TestHost::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        if (QStandardPaths::findExecutable(u"avahi-publish-service"_s).isEmpty())
            QSKIP("needs avahi-publish-service (avahi-utils)");
        hostA_ = std::make_unique<TestHost>(u"qfdiaga"_s, u"10.217.0.1/24"_s);
        hostB_ = std::make_unique<TestHost>(u"qfdiagb"_s, u"10.217.0.2/24"_s);
        lonely_ = std::make_unique<TestHost>(u"qfdiagc"_s, u"10.217.1.1/24"_s);
        hostA_->start();
        hostB_->start();
        lonely_->start();
        TestHost::link(*hostA_, *hostB_);
        hostA_->startServices();
        hostB_->startServices();
        lonely_->startServices();
        a_ = std::make_unique<Device>(*hostA_, dir_.filePath(u"home-a"_s));
    }

    void cleanupTestCase() {
        a_.reset();
        hostA_.reset();
        hostB_.reset();
        lonely_.reset();
    }

    // Rows run in this order: B's printer is first kept off the link, then let onto it.
    void causes_data() {
        QTest::addColumn<int>("setup");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("the Avahi daemon is not running")
            << int(Setup::daemonStopped) << QStringList{u"responderNotRunning"_s};
        QTest::newRow("no network interface is up, or only loopback")
            << int(Setup::onlyLoopback) << QStringList{u"noNetwork"_s};
        QTest::newRow("nothing at all is seen for 30 s: multicast blocked")
            << int(Setup::multicastBlocked) << QStringList{u"multicastBlocked"_s};
        QTest::newRow("multicast works, the other device is off")
            << int(Setup::otherDeviceOff) << QStringList{u"otherDeviceNotVisible"_s};
        // Asked of a running instance, the check also waits for its own announcement to come back.
        QTest::newRow("multicast works, the other device is off; asked of the running instance")
            << int(Setup::runningInstance) << QStringList{u"otherDeviceNotVisible"_s};
    }

    void causes() {
        QFETCH(int, setup);
        QFETCH(QStringList, expected);
        Result seen;
        QStringList causes;
        switch (Setup(setup)) {
        case Setup::daemonStopped:
            hostA_->stopAvahi();
            causes = a_->causes(&seen);
            hostA_->startAvahi();
            break;
        case Setup::onlyLoopback: {
            Device lonely(*lonely_, dir_.filePath(u"home-c"_s));
            causes = lonely.causes(&seen);
            break;
        }
        case Setup::multicastBlocked:
            // B's announcements never reach A: from A, nothing at all is seen for the whole wait.
            setMulticastOfB(false);
            announcePrinter();
            causes = a_->causes(&seen);
            setMulticastOfB(true);
            break;
        case Setup::otherDeviceOff:
            announcePrinter();
            causes = a_->causes(&seen);
            break;
        case Setup::runningInstance: {
            announcePrinter();
            const QString log = dir_.filePath(u"headless-a.log"_s);
            QProcess *headless = a_->start({u"--headless"_s}, log);
            QVERIFY(QTest::qWaitFor(
                [&] {
                    QFile file(log);
                    return (file.open(QIODevice::ReadOnly) && file.readAll().contains("Broadcasting as")) ||
                           headless->state() == QProcess::NotRunning;
                },
                30000));
            causes = a_->causes(&seen);
            ::kill(pid_t(headless->processId()), SIGTERM);
            headless->waitForFinished(15000);
            hostA_->stopProcess(headless);
            break;
        }
        }
        QVERIFY2(causes == expected, qPrintable(causes.join(u", "_s) + u"\n"_s + seen.out + seen.err));
    }

    void saidInTheInterfaceLanguage() {
        Device lonely(*lonely_, dir_.filePath(u"home-c-de"_s));
        QCOMPARE(lonely.run({u"config"_s, u"set"_s, u"language"_s, u"de"_s}).code, 0);
        const Result text = lonely.run({u"peers"_s, u"--diagnose"_s});
        QCOMPARE(text.code, 0);
        const QStringList lines = text.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], u"Keine Netzwerkschnittstelle ist aktiv, außer Loopback."_s);
        QVERIFY2(lines[1].startsWith(u"  Verbinde"_s), qPrintable(text.out));
    }
};

QTEST_GUILESS_MAIN(TestDiagnosticsHosts)
#include "tst_diagnostics_hosts.moc"
