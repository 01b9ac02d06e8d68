#pragma once

#include "platform/DnsSdService.h"

#include <QPointer>
#include <avahi-client/lookup.h>
#include <functional>
#include <set>

namespace qf {

class AvahiDnsSdService;

// Looks a host name up for IPv4 and IPv6 at once; an IPv4 answer ends the lookup. It deletes
// itself once it has answered.
class AvahiHostLookup {
public:
    AvahiHostLookup(AvahiDnsSdService &owner, QString hostName, QObject *context,
                    std::function<void(const HostLookupResult &)> done);
    ~AvahiHostLookup();

    // False when Avahi refused both resolvers.
    bool start(AvahiClient *client);

private:
    void handleResolved(AvahiHostNameResolver *resolver, const AvahiAddress *address, AvahiIfIndex interfaceIndex);
    void cancel();
    void finish();

    AvahiDnsSdService &owner_;
    QString hostName_;
    QPointer<QObject> context_;
    std::function<void(const HostLookupResult &)> done_;
    std::set<AvahiHostNameResolver *> pending_;
    HostLookupResult result_;
};

} // namespace qf
