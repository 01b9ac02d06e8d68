#pragma once

#include "platform/NetworkAddresses.h"

#include <optional>

namespace qf {

// The addresses other devices on the network can reach this one at: those of up interfaces,
// without loopback and link-local ones (fe80::/10, 169.254/16), which another device cannot
// use without knowing our interface. In the order the system lists them.
QList<QHostAddress> reachableAddresses(const QList<InterfaceAddresses> &interfaces);

// The address a person is shown first and the QR code carries: the first IPv4 one (what
// phones and old routers reach most surely), else the first IPv6 one.
std::optional<QHostAddress> preferredPageAddress(const QList<QHostAddress> &addresses);

// "http://ADDR:PORT/", an IPv6 address in brackets and without its scope.
QString pageUrl(const QHostAddress &address, quint16 port);

} // namespace qf
