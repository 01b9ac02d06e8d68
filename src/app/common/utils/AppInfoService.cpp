/*
 * Holds the application's name, version and build number in one process-wide object, empty until
 * init or setPackageInfo fills it.
 */
#include "common/utils/AppInfoService.h"

#include <QCoreApplication>

namespace qf {

AppInfoService &AppInfoService::instance() {
    static AppInfoService service;
    return service;
}

void AppInfoService::init() {
    info_.appName = QStringLiteral("QuillFerry");
    info_.version = QStringLiteral(QF_VERSION);
    info_.buildNumber = QStringLiteral(QF_BUILD_NUMBER);
}

} // namespace qf
