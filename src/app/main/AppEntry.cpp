#include "main/AppEntry.h"

#include "common/utils/AppInfoService.h"
#include "features/discovery/application/DiscoveryController.h"
#include "features/downloads/application/DownloadManager.h"
#include "features/downloads/data/DownloadPersistence.h"
#include "features/downloads/data/RemoteFilesService.h"
#include "features/feedback/data/FeedbackApi.h"
#include "features/pairing/application/PairingController.h"
#include "features/settings/application/SettingsController.h"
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
#include <QQmlContext>

namespace qf {

namespace {

void fillScreenServices(ScreenServices &services, AppContainer &container, FeedbackApi &feedback) {
    // A state holder that cannot be made leaves its screens without it; they show what they can.
    try {
        services.discovery = &container.discoveryControllerProvider().read();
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
    services.donationAddress = ScreenServices::defaultDonationAddress();
    services.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    services.copyToClipboard = [](const QString &text) { QGuiApplication::clipboard()->setText(text); };
}

} // namespace

int runApplication(Platform platform) {
    std::unique_ptr<AppContainer> container;
    try {
        container = Bootstrap(std::move(platform)).bootstrap();
    } catch (const std::exception &e) {
        Logger::console(QStringLiteral("QuillFerry could not start: ") + QString::fromUtf8(e.what()));
        return 1;
    }
    AppInfoService::instance().init();

    ControllerSettingsSource settings(container->settingsControllerProvider().read());
    PaletteAppearance appearance;
    AppRouter &router = container->appRouterProvider().read();
    // Outlives the engine: view models reach it until their last moment.
    TransferScreenServices transferScreens;
    RemoteFilesService remoteFiles;
    FeedbackApi feedback(container->platform().host.get(), {FeedbackApi::defaultServiceAddress()});
    ScreenServices services;
    fillScreenServices(services, *container, feedback);
    QQmlApplicationEngine engine;
    installInEngine(engine, &services);
    AppShell shell(engine, router, settings, appearance);
    // The screens reach sharing and transfers through these; the container keeps ownership.
    engine.rootContext()->setContextProperty(QStringLiteral("sharedFilesController"),
                                             &container->sharedFilesControllerProvider().read());
    engine.rootContext()->setContextProperty(QStringLiteral("transferController"),
                                             &container->transferControllerProvider().read());
    transferScreens.sharedFiles = &container->sharedFilesControllerProvider().read();
    transferScreens.transfers = &container->transferControllerProvider().read();
    try {
        transferScreens.discovery = &container->discoveryControllerProvider().read();
    } catch (...) {
        logger(lcApp()).warning(QStringLiteral("⚠️ Home screen runs without discovery"), std::current_exception());
    }
    try {
        transferScreens.downloads = &container->downloadManagerProvider().read();
    } catch (...) {
        logger(lcApp()).warning(QStringLiteral("⚠️ Screens run without downloads"), std::current_exception());
    }
    if (PreferencesStore *preferences = container->preferencesStoreProvider().read()) {
        CredentialStore *credentials = container->platform().credentials.get();
        transferScreens.loadHistory = [preferences, credentials] {
            return DownloadPersistence(*preferences, credentials).loadHistory();
        };
        transferScreens.clearHistory = [preferences, credentials] {
            DownloadPersistence(*preferences, credentials).clearHistory();
        };
    }
    transferScreens.remoteFiles = &remoteFiles;
    SettingsController *settingsController = &container->settingsControllerProvider().read();
    transferScreens.downloadFolder = [settingsController] {
        const std::optional<Settings> &current = settingsController->state();
        return current ? current->downloadPath : QString();
    };
    installInEngine(engine, &transferScreens);
    router.go(initialLocation());

    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, qApp,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/QuillFerry/QuillFerryApp.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    logger(lcApp()).info(QStringLiteral("✅ Main window shown"));
    const int code = QGuiApplication::exec();
    // Quitting (a termination signal included) ends the loop here: keep the downloads' progress.
    if (DownloadManager *downloads = container->downloadManagerProvider().peek())
        downloads->dispose();
    // Close the window and the engine before the services they may reach.
    engine.clearComponentCache();
    return code;
}

} // namespace qf
