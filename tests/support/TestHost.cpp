/*
 * Builds an isolated network host for tests out of Linux namespaces. A sleeping holder process
 * owns the namespaces, and other programs join them through nsenter aimed at its pid. start() has
 * to come first, since run() refuses without a holder; link() then joins two started hosts, and
 * startServices() brings up the bus before avahi, which is configured to use it. The host's
 * processes go through startProcess() into one list, from which end() removes them. Set-up
 * failures surface as std::runtime_error.
 */
#include "TestHost.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace qf::test {

using namespace Qt::StringLiterals;

namespace {

// Every host uses this same path without clashing, because each has its own /run. It must match
// the listen address in dbusConfig().
const QString systemBus = u"unix:path=/run/dbus/system_bus_socket"_s;

void fail(const QString &what) { throw std::runtime_error(what.toStdString()); }

void writeFile(const QString &path, const QString &text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        fail(u"cannot write "_s + path);
}

// The open policy lets avahi claim its bus name without a policy file of its own.
QString dbusConfig() {
    return u"<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           u" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           u"<busconfig>\n"
           u"  <type>system</type>\n"
           u"  <listen>unix:path=/run/dbus/system_bus_socket</listen>\n"
           u"  <auth>EXTERNAL</auth>\n"
           u"  <policy context=\"default\">\n"
           u"    <allow user=\"*\"/>\n"
           u"    <allow own=\"*\"/>\n"
           u"    <allow send_destination=\"*\"/>\n"
           u"    <allow receive_sender=\"*\"/>\n"
           u"  </policy>\n"
           u"</busconfig>\n"_s;
}

// Limiting avahi to the veth end keeps its announcements on the link between hosts; for a host
// named "a" that interface is "qf-a".
QString avahiConfig(const QString &interfaceName) {
    return u"[server]\n"
           u"use-ipv4=yes\n"
           u"use-ipv6=no\n"
           u"allow-interfaces=%1\n"
           u"enable-dbus=yes\n"
           u"ratelimit-interval-usec=1000000\n"
           u"ratelimit-burst=1000\n"
           u"[wide-area]\n"
           u"enable-wide-area=no\n"
           u"[publish]\n"
           u"publish-hinfo=no\n"
           u"publish-workstation=no\n"
           u"publish-aaaa-on-ipv4=no\n"
           u"[reflector]\n"
           u"[rlimits]\n"_s.arg(interfaceName);
}

// "net:[4026531833]" for the process's network namespace; empty when unreadable.
QString namespaceOf(const QString &pid, const QString &kind) {
    // The overload with an error code does not throw, so a process that is already gone gives an
    // empty string, which start() treats as a failure.
    std::error_code error;
    const auto target = std::filesystem::read_symlink((u"/proc/"_s + pid + u"/ns/"_s + kind).toStdString(), error);
    return error ? QString() : QString::fromStdString(target.string());
}

} // namespace

TestHost::TestHost(QString name, QString address) : name_(std::move(name)), address_(std::move(address)) {
    // QF_KEEP_TEST_HOST_LOGS=1 keeps each host's logs (daemons, device) for a look afterwards.
    if (qEnvironmentVariableIntValue("QF_KEEP_TEST_HOST_LOGS") == 1) {
        dir_.setAutoRemove(false);
        qInfo("test host %s logs: %s", qPrintable(name_), qPrintable(dir_.path()));
    }
}

// The QProcess objects have no parent, so stop() is what ends and deletes them.
TestHost::~TestHost() { stop(); }

QString TestHost::unavailableReason() {
    if (geteuid() != 0)
        return u"test hosts need root (network namespaces and veth pairs)"_s;
    // The second lookup covers a PATH without the sbin folders, where some systems keep these
    // tools.
    for (const char *tool : {"unshare", "nsenter", "ip", "dbus-daemon", "avahi-daemon"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty() &&
            QStandardPaths::findExecutable(QString::fromLatin1(tool), {u"/usr/sbin"_s, u"/sbin"_s}).isEmpty())
            return u"test hosts need "_s + QString::fromLatin1(tool);
    }
    // Being root is not enough, as a container can still refuse new namespaces, so creating them
    // is tried for real with a command that does nothing.
    QProcess probe;
    probe.start(u"unshare"_s, {u"--net"_s, u"--uts"_s, u"--mount"_s, u"true"_s});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        return u"unshare is not permitted here: "_s + QString::fromUtf8(probe.readAllStandardError()).trimmed();
    return {};
}

