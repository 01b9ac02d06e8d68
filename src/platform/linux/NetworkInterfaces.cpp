/*
 * Lists the network interfaces in use and finds the IPv4 address of a wireless one. Both functions
 * ask Qt for the current interfaces on each call and skip those that are down or loopback.
 */
#include "NetworkInterfaces.h"

#include <QFileInfo>
#include <QNetworkInterface>

namespace qf {

namespace {

bool isUsable(const QNetworkInterface &networkInterface) {
    return networkInterface.flags().testFlag(QNetworkInterface::IsUp) &&
           !networkInterface.flags().testFlag(QNetworkInterface::IsLoopBack);
}

} // namespace

QList<NetworkInterfaceInfo> listNetworkInterfaces() {
    QList<NetworkInterfaceInfo> result;
    for (const QNetworkInterface &networkInterface : QNetworkInterface::allInterfaces()) {
        if (!isUsable(networkInterface))
            continue;
        NetworkInterfaceInfo info{networkInterface.name(), {}};
        for (const QNetworkAddressEntry &entry : networkInterface.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (!address.isLoopback() && !address.isLinkLocal())
                info.addresses.append(address);
        }
        // An interface with no address left is dropped, so callers can rely on at least one.
        if (!info.addresses.isEmpty())
            result.append(info);
    }
    return result;
}

std::optional<QString> findWirelessIpv4Address(const QString &sysfsRoot) {
    for (const QNetworkInterface &networkInterface : QNetworkInterface::allInterfaces()) {
        // For "wlan0" and the default root this looks for /sys/class/net/wlan0/wireless.
        if (!isUsable(networkInterface) ||
            !QFileInfo::exists(sysfsRoot + QLatin1Char('/') + networkInterface.name() + QStringLiteral("/wireless")))
            continue;
        for (const QNetworkAddressEntry &entry : networkInterface.addressEntries()) {
            // A wireless interface with only IPv6 addresses does not end the search; the next one
            // is tried.
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                return entry.ip().toString();
        }
    }
    return std::nullopt;
}

} // namespace qf
