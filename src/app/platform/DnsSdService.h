#pragma once

#include "common/utils/TxtAttributes.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace qf {

// A DNS-SD service instance as announced, found or resolved.
struct ServiceInstance {
    QString name;
    QString type; // "_quillferry._tcp"
    QString domain = QStringLiteral("local");
    quint16 port = 0;
    TxtAttributes attributes;    // after resolution; on loss, those of the last resolution
    QString host;                // resolved host name ("desk.local"), empty before resolution
    QString address;             // resolved IP address text, empty when none is known
    bool fromThisDevice = false; // found events: announced by this machine's own responder
};

// Browsing this type reports every service type announced on the link, each as a found event
// whose `type` is the type found and whose `name` is empty.
inline const QString allServiceTypes = QStringLiteral("_services._dns-sd._udp");

struct DnsSdEvent {
    enum class Kind { found, resolved, resolveFailed, lost };
    Kind kind;
    ServiceInstance service;
    QString error; // resolveFailed only
};

// A running announcement; deleting it withdraws the service from the network.
class DnsSdAnnouncement : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};

// A running browse for one service type. Deleting it stops browsing.
class DnsSdBrowser : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Resolves a found instance (of any type); the outcome arrives as a resolved or
    // resolveFailed event of this browser.
    virtual void resolve(const ServiceInstance &service) = 0;

Q_SIGNALS:
    void event(const qf::DnsSdEvent &event);
};

struct HostLookupResult {
    QStringList addresses; // IPv4 first; an IPv6 link-local address carries its zone ("fe80::1%eth0")
    QString error;         // set when the lookup failed
};

struct NetworkInterfaceInfo {
    QString name;
    QList<QHostAddress> addresses;
};

// The platform's multicast DNS responder and the network facts announcing needs.
// Operations throw PlatformError when the responder cannot be reached.
class DnsSdService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::unique_ptr<DnsSdAnnouncement> announce(const ServiceInstance &service) = 0;
    // `type` may be allServiceTypes.
    virtual std::unique_ptr<DnsSdBrowser> browse(const QString &type) = 0;
    // Whether the responder answers now; connects when not connected yet. Never throws.
    virtual bool isResponderReachable() = 0;
    // Looks up a ".local" host name; `done` runs later on the event loop, only while `context` lives.
    virtual void lookupHost(const QString &hostName, QObject *context,
                            std::function<void(const HostLookupResult &)> done) = 0;
    // Interfaces with their addresses, without loopback and link-local addresses.
    virtual QList<NetworkInterfaceInfo> networkInterfaces() const = 0;
    // The IPv4 address of a wireless interface, if the machine has one that is up.
    virtual std::optional<QString> wirelessIpv4Address() const = 0;

Q_SIGNALS:
    // The responder went away (its announcements and browsers pause; what they had found is
    // reported lost) or came back (they resume on their own).
    void availabilityChanged(bool available);
};

} // namespace qf
