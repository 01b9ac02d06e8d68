#include "cli/CommandRunner.h"

#include "cli/Terminal.h"
#include "common/utils/AppInfoService.h"
#include "common/utils/Json.h"
#include "features/discovery/application/DiscoveryController.h"
#include "features/discovery/data/MdnsDiscoveryService.h"
#include "features/downloads/application/DownloadManager.h"
#include "features/downloads/data/RemoteFilesService.h"
#include "features/pairing/application/PairingController.h"
#include "features/pairing/data/KeyStore.h"
#include "features/settings/application/SettingsController.h"
#include "features/settings/data/SettingsRepository.h"
#include "features/transfer/application/SharedFilesController.h"
#include "features/transfer/application/TransferController.h"
#include "features/transfer/data/SharedFilesRepository.h"
#include "main/AppContainer.h"
#include "main/Bootstrap.h"
#include "main/Logger.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <QTimer>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qf::cli {

namespace {

// The event loop of one command: the command ends it through finish(); a termination signal
// ends it without, which counts as an interruption.
class Session {
public:
    void finish(int code) {
        if (code_)
            return;
        code_ = code;
        QCoreApplication::exit(code);
    }
    void fail(const QString &message) {
        printError(message);
        finish(exitFailure);
    }
    // Runs the loop unless the command already ended; null after an interruption.
    std::optional<int> exec() {
        if (!code_)
            QCoreApplication::exec();
        return code_;
    }

private:
    std::optional<int> code_;
};

// Runs start-up on the event loop; throws its failure, or on an interruption.
std::unique_ptr<AppContainer> startUp(Platform platform, Bootstrap::Services services) {
    QObject context;
    Session session;
    std::unique_ptr<AppContainer> container;
    std::exception_ptr failure;
    Bootstrap(std::move(platform), {}, services)
        .start(&context, [&](std::unique_ptr<AppContainer> started, std::exception_ptr error) {
            container = std::move(started);
            failure = error;
            session.finish(exitSuccess);
        });
    if (!session.exec())
        throw std::runtime_error("Interrupted while starting");
    if (failure)
        std::rethrow_exception(failure);
    return container;
}

// Start-up without the services a one-shot command does not need: the stores only.
std::unique_ptr<AppContainer> openStores(Platform platform, Bootstrap::Services services = {false, false, false}) {
    return startUp(std::move(platform), services);
}

QString protectedText(bool isProtected) { return isProtected ? u"protected"_s : u"open"_s; }

void printItem(const QString &id, qint64 size, bool isProtected, const QString &name) {
    printRow({id, QString::number(size), protectedText(isProtected), name});
}

Json itemJson(const QString &id, const QString &name, qint64 size, bool isProtected) {
    Json object = Json::object();
    object["id"] = json::string(id);
    object["name"] = json::string(name);
    object["size"] = size;
    object["protected"] = isProtected;
    return object;
}

void printJson(const Json &value) { printOut(QString::fromUtf8(json::dump(value)) + u'\n'); }

void printSharedItems(const QList<SharedFile> &items, bool asJson) {
    if (asJson) {
        Json all = Json::array();
        for (const SharedFile &item : items)
            all.push_back(itemJson(item.id, item.name, item.size, item.isProtected()));
        return printJson(all);
    }
    for (const SharedFile &item : items)
        printItem(item.id, item.size, item.isProtected(), item.name);
}

int runShare(Platform platform, const Invocation &invocation) {
    QStringList paths;
    for (const QString &file : invocation.files) {
        const QFileInfo info(file);
        if (!info.isFile()) {
            printError(u"File not found: "_s + file);
            return exitFailure;
        }
        paths.append(info.absoluteFilePath());
    }
    std::optional<QString> pin = invocation.pin;
    if (invocation.askPin) {
        pin = readSecretLine(u"PIN: "_s);
        if (!pin || pin->isEmpty()) {
            printError(u"No PIN given"_s);
            return exitUsage;
        }
    }
    auto container = openStores(std::move(platform));
    SharedFilesController &controller = container->sharedFilesControllerProvider().read();
    QSet<QString> before;
    for (const SharedFile &item : controller.state().files)
        before.insert(item.id);
    Session session;
    controller.shareFiles(paths, pin, [&](std::exception_ptr failure) {
        if (failure)
            return session.fail(Logger::describe(failure));
        QList<SharedFile> added;
        for (const SharedFile &item : controller.state().files)
            if (!before.contains(item.id))
                added.append(item);
        printSharedItems(added, false);
        session.finish(exitSuccess);
    });
    return session.exec().value_or(exitFailure);
}

int runShared(Platform platform, const Invocation &invocation) {
    auto container = openStores(std::move(platform));
    printSharedItems(container->sharedFilesRepoProvider().read()->getSharedFiles(), invocation.json);
    return exitSuccess;
}

int runUnshare(Platform platform, const Invocation &invocation) {
    auto container = openStores(std::move(platform));
    SharedFilesController &controller = container->sharedFilesControllerProvider().read();
    const auto &files = controller.state().files;
    if (std::none_of(files.begin(), files.end(), [&](const SharedFile &item) { return item.id == invocation.id; })) {
        printError(u"No shared item has the id "_s + invocation.id);
        return exitFailure;
    }
    controller.removeSharedFile(invocation.id);
    return exitSuccess;
}

int runSend(Platform platform, const Invocation &invocation) {
    auto container = openStores(platform);
    const Target target = *invocation.target;
    const QString peerId = target.toString();
    const SettingsRepository *settings = container->settingsRepositoryProvider().read();
    TransferEnvironment environment;
    // The device named on the command line stands in for a discovered one.
    environment.findPeer = [target, peerId](const QString &id) -> std::optional<Peer> {
        if (id != peerId)
            return std::nullopt;
        Peer peer;
        peer.id = peerId;
        peer.name = peerId;
        peer.address = target.address;
        peer.httpPort = target.port;
        return peer;
    };
    environment.deviceName = [settings] { return settings->settings().deviceName; };
    environment.bandwidthLimit = [settings] { return settings->settings().bandwidthLimit; };
    environment.ownPeerId = platform.host ? platform.host->localHostName() : QString();
    TransferController controller(container->resumableStoreProvider().read(), std::move(environment));

    Session session;
    QString jobId;
    QObject::connect(&controller, &TransferController::transferCompleted, &controller, [&](const QString &id) {
        if (id == jobId)
            session.finish(exitSuccess);
    });
    QObject::connect(&controller, &TransferController::transferFailed, &controller,
                     [&](const QString &id, const QString &message) {
                         if (id == jobId)
                             session.fail(message);
                     });
    try {
        jobId = controller.sendToPeer(peerId, invocation.files, invocation.text);
    } catch (...) {
        printError(Logger::describe(std::current_exception()));
        return exitFailure;
    }
    const std::optional<int> code = session.exec();
    if (code)
        return *code;
    // Interrupted: the job stays stored as paused.
    controller.pauseTransfer(jobId);
    controller.dispose();
    printError(u"Interrupted"_s);
    return exitFailure;
}

int runLs(const Invocation &invocation) {
    RemoteFilesService service;
    Session session;
    const bool asJson = invocation.json;
    service.fetchSharedFiles(invocation.target->address, invocation.target->port, [&](RemoteFilesResult result) {
        if (const auto *error = std::get_if<RemoteFilesError>(&result))
            return session.fail(error->message);
        const auto &files = std::get<QList<RemoteFile>>(result);
        if (asJson) {
            Json all = Json::array();
            for (const RemoteFile &file : files)
                all.push_back(itemJson(file.id, file.name, file.size, file.isProtected));
            printJson(all);
        } else {
            for (const RemoteFile &file : files)
                printItem(file.id, file.size, file.isProtected, file.name);
        }
        session.finish(exitSuccess);
    });
    return session.exec().value_or(exitFailure);
}

QString progressText(const DownloadTask &task) {
    QString text = u"%1%  %2 / %3"_s.arg(QString::number(task.progressPercent(), 'f', 1), task.downloadedFormatted(),
                                         task.totalFormatted());
    if (task.speed > 0)
        text += u"  "_s + DownloadTask::formatBytes(qint64(task.speed)) + u"/s"_s;
    if (const auto left = task.timeRemainingFormatted())
        text += u"  "_s + *left; // already says "left"
    return text;
}

// Follows one download of the manager to its end.
class GetCommand {
public:
    GetCommand(AppContainer &container, const Invocation &invocation, Session &session)
        : invocation_(invocation), session_(session), progress_(isTerminal(STDOUT_FILENO)) {
        const SettingsRepository *settings = container.settingsRepositoryProvider().read();
        folder_ = invocation.folder.isEmpty() ? settings->settings().downloadPath
                                              : QFileInfo(invocation.folder).absoluteFilePath();
        const qint64 limit = invocation.limit;
        manager_ = std::make_unique<DownloadManager>(
            *container.preferencesStoreProvider().read(), container.platform().credentials.get(),
            [settings, limit] { return limit >= 0 ? limit : settings->settings().bandwidthLimit; }, nullptr);
        clock_.start();
    }

