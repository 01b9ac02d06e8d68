#include "AvahiDnsSdService.h"

#include "NetworkInterfaces.h"
#include "main/Logger.h"
#include "platform/PlatformError.h"

#include <QPointer>
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <net/if.h>

#include <set>

namespace qf {

using namespace Qt::StringLiterals;

namespace {

constexpr int reconnectIntervalMs = 2000;
// A DNS label holds at most 63 bytes; longer device names are cut at a character boundary.
constexpr qsizetype maxInstanceNameBytes = 63;

QString errorText(int error) { return QString::fromUtf8(avahi_strerror(error)); }

QString clientErrorText(AvahiClient *client) { return errorText(avahi_client_errno(client)); }

QByteArray instanceName(const QString &name) {
    QByteArray utf8 = name.toUtf8();
    if (utf8.size() <= maxInstanceNameBytes)
        return utf8;
    qsizetype cut = maxInstanceNameBytes;
    while (cut > 0 && (quint8(utf8[cut]) & 0xC0) == 0x80)
        --cut;
    return utf8.left(cut);
}

QString instanceKey(const QString &name, const QString &type, const QString &domain) {
    return name + QChar(0x1f) + type + QChar(0x1f) + domain;
}

AvahiStringList *toStringList(const TxtAttributes &attributes) {
    AvahiStringList *list = nullptr;
    for (const TxtAttribute &attribute : attributes)
        list = avahi_string_list_add_pair(list, attribute.key.toUtf8().constData(), attribute.value.toUtf8().constData());
    return list;
}

// The list Avahi hands over holds the record's strings last first.
TxtAttributes fromStringList(AvahiStringList *list) {
    TxtAttributes attributes;
    for (AvahiStringList *item = list; item; item = avahi_string_list_get_next(item)) {
        const QByteArray text(reinterpret_cast<const char *>(avahi_string_list_get_text(item)),
                              qsizetype(avahi_string_list_get_size(item)));
        const qsizetype equals = text.indexOf('=');
        if (equals == 0 || text.isEmpty())
            continue;
        attributes.prepend({QString::fromUtf8(text.left(equals < 0 ? text.size() : equals)),
                            equals < 0 ? QString() : QString::fromUtf8(text.mid(equals + 1))});
    }
    return attributes;
}

QString addressText(const AvahiAddress *address, AvahiIfIndex interfaceIndex) {
    char buffer[AVAHI_ADDRESS_STR_MAX];
    avahi_address_snprint(buffer, sizeof buffer, address);
    QString text = QString::fromLatin1(buffer);
    if (address->proto == AVAHI_PROTO_INET6 && text.startsWith(u"fe80"_s, Qt::CaseInsensitive)) {
        char name[IF_NAMESIZE] = {};
        if (interfaceIndex >= 0 && if_indextoname(unsigned(interfaceIndex), name))
            text += u'%' + QString::fromLatin1(name);
    }
    return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------

class AvahiAnnouncement : public DnsSdAnnouncement {
public:
    AvahiAnnouncement(AvahiDnsSdService &owner, ServiceInstance service)
        : owner_(&owner), service_(std::move(service)), name_(instanceName(service_.name)) {
        owner_->announcements_.append(this);
    }

    ~AvahiAnnouncement() override {
        withdraw();
        if (owner_)
            owner_->announcements_.removeOne(this);
    }

    // Adds the service to a new entry group and commits it. Throws PlatformError.
    void publish(AvahiClient *client) {
        withdraw();
        group_ = avahi_entry_group_new(client, &AvahiAnnouncement::onGroupState, this);
        if (!group_)
            throw PlatformError(u"Cannot create the announcement: "_s + clientErrorText(client));
        AvahiStringList *txt = toStringList(service_.attributes);
        int error = avahi_entry_group_add_service_strlst(
            group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), name_.constData(),
            service_.type.toUtf8().constData(), nullptr, nullptr, service_.port, txt);
        avahi_string_list_free(txt);
        if (error >= 0)
            error = avahi_entry_group_commit(group_);
        if (error < 0) {
            withdraw();
            throw PlatformError(u"Cannot announce "_s + service_.name + u": "_s + errorText(error));
        }
    }

    void withdraw() {
        if (group_) {
            avahi_entry_group_free(group_);
            group_ = nullptr;
        }
    }

    void republishQuietly(AvahiClient *client) {
        try {
            publish(client);
        } catch (...) {
            logger().error(u"❌ Announcement failed"_s, std::current_exception());
        }
    }

    bool isPublished() const { return group_ != nullptr; }

private:
    static void onGroupState(AvahiEntryGroup *group, AvahiEntryGroupState state, void *self) {
        static_cast<AvahiAnnouncement *>(self)->handleGroupState(group, state);
    }

    void handleGroupState(AvahiEntryGroup *group, AvahiEntryGroupState state) {
        if (state == AVAHI_ENTRY_GROUP_COLLISION) {
            // Another device took this name: go on under the next free one ("Name #2").
            char *alternative = avahi_alternative_service_name(name_.constData());
            logger().warning(u"⚠️ Service name %1 is taken, announcing as %2"_s.arg(
                QString::fromUtf8(name_), QString::fromUtf8(alternative)));
            name_ = alternative;
            avahi_free(alternative);
            // Not from inside Avahi's callback; the client may be gone by then.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (owner_ && owner_->client_ && owner_->clientState_ == AVAHI_CLIENT_S_RUNNING)
                        republishQuietly(owner_->client_);
                },
                Qt::QueuedConnection);
        } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
            logger().error(u"❌ Announcement failed: "_s + clientErrorText(avahi_entry_group_get_client(group)));
        } else if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
            logger().debug(u"Announced as "_s + QString::fromUtf8(name_));
        }
    }

    QPointer<AvahiDnsSdService> owner_;
    ServiceInstance service_;
    QByteArray name_;
    AvahiEntryGroup *group_ = nullptr;
};

