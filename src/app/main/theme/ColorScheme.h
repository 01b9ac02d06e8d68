#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qf {

// The colours of one theme, by role. Screens bind to these through AppTheme.colors.
struct ColorScheme {
    Q_GADGET
    QML_VALUE_TYPE(colorScheme)
    Q_PROPERTY(bool dark MEMBER dark)
    Q_PROPERTY(QColor primary MEMBER primary)
    Q_PROPERTY(QColor onPrimary MEMBER onPrimary)
    Q_PROPERTY(QColor primaryContainer MEMBER primaryContainer)
    Q_PROPERTY(QColor onPrimaryContainer MEMBER onPrimaryContainer)
    Q_PROPERTY(QColor secondary MEMBER secondary)
    Q_PROPERTY(QColor onSecondary MEMBER onSecondary)
    Q_PROPERTY(QColor secondaryContainer MEMBER secondaryContainer)
    Q_PROPERTY(QColor onSecondaryContainer MEMBER onSecondaryContainer)
    Q_PROPERTY(QColor error MEMBER error)
    Q_PROPERTY(QColor onError MEMBER onError)
    Q_PROPERTY(QColor errorContainer MEMBER errorContainer)
    Q_PROPERTY(QColor onErrorContainer MEMBER onErrorContainer)
    Q_PROPERTY(QColor surface MEMBER surface)
    Q_PROPERTY(QColor onSurface MEMBER onSurface)
    Q_PROPERTY(QColor onSurfaceVariant MEMBER onSurfaceVariant)
    Q_PROPERTY(QColor surfaceContainer MEMBER surfaceContainer)
    Q_PROPERTY(QColor surfaceContainerHighest MEMBER surfaceContainerHighest)
    Q_PROPERTY(QColor outline MEMBER outline)
    Q_PROPERTY(QColor outlineVariant MEMBER outlineVariant)
    Q_PROPERTY(QColor card MEMBER card)
    Q_PROPERTY(QColor success MEMBER success)
    Q_PROPERTY(QColor warning MEMBER warning)

public:
    static const QColor seedColor;      // 2563EB
    static const QColor secondaryColor; // 7C3AED

    // The light or dark scheme of our palette.
    static ColorScheme fromSeed(const QColor &seed, const QColor &secondary, bool dark);
    static ColorScheme light() { return fromSeed(seedColor, secondaryColor, false); }
    static ColorScheme darkScheme() { return fromSeed(seedColor, secondaryColor, true); }

    // The scheme a fraction t of the way from a to b, for theme changes that fade.
    static ColorScheme lerp(const ColorScheme &a, const ColorScheme &b, double t);

    // The colour that marks a dialog of a DialogType: its border, icon and confirm button.
    Q_INVOKABLE QColor dialogColor(int dialogType) const;

    // White or near-black, whichever reads better on the background (labels of filled buttons).
    Q_INVOKABLE QColor readableOn(const QColor &background) const;

    // The colour of an icon on a tinted tile, by the tone a view model names: red, blue, purple,
    // orange, amber, green, grey, secondary; anything else is the primary colour.
    Q_INVOKABLE QColor toneColor(const QString &name) const;
    // The tile behind such an icon: a faint wash of the icon's colour over a card.
    Q_INVOKABLE QColor tileColor(const QColor &icon) const;
    static constexpr double tileWash = 0.14;

    bool dark = false;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, onSurfaceVariant, surfaceContainer, surfaceContainerHighest;
    QColor outline, outlineVariant;
    QColor card;    // cards: white in light mode, the highest surface container in dark mode
    QColor success; // dialogs of the success type
    QColor warning; // dialogs of the warning type

    friend bool operator==(const ColorScheme &, const ColorScheme &) = default;
};

} // namespace qf
