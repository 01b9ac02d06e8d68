#pragma once

#include "AvahiQtPoll.h"
#include "platform/DnsSdService.h"

#include <QHash>
#include <QList>
#include <QTimer>

struct AvahiClient;

namespace qf {

class AvahiAnnouncement;
class AvahiBrowser;
class AvahiHostLookup;

// DNS-SD through the Avahi daemon, reached over the system D-Bus. The first announce or browse
// connects and fails at once when no daemon answers. A daemon lost later (restarted, say) is
// reported through availabilityChanged; announcements and browsers come back with it.
class AvahiDnsSdService : public DnsSdService {
    Q_OBJECT
public:
    explicit AvahiDnsSdService(QObject *parent = nullptr);
    ~AvahiDnsSdService() override;

    std::unique_ptr<DnsSdAnnouncement> announce(const ServiceInstance &service) override;
    std::unique_ptr<DnsSdBrowser> browse(const QString &type) override;
    bool isResponderReachable() override;
    void lookupHost(const QString &hostName, QObject *context,
                    std::function<void(const HostLookupResult &)> done) override;
    QList<NetworkInterfaceInfo> networkInterfaces() const override;
    std::optional<QString> wirelessIpv4Address() const override;

private:
    friend class AvahiAnnouncement;
    friend class AvahiBrowser;
    friend class AvahiHostLookup;

    AvahiClient *newClient(int flags, int *error);
    void handleClientState(AvahiClient *client, int state);
    // The client once the daemon serves, null while a lost daemon is awaited. Throws
    // PlatformError when the daemon was never reached.
    AvahiClient *connectedClient();
    // Connected to a daemon that serves lookups; isRunning: one that also takes announcements.
    bool isUsable() const;
    bool isRunning() const;
    void dropClient();
    void reconnect();
    void attachAll();

    AvahiQtPoll poll_;
    AvahiClient *client_ = nullptr;
    int clientState_ = -1;
    bool lost_ = false;
    QTimer reconnectTimer_;
    QList<AvahiAnnouncement *> announcements_;
    QList<AvahiBrowser *> browsers_;
    QList<AvahiHostLookup *> lookups_;
    // TXT attributes of the last resolution of each instance, for reporting its loss.
    QHash<QString, TxtAttributes> resolvedAttributes_;
};

} // namespace qf
