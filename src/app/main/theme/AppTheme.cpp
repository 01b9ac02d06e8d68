/*
 * Picks the light or dark scheme and fades to it. Both setters store their input and call
 * update(), which acts only when the resulting darkness flips; it then starts the clock and the
 * timer, whose ticks blend the colours until the duration has passed.
 */
#include "main/theme/AppTheme.h"

#include "main/QmlInstances.h"

namespace qf {

ThemeMode themeModeOf(const std::optional<Settings> &settings) {
    return settings ? settings->themeMode : ThemeMode::system;
}

bool showsDarkTheme(ThemeMode mode, bool systemPrefersDark) {
    switch (mode) {
    case ThemeMode::light: return false;
    case ThemeMode::dark: return true;
    case ThemeMode::system: break;
    }
    return systemPrefersDark;
}

AppTheme::AppTheme(QObject *parent) : QObject(parent), shown_(ColorScheme::light()) {
    fadeTimer_.setInterval(16);
    connect(&fadeTimer_, &QTimer::timeout, this, &AppTheme::fadeStep);
}

AppTheme *AppTheme::create(QQmlEngine *engine, QJSEngine *) {
    return singletonFor<AppTheme>(engine, [](QQmlEngine *owner) { return new AppTheme(owner); });
}

void AppTheme::setThemeMode(ThemeMode mode) {
    mode_ = mode;
    update();
}

void AppTheme::setSystemPrefersDark(bool prefersDark) {
    systemPrefersDark_ = prefersDark;
    update();
}

void AppTheme::update() {
    const bool dark = showsDarkTheme(mode_, systemPrefersDark_);
    if (dark == dark_)
        return;
    dark_ = dark;
    Q_EMIT darkChanged();
    // Starting from the colours on show, not from the old theme's, keeps a reversal in mid-fade
    // from jumping.
    from_ = shown_;
    fadeClock_.start();
    if (fadeDuration_ > 0)
        fadeTimer_.start();
    fadeStep();
}

void AppTheme::fadeStep() {
    const ColorScheme target = dark_ ? ColorScheme::darkScheme() : ColorScheme::light();
    // 100 ms into a 200 ms fade gives 0.5; a duration of 0 gives 1.0, so the first step already
    // lands on the target.
    const double t = fadeDuration_ > 0 ? double(fadeClock_.elapsed()) / fadeDuration_ : 1.0;
    shown_ = ColorScheme::lerp(from_, target, t);
    if (t >= 1.0)
        fadeTimer_.stop();
    Q_EMIT colorsChanged();
}

} // namespace qf
