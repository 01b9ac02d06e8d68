/*
 * Puts the router, the theme and the localization into a QML engine, gives them their first values
 * from the settings and the system appearance, and then keeps them current through signals. The
 * first values are set before any signal is connected, so the constructor applies by hand what the
 * locale handler later repeats.
 */
#include "main/AppShell.h"

#include "l10n/InterfaceFont.h"
#include "l10n/Localization.h"
#include "main/QmlInstances.h"
#include "main/SettingsSource.h"
#include "main/router/AppRouter.h"
#include "main/theme/AppTheme.h"
#include "main/theme/SystemAppearance.h"

#include <QQmlEngine>

namespace qf {

AppShell::AppShell(QQmlEngine &engine, AppRouter &router, SettingsSource &settings, SystemAppearance &appearance,
                   QObject *parent)
    : QObject(parent), engine_(engine), settings_(settings), appearance_(appearance), theme_(new AppTheme(this)),
      localization_(new Localization(this)) {
    installInEngine(engine, &router);
    installInEngine(engine, theme_);
    localization_->install(engine);
    // The first theme is shown at once; only later changes fade.
    const int fade = AppTheme::defaultAnimationDuration;
    theme_->setAnimationDuration(0);
    theme_->setSystemPrefersDark(appearance.prefersDark());
    applySettings();
    theme_->setAnimationDuration(fade);
    toolkitTranslations_.apply(localization_->localeName());
    theme_->setFontFamily(installedInterfaceFontFamily(localization_->locale()));
    // Connected only after applySettings() has run once, so the starting locale reaches the
    // toolkit translations and the font through the two calls above. From here on a change of
    // language also makes the engine evaluate its translated bindings again.
    connect(localization_, &Localization::localeChanged, this, [this] {
        toolkitTranslations_.apply(localization_->localeName());
        theme_->setFontFamily(installedInterfaceFontFamily(localization_->locale()));
        engine_.retranslate();
    });
    connect(&settings, &SettingsSource::settingsChanged, this, &AppShell::applySettings);
    connect(&appearance, &SystemAppearance::changed, this,
            [this] { theme_->setSystemPrefersDark(appearance_.prefersDark()); });
}

void AppShell::applySettings() {
    const std::optional<Settings> current = settings_.settings();
    theme_->setThemeMode(themeModeOf(current));
    // No settings or no language chosen: the system's language.
    localization_->setSettingsLocale(current ? current->locale() : std::nullopt);
}

} // namespace qf
