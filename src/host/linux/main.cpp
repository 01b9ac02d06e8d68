// The quillferry executable: creates the application, hands App the Linux platform services
// and runs it until the last window closes.
#include "LinuxPlatform.h"
#include "UnixSignalQuit.h"
#include "main/AppEntry.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQuickStyle>

int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("QuillFerry"));
    QGuiApplication::setApplicationName(QStringLiteral("QuillFerry"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("QuillFerry"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quillferry"));
    qf::quitOnTerminationSignals();
    // Debug lines only on request; QT_LOGGING_RULES (for example "quillferry.*.debug=true")
    // overrides this.
    QLoggingCategory::setFilterRules(QStringLiteral("quillferry.*.debug=false"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    return qf::runApplication(qf::makeLinuxPlatform());
}
