// The quillferry executable: creates the application, hands App the Linux platform services
// and runs the window, or the command line when the arguments name a command.
#include "LinuxPlatform.h"
#include "UnixSignalQuit.h"
#include "cli/CommandLine.h"
#include "cli/CommandRunner.h"
#include "main/AppEntry.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQuickStyle>
#include <csignal>

namespace {

void nameApplication() {
    QCoreApplication::setOrganizationName(QStringLiteral("QuillFerry"));
    QCoreApplication::setApplicationName(QStringLiteral("QuillFerry"));
}

} // namespace

int main(int argc, char *argv[]) {
    // A peer that leaves while the kernel sends it a file must end that response, not the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // Debug lines only on request; QT_LOGGING_RULES (for example "quillferry.*.debug=true")
    // overrides this.
    QLoggingCategory::setFilterRules(QStringLiteral("quillferry.*.debug=false"));
    if (qf::cli::wantsCommandLine(arguments)) {
        // No window, no display: the same services without the QML engine.
        QCoreApplication app(argc, argv);
        nameApplication();
        qf::quitOnTerminationSignals();
        return qf::cli::runCommandLine(qf::makeLinuxPlatform(), arguments);
    }
    QGuiApplication app(argc, argv);
    nameApplication();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("QuillFerry"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quillferry"));
    qf::quitOnTerminationSignals();
    QQuickStyle::setStyle(QStringLiteral("Material"));
    return qf::runApplication(qf::makeLinuxPlatform());
}