// ---------------------------------------------------------------------------------------------

class AvahiBrowser : public DnsSdBrowser {
public:
    AvahiBrowser(AvahiDnsSdService &owner, QString type) : owner_(&owner), type_(std::move(type)) {
        owner_->browsers_.append(this);
    }

    ~AvahiBrowser() override {
        detach(false);
        if (owner_)
            owner_->browsers_.removeOne(this);
    }

    // Throws PlatformError.
    void attach(AvahiClient *client) {
        if (browser_)
            return;
        client_ = client;
        browser_ = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, type_.toUtf8().constData(),
                                             nullptr, AvahiLookupFlags(0), &AvahiBrowser::onBrowse, this);
        if (!browser_)
            throw PlatformError(u"Cannot browse for "_s + type_ + u": "_s + clientErrorText(client));
    }

    // Stops the Avahi objects; with `reportLost`, every instance seen so far is reported lost.
    void detach(bool announceLoss) {
        for (AvahiServiceResolver *resolver : resolvers_)
            avahi_service_resolver_free(resolver);
        resolvers_.clear();
        if (browser_)
            avahi_service_browser_free(browser_);
        browser_ = nullptr;
        client_ = nullptr;
        const auto seen = std::exchange(seen_, {});
        if (!announceLoss)
            return;
        for (auto it = seen.cbegin(); it != seen.cend(); ++it)
            reportLost(it->service);
    }

    void resolve(const ServiceInstance &service) override {
        AvahiServiceResolver *resolver = nullptr;
        if (client_) {
            resolver = avahi_service_resolver_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET,
                                                  service.name.toUtf8().constData(), service.type.toUtf8().constData(),
                                                  service.domain.toUtf8().constData(), AVAHI_PROTO_INET,
                                                  AvahiLookupFlags(0), &AvahiBrowser::onResolve, this);
        }
        if (!resolver) {
            const QString error = client_ ? clientErrorText(client_) : u"mDNS responder unavailable"_s;
            QMetaObject::invokeMethod(
                this, [this, service, error] { Q_EMIT event({DnsSdEvent::Kind::resolveFailed, service, error}); },
                Qt::QueuedConnection);
            return;
        }
        resolvers_.insert(resolver);
    }

