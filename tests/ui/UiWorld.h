#pragma once

#include "FakeDnsSd.h"
#include "FakePlatform.h"
#include "FakeSettingsSource.h"
#include "TestService.h"
#include "main/ScreenServices.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>
#include <memory>

namespace qf {
class DiscoveryController;
class FeedbackApi;
class KeyStore;
class ManualPeersService;
class MdnsDiscoveryService;
class PairingController;
class SettingsController;
class SettingsRepository;
class SharedFilesController;
class SharedFilesRepository;
} // namespace qf

namespace qf::test {

// The services behind the screens, made of the real controllers over in-memory fakes: discovery
// over a fake DNS-SD, settings and trusted peers in memory, feedback to a local HTTPS service.
// QML tests reach it as the TestWorld singleton.
class UiWorld : public QObject {
    Q_OBJECT
public:
    // Settings replacements are mirrored into `shellSettings`, which the shell follows.
    explicit UiWorld(FakeSettingsSource *shellSettings, QObject *parent = nullptr);
    ~UiWorld() override;

    ScreenServices *services() { return services_; }
    SettingsController &settings() { return *settings_; }

    // Back to a fresh device: default settings in English and light, no peers, no trust, nothing shared.
    Q_INVOKABLE void reset();
    // Forgets every device: discovered, added by address and trusted.
    Q_INVOKABLE void removeDevices();
    // A device on the network, resolved `ageSeconds` ago.
    Q_INVOKABLE void addPeer(const QString &id, const QString &name, const QString &address, int ageSeconds = 0,
                             const QString &publicKeyBase64 = {});
    Q_INVOKABLE void trust(const QString &id, const QString &name, const QString &fingerprint);
    Q_INVOKABLE QVariantList trustedPeers() const;
    // The devices added by address, as "host:port", in the order added.
    Q_INVOKABLE QStringList manualAddresses() const;
    Q_INVOKABLE QStringList announcedNames() const;
    // Whether the Avahi daemon answers; the diagnostics of the empty peers screen ask it.
    Q_INVOKABLE void setResponderReachable(bool reachable) { fake_.dnsSd->responderReachable = reachable; }
    // Whether the primary browser was replaced since the last call: a search started anew.
    Q_INVOKABLE bool searchedAgain();
    // A member of the stored settings record, as JSON text.
    Q_INVOKABLE QString stored(const QString &key) const;
    Q_INVOKABLE void setDeviceName(const QString &name);
    Q_INVOKABLE void share(int count);
    Q_INVOKABLE int sharedCount() const;
    Q_INVOKABLE void setFeedbackAnswer(int status, const QString &body);
    Q_INVOKABLE void setFeedbackAnswers(bool answer) { service_.answer = answer; }
    Q_INVOKABLE int feedbackRequests() const { return int(service_.requests.size()); }
    Q_INVOKABLE QString lastFeedbackBody() const;
    Q_INVOKABLE QStringList openedUrls() const { return openedUrls_; }
    Q_INVOKABLE QString clipboard() const { return clipboard_; }
    Q_INVOKABLE QString fingerprint() const;
    // The version the application reports until reset().
    Q_INVOKABLE void setAppVersion(const QString &version);

private:
    FakeSettingsSource *shellSettings_;
    FakePlatform fake_;
    TestService service_;
    std::unique_ptr<SettingsRepository> settingsRepository_;
    std::unique_ptr<KeyStore> keyStore_;
    std::unique_ptr<SharedFilesRepository> sharedFilesRepository_;
    std::unique_ptr<SharedFilesController> sharedFiles_;
    std::unique_ptr<MdnsDiscoveryService> discoveryService_;
    QTemporaryDir manualFolder_;
    std::unique_ptr<ManualPeersService> manualPeers_;
    std::unique_ptr<DiscoveryController> discovery_;
    std::unique_ptr<PairingController> pairing_;
    std::unique_ptr<SettingsController> settings_;
    std::unique_ptr<FeedbackApi> feedback_;
    ScreenServices *services_;
    int peerAge_ = 0;
    QPointer<QObject> browser_;
    QList<ServiceInstance> peers_;
    QStringList openedUrls_;
    QString clipboard_;
};

} // namespace qf::test