QProcess *TestHost::startProcess(const QString &program, const QStringList &arguments, bool inside,
                                 const QString &logName) {
    auto *process = new QProcess();
    // Appending matters because runs share log names: each runToEnd() writes to "commands", and a
    // restarted avahi continues its old log.
    process->setStandardErrorFile(logName.isEmpty() ? QProcess::nullDevice() : logPath(logName), QIODevice::Append);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, systemBus);
    process->setProcessEnvironment(environment);
    if (inside)
        process->start(u"nsenter"_s, enter() + QStringList{u"--"_s, program} + arguments);
    else
        process->start(program, arguments);
    // For a program inside the host this confirms only that nsenter started; a program that
    // nsenter cannot find shows up later as a non-zero exit code. A process that fails here is
    // deleted before the throw and never enters the list.
    if (!process->waitForStarted(10000)) {
        const QString error = process->errorString();
        delete process;
        fail(u"cannot start "_s + program + u": "_s + error);
    }
    processes_.append(process);
    return process;
}

QStringList TestHost::enter() const {
    // No pid namespace is entered, so nsenter replaces itself with the program and the QProcess
    // pid is the program's own.
    return {u"--target"_s, QString::number(holder_->processId()), u"--net"_s, u"--uts"_s, u"--mount"_s};
}

void TestHost::start() {
    if (!dir_.isValid())
        fail(u"no temporary directory"_s);
    // The holder keeps the namespaces alive; everything else enters them.
    holder_ = startProcess(u"unshare"_s, {u"--net"_s, u"--uts"_s, u"--mount"_s, u"sleep"_s, u"infinity"_s}, false);
    // Running out of time is not an error by itself; the namespace comparison below decides.
    QDeadlineTimer deadline(5000);
    // unshare replaces itself with sleep once the namespaces exist.
    while (QFile::symLinkTarget(u"/proc/%1/exe"_s.arg(holder_->processId())).endsWith(u"unshare"_s) &&
           !deadline.hasExpired())
        QThread::msleep(10);
    // Never touch the machine itself: every namespace must be the holder's own.
    for (const QString &kind : {u"net"_s, u"uts"_s, u"mnt"_s}) {
        // If this process has net:[4026531833] and the holder shows the same text, the two share a
        // network and start() fails; a different number passes.
        const QString own = namespaceOf(u"self"_s, kind);
        const QString held = namespaceOf(QString::number(holder_->processId()), kind);
        if (held.isEmpty() || held == own)
            fail(u"test host "_s + name_ + u" did not get its own "_s + kind + u" namespace"_s);
    }
    // The tmpfs hides the machine's /run from this host only. A new network namespace has its
    // loopback down, hence the last command. The && chain makes any failed step fail the whole
    // script.
    const QString script = u"hostname %1 && mount -t tmpfs -o mode=755 quillferry-run /run && "
                           u"mkdir -p /run/dbus /run/avahi-daemon && ip link set lo up"_s.arg(name_);
    if (runToEnd(u"sh"_s, {u"-c"_s, script}) != 0)
        fail(u"cannot set up test host "_s + name_);
    writeFile(dir_.filePath(u"system.conf"_s), dbusConfig());
    writeFile(dir_.filePath(u"avahi-daemon.conf"_s), avahiConfig(interfaceName()));
}

// The command runs in `a` and places the peer end in `b` by its holder's pid, so both hosts must
// be started. Interface names are "qf-" plus the host name, and Linux allows 15 characters, which
// leaves 12 for the name.
void TestHost::link(TestHost &a, TestHost &b) {
    QByteArray output;
    if (a.runToEnd(u"ip"_s,
                   {u"link"_s, u"add"_s, a.interfaceName(), u"type"_s, u"veth"_s, u"peer"_s, u"name"_s,
                    b.interfaceName(), u"netns"_s, QString::number(b.holder_->processId())},
                   &output) != 0)
        fail(u"cannot create a veth pair: "_s + QString::fromUtf8(output));
    for (TestHost *host : {&a, &b}) {
        const QString script =
            u"ip addr add %1 dev %2 && ip link set %2 up"_s.arg(host->address_, host->interfaceName());
        if (host->runToEnd(u"sh"_s, {u"-c"_s, script}, &output) != 0)
            fail(u"cannot configure "_s + host->interfaceName() + u": "_s + QString::fromUtf8(output));
    }
}