    void start() {
        if (!QDir().mkpath(folder_))
            return session_.fail(u"Cannot create the folder "_s + folder_);
        QObject::connect(manager_.get(), &DownloadManager::stateChanged, manager_.get(), [this] { follow(); });
        if (manager_->isInitialized())
            return pick();
        QObject::connect(manager_.get(), &DownloadManager::initializedChanged, manager_.get(), [this] { pick(); });
    }

    void dispose() { manager_->dispose(); }

private:
    // A saved download of the same item into the same folder continues; otherwise a new one starts.
    void pick() {
        const Target &target = *invocation_.target;
        for (const DownloadTask &task : manager_->state().downloads) {
            if (task.peerAddress != target.address || task.httpPort != target.port || task.fileId != invocation_.id ||
                QDir(task.downloadPath) != QDir(folder_))
                continue;
            if (task.status == DownloadStatus::completed || task.status == DownloadStatus::cancelled)
                continue;
            taskId_ = task.id;
            if (task.status == DownloadStatus::paused)
                manager_->resumeDownload(task.id);
            else if (task.status == DownloadStatus::failed)
                manager_->retryDownload(task.id, invocation_.pin);
            return follow();
        }
        remote_.fetchSharedFiles(target.address, target.port, [this](RemoteFilesResult result) { add(result); });
    }

