/*
 * Copies Qt's current list of network interfaces into the program's own type, with nothing
 * filtered out. Interfaces that are down, loopback or without addresses stay in, marked by their
 * flags, so the choice is the caller's.
 */
#include "QtNetworkAddresses.h"

#include <QNetworkInterface>

namespace qf {

QList<InterfaceAddresses> QtNetworkAddresses::interfaces() const {
    QList<InterfaceAddresses> result;
    for (const QNetworkInterface &networkInterface : QNetworkInterface::allInterfaces()) {
        InterfaceAddresses entry;
        entry.name = networkInterface.name();
        entry.up = networkInterface.flags().testFlag(QNetworkInterface::IsUp);
        entry.loopback = networkInterface.flags().testFlag(QNetworkInterface::IsLoopBack);
        for (const QNetworkAddressEntry &address : networkInterface.addressEntries())
            entry.addresses.append(address.ip());
        result.append(entry);
    }
    return result;
}

} // namespace qf
