/*
 * Turns Avahi's browse and resolve callbacks into events of one browser. attach() starts either a
 * service browser or a service type browser on a client, and both feed handleBrowse, which counts
 * interfaces per instance in seen_ so that only the first appearance and the last removal are
 * reported. Resolvers run beside this and are kept in resolvers_ until they answer or detach()
 * frees them. Attributes from a resolution are stored in the owner, where reportLost picks them
 * up.
 */
#include "AvahiBrowser.h"

#include "AvahiDnsSdService.h"
#include "AvahiText.h"
#include "main/Logger.h"
#include "platform/PlatformError.h"

namespace qf {

using namespace Qt::StringLiterals;
using namespace qf::avahi;

AvahiBrowser::AvahiBrowser(AvahiDnsSdService &owner, QString type) : owner_(&owner), type_(std::move(type)) {
    owner_->browsers_.append(this);
}

AvahiBrowser::~AvahiBrowser() {
    // No losses are announced here, so no event is emitted from an object that is being destroyed.
    detach(false);
    if (owner_)
        owner_->browsers_.removeOne(this);
}

void AvahiBrowser::attach(AvahiClient *client) {
    // Attaching twice without detach() in between does nothing, even when another client is
    // passed.
    if (browser_ || typeBrowser_)
        return;
    client_ = client;
    if (type_ == allServiceTypes) {
        const auto onType = [](AvahiServiceTypeBrowser *, AvahiIfIndex interfaceIndex, AvahiProtocol,
                               AvahiBrowserEvent event, const char *type, const char *domain,
                               AvahiLookupResultFlags flags, void *self) {
            // A service type has no instance name, so an empty one is passed; handleBrowse then
            // tracks each type by type and domain alone.
            static_cast<AvahiBrowser *>(self)->handleBrowse(interfaceIndex, event, "", type, domain, flags);
        };
        typeBrowser_ = avahi_service_type_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, nullptr,
                                                      AvahiLookupFlags(0), onType, this);
        if (!typeBrowser_)
            throw PlatformError(u"Cannot browse for service types: "_s + clientErrorText(client));
        return;
    }
    const auto onBrowse = [](AvahiServiceBrowser *, AvahiIfIndex interfaceIndex, AvahiProtocol, AvahiBrowserEvent event,
                             const char *name, const char *type, const char *domain, AvahiLookupResultFlags flags,
                             void *self) {
        static_cast<AvahiBrowser *>(self)->handleBrowse(interfaceIndex, event, name, type, domain, flags);
    };
    // Asking for IPv4 only matters to the bookkeeping: seen_ records interfaces without their
    // protocol. With both protocols, losing one of them on an interface would erase the entry
    // while the other was still present.
    browser_ = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, type_.toUtf8().constData(), nullptr,
                                         AvahiLookupFlags(0), onBrowse, this);
    if (!browser_)
        throw PlatformError(u"Cannot browse for "_s + type_ + u": "_s + clientErrorText(client));
}

void AvahiBrowser::detach(bool announceLoss) {
    // Resolvers still waiting are dropped without a resolved or resolveFailed event.
    for (AvahiServiceResolver *resolver : resolvers_)
        avahi_service_resolver_free(resolver);
    resolvers_.clear();
    if (browser_)
        avahi_service_browser_free(browser_);
    browser_ = nullptr;
    if (typeBrowser_)
        avahi_service_type_browser_free(typeBrowser_);
    typeBrowser_ = nullptr;
    client_ = nullptr;
    // seen_ is emptied before any loss is emitted, so a slot that calls back into this browser
    // finds it already detached, and the loop walks a local copy that such a call cannot change.
    const auto seen = std::exchange(seen_, {});
    if (!announceLoss)
        return;
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        reportLost(it->service);
}

