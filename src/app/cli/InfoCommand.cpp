/*
 * Gathers the name, id, key fingerprint, port and page addresses of this device, then writes them
 * in one go, as a JSON object or as text rows. The port is settled before the addresses because
 * each URL is built with it. Both forms draw on the same values, so a new field usually needs
 * adding to both. The exit status is returned to the caller and not reported through done here.
 */
#include "cli/InfoCommand.h"

#include "cli/Terminal.h"
#include "features/pairing/data/KeyStore.h"
#include "features/settings/data/SettingsRepository.h"
#include "features/settings/domain/DeviceAddresses.h"
#include "main/AppContainer.h"

using namespace Qt::StringLiterals;

namespace qf::cli {

int showDeviceInfo(const Invocation &invocation, CommandPlace place, CommandOutput &output) {
    AppContainer &container = place.container;
    const Settings &settings = container.settingsRepositoryProvider().read()->settings();
    // Without a key store the fingerprint stays an empty string, and both forms still show the
    // field.
    const KeyStore *keys = container.keyStoreProvider().read();
    const QString id = container.platform().host->localHostName();
    const QString fingerprint = keys ? keys->publicKeyFingerprint() : QString();
    // Plain values: GCC's optimiser reads an optional's payload here as maybe uninitialised.
    const std::optional<ServerAddressInfo> found = place.owner ? container.serverAddressInfo() : std::nullopt;
    // An owner whose container gives no server info counts as not running, just like a command run
    // in process.
    const bool running = found.has_value();
    const ServerAddressInfo server = found.value_or(ServerAddressInfo{});
    // With a preferred port of 8080 and a server that had to take 8081, this gives 8081, and the
    // URLs below carry it.
    const quint16 port = running ? server.port : settings.preferredPort;

    QList<QHostAddress> reachable;
    // Without a source of network addresses the list stays empty: JSON then has an empty array and
    // the text has no address rows.
    if (const auto &addresses = container.platform().networkAddresses)
        reachable = reachableAddresses(addresses->interfaces());
    QStringList urls;
    for (const QHostAddress &address : std::as_const(reachable))
        urls.append(pageUrl(address, port));
    const std::optional<QHostAddress> page = preferredPageAddress(reachable);
    const QString pageAddress = page ? pageUrl(*page, port) : QString();

    if (invocation.json) {
        Json object = Json::object();
        object["name"] = json::string(settings.deviceName);
        object["id"] = json::string(id);
        object["fingerprint"] = json::string(fingerprint);
        object["running"] = running;
        object["port"] = port;
        object["preferredPort"] = settings.preferredPort;
        object["preferredPortTaken"] = running && server.preferredPortTaken;
        Json list = Json::array();
        for (const QString &url : std::as_const(urls))
            list.push_back(json::string(url));
        object["addresses"] = list;
        // A missing page is null in JSON, so a script need not compare text; the text form prints
        // a note in its place.
        object["page"] = pageAddress.isEmpty() ? Json() : json::string(pageAddress);
        output.out(QString::fromUtf8(json::dump(object)) + u'\n');
        return exitSuccess;
    }

    QString text;
    text += rowText({u"name"_s, settings.deviceName});
    text += rowText({u"id"_s, id});
    text += rowText({u"fingerprint"_s, fingerprint});
    // This case comes first because server holds only default values when nothing runs.
    if (!running)
        text += rowText({u"port"_s, QString::number(port), u"(preferred; QuillFerry is not running)"_s});
    else if (server.preferredPortTaken)
        text += rowText(
            {u"port"_s, QString::number(port), u"(the preferred port %1 is taken)"_s.arg(server.preferredPort)});
    else
        text += rowText({u"port"_s, QString::number(port)});
    for (const QString &url : std::as_const(urls))
        text += rowText({u"address"_s, url});
    text += rowText({u"page"_s, pageAddress.isEmpty() ? u"(no network address)"_s : pageAddress});
    output.out(text);
    return exitSuccess;
}

} // namespace qf::cli
