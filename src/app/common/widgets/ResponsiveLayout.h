#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qf {

// The one breakpoint between the narrow and the wide layout of a screen.
class ResponsiveLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double wideFrom READ wideFrom CONSTANT)
public:
    using QObject::QObject;

    static constexpr double breakpoint = 1200.0;

    static bool isWide(double availableWidth) { return availableWidth >= breakpoint; }
    Q_INVOKABLE bool wide(double availableWidth) const { return isWide(availableWidth); }
    double wideFrom() const { return breakpoint; }
};

} // namespace qf
