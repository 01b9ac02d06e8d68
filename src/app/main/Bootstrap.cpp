/*
 * Starts the stores and services on the event loop and hands a filled container to a callback, or
 * a null one with the failure. An attempt opens preferences, settings and device key, then the
 * other stores, then the file server, discovery and downloads. A failure in the stores throws the
 * container away, clears what was found damaged and tries once more, while a service that cannot
 * start is logged. The running file server works from snapshots, rebuilt whole when settings,
 * shared items, trusted peers or discovered devices change; its callbacks hold raw pointers to the
 * container, which has to outlive their use.
 */
#include "main/Bootstrap.h"

#include "common/utils/AtomicFile.h"
#include "common/utils/DamagedCopy.h"
#include "features/discovery/application/DiscoveryController.h"
#include "features/discovery/data/ManualPeersService.h"
#include "features/discovery/data/MdnsDiscoveryService.h"
#include "features/pairing/application/PairingController.h"
#include "features/pairing/data/KeyStore.h"
#include "features/settings/application/SettingsController.h"
#include "features/settings/data/SettingsRepository.h"
#include "features/transfer/application/AutoAcceptRule.h"
#include "features/transfer/application/IncomingRequestsController.h"
#include "features/transfer/application/SharedFilesController.h"
#include "features/transfer/application/TransferController.h"
#include "features/transfer/data/HttpFileServer.h"
#include "features/transfer/data/ResumableStore.h"
#include "features/transfer/data/SharedFilesRepository.h"
#include "main/AppContainer.h"
#include "main/Logger.h"
#include "platform/PlatformError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>

namespace qf {

// Sorts a failure by rethrowing it, so the pointer must hold an exception. At most one field is
// set: a DamagedPreferencesError marks the preferences file, a DamagedDeviceKeyError names the
// place of the key. Anything else, such as the PlatformError for a missing documents folder,
// leaves both unset, and clearing then looks at the state files alone.
FoundDamage FoundDamage::of(const std::exception_ptr &failure) {
    FoundDamage found;
    try {
        std::rethrow_exception(failure);
    } catch (const DamagedPreferencesError &) {
        found.preferencesFile = true;
    } catch (const DamagedDeviceKeyError &e) {
        found.deviceKey = e.place();
    } catch (...) {
    }
    return found;
}

// One start-up: its steps, its one retry, and the objects of the attempt in progress. It lives
// with the caller's context object, so the keyring's late answers end with it.
class Bootstrap::Run : public QObject {
public:
    Run(const Bootstrap &bootstrap, QObject *context, Done done)
        : QObject(context), bootstrap_(bootstrap), done_(std::move(done)) {}

    // Catches what is thrown before the key store takes over. Its answer may come after this call
    // has returned, so the callback in openStores() reports its own failures.
    void attempt() {
        try {
            openStores();
        } catch (...) {
            attemptFailed(std::current_exception());
        }
    }

private:
    // Preferences and settings, then the key store, whose answer carries on.
    void openStores() {
        const Platform &platform = bootstrap_.platform_;
        const QString documents = platform.directories->documentsDirectory();
        if (documents.isEmpty())
            throw PlatformError(QStringLiteral("The platform has no documents folder"));
        logger(lcApp()).info(QStringLiteral("App directory: ") + documents);

        // Each attempt fills a container of its own, so a retry sees nothing of the stores the
        // failed one had opened.
        container_ = std::make_unique<AppContainer>(platform);
        std::shared_ptr<PreferencesStore> preferences;
        try {
            preferences = platform.openPreferences();
        } catch (const FormatError &e) {
            // Only a format error is turned into the type that FoundDamage::of() recognises. Other
            // errors pass through unchanged, and the preferences file is then left where it is.
            throw DamagedPreferencesError(QString::fromUtf8(e.what()));
        }
        container_->preferencesStoreProvider().set(preferences);
        container_->settingsRepositoryProvider().set(
            SettingsRepository::initialize(*preferences, *platform.directories, *platform.host));
        KeyStore::initialize(platform.credentials.get(), *preferences, *platform.directories, this,
                             [this](std::unique_ptr<KeyStore> keys, std::exception_ptr failure) {
                                 if (!keys)
                                     return attemptFailed(failure);
                                 try {
                                     openRest(std::move(keys));
                                 } catch (...) {
                                     return attemptFailed(std::current_exception());
                                 }
                                 startServices();
                             });
    }

