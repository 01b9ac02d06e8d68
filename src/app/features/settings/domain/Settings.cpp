/*
 * Converts the settings to and from their stored JSON, makes changed copies, and splits the locale
 * code. Reading fills missing members with defaults, so a partial object still loads, and writing
 * leaves out the optional texts that are unset.
 */
#include "features/settings/domain/Settings.h"

#include <QStringList>

namespace qf {

Settings Settings::fromJson(const Json &object) {
    json::requireObject(object, "settings");
    Settings settings;
    settings.deviceName = json::optionalString(object, "deviceName").value_or(QStringLiteral("My Device"));
    // "visibleToOthers" wins when both members are present. toJson writes only that one, so a text
    // holding just "visible" changes over at the next save.
    const auto visible = json::optionalBool(object, "visibleToOthers");
    settings.visibleToOthers = visible ? *visible : json::optionalBool(object, "visible").value_or(true);
    settings.autoAcceptTrusted = json::optionalBool(object, "autoAcceptTrusted").value_or(false);
    settings.bandwidthLimit = json::optionalInt(object, "bandwidthLimit").value_or(0);
    const qint64 theme = json::optionalInt(object, "themeMode").value_or(0);
    // An index of 3 fails the whole object, which SettingsRepository::initialize then treats as
    // damaged.
    if (theme < 0 || theme > 2)
        throw FormatError(QStringLiteral("themeMode %1 is not a theme index").arg(theme));
    settings.themeMode = ThemeMode(theme);
    settings.downloadPath = json::optionalString(object, "downloadPath").value_or(QString());
    settings.downloadUriString = json::optionalString(object, "downloadUriString");
    settings.localeCode = json::optionalString(object, "localeCode");
    const auto port = object.find("preferredPort");
    // The type test comes first so that a text or a fraction is skipped, and the range test comes
    // before the narrowing cast. A stored 80 leaves the default port in place.
    if (port != object.end() && port->is_number_integer() && isValidPreferredPort(port->get<qint64>()))
        settings.preferredPort = quint16(port->get<qint64>());
    return settings;
}

Json Settings::toJson() const {
    Json object = Json::object();
    object["deviceName"] = json::string(deviceName);
    object["visibleToOthers"] = visibleToOthers;
    object["autoAcceptTrusted"] = autoAcceptTrusted;
    object["bandwidthLimit"] = bandwidthLimit;
    // Stored as a number, so the ThemeMode values must not be renumbered.
    object["themeMode"] = int(themeMode);
    object["downloadPath"] = json::string(downloadPath);
    // Left out when unset, so that fromJson reads it back as unset.
    if (downloadUriString)
        object["downloadUriString"] = json::string(*downloadUriString);
    if (localeCode)
        object["localeCode"] = json::string(*localeCode);
    object["preferredPort"] = preferredPort;
    return object;
}

Settings Settings::copyWith(const SettingsChanges &changes) const {
    Settings copy = *this;
    if (changes.deviceName)
        copy.deviceName = *changes.deviceName;
    if (changes.visibleToOthers)
        copy.visibleToOthers = *changes.visibleToOthers;
    if (changes.autoAcceptTrusted)
        copy.autoAcceptTrusted = *changes.autoAcceptTrusted;
    if (changes.bandwidthLimit)
        copy.bandwidthLimit = *changes.bandwidthLimit;
    if (changes.themeMode)
        copy.themeMode = *changes.themeMode;
    if (changes.downloadPath)
        copy.downloadPath = *changes.downloadPath;
    // Clearing wins when a new code is given as well.
    if (changes.clearLocaleCode)
        copy.localeCode.reset();
    else if (changes.localeCode)
        copy.localeCode = changes.localeCode;
    if (changes.preferredPort)
        copy.preferredPort = *changes.preferredPort;
    return copy;
}

std::optional<SettingsLocale> Settings::locale() const {
    if (!localeCode)
        return std::nullopt;
    // "zh_Hant" splits into "zh" and "Hant"; "en" gives one part and falls through to the
    // whole-code case.
    const QStringList parts = localeCode->split(QLatin1Char('_'));
    if (parts.size() == 2)
        return SettingsLocale{parts[0], parts[1]};
    return SettingsLocale{*localeCode, QString()};
}

} // namespace qf
