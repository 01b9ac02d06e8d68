#pragma once

#include "platform/DnsSdService.h"

#include <QHash>
#include <QPointer>
#include <avahi-client/lookup.h>
#include <set>

namespace qf {

class AvahiDnsSdService;

// Browses one service type over IPv4 and resolves instances for IPv4. An instance seen on several
// interfaces is reported found once, and lost when the last interface drops it; a loss carries
// the attributes of the instance's last resolution, which Avahi's removal event lacks.
// Given allServiceTypes, it reports the service types on the link instead.
class AvahiBrowser : public DnsSdBrowser {
public:
    AvahiBrowser(AvahiDnsSdService &owner, QString type);
    ~AvahiBrowser() override;

    // Throws PlatformError.
    void attach(AvahiClient *client);
    // Frees the Avahi objects; with `announceLoss`, every instance seen so far is reported lost.
    void detach(bool announceLoss);

    void resolve(const ServiceInstance &service) override;

private:
    struct Seen {
        ServiceInstance service;
        std::set<AvahiIfIndex> interfaces;
    };

    void handleBrowse(AvahiIfIndex interfaceIndex, AvahiBrowserEvent event, const char *name, const char *type,
                      const char *domain, AvahiLookupResultFlags flags);
    void handleResolved(AvahiServiceResolver *resolver, bool found, const ServiceInstance &service,
                        const QString &error);
    void reportLost(ServiceInstance service);

    QPointer<AvahiDnsSdService> owner_;
    QString type_;
    AvahiClient *client_ = nullptr;
    AvahiServiceBrowser *browser_ = nullptr;
    AvahiServiceTypeBrowser *typeBrowser_ = nullptr;
    std::set<AvahiServiceResolver *> resolvers_;
    QHash<QString, Seen> seen_;
};

} // namespace qf
