/*
 * Narrows the system's interface addresses to those another device can use, picks the one to show
 * first, and builds the page's URL from it.
 */
#include "features/settings/domain/DeviceAddresses.h"

namespace qf {

namespace {

bool isReachable(const QHostAddress &address) {
    return !address.isNull() && !address.isLoopback() && !address.isLinkLocal() /* fe80::/10 and 169.254/16 */ &&
           !address.isMulticast() && address != QHostAddress(QHostAddress::AnyIPv4) &&
           address != QHostAddress(QHostAddress::AnyIPv6);
}

} // namespace

QList<QHostAddress> reachableAddresses(const QList<InterfaceAddresses> &interfaces) {
    QList<QHostAddress> result;
    for (const InterfaceAddresses &entry : interfaces) {
        if (!entry.up || entry.loopback)
            continue;
        for (QHostAddress address : entry.addresses) {
            // An IPv4 address seen through an IPv6 socket ("::ffff:10.0.0.1") is shown as IPv4.
            bool isV4 = false;
            const quint32 v4 = address.toIPv4Address(&isV4);
            if (isV4)
                address = QHostAddress(v4);
            address.setScopeId(QString());
            if (isReachable(address) && !result.contains(address))
                result.append(address);
        }
    }
    return result;
}

std::optional<QHostAddress> preferredPageAddress(const QList<QHostAddress> &addresses) {
    for (const QHostAddress &address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address;
    }
    // Reached only when the list holds no IPv4 address.
    if (addresses.isEmpty())
        return std::nullopt;
    return addresses.first();
}

QString pageUrl(const QHostAddress &address, quint16 port) {
    QHostAddress bare = address;
    // A scope such as "%2" in "fe80::1%2" would also be taken for a placeholder by the second arg
    // below and replaced by the port.
    bare.setScopeId(QString());
    const QString host = bare.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + bare.toString() + QLatin1Char(']')
                             : bare.toString();
    return QStringLiteral("http://%1:%2/").arg(host).arg(port);
}

} // namespace qf
