#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qf {

// What a dialog reports; it picks the colour of its border, icon and confirm button.
namespace DialogType {
Q_NAMESPACE
QML_ELEMENT

enum Value { Info, Success, Error, Warning };
Q_ENUM_NS(Value)

} // namespace DialogType

} // namespace qf