private:
    struct Seen {
        ServiceInstance service;
        std::set<AvahiIfIndex> interfaces;
    };

    static void onBrowse(AvahiServiceBrowser *, AvahiIfIndex interfaceIndex, AvahiProtocol, AvahiBrowserEvent event,
                         const char *name, const char *type, const char *domain, AvahiLookupResultFlags, void *self) {
        static_cast<AvahiBrowser *>(self)->handleBrowse(interfaceIndex, event, name, type, domain);
    }

    void handleBrowse(AvahiIfIndex interfaceIndex, AvahiBrowserEvent event, const char *name, const char *type,
                      const char *domain) {
        if (event == AVAHI_BROWSER_FAILURE) {
            logger().warning(u"⚠️ Browsing for "_s + type_ + u" failed: "_s + clientErrorText(client_));
            return;
        }
        if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE)
            return;
        ServiceInstance service;
        service.name = QString::fromUtf8(name);
        service.type = QString::fromUtf8(type);
        service.domain = QString::fromUtf8(domain);
        const QString key = instanceKey(service.name, service.type, service.domain);

        // An instance seen on several interfaces is found once and lost when the last one drops it.
        if (event == AVAHI_BROWSER_NEW) {
            Seen &seen = seen_[key];
            const bool first = seen.interfaces.empty();
            seen.service = service;
            seen.interfaces.insert(interfaceIndex);
            if (first)
                Q_EMIT this->event({DnsSdEvent::Kind::found, service, {}});
            return;
        }
        const auto it = seen_.find(key);
        if (it == seen_.end())
            return;
        it->interfaces.erase(interfaceIndex);
        if (!it->interfaces.empty())
            return;
        seen_.erase(it);
        reportLost(service);
    }

    void reportLost(ServiceInstance service) {
        if (owner_)
            service.attributes = owner_->resolvedAttributes_.take(
                instanceKey(service.name, service.type, service.domain));
        Q_EMIT event({DnsSdEvent::Kind::lost, service, {}});
    }

    static void onResolve(AvahiServiceResolver *resolver, AvahiIfIndex interfaceIndex, AvahiProtocol,
                          AvahiResolverEvent event, const char *name, const char *type, const char *domain,
                          const char *hostName, const AvahiAddress *address, uint16_t port, AvahiStringList *txt,
                          AvahiLookupResultFlags, void *self) {
        auto *browser = static_cast<AvahiBrowser *>(self);
        ServiceInstance service;
        service.name = QString::fromUtf8(name);
        service.type = QString::fromUtf8(type);
        service.domain = QString::fromUtf8(domain);
        QString error;
        if (event == AVAHI_RESOLVER_FOUND) {
            service.host = QString::fromUtf8(hostName);
            service.address = address ? addressText(address, interfaceIndex) : QString();
            service.port = port;
            service.attributes = fromStringList(txt);
        } else {
            error = clientErrorText(avahi_service_resolver_get_client(resolver));
        }
        browser->resolvers_.erase(resolver);
        avahi_service_resolver_free(resolver);
        browser->handleResolved(event == AVAHI_RESOLVER_FOUND, service, error);
    }

    void handleResolved(bool found, const ServiceInstance &service, const QString &error) {
        if (!found) {
            Q_EMIT event({DnsSdEvent::Kind::resolveFailed, service, error});
            return;
        }
        if (owner_)
            owner_->resolvedAttributes_.insert(instanceKey(service.name, service.type, service.domain),
                                               service.attributes);
        Q_EMIT event({DnsSdEvent::Kind::resolved, service, {}});
    }

    QPointer<AvahiDnsSdService> owner_;
    QString type_;
    AvahiClient *client_ = nullptr;
    AvahiServiceBrowser *browser_ = nullptr;
    std::set<AvahiServiceResolver *> resolvers_;
    QHash<QString, Seen> seen_;
};

// ---------------------------------------------------------------------------------------------

// Looks a host name up for IPv4 and IPv6 at once; an IPv4 answer ends the lookup.
class AvahiHostLookup {
public:
    AvahiHostLookup(AvahiDnsSdService &owner, QString hostName, QObject *context,
                    std::function<void(const HostLookupResult &)> done)
        : owner_(owner), hostName_(std::move(hostName)), context_(context), done_(std::move(done)) {}

    ~AvahiHostLookup() { cancel(); }

