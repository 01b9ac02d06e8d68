#include "main/AppEntry.h"

#include "cli/OwnerServer.h"
#include "cli/Ownership.h"
#include "cli/Terminal.h"
#include "common/utils/AppInfoService.h"
#include "features/discovery/application/DiscoveryController.h"
#include "features/discovery/application/DiscoveryDiagnostics.h"
#include "features/downloads/application/DownloadManager.h"
#include "features/downloads/data/DownloadPersistence.h"
#include "features/downloads/data/RemoteFilesService.h"
#include "features/feedback/data/FeedbackApi.h"
#include "features/pairing/application/PairingController.h"
#include "features/settings/application/SettingsController.h"
#include "features/transfer/application/IncomingRequestsController.h"
#include "features/transfer/application/SharedFilesController.h"
#include "features/transfer/application/TransferController.h"
#include "features/transfer/presentation/TransferScreenServices.h"
#include "main/AppContainer.h"
#include "main/AppShell.h"
#include "main/Bootstrap.h"
#include "main/ControllerSettingsSource.h"
#include "main/Logger.h"
#include "main/QmlInstances.h"
#include "main/ScreenServices.h"
#include "main/router/AppRouter.h"
#include "main/theme/SystemAppearance.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace qf {

namespace {

void fillScreenServices(ScreenServices &services, AppContainer &container, FeedbackApi &feedback) {
    // A state holder that cannot be made leaves its screens without it; they show what they can.
    try {
        services.discovery = &container.discoveryControllerProvider().read();
        services.manualPeers = container.manualPeersServiceProvider().read();
    } catch (...) {
        logger(lcApp()).warning(QStringLiteral("⚠️ Screens run without discovery"), std::current_exception());
    }
    try {
        services.pairing = &container.pairingControllerProvider().read();
    } catch (...) {
        logger(lcApp()).warning(QStringLiteral("⚠️ Screens run without trusted devices"), std::current_exception());
    }
    services.settings = &container.settingsControllerProvider().read();
    services.keyStore = container.keyStoreProvider().read();
    try {
        services.sharedFiles = &container.sharedFilesControllerProvider().read();
    } catch (...) {
        logger(lcApp()).warning(QStringLiteral("⚠️ Screens run without shared items"), std::current_exception());
    }
    services.feedback = &feedback;
    services.networkAddresses = container.platform().networkAddresses.get();
    services.serverAddress = container.serverAddressInfo();
    services.donationAddress = ScreenServices::defaultDonationAddress();
    services.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    services.copyToClipboard = [](const QString &text) { QGuiApplication::clipboard()->setText(text); };
    services.newDiscoveryDiagnostics = [&container](QObject *parent) {
        return container.newDiscoveryDiagnostics(parent);
    };
}

// The window and what its screens reach. Members go in the reverse of their order here: the
// engine, with the window it shows, goes first, and everything its QML binds to (the shell's
// theme and language, the screen services) outlives it.
class Window {
public:
    explicit Window(AppContainer &container)
        : settings_(container.settingsControllerProvider().read()),
          feedback_(container.platform().host.get(), {FeedbackApi::defaultServiceAddress()}) {
        AppRouter &router = container.appRouterProvider().read();
        fillScreenServices(services_, container, feedback_);
        installInEngine(engine_, &services_);
        shell_.emplace(engine_, router, settings_, appearance_);
        fillTransferScreens(container);
        installInEngine(engine_, &transferScreens_);
        router.go(initialLocation());
    }

    ~Window() {
        // Qt 6.4's ApplicationWindow reacts to focus changes while it is being destroyed, after
        // its own part is gone: an item that still holds the focus then would crash the
        // teardown. The window gives the focus up while it is whole.
        for (QObject *root : engine_.rootObjects()) {
            if (auto *window = qobject_cast<QQuickWindow *>(root))
                window->contentItem()->setFocus(false);
        }
    }

    // Another launch asked for this window.
    void raise() {
        for (QObject *root : engine_.rootObjects()) {
            if (auto *window = qobject_cast<QQuickWindow *>(root)) {
                window->show();
                window->raise();
                window->requestActivate();
            }
        }
    }

