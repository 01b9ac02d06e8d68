#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

namespace qf {

// One network interface of this machine as the system lists it, unfiltered.
struct InterfaceAddresses {
    QString name;
    bool up = false;
    bool loopback = false;
    QList<QHostAddress> addresses;
};

// The machine's own network interfaces and their addresses, asked for each time (they change
// as networks come and go). Cheap: no waiting on the network.
class NetworkAddresses {
public:
    virtual ~NetworkAddresses() = default;

    virtual QList<InterfaceAddresses> interfaces() const = 0;
};

} // namespace qf
