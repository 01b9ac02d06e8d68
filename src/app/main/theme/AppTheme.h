#pragma once

#include "features/settings/domain/Settings.h"
#include "main/theme/ColorScheme.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace qf {

// The theme mode in force: the settings' choice, or following the system without settings.
ThemeMode themeModeOf(const std::optional<Settings> &settings);

// Whether a theme mode shows the dark theme, given the system's preference.
bool showsDarkTheme(ThemeMode mode, bool systemPrefersDark);

// The light and dark themes of our palette and the one in force. A change of mode fades the
// colours over animationDuration; the shapes are the same in both themes.
class AppTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(qf::ColorScheme colors READ colors NOTIFY colorsChanged)
    Q_PROPERTY(bool dark READ isDark NOTIFY darkChanged)
    Q_PROPERTY(int cardRadius READ cardRadius CONSTANT)
    Q_PROPERTY(int buttonRadius READ buttonRadius CONSTANT)
    Q_PROPERTY(int buttonPaddingHorizontal READ buttonPaddingHorizontal CONSTANT)
    Q_PROPERTY(int buttonPaddingVertical READ buttonPaddingVertical CONSTANT)
    Q_PROPERTY(int buttonFontSize READ buttonFontSize CONSTANT)
    Q_PROPERTY(int inputRadius READ inputRadius CONSTANT)
    Q_PROPERTY(int inputFocusBorder READ inputFocusBorder CONSTANT)
    Q_PROPERTY(int appBarTitleSize READ appBarTitleSize CONSTANT)
    Q_PROPERTY(int listRowRadius READ listRowRadius CONSTANT)
    Q_PROPERTY(int dividerThickness READ dividerThickness CONSTANT)
    Q_PROPERTY(int dividerSpace READ dividerSpace CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily NOTIFY fontFamilyChanged)

public:
    static constexpr int defaultAnimationDuration = 200;

    // No default: QML must get the installed theme through create(), not make its own.
    explicit AppTheme(QObject *parent);

    static AppTheme *create(QQmlEngine *engine, QJSEngine *);

    void setThemeMode(ThemeMode mode);
    void setSystemPrefersDark(bool prefersDark);
    // 0 switches at once (tools that grab pictures).
    void setAnimationDuration(int milliseconds) { fadeDuration_ = milliseconds; }

    ThemeMode themeMode() const { return mode_; }
    bool isDark() const { return dark_; }
    // The colours shown now; during a fade, between the old and the new theme.
    const ColorScheme &colors() const { return shown_; }

    int cardRadius() const { return 16; }
    int buttonRadius() const { return 12; }
    int buttonPaddingHorizontal() const { return 24; }
    int buttonPaddingVertical() const { return 16; }
    int buttonFontSize() const { return 16; }
    int inputRadius() const { return 12; }
    int inputFocusBorder() const { return 2; }
    int appBarTitleSize() const { return 24; }
    int listRowRadius() const { return 12; }
    int dividerThickness() const { return 1; }
    int dividerSpace() const { return 32; }
    // The face of the interface language; empty for the toolkit's default.
    QString fontFamily() const { return fontFamily_; }
    void setFontFamily(const QString &family) {
        if (family == fontFamily_)
            return;
        fontFamily_ = family;
        Q_EMIT fontFamilyChanged();
    }

Q_SIGNALS:
    void colorsChanged();
    void darkChanged();
    void fontFamilyChanged();

private:
    void update();
    void fadeStep();

    ThemeMode mode_ = ThemeMode::system;
    bool systemPrefersDark_ = false;
    bool dark_ = false;
    ColorScheme from_;
    ColorScheme shown_;
    // A plain timer, not the window's animation clock: the fade must end even when no frame
    // is drawn (a hidden window, offscreen tests).
    int fadeDuration_ = defaultAnimationDuration;
    QTimer fadeTimer_;
    QElapsedTimer fadeClock_;
    QString fontFamily_;
};

} // namespace qf
