/*
 * Builds the device that the QML tests drive, from real controllers over fake platform services
 * and a local feedback service, and hands raw pointers to them to the screens through one
 * ScreenServices object. The constructor wires everything once and ends with reset(), which later
 * brings the same controllers back to a known state instead of rebuilding them. A test changes the
 * fakes, for instance by letting a peer appear or by choosing the feedback answer, and reads the
 * effect back from the controllers or from what was recorded here. Two pieces of state need care:
 * the list of peers made to appear, which removeDevices() uses to withdraw them, and the age that
 * shifts the discovery clock.
 */
#include "UiWorld.h"

#include "Answered.h"
#include "common/utils/AppInfoService.h"
#include "features/discovery/application/DiscoveryController.h"
#include "features/discovery/application/DiscoveryDiagnostics.h"
#include "features/discovery/data/ManualPeersService.h"
#include "features/discovery/data/MdnsDiscoveryService.h"
#include "features/feedback/data/FeedbackApi.h"
#include "features/pairing/application/PairingController.h"
#include "features/pairing/data/KeyStore.h"
#include "features/settings/application/SettingsController.h"
#include "features/settings/data/SettingsRepository.h"
#include "features/transfer/application/SharedFilesController.h"
#include "features/transfer/data/SharedFilesRepository.h"

#include <QFile>
#include <QTest>