    // False when the window could not be made.
    bool load() {
        QObject::connect(
            &engine_, &QQmlApplicationEngine::objectCreationFailed, qApp, [] { QCoreApplication::exit(1); },
            Qt::QueuedConnection);
        engine_.load(QUrl(QStringLiteral("qrc:/qt/qml/QuillFerry/QuillFerryApp.qml")));
        return !engine_.rootObjects().isEmpty();
    }

private:
    void fillTransferScreens(AppContainer &container) {
        transferScreens_.sharedFiles = &container.sharedFilesControllerProvider().read();
        transferScreens_.transfers = &container.transferControllerProvider().read();
        try {
            transferScreens_.discovery = &container.discoveryControllerProvider().read();
        } catch (...) {
            logger(lcApp()).warning(QStringLiteral("⚠️ Home screen runs without discovery"),
                                    std::current_exception());
        }
        try {
            transferScreens_.downloads = &container.downloadManagerProvider().read();
        } catch (...) {
            logger(lcApp()).warning(QStringLiteral("⚠️ Screens run without downloads"), std::current_exception());
        }
        if (PreferencesStore *preferences = container.preferencesStoreProvider().read()) {
            CredentialStore *credentials = container.platform().credentials.get();
            transferScreens_.loadHistory = [preferences, credentials] {
                return DownloadPersistence(*preferences, credentials).loadHistory();
            };
            transferScreens_.clearHistory = [preferences, credentials] {
                DownloadPersistence(*preferences, credentials).clearHistory();
            };
        }
        try {
            transferScreens_.incoming = &container.incomingRequestsControllerProvider().read();
        } catch (...) {
            logger(lcApp()).warning(QStringLiteral("⚠️ Pushes are declined without asking"),
                                    std::current_exception());
        }
        transferScreens_.remoteFiles = &remoteFiles_;
        SettingsController *settingsController = &container.settingsControllerProvider().read();
        transferScreens_.downloadFolder = [settingsController] {
            const std::optional<Settings> &current = settingsController->state();
            return current ? current->downloadPath : QString();
        };
    }

    ControllerSettingsSource settings_;
    PaletteAppearance appearance_;
    TransferScreenServices transferScreens_;
    RemoteFilesService remoteFiles_;
    FeedbackApi feedback_;
    ScreenServices services_;
    std::optional<AppShell> shell_;
    QQmlApplicationEngine engine_;
};

} // namespace

namespace {

// One engine per state folder: a window that starts while another one runs brings that one to
// the front; while a headless instance runs it takes over from it; while a command runs in
// process it waits for it to end. Null once the lock is ours, else the exit status.
std::optional<int> becomeOwner(InstanceLock &lock, const cli::OwnerPlace &place) {
    QString waiting = QStringLiteral("Waiting for another quillferry command to finish");
    for (;;) {
        cli::Claim claim = cli::claimState(lock, place, waiting);
        if (claim.locked)
            return std::nullopt;
        if (!claim.owner)
            return 1;
        Json hello = Json::object();
        hello["request"] = "hello";
        const std::optional<Json> answer = claim.owner->ask(hello);
        const QString role = answer ? json::optionalString(*answer, "owner").value_or(QString()) : QString();
        Json request = Json::object();
        if (role == QStringLiteral("window")) {
            claim.owner = cli::OwnerClient::connect(place.socketPath);
            request["request"] = "raise";
            if (claim.owner)
                claim.owner->ask(request);
            logger(lcApp()).info(QStringLiteral("QuillFerry is already open: its window was raised"));
            return 0;
        }
        if (role == QStringLiteral("headless")) {
            claim.owner = cli::OwnerClient::connect(place.socketPath);
            request["request"] = "handOver";
            if (claim.owner)
                claim.owner->ask(request);
            cli::printError(QStringLiteral("Taking over from the running quillferry --headless"));
            waiting = QStringLiteral("Waiting for quillferry --headless to stop");
        }
        // The connection closes here; the loop waits for the lock to come free.
    }
}

} // namespace

int runApplication(Platform platform) {
    const cli::OwnerPlace place = cli::OwnerPlace::of(platform);
    InstanceLock lock(place.stateFolder);
    if (const std::optional<int> code = becomeOwner(lock, place))
        return *code;
    // Start-up runs on the event loop, which meanwhile also answers a termination signal; the
    // window is made once start-up has ended.
    QObject startUp;
    std::unique_ptr<AppContainer> container;
    std::unique_ptr<Window> window;
    std::unique_ptr<cli::OwnerServer> server;
    const std::shared_ptr<InstanceBusName> busName = platform.busName;
    const auto started = [&](std::unique_ptr<AppContainer> ready, std::exception_ptr failure) {
        if (!ready) {
            Logger::console(QStringLiteral("QuillFerry could not start: ") + Logger::describe(failure));
            return QCoreApplication::exit(1);
        }
        container = std::move(ready);
        AppInfoService::instance().init();
        window = std::make_unique<Window>(*container);
        if (!window->load())
            return QCoreApplication::exit(1);
        logger(lcApp()).info(QStringLiteral("✅ Main window shown"));
        server = std::make_unique<cli::OwnerServer>(*container, cli::OwnerServer::Role::window);
        QObject::connect(server.get(), &cli::OwnerServer::raiseRequested, qApp, [&window] {
            if (window)
                window->raise();
        });
        if (const auto refused = server->listen(place.socketPath))
            logger(lcApp()).warning(QStringLiteral("⚠️ The command line cannot reach this window: ") + *refused);
        cli::claimBusName(busName, place, [&window] {
            if (window)
                window->raise();
        });
    };
    Bootstrap(std::move(platform)).start(&startUp, started);
    const int code = QGuiApplication::exec();
    server.reset();
    // Quitting (a termination signal included) ends the loop here: keep the downloads' progress.
    if (DownloadManager *downloads = container ? container->downloadManagerProvider().peek() : nullptr)
        downloads->dispose();
    // The window and its engine go before the container whose services their screens reach.
    window.reset();
    return code;
}

} // namespace qf