void AvahiBrowser::resolve(const ServiceInstance &service) {
    const auto onResolve = [](AvahiServiceResolver *resolver, AvahiIfIndex interfaceIndex, AvahiProtocol,
                              AvahiResolverEvent event, const char *name, const char *type, const char *domain,
                              const char *hostName, const AvahiAddress *address, uint16_t port, AvahiStringList *txt,
                              AvahiLookupResultFlags, void *self) {
        ServiceInstance resolved;
        resolved.name = QString::fromUtf8(name);
        resolved.type = QString::fromUtf8(type);
        resolved.domain = QString::fromUtf8(domain);
        QString error;
        if (event == AVAHI_RESOLVER_FOUND) {
            resolved.host = QString::fromUtf8(hostName);
            resolved.address = address ? addressText(address, interfaceIndex) : QString();
            resolved.port = port;
            resolved.attributes = fromStringList(txt);
        } else {
            // The error is read through the resolver's client, so this has to happen before
            // handleResolved frees the resolver. Name, type and domain are filled in either way,
            // so a failure still tells which instance it concerns.
            error = clientErrorText(avahi_service_resolver_get_client(resolver));
        }
        static_cast<AvahiBrowser *>(self)->handleResolved(resolver, event == AVAHI_RESOLVER_FOUND, resolved, error);
    };
    AvahiServiceResolver *resolver = nullptr;
    if (client_) {
        resolver =
            avahi_service_resolver_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, service.name.toUtf8().constData(),
                                       service.type.toUtf8().constData(), service.domain.toUtf8().constData(),
                                       AVAHI_PROTO_INET, AvahiLookupFlags(0), onResolve, this);
    }
    if (!resolver) {
        // The text is taken now because the client may have changed or gone when the queued call
        // runs. Queuing makes the failure arrive after resolve() has returned, and it is discarded
        // if the browser is deleted first.
        const QString error = client_ ? clientErrorText(client_) : u"mDNS responder unavailable"_s;
        QMetaObject::invokeMethod(
            this,
            [this, service, error] {
                Q_EMIT event({DnsSdEvent::Kind::resolveFailed, service, error});
            },
            Qt::QueuedConnection);
        return;
    }
    resolvers_.insert(resolver);
}

void AvahiBrowser::handleBrowse(AvahiIfIndex interfaceIndex, AvahiBrowserEvent event, const char *name,
                                const char *type, const char *domain, AvahiLookupResultFlags flags) {
    if (event == AVAHI_BROWSER_FAILURE) {
        logger(lcDiscovery()).warning(u"⚠️ Browsing for "_s + type_ + u" failed: "_s + clientErrorText(client_));
        return;
    }
    // The remaining events, such as "all for now", describe no instance, so their name and type
    // must not be read.
    if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE)
        return;
    ServiceInstance service;
    service.name = QString::fromUtf8(name);
    service.type = QString::fromUtf8(type);
    service.domain = QString::fromUtf8(domain);
    service.fromThisDevice = (flags & AVAHI_LOOKUP_RESULT_LOCAL) != 0;
    const QString key = instanceKey(service.name, service.type, service.domain);

    if (event == AVAHI_BROWSER_NEW) {
        // Creates the entry if the key is new; an empty interface set therefore marks a first
        // sighting. For example, NEW on interface 2 reports found, and NEW on 3 only makes the set
        // {2, 3}. REMOVE on 2 leaves {3} and stays quiet, and REMOVE on 3 empties the set and
        // reports lost.
        Seen &seen = seen_[key];
        const bool first = seen.interfaces.empty();
        seen.service = service;
        seen.interfaces.insert(interfaceIndex);
        if (first)
            Q_EMIT this->event({DnsSdEvent::Kind::found, service, {}});
        return;
    }
    const auto it = seen_.find(key);
    // A removal for an instance that is not recorded is ignored, so no loss is reported without an
    // earlier found.
    if (it == seen_.end())
        return;
    it->interfaces.erase(interfaceIndex);
    if (!it->interfaces.empty())
        return;
    // Erased before the event goes out, so a slot that reacts to the loss no longer finds the
    // instance recorded.
    seen_.erase(it);
    reportLost(service);
}

void AvahiBrowser::handleResolved(AvahiServiceResolver *resolver, bool found, const ServiceInstance &service,
                                  const QString &error) {
    // One answer is all we ask of a resolver.
    resolvers_.erase(resolver);
    // The resolver has left resolvers_ by now, so a later detach() cannot free it a second time.
    avahi_service_resolver_free(resolver);
    if (!found) {
        Q_EMIT event({DnsSdEvent::Kind::resolveFailed, service, error});
        return;
    }
    // Stored in the owner, not here, because this browser may resolve instances of other types,
    // whose loss a different browser reports.
    if (owner_)
        owner_->resolvedAttributes_.insert(instanceKey(service.name, service.type, service.domain), service.attributes);
    Q_EMIT event({DnsSdEvent::Kind::resolved, service, {}});
}

// Takes the instance by value because its attributes are replaced here. Taking them also removes
// them from the owner's map, so entries do not pile up for departed instances; one that was never
// resolved gets empty attributes.
void AvahiBrowser::reportLost(ServiceInstance service) {
    if (owner_)
        service.attributes = owner_->resolvedAttributes_.take(instanceKey(service.name, service.type, service.domain));
    Q_EMIT event({DnsSdEvent::Kind::lost, service, {}});
}

} // namespace qf