    bool start(AvahiClient *client) {
        const QByteArray name = hostName_.toUtf8();
        for (AvahiProtocol protocol : {AVAHI_PROTO_INET, AVAHI_PROTO_INET6}) {
            AvahiHostNameResolver *resolver =
                avahi_host_name_resolver_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, name.constData(), protocol,
                                             AvahiLookupFlags(0), &AvahiHostLookup::onResolve, this);
            if (resolver)
                pending_.insert(resolver);
        }
        return !pending_.empty();
    }

    void cancel() {
        for (AvahiHostNameResolver *resolver : pending_)
            avahi_host_name_resolver_free(resolver);
        pending_.clear();
    }

private:
    static void onResolve(AvahiHostNameResolver *resolver, AvahiIfIndex interfaceIndex, AvahiProtocol,
                          AvahiResolverEvent event, const char *, const AvahiAddress *address, AvahiLookupResultFlags,
                          void *self) {
        auto *lookup = static_cast<AvahiHostLookup *>(self);
        if (event == AVAHI_RESOLVER_FOUND && address) {
            const QString text = addressText(address, interfaceIndex);
            if (address->proto == AVAHI_PROTO_INET)
                lookup->result_.addresses.prepend(text);
            else
                lookup->result_.addresses.append(text);
        }
        lookup->pending_.erase(resolver);
        avahi_host_name_resolver_free(resolver);
        const bool haveIpv4 = event == AVAHI_RESOLVER_FOUND && address && address->proto == AVAHI_PROTO_INET;
        if (haveIpv4 || lookup->pending_.empty())
            lookup->finish();
    }

    void finish() {
        cancel();
        if (result_.addresses.isEmpty())
            result_.error = u"no address found for "_s + hostName_;
        const HostLookupResult result = result_;
        const auto done = std::move(done_);
        const QPointer<QObject> context = context_;
        owner_.lookups_.removeOne(this);
        delete this;
        if (context)
            done(result);
    }

    AvahiDnsSdService &owner_;
    QString hostName_;
    QPointer<QObject> context_;
    std::function<void(const HostLookupResult &)> done_;
    std::set<AvahiHostNameResolver *> pending_;
    HostLookupResult result_;
};

// ---------------------------------------------------------------------------------------------

AvahiDnsSdService::AvahiDnsSdService(QObject *parent) : DnsSdService(parent) {
    reconnectTimer_.setSingleShot(true);
    reconnectTimer_.setInterval(reconnectIntervalMs);
    connect(&reconnectTimer_, &QTimer::timeout, this, &AvahiDnsSdService::reconnect);
}

AvahiDnsSdService::~AvahiDnsSdService() {
    qDeleteAll(std::exchange(lookups_, {}));
    for (AvahiBrowser *browser : std::as_const(browsers_))
        browser->detach(false);
    for (AvahiAnnouncement *announcement : std::as_const(announcements_))
        announcement->withdraw();
    if (client_)
        avahi_client_free(client_);
}

bool AvahiDnsSdService::isUsable() const {
    return client_ && (clientState_ == AVAHI_CLIENT_S_RUNNING || clientState_ == AVAHI_CLIENT_S_REGISTERING ||
                       clientState_ == AVAHI_CLIENT_S_COLLISION);
}

AvahiClient *AvahiDnsSdService::connectedClient() {
    if (!client_ && !lost_) {
        int error = 0;
        client_ = newClient(0, &error);
        if (!client_)
            throw PlatformError(u"Cannot reach the mDNS responder (avahi-daemon): "_s + errorText(error));
        clientState_ = avahi_client_get_state(client_);
        if (!isUsable()) {
            avahi_client_free(std::exchange(client_, nullptr));
            throw PlatformError(u"The mDNS responder (avahi-daemon) is not running"_s);
        }
    }
    // While a lost daemon is awaited, new announcements and browsers wait for it as well.
    return isUsable() ? client_ : nullptr;
}

std::unique_ptr<DnsSdAnnouncement> AvahiDnsSdService::announce(const ServiceInstance &service) {
    AvahiClient *client = connectedClient();
    auto announcement = std::make_unique<AvahiAnnouncement>(*this, service);
    // While the daemon settles its own host name, publishing waits for the running state.
    if (client && clientState_ == AVAHI_CLIENT_S_RUNNING)
        announcement->publish(client);
    return announcement;
}

