#pragma once

#include "common/utils/LocalDateTime.h"
#include "features/transfer/domain/ServerAddressInfo.h"

#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;

namespace qf {

class DiscoveryController;
class DiscoveryDiagnostics;
class FeedbackApi;
class KeyStore;
class Localization;
class NetworkAddresses;
class ManualPeersService;
class PairingController;
class SettingsController;
class SharedFilesController;

// What the screens' view models reach: the container's controllers and stores, and the desktop.
// Installed in an engine before its QML loads; any member may be missing (a service that did not
// start), and view models then show what they can.
class ScreenServices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    DiscoveryController *discovery = nullptr;
    ManualPeersService *manualPeers = nullptr;
    PairingController *pairing = nullptr;
    SettingsController *settings = nullptr;
    KeyStore *keyStore = nullptr;
    SharedFilesController *sharedFiles = nullptr;
    FeedbackApi *feedback = nullptr;
    NetworkAddresses *networkAddresses = nullptr;
    // Where this device's file server listens; empty when it did not start.
    std::optional<ServerAddressInfo> serverAddress;
    QUrl donationAddress;
    // Opens an address in the desktop's browser; false when that failed.
    std::function<bool(const QUrl &)> openUrl;
    std::function<void(const QString &)> copyToClipboard;
    std::function<LocalDateTime()> clock = [] { return LocalDateTime::now(); };
    // A check of why no device shows up; null (or a null answer) without DNS-SD.
    std::function<std::unique_ptr<DiscoveryDiagnostics>(QObject *parent)> newDiscoveryDiagnostics;

    // The donation page this build opens.
    static QUrl defaultDonationAddress();

    // The services installed in the engine of a QML object; an empty set when there are none.
    static ScreenServices &of(const QObject *qmlObject);
    static Localization &localizationOf(const QObject *qmlObject);
};

} // namespace qf
