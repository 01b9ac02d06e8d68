/*
 * Plays a DNS-SD responder whose network exists only in tables that a test fills. Announcements
 * and browsers add themselves to their owner's lists when built and leave them when destroyed, and
 * the owner walks those lists to send events to browsers of the matching type. Resolves are
 * answered from a table of services, while host lookups queue up until finishLookups. Both kinds
 * of object keep a reference to the owner, so it must outlive them.
 */
#include "FakeDnsSd.h"

#include "platform/PlatformError.h"

namespace qf::test {

FakeAnnouncement::FakeAnnouncement(FakeDnsSd &owner, ServiceInstance service)
    : service(std::move(service)), owner_(owner) {
    owner_.announcements_.append(this);
}

FakeAnnouncement::~FakeAnnouncement() { owner_.announcements_.removeOne(this); }

FakeBrowser::FakeBrowser(FakeDnsSd &owner, QString type) : type(std::move(type)), owner_(owner) {
    owner_.browsers_.append(this);
}

FakeBrowser::~FakeBrowser() { owner_.browsers_.removeOne(this); }

void FakeBrowser::resolve(const ServiceInstance &service) {
    owner_.resolvedNames.append(service.name);
    // Looked up by name alone; the type is not compared. The event is emitted inside this call, so
    // listeners must be connected beforehand.
    const auto it = owner_.network_.constFind(service.name);
    if (it == owner_.network_.constEnd()) {
        Q_EMIT event({DnsSdEvent::Kind::resolveFailed, service, QStringLiteral("timeout")});
        return;
    }
    Q_EMIT event({DnsSdEvent::Kind::resolved, *it, {}});
}

std::unique_ptr<DnsSdAnnouncement> FakeDnsSd::announce(const ServiceInstance &service) {
    // Counted before the failure check, so refused attempts count as well.
    ++announceCalls;
    if (failAnnounce)
        throw PlatformError(QStringLiteral("announce refused"));
    return std::make_unique<FakeAnnouncement>(*this, service);
}

std::unique_ptr<DnsSdBrowser> FakeDnsSd::browse(const QString &type) {
    if (failingBrowseTypes.contains(type))
        throw PlatformError(QStringLiteral("browse refused"));
    return std::make_unique<FakeBrowser>(*this, type);
}

void FakeDnsSd::lookupHost(const QString &hostName, QObject *context,
                           std::function<void(const HostLookupResult &)> done) {
    lookedUpHosts.append(hostName);
    lookups_.append({hostName, context, std::move(done)});
}

void FakeDnsSd::appear(const ServiceInstance &service) {
    network_.insert(service.name, service);
    for (FakeBrowser *browser : std::as_const(browsers_)) {
        if (browser->type == service.type) {
            ServiceInstance found = service;
            // A found event carries no attributes, host or address, so code under test has to
            // resolve to learn them. The table keeps the full service.
            found.attributes.clear();
            found.host.clear();
            found.address.clear();
            Q_EMIT browser->event({DnsSdEvent::Kind::found, found, {}});
        }
    }
}

void FakeDnsSd::appearType(const QString &type, bool fromThisDevice) {
    ServiceInstance found;
    found.type = type;
    found.fromThisDevice = fromThisDevice;
    for (FakeBrowser *browser : std::as_const(browsers_)) {
        // Only browsers opened for allServiceTypes hear this, and nothing is added to the table,
        // so the type cannot be resolved.
        if (browser->type == allServiceTypes)
            Q_EMIT browser->event({DnsSdEvent::Kind::found, found, {}});
    }
}

void FakeDnsSd::disappear(const ServiceInstance &service) {
    network_.remove(service.name);
    for (FakeBrowser *browser : std::as_const(browsers_)) {
        if (browser->type == service.type)
            Q_EMIT browser->event({DnsSdEvent::Kind::lost, service, {}});
    }
}

void FakeDnsSd::change(const ServiceInstance &service) { network_.insert(service.name, service); }

void FakeDnsSd::fallSilent(const ServiceInstance &service) { network_.remove(service.name); }

void FakeDnsSd::finishLookups() {
    // Empties the queue first, so a lookup started from inside a callback waits for the next
    // finishLookups.
    const QList<PendingLookup> pending = std::exchange(lookups_, {});
    for (const PendingLookup &lookup : pending) {
        // The context was destroyed while the lookup waited, so its callback must not run.
        if (!lookup.context)
            continue;
        lookup.done(hostAnswers.value(lookup.hostName, HostLookupResult{{}, QStringLiteral("no such host")}));
    }
}

FakeBrowser *FakeDnsSd::browser(const QString &type) const {
    for (FakeBrowser *browser : browsers_) {
        if (browser->type == type)
            return browser;
    }
    // Null tells a test that no browser of this type is open at the moment.
    return nullptr;
}

QList<ServiceInstance> FakeDnsSd::announced() const {
    QList<ServiceInstance> services;
    for (const FakeAnnouncement *announcement : announcements_)
        services.append(announcement->service);
    return services;
}

} // namespace qf::test