    void add(const RemoteFilesResult &result) {
        if (const auto *error = std::get_if<RemoteFilesError>(&result))
            return session_.fail(error->message);
        const auto &files = std::get<QList<RemoteFile>>(result);
        const auto file =
            std::find_if(files.begin(), files.end(), [this](const RemoteFile &f) { return f.id == invocation_.id; });
        if (file == files.end())
            return session_.fail(u"The device shares no item with the id "_s + invocation_.id);
        if (file->isProtected && (!invocation_.pin || invocation_.pin->isEmpty()))
            return session_.fail(u"This file is protected: give its PIN with --pin or QUILLFERRY_PIN"_s);
        DownloadManager::NewDownload download;
        download.downloadPath = folder_;
        download.fileId = file->id;
        download.fileName = file->name;
        download.httpPort = invocation_.target->port;
        download.peerAddress = invocation_.target->address;
        download.pin = invocation_.pin;
        download.totalBytes = file->size;
        taskId_ = manager_->addDownload(download);
        follow();
    }

    void follow() {
        if (taskId_.isEmpty())
            return;
        const DownloadTask *task = manager_->state().find(taskId_);
        if (!task)
            return session_.fail(u"The download was removed"_s);
        switch (task->status) {
        case DownloadStatus::queued:
        case DownloadStatus::downloading: progress_.show(progressText(*task), clock_.elapsed()); return;
        case DownloadStatus::paused: return;
        case DownloadStatus::completed:
            progress_.finish();
            printRow({task->savedPath.value_or(QString())});
            return session_.finish(exitSuccess);
        case DownloadStatus::failed: progress_.finish(); return session_.fail(task->userFriendlyError());
        case DownloadStatus::cancelled: progress_.finish(); return session_.fail(u"The download was cancelled"_s);
        }
    }