    // Needs the preferences to be in the container already. Whatever throws here fails the whole
    // attempt, unlike a file server, DNS-SD discovery or download manager that does not start.
    void openRest(std::unique_ptr<KeyStore> keys) {
        container_->keyStoreProvider().set(std::move(keys));
        logger(lcApp()).info(QStringLiteral("Device fingerprint: ") +
                             container_->keyStoreProvider().read()->publicKeyFingerprint());
        const Platform &platform = bootstrap_.platform_;
        container_->resumableStoreProvider().set(ResumableStore::initialize(*platform.directories));
        PreferencesStore &preferences = *container_->preferencesStoreProvider().read();
        container_->sharedFilesRepoProvider().set(std::make_shared<SharedFilesRepository>(preferences));
        container_->sharedFilesRepoProvider().read()->migratePlainPins();
        container_->manualPeersStoreProvider().set(std::make_shared<ManualPeersStore>(
            platform.directories->documentsDirectory() + QLatin1Char('/') + QLatin1String(ManualPeersStore::fileName)));
    }

    // Each service that fails to start is logged and left out; start-up goes on without it.
    void startServices() {
        const Services &services = bootstrap_.services_;
        // The order matters: discovery announces the port the file server really got, so the
        // server comes first. The server's inputs are followed after discovery, because starting
        // discovery invalidates the controller that followFileServerInputs() connects to.
        if (services.fileServer)
            bootstrap_.startFileServer(*container_);
        if (services.discovery) {
            startDiscovery(*container_);
            startManualPeers(*container_);
        }
        if (container_->fileServerProvider().read())
            followFileServerInputs(*container_);
        if (services.downloads) {
            try {
                // Reading it restores and resumes the downloads of the last run.
                container_->downloadManagerProvider().read();
            } catch (...) {
                logger(lcApp()).error(QStringLiteral("❌ Failed to start the download manager"),
                                      std::current_exception());
            }
        }
        // A null failure means the stores are open; it does not mean that every service runs.
        // Users of the container still have to check the providers for null.
        finish(nullptr);
    }

    // Allows one retry. For example, a damaged preferences file fails the first attempt, is moved
    // aside, and attempt() runs again; if that fails too, the second failure is the one reported,
    // with no container. The container is dropped before any clearing, so its stores are not kept
    // in use while their files are moved.
    void attemptFailed(const std::exception_ptr &failure) {
        container_.reset();
        if (retried_) {
            logger(lcApp()).error(QStringLiteral("❌ Start-up failed again"), failure);
            return finish(failure);
        }
        retried_ = true;
        logger(lcApp()).error(QStringLiteral("❌ Start-up failed"), failure);
        // This object is the context of the clearing, so a retry still waiting in the queue is
        // dropped if the caller's context ends first.
        bootstrap_.clearCorruptedData(FoundDamage::of(failure), this, [this] {
            logger(lcApp()).warning(QStringLiteral("⚠️ Retrying start-up once after clearing damaged data"));
            attempt();
        });
    }

    // Answers through the context rather than from inside this object, so that `done` may end the
    // context, and this object with it.
    void finish(const std::exception_ptr &failure) {
        // The shared pointer keeps the lambda copyable, which a captured unique_ptr would not, and
        // lets the const lambda still move the container out. If the context ends before the call
        // is delivered, the container is destroyed along with the lambda.
        auto container = std::make_shared<std::unique_ptr<AppContainer>>(std::move(container_));
        const auto answer = [done = done_, container, failure] { done(std::move(*container), failure); };
        QMetaObject::invokeMethod(parent(), answer, Qt::QueuedConnection);
        // The queued answer holds its own copy of the callback and the container, so it does not
        // need this object any more.
        deleteLater();
    }

