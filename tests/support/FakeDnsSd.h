#pragma once

#include "platform/DnsSdService.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>

namespace qf::test {

class FakeDnsSd;

class FakeAnnouncement : public DnsSdAnnouncement {
    Q_OBJECT
public:
    FakeAnnouncement(FakeDnsSd &owner, ServiceInstance service);
    ~FakeAnnouncement() override;
    ServiceInstance service;

private:
    FakeDnsSd &owner_;
};

class FakeBrowser : public DnsSdBrowser {
    Q_OBJECT
public:
    FakeBrowser(FakeDnsSd &owner, QString type);
    ~FakeBrowser() override;
    void resolve(const ServiceInstance &service) override;
    QString type;

private:
    FakeDnsSd &owner_;
};

// An in-memory DNS-SD responder. Tests put services "on the network" (resolvable by name) and
// make browsers report them; resolving answers at once with what the network holds.
class FakeDnsSd : public DnsSdService {
    Q_OBJECT
public:
    std::unique_ptr<DnsSdAnnouncement> announce(const ServiceInstance &service) override;
    std::unique_ptr<DnsSdBrowser> browse(const QString &type) override;
    bool isResponderReachable() override { return responderReachable; }
    void lookupHost(const QString &hostName, QObject *context,
                    std::function<void(const HostLookupResult &)> done) override;
    QList<NetworkInterfaceInfo> networkInterfaces() const override { return interfaces; }
    std::optional<QString> wirelessIpv4Address() const override { return wirelessAddress; }

    // Browsers of the service's type report it found; a resolve then answers with `service`.
    void appear(const ServiceInstance &service);
    // Browsers of all service types report `type` found.
    void appearType(const QString &type, bool fromThisDevice = false);
    // Browsers of the service's type report it lost, with the attributes it was resolved with.
    void disappear(const ServiceInstance &service);
    // From now on a resolve answers with `service` (a new address, say); browsers hear nothing.
    void change(const ServiceInstance &service);
    // The service stops answering resolves but browsers still list it, as when a device loses
    // power and the responder's cache has not expired it yet.
    void fallSilent(const ServiceInstance &service);
    // Completes every pending host lookup with the answers in `hostAnswers`, or a failure.
    void finishLookups();

    FakeBrowser *browser(const QString &type) const;
    QList<ServiceInstance> announced() const;

    QList<NetworkInterfaceInfo> interfaces;
    std::optional<QString> wirelessAddress;
    QHash<QString, HostLookupResult> hostAnswers;
    QSet<QString> failingBrowseTypes;
    bool failAnnounce = false;
    bool responderReachable = true;
    int announceCalls = 0;
    QStringList resolvedNames; // in the order resolves were asked for
    QStringList lookedUpHosts;

private:
    friend class FakeAnnouncement;
    friend class FakeBrowser;

    struct PendingLookup {
        QString hostName;
        QPointer<QObject> context;
        std::function<void(const HostLookupResult &)> done;
    };

    QList<FakeAnnouncement *> announcements_;
    QList<FakeBrowser *> browsers_;
    QHash<QString, ServiceInstance> network_; // by instance name
    QList<PendingLookup> lookups_;
};

} // namespace qf::test