    const Invocation &invocation_;
    Session &session_;
    QString folder_;
    std::unique_ptr<DownloadManager> manager_;
    RemoteFilesService remote_;
    QString taskId_;
    ProgressLine progress_;
    QElapsedTimer clock_;
};

int runGet(Platform platform, const Invocation &invocation) {
    auto container = openStores(std::move(platform));
    Session session;
    GetCommand command(*container, invocation, session);
    command.start();
    const std::optional<int> code = session.exec();
    // Saves what is unfinished, this download included, for the next run.
    command.dispose();
    if (code)
        return *code;
    printError(u"Interrupted; run the same command again to continue"_s);
    return exitFailure;
}

// Looks for devices until the wait ends or `enough` says so; null when the look-up could not
// start or was interrupted (the reason already printed).
std::optional<QList<Peer>> lookForPeers(const Platform &platform, AppContainer &container, int waitSeconds,
                                        const std::function<bool(const QList<Peer> &)> &enough = {}) {
    if (!platform.dnsSd) {
        printError(u"This system has no DNS-SD service"_s);
        return std::nullopt;
    }
    const KeyStore &keys = *container.keyStoreProvider().read();
    mdns::AnnouncedDevice device;
    device.id = platform.host ? platform.host->localHostName() : QString();
    device.name = container.settingsRepositoryProvider().read()->settings().deviceName;
    device.fingerprint = keys.publicKeyFingerprint();
    device.publicKeyBase64 = keys.publicKeyBase64();
    // Looking only: this one-shot process announces nothing.
    MdnsDiscoveryService discovery(*platform.dnsSd, device);
    try {
        discovery.start(false);
    } catch (...) {
        printError(u"Cannot look for devices: "_s + Logger::describe(std::current_exception()));
        return std::nullopt;
    }
    DiscoveryController controller(&discovery);
    Session session;
    QTimer::singleShot(waitSeconds * 1000, &controller, [&] { session.finish(exitSuccess); });
    if (enough) {
        QObject::connect(&controller, &DiscoveryController::stateChanged, &controller, [&] {
            if (enough(controller.state().peers))
                session.finish(exitSuccess);
        });
    }
    if (!session.exec())
        return std::nullopt;
    return controller.state().peers;
}

int runPeers(Platform platform, const Invocation &invocation) {
    auto container = openStores(platform);
    const std::optional<QList<Peer>> peers = lookForPeers(platform, *container, invocation.waitSeconds);
    if (!peers)
        return exitFailure;
    const PairingController &pairing = container->pairingControllerProvider().read();
    Json all = Json::array();
    for (const Peer &peer : *peers) {
        const bool trusted = pairing.isTrusted(peer.id);
        if (!invocation.json) {
            printRow({peer.name, peer.id, peer.address, QString::number(peer.httpPort), peer.fingerprint,
                      trusted ? u"trusted"_s : u"untrusted"_s});
            continue;
        }
        Json object = Json::object();
        object["name"] = json::string(peer.name);
        object["id"] = json::string(peer.id);
        object["address"] = json::string(peer.address);
        object["httpPort"] = peer.httpPort;
        object["fingerprint"] = json::string(peer.fingerprint);
        object["trusted"] = trusted;
        all.push_back(object);
    }
    if (invocation.json)
        printJson(all);
    return exitSuccess;
}

int runTrust(Platform platform, const Invocation &invocation) {
    auto container = openStores(platform);
    const std::optional<Target> target = Target::parse(invocation.id);
    const auto matches = [&](const Peer &peer) {
        return target ? peer.address == target->address && peer.httpPort == target->port : peer.id == invocation.id;
    };
    const std::optional<QList<Peer>> peers =
        lookForPeers(platform, *container, invocation.waitSeconds,
                     [&](const QList<Peer> &found) { return std::any_of(found.begin(), found.end(), matches); });
    if (!peers)
        return exitFailure;
    const auto peer = std::find_if(peers->begin(), peers->end(), matches);
    if (peer == peers->end()) {
        printError(u"No device "_s + invocation.id + u" was found on the network"_s);
        return exitFailure;
    }
    if (!peer->publicKey || peer->publicKey->isEmpty()) {
        printError(u"The device "_s + peer->id + u" announces no key to trust"_s);
        return exitFailure;
    }
    container->pairingControllerProvider().read().trustPeer(
        peer->id, peer->name, QByteArray::fromBase64(peer->publicKey->toLatin1()), peer->fingerprint);
    printRow({peer->id});
    return exitSuccess;
}

int runUntrust(Platform platform, const Invocation &invocation) {
    auto container = openStores(std::move(platform));
    PairingController &pairing = container->pairingControllerProvider().read();
    if (!pairing.isTrusted(invocation.id)) {
        printError(u"The device "_s + invocation.id + u" is not trusted"_s);
        return exitFailure;
    }
    pairing.untrustPeer(invocation.id);
    return exitSuccess;
}

QString themeName(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::light: return u"light"_s;
    case ThemeMode::dark: return u"dark"_s;
    case ThemeMode::system: break;
    }
    return u"system"_s;
}

QString configValue(const Settings &settings, ConfigKey key) {
    const auto flag = [](bool on) { return on ? u"true"_s : u"false"_s; };
    switch (key) {
    case ConfigKey::deviceName: return settings.deviceName;
    case ConfigKey::visible: return flag(settings.visibleToOthers);
    case ConfigKey::autoAccept: return flag(settings.autoAcceptTrusted);
    case ConfigKey::bandwidthLimit: return QString::number(std::max<qint64>(0, settings.bandwidthLimit));
    case ConfigKey::downloadFolder: return settings.downloadPath;
    case ConfigKey::language: return settings.localeCode.value_or(u"system"_s);
    case ConfigKey::theme: return themeName(settings.themeMode);
    }
    return {};
}

