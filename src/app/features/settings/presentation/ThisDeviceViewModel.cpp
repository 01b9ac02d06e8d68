/*
 * Keeps the address list and the page address as cached strings, rebuilt from the machine's
 * network interfaces by a ten-second timer, on attach and whenever QML calls refresh. QML enters
 * through componentComplete, tests through attach, and both end in the same first refresh. The
 * device name and status text are not cached but worked out at each read, so the single changed
 * signal also serves settings and language changes.
 */
#include "features/settings/presentation/ThisDeviceViewModel.h"

#include "features/settings/application/SettingsController.h"
#include "features/settings/domain/DeviceAddresses.h"
#include "l10n/Localization.h"
#include "main/ScreenServices.h"
#include "platform/NetworkAddresses.h"

namespace qf {

namespace {

// Often enough to follow a network joined while the card is shown; the query is a local one.
constexpr int refreshIntervalMs = 10 * 1000;

const AppLocalizations &texts(const QObject *object) { return ScreenServices::localizationOf(object).current(); }

} // namespace

ThisDeviceViewModel::ThisDeviceViewModel(QObject *parent) : QObject(parent) {
    refreshTimer_.setInterval(refreshIntervalMs);
    connect(&refreshTimer_, &QTimer::timeout, this, &ThisDeviceViewModel::refresh);
}

// The services come from the QML engine, which an object created in QML can reach only after its
// constructor has run.
void ThisDeviceViewModel::componentComplete() {
    attach(ScreenServices::of(this));
    // statusText is translated when read, so a language switch has to make bindings read it again.
    connect(&ScreenServices::localizationOf(this), &Localization::localeChanged, this, &ThisDeviceViewModel::changed);
}

void ThisDeviceViewModel::attach(ScreenServices &services) {
    services_ = &services;
    settings_ = services.settings;
    if (settings_)
        connect(settings_, &SettingsController::stateChanged, this, &ThisDeviceViewModel::changed);
    refresh();
    refreshTimer_.start();
}

QString ThisDeviceViewModel::deviceName() const {
    return settings_ && settings_->state() ? settings_->state()->deviceName : QString();
}

void ThisDeviceViewModel::refresh() {
    QStringList addresses;
    QString page;
    // When one of these is absent both locals stay empty, so addresses shown earlier are cleared
    // below.
    if (services_ && services_->serverAddress && services_->networkAddresses) {
        const quint16 port = services_->serverAddress->port;
        const QList<QHostAddress> reachable = reachableAddresses(services_->networkAddresses->interfaces());
        for (const QHostAddress &address : reachable)
            addresses.append(pageUrl(address, port));
        if (const auto preferred = preferredPageAddress(reachable))
            page = pageUrl(*preferred, port);
    }
    // The timer fires whether or not a network changed; stopping here spares the bindings a
    // pointless update.
    if (addresses == addresses_ && page == pageAddress_)
        return;
    addresses_ = addresses;
    pageAddress_ = page;
    Q_EMIT changed();
}

// The first reason that applies wins: no server, then no address, then a port other than the
// preferred one. The server is read live, the addresses as the last refresh left them.
QString ThisDeviceViewModel::statusText() const {
    const AppLocalizations &l10n = texts(this);
    if (!services_ || !services_->serverAddress)
        return l10n.thisDeviceNotListening();
    if (addresses_.isEmpty())
        return l10n.thisDeviceNoAddress();
    const ServerAddressInfo &server = *services_->serverAddress;
    if (server.preferredPortTaken)
        return l10n.preferredPortTaken(QString::number(server.preferredPort), QString::number(server.port));
    return {};
}

} // namespace qf
