/*
 * Describes the machine: the host name and system version come from QSysInfo, the device and
 * system names are fixed texts.
 */
#include "LinuxHostInfo.h"

#include <QSysInfo>

namespace qf {

QString LinuxHostInfo::localHostName() const { return QSysInfo::machineHostName(); }

QString LinuxHostInfo::defaultDeviceName() const { return QStringLiteral("Linux"); }

QString LinuxHostInfo::operatingSystemName() const { return QStringLiteral("linux"); }

QString LinuxHostInfo::operatingSystemVersion() const { return QSysInfo::prettyProductName(); }

} // namespace qf
