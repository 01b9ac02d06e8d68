#pragma once

#include "platform/DnsSdService.h"

namespace qf {

// Interfaces that are up, with their addresses; loopback and link-local addresses left out.
QList<NetworkInterfaceInfo> listNetworkInterfaces();

// The first IPv4 address of an up interface that the kernel lists as wireless
// (it has `sysfsRoot`/NAME/wireless).
std::optional<QString> findWirelessIpv4Address(const QString &sysfsRoot = QStringLiteral("/sys/class/net"));

} // namespace qf