namespace qf::test {

using namespace Qt::StringLiterals;

// Members are initialised in the order the header declares them, so the fakes exist before the
// repositories that take references to them. The ScreenServices object is a child of this one:
// QObject deletes it after the controllers it points to are gone.
UiWorld::UiWorld(FakeSettingsSource *shellSettings, QObject *parent)
    : QObject(parent), shellSettings_(shellSettings),
      settingsRepository_(SettingsRepository::initialize(*fake_.preferences, *fake_.directories, *fake_.host)),
      keyStore_(test::openKeyStore(fake_.credentials.get(), *fake_.preferences, *fake_.directories)),
      sharedFilesRepository_(std::make_unique<SharedFilesRepository>(*fake_.preferences)),
      sharedFiles_(std::make_unique<SharedFilesController>(sharedFilesRepository_.get(),
                                                           fake_.directories->temporaryDirectory())),
      services_(new ScreenServices(this)) {
    AppInfoService::instance().init();
    // The key store must be open by now, since its key and fingerprint are announced. The clock is
    // a function, so peerAge_ is read at each call: with peerAge_ at 90 it gives the time 90
    // seconds ago.
    discoveryService_ = std::make_unique<MdnsDiscoveryService>(
        *fake_.dnsSd,
        mdns::AnnouncedDevice{u"test-host"_s, u"Test Device"_s, keyStore_->publicKeyFingerprint(), 8081,
                              keyStore_->publicKeyBase64()},
        [this] { return LocalDateTime(QDateTime::currentDateTime().addSecs(-peerAge_)); });
    discoveryService_->start(true);
    // Addresses are saved in this world's own temporary folder, so one world does not read what
    // another saved.
    manualPeers_ = std::make_unique<ManualPeersService>(
        std::make_shared<ManualPeersStore>(manualFolder_.filePath(u"manual_peers.json"_s)));
    discovery_ = std::make_unique<DiscoveryController>(discoveryService_.get(), manualPeers_.get());
    pairing_ = std::make_unique<PairingController>(keyStore_.get());
    // The controller gets a function rather than a reference and so looks discovery up when it
    // needs it. discovery_ is declared before settings_ and therefore outlives it.
    settings_ = std::make_unique<SettingsController>(settingsRepository_.get(),
                                                     [this]() -> DiscoveryController & { return *discovery_; });
    feedback_ = std::make_unique<FeedbackApi>(
        fake_.host.get(),
        FeedbackApi::Options{service_.address(), std::chrono::seconds(30), TestService::certificate()});
    // Connected before reset() runs, so the defaults set there can reach the shell too. With a
    // null shellSettings nothing is mirrored.
    connect(settings_.get(), &SettingsController::stateChanged, this, [this] {
        if (shellSettings_)
            shellSettings_->set(settings_->state());
    });
    services_->discovery = discovery_.get();
    services_->manualPeers = manualPeers_.get();
    services_->pairing = pairing_.get();
    services_->settings = settings_.get();
    services_->keyStore = keyStore_.get();
    services_->sharedFiles = sharedFiles_.get();
    services_->feedback = feedback_.get();
    services_->donationAddress = QUrl(u"https://donate.example.org/quillferry"_s);
    // Records the address instead of opening a browser and reports success to the caller.
    services_->openUrl = [this](const QUrl &url) {
        openedUrls_.append(url.toString());
        return true;
    };
    services_->copyToClipboard = [this](const QString &text) { clipboard_ = text; };
    // Short waits, so that a check ends quickly whatever it finds.
    services_->newDiscoveryDiagnostics = [this](QObject *parent) {
        // Uses the same fake DNS-SD as discovery, so setResponderReachable() also decides what
        // these diagnostics meet.
        return std::make_unique<DiscoveryDiagnostics>(
            *fake_.dnsSd, DiagnosedDevice{u"test-host"_s, false, {}},
            DiagnosticsBounds{std::chrono::milliseconds(10), std::chrono::milliseconds(100)}, parent);
    };
    services_->networkAddresses = fake_.networkAddresses.get();
    // Has to come last: it calls the controllers and writes to services_, which must all be set
    // up.
    reset();
}

UiWorld::~UiWorld() = default;

void UiWorld::setDeviceName(const QString &name) { settings_->updateDeviceName(name); }

// Discovered, manual and trusted devices are kept by different owners, so each kind is removed
// through its own.
void UiWorld::removeDevices() {
    for (const ServiceInstance &peer : std::as_const(peers_))
        fake_.dnsSd->disappear(peer);
    // Without this a later call would report the same devices as gone a second time.
    peers_.clear();
    for (const ManualPeer &peer : manualPeers_->store().peers())
        manualPeers_->remove(peer.address.toString());
    for (const TrustedPeer &peer : pairing_->state().trustedPeers)
        pairing_->untrustPeer(peer.peerId);
}

void UiWorld::reset() {
    removeDevices();
    fake_.dnsSd->responderReachable = true;
    sharedFiles_->clearAllSharedFiles();
    settings_->updateDeviceName(u"Test Device"_s);
    settings_->toggleVisibility(true);
    settings_->toggleAutoAcceptTrusted(false);
    settings_->setBandwidthLimit(0);
    settings_->setPreferredPort(defaultPreferredPort);
    settings_->setDownloadPath(fake_.directories->downloads);
    settings_->setThemeMode(ThemeMode::light);
    settings_->setLocale(u"en"_s);
    // On a home network, with both address families, at the port it asked for.
    fake_.networkAddresses->list = {
        InterfaceAddresses{u"lo"_s, true, true, {QHostAddress(u"127.0.0.1"_s), QHostAddress(u"::1"_s)}},
        InterfaceAddresses{u"wlan0"_s,
                           true,
                           false,
                           {QHostAddress(u"fe80::4a2c:9fff:fe10:2b7"_s), QHostAddress(u"192.168.1.34"_s),
                            QHostAddress(u"2001:db8:4a2c::34"_s)}}};
    services_->serverAddress = ServerAddressInfo{defaultPreferredPort, defaultPreferredPort, false};
    // Undoes setFeedbackAnswer() and setFeedbackAnswers(), and feedbackRequests() counts from zero
    // again.
    service_.status = 200;
    service_.answer = true;
    service_.body = R"({"success":true,"message":"Thanks"})";
    service_.requests.clear();
    openedUrls_.clear();
    clipboard_.clear();
    // Replaces a version left by setAppVersion(), which lives in a process-wide instance and not
    // in this world.
    AppInfoService::instance().init();
    // Called for its side effect: it notes the current browser, so the next call does not report a
    // replacement made by the steps above. Keep it last.
    searchedAgain();
}

void UiWorld::setAppVersion(const QString &version) {
    // Edits a copy and puts it back, so the other package details stay as they were.
    PackageInfo info = AppInfoService::instance().packageInfo();
    info.version = version;
    AppInfoService::instance().setPackageInfo(std::move(info));
}

void UiWorld::addPeer(const QString &id, const QString &name, const QString &address, int ageSeconds,
                      const QString &publicKeyBase64) {
    ServiceInstance service;
    service.name = name;
    service.type = mdns::primaryServiceType;
    service.port = 8080;
    // The identity derives from the id: "nas" announces the fingerprint "fp-nas" and the host
    // "nas.local".
    service.attributes = {
        {u"id"_s, id}, {u"name"_s, name}, {u"fp"_s, u"fp-"_s + id}, {u"http"_s, u"8081"_s}, {u"ws"_s, u"8080"_s}};
    // Without a key the attribute is left out altogether rather than announced empty.
    if (!publicKeyBase64.isEmpty())
        service.attributes.append({u"pk"_s, publicKeyBase64});
    service.host = id + u".local"_s;
    service.address = address;
    // The age applies just to timestamps taken while appear() runs; setting it back to 0 keeps
    // later ones at the real time.
    peerAge_ = ageSeconds;
    fake_.dnsSd->appear(service);
    peerAge_ = 0;
    peers_.append(service);
}

void UiWorld::trust(const QString &id, const QString &name, const QString &fingerprint) {
    pairing_->trustPeer(id, name, {}, fingerprint);
}

QStringList UiWorld::manualAddresses() const {
    QStringList addresses;
    for (const ManualPeer &peer : manualPeers_->store().peers())
        addresses.append(peer.address.toString());
    return addresses;
}

QVariantList UiWorld::trustedPeers() const {
    QVariantList list;
    // Plain maps, with the key as base64 text, so that QML can read the fields by name.
    for (const TrustedPeer &peer : pairing_->state().trustedPeers)
        list.append(QVariantMap{{u"peerId"_s, peer.peerId},
                                {u"name"_s, peer.name},
                                {u"publicKey"_s, QString::fromLatin1(peer.publicKey.toBase64())},
                                {u"fingerprint"_s, peer.fingerprint}});
    return list;
}

QStringList UiWorld::announcedNames() const {
    QStringList names;
    for (const ServiceInstance &service : fake_.dnsSd->announced())
        names.append(service.name);
    return names;
}

QString UiWorld::stored(const QString &key) const {
    const Json record = json::parseObject(fake_.preferences->values.value(u"settings"_s).toUtf8());
    const auto it = record.find(key.toStdString());
    // The text is JSON, so a stored string comes back with its quotes, while a member that is
    // absent gives a null string and differs from a stored false.
    return it == record.end() ? QString() : QString::fromUtf8(json::dump(*it));
}

void UiWorld::share(int count) {
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        // The count so far keeps names apart between calls: with nothing shared, two files become
        // note-0-0 and note-0-1, and the next call starts at note-2-0. The file closes at the end
        // of each round, so its content is written out before sharing starts.
        QFile file(fake_.directories->root() + u"/note-%1-%2.txt"_s.arg(sharedCount()).arg(i));
        if (file.open(QIODevice::WriteOnly))
            file.write("a shared note\n");
        paths << file.fileName();
    }
    // Sizes are read on the controller's worker; wait until the list is published.
    bool done = false;
    // The exception is ignored, so a failed share ends the wait as well; a test sees the
    // difference in sharedCount().
    sharedFiles_->shareFiles(paths, std::nullopt, [&done](std::exception_ptr) { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
}

int UiWorld::sharedCount() const { return int(sharedFiles_->state().files.size()); }

void UiWorld::setFeedbackAnswer(int status, const QString &body) {
    service_.status = status;
    service_.body = body.toUtf8();
}

QString UiWorld::lastFeedbackBody() const {
    return service_.requests.isEmpty() ? QString() : QString::fromUtf8(service_.requests.last().body);
}

bool UiWorld::searchedAgain() {
    QObject *current = fake_.dnsSd->browser(mdns::primaryServiceType);
    // browser_ is a QPointer that turns null when its object is deleted, so a new browser at the
    // same memory address still counts as a replacement. If there was none before and there is
    // none now, the answer is false.
    const bool replaced = browser_ != current;
    browser_ = current;
    return replaced;
}

QString UiWorld::fingerprint() const { return keyStore_->publicKeyFingerprint(); }

} // namespace qf::test
