#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qf {

class SettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    using QObject::QObject;
};

} // namespace qf
