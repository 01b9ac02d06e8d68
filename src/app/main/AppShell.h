#pragma once

#include "main/ToolkitTranslations.h"

#include <QObject>

class QQmlEngine;

namespace qf {

class AppRouter;
class AppTheme;
class Localization;
class SettingsSource;
class SystemAppearance;

// The root scope of the interface: gives an engine's QML the container's router, the theme and
// the language, and applies every settings replacement to the theme mode and the language at
// once, without rebuilding anything else.
class AppShell : public QObject {
    Q_OBJECT
public:
    AppShell(QQmlEngine &engine, AppRouter &router, SettingsSource &settings, SystemAppearance &appearance,
             QObject *parent = nullptr);

    AppTheme &theme() { return *theme_; }
    Localization &localization() { return *localization_; }

private:
    void applySettings();

    QQmlEngine &engine_;
    SettingsSource &settings_;
    SystemAppearance &appearance_;
    AppTheme *theme_;
    Localization *localization_;
    ToolkitTranslations toolkitTranslations_;
};

} // namespace qf