void TestHost::startServices() {
    // --nofork keeps the daemon as our direct child, so it can be ended by its pid. The address
    // goes to descriptor 2, standard error, and so lands in the log where the wait below looks for
    // it.
    dbus_ = run(u"dbus-daemon"_s,
                {u"--config-file="_s + dir_.filePath(u"system.conf"_s), u"--nofork"_s, u"--nopidfile"_s,
                 u"--print-address=2"_s},
                u"dbus"_s);
    waitForLog(u"dbus"_s, "unix:path=", dbus_);
    startAvahi();
}

// Separate from startServices() so that a test can restart avahi after stopAvahi() while the bus
// keeps running.
void TestHost::startAvahi() {
    avahi_ = run(u"avahi-daemon"_s,
                 {u"--file="_s + dir_.filePath(u"avahi-daemon.conf"_s), u"--no-drop-root"_s, u"--no-chroot"_s,
                  u"--no-rlimits"_s, u"--no-proc-title"_s},
                 u"avahi"_s);
    waitForLog(u"avahi"_s, "Server startup complete", avahi_);
}

void TestHost::waitForLog(const QString &logName, const QByteArray &line, QProcess *process) {
    QFile log(logPath(logName));
    // Generous: on a machine busy with parallel builds a daemon has been seen silent for 15 s.
    QDeadlineTimer deadline(45000);
    QByteArray seen;
    // The log is appended to across restarts; only what this process wrote counts.
    const qint64 start = QFileInfo(log).size();
    while (!deadline.hasExpired()) {
        if (log.open(QIODevice::ReadOnly)) {
            // Each round reads everything from the starting offset again, so a line caught
            // half-written is matched whole on a later round.
            log.seek(start);
            seen = log.readAll();
            log.close();
        }
        if (seen.contains(line))
            return;
        if (process->state() != QProcess::Running)
            break;
        QThread::msleep(20);
    }
    fail(logName + u" did not come up: "_s + QString::fromUtf8(seen));
}

// Gives 0 when avahi is not running. The pid is valid on the machine too, since hosts have no pid
// namespace of their own.
qint64 TestHost::avahiPid() const { return avahi_ ? avahi_->processId() : 0; }

// Does nothing when avahi is not running. The pid file is removed by a command inside the host,
// because the same path out here is the machine's own /run.
void TestHost::stopAvahi() {
    if (avahi_) {
        end(avahi_);
        avahi_ = nullptr;
        // A stale pid file would keep the next daemon from starting.
        runToEnd(u"rm"_s, {u"-f"_s, u"/run/avahi-daemon/pid"_s});
    }
}

QProcess *TestHost::run(const QString &program, const QStringList &arguments, const QString &logName) {
    // stop() clears the holder, so this also rejects a run on a stopped host.
    if (!holder_)
        fail(u"test host not started"_s);
    return startProcess(program, arguments, true, logName);
}

// A program killed by a signal also gives -1. The output is read before end(), which deletes the
// process; after a time-out it holds whatever was printed so far.
int TestHost::runToEnd(const QString &program, const QStringList &arguments, QByteArray *output, int timeoutMs) {
    QProcess *process = run(program, arguments, u"commands"_s);
    const bool finished = process->waitForFinished(timeoutMs);
    if (output)
        *output = process->readAll();
    const int code = finished && process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    end(process);
    return code;
}

// May block for about ten seconds, five for each signal. The pointer is dangling afterwards, so
// callers that keep it in a member must clear that member.
void TestHost::end(QProcess *process) {
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    processes_.removeOne(process);
    delete process;
}

void TestHost::stop() {
    // Programs first, then the daemons they use, the holder of the namespaces last.
    const QList<QProcess *> running = processes_;
    // Loops over a copy, because end() removes entries from processes_.
    for (QProcess *process : running) {
        if (process != holder_ && process != dbus_ && process != avahi_)
            end(process);
    }
    // Each member is nulled as its process ends, so a second stop(), such as the destructor's,
    // finds nothing left to do.
    for (QProcess **daemon : {&avahi_, &dbus_, &holder_}) {
        if (*daemon)
            end(std::exchange(*daemon, nullptr));
    }
}

} // namespace qf::test