int runConfigGet(Platform platform, const Invocation &invocation) {
    auto container = openStores(std::move(platform));
    const Settings &settings = container->settingsRepositoryProvider().read()->settings();
    if (invocation.configKey) {
        printRow({configValue(settings, *invocation.configKey)});
        return exitSuccess;
    }
    for (ConfigKey key : configKeys())
        printRow({configKeyName(key) + u'=' + configValue(settings, key)});
    return exitSuccess;
}

int runConfigSet(Platform platform, const Invocation &invocation) {
    auto container = openStores(std::move(platform));
    SettingsController &settings = container->settingsControllerProvider().read();
    const QString &value = invocation.configValue;
    switch (*invocation.configKey) {
    case ConfigKey::deviceName: settings.updateDeviceName(value); break;
    case ConfigKey::visible: settings.toggleVisibility(value == u"true"_s); break;
    case ConfigKey::autoAccept: settings.toggleAutoAcceptTrusted(value == u"true"_s); break;
    case ConfigKey::bandwidthLimit: settings.setBandwidthLimit(value.toLongLong()); break;
    case ConfigKey::downloadFolder: {
        const QString folder = QFileInfo(value).absoluteFilePath();
        if (!QDir().mkpath(folder)) {
            printError(u"Cannot create the folder "_s + folder);
            return exitFailure;
        }
        settings.setDownloadPath(folder);
        break;
    }
    case ConfigKey::language: settings.setLocale(value == u"system"_s ? std::nullopt : std::optional(value)); break;
    case ConfigKey::theme:
        settings.setThemeMode(value == u"light"_s  ? ThemeMode::light
                              : value == u"dark"_s ? ThemeMode::dark
                                                   : ThemeMode::system);
        break;
    }
    return exitSuccess;
}

int runHeadless(Platform platform) {
    // Start-up runs on the event loop, which meanwhile also answers a termination signal.
    QObject startUp;
    std::unique_ptr<AppContainer> container;
    const auto started = [&](std::unique_ptr<AppContainer> ready, std::exception_ptr failure) {
        if (!ready) {
            printError(Logger::describe(failure));
            return QCoreApplication::exit(exitFailure);
        }
        container = std::move(ready);
        AppInfoService::instance().init();
        logger(lcApp()).info(u"✅ Running without a window"_s);
    };
    Bootstrap(std::move(platform)).start(&startUp, started);
    const int code = QCoreApplication::exec();
    if (!container)
        return code; // start-up failed or was interrupted
    // Quitting (a termination signal included) ends the loop here: keep the downloads' progress.
    if (DownloadManager *downloads = container->downloadManagerProvider().peek())
        downloads->dispose();
    if (TransferController *transfers = container->transferControllerProvider().peek())
        transfers->dispose();
    logger(lcApp()).info(u"Stopped"_s);
    return code;
}

} // namespace

int runInvocation(Platform platform, const Invocation &invocation) {
    try {
        switch (invocation.command) {
        case Command::headless: return runHeadless(std::move(platform));
        case Command::peers: return runPeers(std::move(platform), invocation);
        case Command::ls: return runLs(invocation);
        case Command::get: return runGet(std::move(platform), invocation);
        case Command::send: return runSend(std::move(platform), invocation);
        case Command::share: return runShare(std::move(platform), invocation);
        case Command::shared: return runShared(std::move(platform), invocation);
        case Command::unshare: return runUnshare(std::move(platform), invocation);
        case Command::trust: return runTrust(std::move(platform), invocation);
        case Command::untrust: return runUntrust(std::move(platform), invocation);
        case Command::configGet: return runConfigGet(std::move(platform), invocation);
        case Command::configSet: return runConfigSet(std::move(platform), invocation);
        }
    } catch (...) {
        printError(Logger::describe(std::current_exception()));
    }
    return exitFailure;
}

int runCommandLine(Platform platform, const QStringList &arguments) {
    const Invocation invocation = parseCommandLine(arguments);
    if (invocation.output) {
        printOut(*invocation.output);
        return exitSuccess;
    }
    if (invocation.error) {
        printError(*invocation.error);
        return exitUsage;
    }
    // A one-shot command speaks in its own lines, without the toolkit's warnings; QT_LOGGING_RULES
    // still turns logs on.
    if (invocation.command != Command::headless)
        QLoggingCategory::setFilterRules(u"quillferry.*=false\ndefault.warning=false"_s);
    return runInvocation(std::move(platform), invocation);
}

} // namespace qf::cli
