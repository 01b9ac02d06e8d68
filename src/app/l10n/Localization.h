#pragma once

#include "features/settings/domain/Settings.h"
#include "l10n/AppLocalizations.h"
#include "l10n/LocaleId.h"

#include <QObject>
#include <functional>
#include <optional>

class QQmlEngine;

namespace qf {

// The interface language in force: the requested locale (the settings' choice) or, without one,
// the system's, resolved against the supported locales. Emits localeChanged when the catalogue
// in force changes.
class Localization : public QObject {
    Q_OBJECT
public:
    explicit Localization(QObject *parent = nullptr);

    // nullopt follows the system.
    void setRequestedLocale(const std::optional<LocaleId> &requested);
    void setSettingsLocale(const std::optional<SettingsLocale> &locale);
    // The system's preferred locale; read from the platform at construction.
    void setSystemLocale(const LocaleId &system);

    const std::optional<LocaleId> &requestedLocale() const { return requested_; }
    // The supported locale chosen, e.g. {"zh", "Hant"}.
    const LocaleId &locale() const { return locale_; }
    const AppLocalizations &current() const { return current_; }
    QString localeName() const { return current_.localeName(); }
    bool isRightToLeft() const;

    // Declaration order, for language pickers and the toolkit's locale list.
    static const QList<LocaleId> &supportedLocales();

    // Makes this the Localization of the engine's QML views (the L10n singleton) and of
    // AppLocalizations::of for the engine's items.
    void install(QQmlEngine &engine);
    static Localization *installedIn(const QQmlEngine &engine);
    // The one installed in the engine of a QML-created object, or null outside QML.
    static Localization *of(const QObject *item);
    // The current texts of `localization`, or the system's when there is none.
    static std::function<AppLocalizations()> textsOf(const Localization *localization);
    // The installed one, or a new one following the system, owned by and installed in the engine.
    static Localization &ensureInstalled(QQmlEngine &engine);

Q_SIGNALS:
    void localeChanged();

private:
    void update();

    std::optional<LocaleId> requested_;
    LocaleId system_;
    LocaleId locale_;
    AppLocalizations current_;
};

} // namespace qf
