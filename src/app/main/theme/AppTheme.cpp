#include "main/theme/AppTheme.h"

#include "main/QmlInstances.h"

namespace qf {

ThemeMode themeModeOf(const std::optional<Settings> &settings) {
    return settings ? settings->themeMode : ThemeMode::system;
}

bool showsDarkTheme(ThemeMode mode, bool systemPrefersDark) {
    switch (mode) {
    case ThemeMode::light:
        return false;
    case ThemeMode::dark:
        return true;
    case ThemeMode::system:
        break;
    }
    return systemPrefersDark;
}

AppTheme::AppTheme(QObject *parent) : QObject(parent), shown_(ColorScheme::light()) {
    fade_.setStartValue(0.0);
    fade_.setEndValue(1.0);
    fade_.setDuration(defaultAnimationDuration);
    fade_.setEasingCurve(QEasingCurve::Linear);
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // Changing the duration reports a value too; only a running fade moves the colours.
        if (fade_.state() != QAbstractAnimation::Running)
            return;
        const ColorScheme target = dark_ ? ColorScheme::darkScheme() : ColorScheme::light();
        shown_ = ColorScheme::lerp(from_, target, value.toDouble());
        Q_EMIT colorsChanged();
    });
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
    fade_.stop();
    from_ = shown_;
    const ColorScheme target = dark_ ? ColorScheme::darkScheme() : ColorScheme::light();
    if (fade_.duration() <= 0) {
        shown_ = target;
        Q_EMIT colorsChanged();
        return;
    }
    fade_.start();
}

} // namespace qf