    // A copy, because the Bootstrap that start() is called on may be a temporary that is gone
    // before the first step runs.
    Bootstrap bootstrap_;
    Done done_;
    bool retried_ = false;
    std::unique_ptr<AppContainer> container_;
};

// The context must not be null and needs a running event loop in its thread. Destroying it cancels
// the start-up, and the callback is then not called.
void Bootstrap::start(QObject *context, Done done) const {
    auto *run = new Run(*this, context, std::move(done));
    // Even the first step waits for the event loop, so `done` never runs inside this call.
    QMetaObject::invokeMethod(
        run, [run] { run->attempt(); }, Qt::QueuedConnection);
}

Bootstrap::Bootstrap(Platform platform, FileServerStarter startServer, Services services)
    : platform_(std::move(platform)), startServer_(std::move(startServer)), services_(services) {}

void Bootstrap::startFileServer(AppContainer &container) const {
    try {
        const quint16 preferredPort = container.settingsRepositoryProvider().read()->settings().preferredPort;
        // An injected starter takes precedence and does not receive the preferred port. Either way
        // this first snapshot has no device part, since the server is not in its provider yet; the
        // publish at the end of followFileServerInputs() supplies it.
        auto server = startServer_
                          ? startServer_(fileServerSnapshot(container), makeFileServerCallbacks(container))
                          : HttpFileServer::start(fileServerSnapshot(container), makeFileServerCallbacks(container),
                                                  container.platform().serverCalls, {}, QHostAddress(QHostAddress::Any),
                                                  preferredPort);
        // Set only once the server has started. After a failure the provider stays empty, which
        // startDiscovery() and startServices() both test for.
        container.fileServerProvider().set(server);
        logger(lcApp()).info(QStringLiteral("HTTP server started on port %1").arg(server->port()));
    } catch (...) {
        logger(lcApp()).error(QStringLiteral("❌ Failed to start the HTTP server"), std::current_exception());
    }
}

void Bootstrap::startDiscovery(AppContainer &container) {
    const Platform &platform = container.platform();
    const QString system = platform.host->operatingSystemName();
    const auto &settings = container.settingsRepositoryProvider().read()->settings();
    try {
        if (!platform.dnsSd)
            throw PlatformError(QStringLiteral("This platform has no DNS-SD service"));
        const HttpFileServer *server = container.fileServerProvider().read();
        const KeyStore &keys = *container.keyStoreProvider().read();
        mdns::AnnouncedDevice device;
        device.id = platform.host->localHostName();
        device.name = settings.deviceName;
        device.fingerprint = keys.publicKeyFingerprint();
        // Discovery also runs without a file server, and then announces the fallback port.
        device.httpPort = server ? server->port() : fallbackAdvertisedPort;
        device.publicKeyBase64 = keys.publicKeyBase64();
        auto discovery = std::make_shared<MdnsDiscoveryService>(*platform.dnsSd, device);
        // Started before it is put in the container: if this throws, the provider stays empty and
        // the rest of the program sees no discovery at all.
        discovery->start(settings.visibleToOthers);
        container.discoveryServiceProvider().set(discovery);
        container.discoveryControllerProvider().invalidate();
        logger(lcApp()).info(
            QStringLiteral("mDNS discovery started on %1 (broadcasting: %2)")
                .arg(system, settings.visibleToOthers ? QStringLiteral("true") : QStringLiteral("false")));
    } catch (...) {
        logger(lcApp()).error(QStringLiteral("Failed to start mDNS discovery on ") + system, std::current_exception());
    }
}

// The service receives a shared pointer whose deleter does nothing, because the container already
// owns the store. The store therefore has to outlive the service, which the order of the
// container's members provides.
void Bootstrap::startManualPeers(AppContainer &container) {
    // Independent of DNS-SD: devices added by address are reached where multicast is not.
    auto manual = std::make_shared<ManualPeersService>(
        std::shared_ptr<ManualPeersStore>(container.manualPeersStoreProvider().read(), [](ManualPeersStore *) {}));
    container.manualPeersServiceProvider().set(manual);
    // Makes the next read build a discovery controller that knows this service, even if one was
    // built after startDiscovery().
    container.discoveryControllerProvider().invalidate();
    manual->start();
}

FileServerCallbacks Bootstrap::makeFileServerCallbacks(AppContainer &container) {
    ResumableStore *resumableStore = container.resumableStoreProvider().read();
    // A raw pointer stays valid when finish() hands the container over: moving a unique_ptr does
    // not move the object it points to.
    AppContainer *owner = &container;

    FileServerCallbacks callbacks;
    callbacks.shouldAutoAccept = &shouldAutoAccept;
    // The server posts this to the thread that started it, which owns the store and the list.
    callbacks.onTransferReceived = [owner, resumableStore](const TransferJob &job) {
        logger(lcApp()).info(QStringLiteral("Transfer received: ") + job.id);
        // Falls back to the job as received, so a transfer that could not be saved is still listed
        // for this run.
        TransferJob stored = job;
        try {
            // Several files of one push share one transfer id: they gather in one job.
            stored = resumableStore->saveReceivedTransfer(job);
        } catch (...) {
            logger(lcApp()).error(QStringLiteral("❌ Could not save the received transfer"), std::current_exception());
        }
        try {
            owner->transferControllerProvider().read().addReceivedTransfer(stored);
        } catch (...) {
            logger(lcApp()).warning(QStringLiteral("⚠️ Could not list the received transfer"),
                                    std::current_exception());
        }
    };
    // A controller that cannot be made or asked must not leave the push without an answer, so any
    // exception here declines it.
    callbacks.askToAccept = [owner](const PushQuestion &question) {
        try {
            owner->incomingRequestsControllerProvider().read().ask(question.request, question.answer);
        } catch (...) {
            logger(lcApp()).warning(QStringLiteral("⚠️ Could not ask about a push"), std::current_exception());
            question.answer(false);
        }
    };
    callbacks.onQuestionClosed = [owner](const QString &id) {
        // Peeks instead of reading, so that closing a question does not build the controller. If
        // it was not built yet, it was not asked anything and there is nothing to close.
        if (IncomingRequestsController *incoming = owner->incomingRequestsControllerProvider().peek())
            incoming->close(id);
    };
    return callbacks;
}

// Collects the server's whole view of the program into a new object each time, so a published
// snapshot is replaced and not edited. It is called both before the server exists and on later
// changes, hence the checks on the discovery and server providers.
FileServerSnapshotPtr Bootstrap::fileServerSnapshot(AppContainer &container) {
    auto snapshot = std::make_shared<FileServerSnapshot>();
    const Settings &settings = container.settingsRepositoryProvider().read()->settings();
    snapshot->bandwidthLimit = settings.bandwidthLimit;
    snapshot->downloadPath = settings.downloadPath;
    snapshot->autoAccept.enabled = settings.autoAcceptTrusted;
    snapshot->deviceName = settings.deviceName;
    try {
        snapshot->sharedFiles = container.sharedFilesRepoProvider().read()->getSharedFiles();
    } catch (...) {
        logger(lcApp()).warning(QStringLiteral("⚠️ Cannot read the shared items"), std::current_exception());
        // Keeps the reason beside the empty list, so that a failed read can be told apart from
        // having no shared items.
        snapshot->sharedFilesFailure = Logger::describe(std::current_exception());
    }
    for (const TrustedPeer &peer : container.pairingControllerProvider().read().state().trustedPeers)
        snapshot->autoAccept.trustedPeerIds.insert(peer.peerId);
    // Before discovery starts there is nobody to know.
    if (container.discoveryServiceProvider().read() || container.manualPeersServiceProvider().read()) {
        const DiscoveryController &discovery = container.discoveryControllerProvider().read();
        for (const Peer &peer : discovery.discoveredPeers()) {
            // The first address listed for an id wins: if one peer appears twice with different
            // addresses, the later one is ignored.
            if (!snapshot->autoAccept.discoveredAddresses.contains(peer.id))
                snapshot->autoAccept.discoveredAddresses.insert(peer.id, peer.address);
        }
        snapshot->autoAccept.manualAddresses = discovery.state().manualAddresses;
    }
    // The device part needs the port the server really listens on, so it is left out until there
    // is a server.
    if (const HttpFileServer *server = container.fileServerProvider().read()) {
        const KeyStore &keys = *container.keyStoreProvider().read();
        mdns::AnnouncedDevice device;
        device.id = container.platform().host ? container.platform().host->localHostName() : QString();
        device.name = settings.deviceName;
        device.fingerprint = keys.publicKeyFingerprint();
        device.httpPort = server->port();
        device.publicKeyBase64 = keys.publicKeyBase64();
        snapshot->device = device;
    }
    return snapshot;
}

// Has to run after discovery and the manual peers are set up. Reading the controllers here builds
// those that do not exist yet, and each change in one of them publishes a complete new snapshot.
void Bootstrap::followFileServerInputs(AppContainer &container) {
    HttpFileServer *server = container.fileServerProvider().read();
    if (!server)
        return;
    AppContainer *owner = &container;
    const auto publish = [owner, server] { server->publish(fileServerSnapshot(*owner)); };
    // The server is the context: the connections end with it or with the sender.
    QObject::connect(&container.settingsControllerProvider().read(), &SettingsController::stateChanged, server,
                     publish);
    QObject::connect(&container.sharedFilesControllerProvider().read(), &SharedFilesController::stateChanged, server,
                     publish);
    QObject::connect(&container.pairingControllerProvider().read(), &PairingController::stateChanged, server, publish);
    QObject::connect(&container.discoveryControllerProvider().read(), &DiscoveryController::stateChanged, server,
                     publish);
    // The command line of another process may share items while this one runs: it rewrites the
    // preferences file, replacing it in its folder.
    const QFileInfo backingFile(container.platform().directories->preferencesBackingFile());
    if (backingFile.absoluteDir().exists()) {
        // Watches the folder and not the file, since a watch on the file would be lost when it is
        // replaced. Other files coming or going in that folder also cause a publish, which merely
        // repeats the current state.
        auto *watcher = new QFileSystemWatcher({backingFile.absolutePath()}, server);
        QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, server, publish);
    }
    // Brings the server up to date with what came after its first snapshot: its own device
    // description and the devices known so far.
    publish();
}