std::unique_ptr<DnsSdBrowser> AvahiDnsSdService::browse(const QString &type) {
    AvahiClient *client = connectedClient();
    auto browser = std::make_unique<AvahiBrowser>(*this, type);
    if (client)
        browser->attach(client);
    return browser;
}

void AvahiDnsSdService::lookupHost(const QString &hostName, QObject *context,
                                   std::function<void(const HostLookupResult &)> done) {
    auto *lookup = new AvahiHostLookup(*this, hostName, context, done);
    if (isUsable() && lookup->start(client_)) {
        lookups_.append(lookup);
        return;
    }
    const QString error = isUsable() ? clientErrorText(client_) : u"mDNS responder unavailable"_s;
    delete lookup;
    QMetaObject::invokeMethod(
        context, [done, error] { done({{}, error}); }, Qt::QueuedConnection);
}

QList<NetworkInterfaceInfo> AvahiDnsSdService::networkInterfaces() const { return listNetworkInterfaces(); }

std::optional<QString> AvahiDnsSdService::wirelessIpv4Address() const { return findWirelessIpv4Address(); }

AvahiClient *AvahiDnsSdService::newClient(int flags, int *error) {
    const auto onState = [](AvahiClient *client, AvahiClientState state, void *self) {
        static_cast<AvahiDnsSdService *>(self)->handleClientState(client, state);
    };
    return avahi_client_new(poll_.api(), AvahiClientFlags(flags), onState, this, error);
}

void AvahiDnsSdService::handleClientState(AvahiClient *client, int state) {
    clientState_ = state;
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
    case AVAHI_CLIENT_S_REGISTERING:
        // Also reached from inside avahi_client_new, before client_ is set.
        if (client_ && lost_) {
            lost_ = false;
            logger().info(u"✅ The mDNS responder is back"_s);
            Q_EMIT availabilityChanged(true);
        }
        if (client_ == client)
            attachAll();
        break;
    case AVAHI_CLIENT_S_COLLISION:
        // Our host name is taken; the daemon picks another and publishing starts over.
        for (AvahiAnnouncement *announcement : std::as_const(announcements_))
            announcement->withdraw();
        break;
    case AVAHI_CLIENT_FAILURE:
        if (client_ != client || avahi_client_errno(client) != AVAHI_ERR_DISCONNECTED) {
            logger().warning(u"⚠️ mDNS client failure: "_s + clientErrorText(client));
            if (client_ != client)
                break;
        }
        // Free the client once Avahi has returned from this callback.
        QMetaObject::invokeMethod(this, &AvahiDnsSdService::dropClient, Qt::QueuedConnection);
        break;
    default:
        break;
    }
}

void AvahiDnsSdService::dropClient() {
    if (!client_)
        return;
    logger().warning(u"⚠️ Lost the mDNS responder (avahi-daemon); waiting for it to return"_s);
    qDeleteAll(std::exchange(lookups_, {}));
    for (AvahiAnnouncement *announcement : std::as_const(announcements_))
        announcement->withdraw();
    for (AvahiBrowser *browser : std::as_const(browsers_))
        browser->detach(true);
    avahi_client_free(client_);
    client_ = nullptr;
    clientState_ = -1;
    lost_ = true;
    Q_EMIT availabilityChanged(false);
    reconnect();
}

void AvahiDnsSdService::reconnect() {
    if (client_)
        return;
    int error = 0;
    // Waits in the connecting state until the daemon shows up on the bus again.
    client_ = newClient(AVAHI_CLIENT_NO_FAIL, &error);
    if (!client_) {
        logger().debug(u"mDNS responder still unreachable: "_s + errorText(error));
        reconnectTimer_.start();
        return;
    }
    clientState_ = avahi_client_get_state(client_);
    if (isUsable())
        handleClientState(client_, clientState_);
}

void AvahiDnsSdService::attachAll() {
    for (AvahiBrowser *browser : std::as_const(browsers_)) {
        try {
            browser->attach(client_);
        } catch (...) {
            logger().error(u"❌ Browsing could not resume"_s, std::current_exception());
        }
    }
    if (clientState_ != AVAHI_CLIENT_S_RUNNING)
        return;
    for (AvahiAnnouncement *announcement : std::as_const(announcements_)) {
        if (!announcement->isPublished())
            announcement->republishQuietly(client_);
    }
}

} // namespace qf
