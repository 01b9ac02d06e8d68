#pragma once

#include "common/utils/AppInfoService.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qf {

// The application's package information for QML; empty texts when it is not known.
class AppInfo : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString version READ version CONSTANT)
public:
    using QObject::QObject;
    QString version() const { return AppInfoService::instance().packageInfo().version; }
};

} // namespace qf