namespace {

// Moves a damaged file out of the way while keeping its bytes beside it.
void moveAside(const QString &path, const QByteArray &content) {
    // The copy comes before the removal, so the bytes exist in at least one place throughout. If
    // the removal fails, both files remain and the caller gets the exception.
    const QString copy = keepDamagedFileCopy(path, content);
    if (!QFile::remove(path))
        throw PlatformError(QStringLiteral("Cannot remove ") + path);
    logger(lcApp()).warning(QStringLiteral("Damaged file kept as ") + copy);
}

// Tests only whether each file parses as JSON; one that parses but has unexpected content stays. A
// file that cannot be read is skipped, while a failed moveAside() ends the whole check in the
// outer catch. Standard exceptions do not get out of here, so the callers can go on to the retry.
void clearDamagedStateFiles(const Platform &platform) {
    try {
        const QString documents = platform.directories->documentsDirectory();
        for (const char *name : {ResumableStore::fileName, KeyStore::trustedPeersFileName}) {
            const QString path = documents + QLatin1Char('/') + QLatin1String(name);
            if (!QFile::exists(path))
                continue;
            // Declared outside the try block because the handler for a format error needs the
            // bytes that were read.
            QByteArray content;
            try {
                content = readWholeFile(path);
                json::parse(content);
            } catch (const FormatError &) {
                logger(lcApp()).warning(QStringLiteral("Clearing corrupted file: ") + path);
                moveAside(path, content);
            } catch (const PlatformError &) {
                // Unreadable is not damaged: the file stays for a later start.
                logger(lcApp()).warning(QStringLiteral("⚠️ Cannot read ") + path, std::current_exception());
            }
        }
    } catch (...) {
        logger(lcApp()).warning(QStringLiteral("⚠️ Checking state files failed"), std::current_exception());
    }
    logger(lcApp()).info(QStringLiteral("✅ Clearing corrupted data finished"));
}

void logFailedClearing(const std::exception_ptr &failure) {
    logger(lcApp()).error(QStringLiteral("❌ Clearing corrupted preferences failed"), failure);
}

} // namespace

