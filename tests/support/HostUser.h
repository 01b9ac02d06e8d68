#pragma once

#include "TestHost.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace qf::test {

// What one run of the program left: its exit code (-1 when it did not end by itself in time),
// its standard output and its standard error.
struct Result {
    int code = -1;
    QString out;
    QString err;
};

// One user of the program on one test host, with a home of their own: each run is the program
// started inside the host's network namespace with that home.
class HostUser {
public:
    HostUser(TestHost &host, const QString &home, const QString &executable)
        : host_(host), home_(home), executable_(executable) {
        QDir().mkpath(home);
    }

    // Starts the program inside the host; standard error goes to `errorFile`.
    QProcess *start(const QStringList &arguments, const QString &errorFile, const QStringList &environment = {}) {
        QStringList command{QStringLiteral("HOME=") + home_,
                            QStringLiteral("XDG_CONFIG_HOME=") + home_ + QStringLiteral("/.config"),
                            QStringLiteral("XDG_DATA_HOME=") + home_ + QStringLiteral("/.local/share"),
                            QStringLiteral("QF_ERRORS=") + errorFile};
        command += environment;
        command += QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                               QStringLiteral("exec \"$@\" 2>>\"$QF_ERRORS\""), QStringLiteral("sh"), executable_};
        command += arguments;
        return host_.run(QStringLiteral("env"), command);
    }

    // Runs the program to its end.
    Result run(const QStringList &arguments, const QStringList &environment = {}, int timeoutMs = 120000) {
        const QString errors = home_ + QStringLiteral("/errors-%1.txt").arg(++runs_);
        QProcess *process = start(arguments, errors, environment);
        Result result;
        if (process->waitForFinished(timeoutMs) && process->exitStatus() == QProcess::NormalExit)
            result.code = process->exitCode();
        result.out = QString::fromUtf8(process->readAllStandardOutput());
        host_.stopProcess(process);
        QFile file(errors);
        if (file.open(QIODevice::ReadOnly))
            result.err = QString::fromUtf8(file.readAll());
        return result;
    }

    TestHost &host() { return host_; }
    QString home() const { return home_; }
    QString path(const QString &name) const { return home_ + u'/' + name; }

private:
    TestHost &host_;
    QString home_;
    QString executable_;
    int runs_ = 0;
};

} // namespace qf::test
