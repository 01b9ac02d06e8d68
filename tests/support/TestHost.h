#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace qf::test {

// A network test host: its own network, UTS and mount namespaces (so its own host name and
// /run), its own system D-Bus and avahi-daemon. Hosts talk to each other only over veth pairs
// made by link(), so nothing they send reaches the machine's own interfaces.
// Every process a host starts is ended, by pid, when the host stops or is destroyed.
class TestHost {
public:
    // `name` is the host name (a few lowercase letters); `address` its IPv4 address with prefix.
    TestHost(QString name, QString address);
    ~TestHost();
    TestHost(const TestHost &) = delete;
    TestHost &operator=(const TestHost &) = delete;

    // Why hosts cannot be made here (not root, namespaces refused, tools missing); empty when they can.
    static QString unavailableReason();

    // Creates the namespaces, the private /run and loopback. Throws std::runtime_error.
    void start();
    // Joins two started hosts by a veth pair carrying their addresses. Throws std::runtime_error.
    static void link(TestHost &a, TestHost &b);
    // Starts the host's D-Bus and avahi-daemon and waits until the daemon serves. Throws.
    void startServices();
    void startAvahi();
    void stopAvahi();
    void stop();

    // Starts a program inside the host with its system bus; the host owns the process. Its
    // standard error goes to logPath(logName) when a name is given, else nowhere.
    QProcess *run(const QString &program, const QStringList &arguments, const QString &logName = {});
    QString logPath(const QString &logName) const { return dir_.filePath(logName + QStringLiteral(".log")); }
    // Ends a program started by run() (SIGTERM, then SIGKILL).
    void stopProcess(QProcess *process) { end(process); }
    // Runs a program inside the host to its end; returns its exit code, -1 on time-out.
    int runToEnd(const QString &program, const QStringList &arguments, QByteArray *output = nullptr,
                 int timeoutMs = 10000);

    QString name() const { return name_; }
    QString ipAddress() const { return address_.section(QLatin1Char('/'), 0, 0); }
    QString interfaceName() const { return QStringLiteral("qf-") + name_; }
    qint64 avahiPid() const;

private:
    QProcess *startProcess(const QString &program, const QStringList &arguments, bool inside,
                           const QString &logName = {});
    void waitForLog(const QString &logName, const QByteArray &line, QProcess *process);
    QStringList enter() const;
    void end(QProcess *process);

    QString name_;
    QString address_;
    QTemporaryDir dir_;
    QProcess *holder_ = nullptr;
    QProcess *dbus_ = nullptr;
    QProcess *avahi_ = nullptr;
    QList<QProcess *> processes_;
};

} // namespace qf::test