// Removes only what the failure pointed to, then checks the state files, and calls done later
// through the event loop or from the credential store's answer. It calls done after a failed
// clearing too: the retry then meets the same damage and ends the start-up with an error.
void Bootstrap::clearCorruptedData(const FoundDamage &found, QObject *context, std::function<void()> done) const {
    const auto later = [context](std::function<void()> call) {
        QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
    };
    logger(lcApp()).warning(QStringLiteral("⚠️ Clearing corrupted data"));
    try {
        // Without HOME in the environment the damaged file is left in place.
        if (found.preferencesFile && qEnvironmentVariableIsSet("HOME")) {
            const QString preferences = platform_.directories->preferencesBackingFile();
            if (!preferences.isEmpty() && QFile::exists(preferences)) {
                logger(lcApp()).warning(QStringLiteral("Clearing corrupted preferences at ") + preferences);
                moveAside(preferences, readWholeFile(preferences));
            }
        }
        // Only a key that was read and is not a key goes; the retry then makes a new one.
        if (found.deviceKey == DamagedDeviceKeyError::Place::preferences)
            platform_.openPreferences()->remove(QLatin1String(KeyStore::privateKeyName));
    } catch (...) {
        // The state files are not checked in this case; the retry follows directly.
        logFailedClearing(std::current_exception());
        return later(done);
    }

    // The lambdas below capture this copy instead of the Bootstrap, so they do not depend on how
    // long it lives.
    const Platform platform = platform_;
    // An unset place compares unequal to any value, so failures that have nothing to do with the
    // key take this branch as well. So does a damaged key in the preferences, which was removed
    // above.
    if (found.deviceKey != DamagedDeviceKeyError::Place::credentialStore || !platform.credentials)
        return later([platform, done] {
            clearDamagedStateFiles(platform);
            done();
        });
    platform.credentials->removeAsync(QLatin1String(KeyStore::privateKeyName), context,
                                      [platform, done](std::optional<QString> error) {
                                          // If the key could not be removed, the state files are
                                          // left alone, but the retry still runs.
                                          if (error)
                                              logFailedClearing(std::make_exception_ptr(PlatformError(*error)));
                                          else
                                              clearDamagedStateFiles(platform);
                                          done();
                                      });
}

} // namespace qf
