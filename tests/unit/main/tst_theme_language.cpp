/*
 * Checks which theme is chosen, whether the colours of both schemes keep enough contrast, and
 * whether changed settings reach the running interface. Most tests are plain calculations on
 * ColorScheme, run for rows of colour names or values. The last two build an AppShell over a fake
 * settings source and a fake system appearance, change those, and read the result from AppTheme or
 * from Qt's translations. Colours that fade need the event loop to run before they can be
 * compared.
 */
#include "FakeSettingsSource.h"
#include "common/widgets/DialogType.h"
#include "main/AppShell.h"
#include "main/router/AppRouter.h"
#include "main/theme/AppTheme.h"
#include "main/theme/Tones.h"

#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(qf::ThemeMode)

class TestThemeAndLanguage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void themeModeChoosesTheTheme_data() {
        QTest::addColumn<std::optional<Settings>>("settings");
        QTest::addColumn<bool>("systemDark");
        QTest::addColumn<bool>("dark");
        const Settings base;
        // Copies the default settings with only the theme mode changed, so a row can differ in
        // nothing else.
        auto with = [&](ThemeMode mode) { return std::optional(base.copyWith({.themeMode = mode})); };
        QTest::newRow("no settings, light system") << std::optional<Settings>() << false << false;
        // Missing settings behave like the system mode: the result follows systemDark.
        QTest::newRow("no settings, dark system") << std::optional<Settings>() << true << true;
        QTest::newRow("system mode follows") << with(ThemeMode::system) << true << true;
        // An explicit mode wins over the system, here and in the opposite case below.
        QTest::newRow("light beats a dark system") << with(ThemeMode::light) << true << false;
        QTest::newRow("dark beats a light system") << with(ThemeMode::dark) << false << true;
    }
    void themeModeChoosesTheTheme() {
        QFETCH(std::optional<Settings>, settings);
        QFETCH(bool, systemDark);
        QFETCH(bool, dark);
        QCOMPARE(showsDarkTheme(themeModeOf(settings), systemDark), dark);
    }

    void tonesKeepLightnessAndHue_data() {
        QTest::addColumn<double>("lightness");
        for (double l : {10.0, 30.0, 50.0, 80.0, 90.0, 98.0})
            QTest::addRow("L* %g", l) << l;
    }
    void tonesKeepLightnessAndHue() {
        QFETCH(double, lightness);
        const Lch seed = toLch(ColorScheme::seedColor);
        // Goes there and back: tone builds a colour from the seed's hue and chroma at the wanted
        // lightness, and toLch measures what came out.
        const Lch made = toLch(tone(seed.hue, seed.chroma, lightness));
        // Chroma is not compared, since a screen colour cannot hold the same chroma at every
        // lightness; lightness may be off by less than 0.5.
        QVERIFY2(std::abs(made.lightness - lightness) < 0.5, qPrintable(QString::number(made.lightness)));
        // Close to grey the hue is hardly defined and a small rounding step can swing it widely,
        // so it is checked only when enough chroma remains.
        if (made.chroma > 5)
            QVERIFY2(std::abs(made.hue - seed.hue) < 2.0, qPrintable(QString::number(made.hue)));
    }

    void schemesKeepTheBrandColours() {
        QCOMPARE(ColorScheme::light().primary, QColor(0x25, 0x63, 0xEB));
        QCOMPARE(ColorScheme::light().secondary, QColor(0x7C, 0x3A, 0xED));
        QCOMPARE(ColorScheme::darkScheme().secondary, QColor(0x7C, 0x3A, 0xED));
        QCOMPARE(ColorScheme::light().card, QColor(Qt::white));
        // Cards are white in the light theme only; in the dark one they share the highest
        // container colour.
        QCOMPARE(ColorScheme::darkScheme().card, ColorScheme::darkScheme().surfaceContainerHighest);
        // Relative luminance runs from 0 for black to 1 for white, so these bounds hold the
        // surfaces near the two ends.
        QVERIFY(relativeLuminance(ColorScheme::darkScheme().surface) < 0.02);
        QVERIFY(relativeLuminance(ColorScheme::light().surface) > 0.9);
    }

    // Text in each role's "on" colour must stay readable on that role in both themes.
    void onColoursAreReadable_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QByteArray>("background");
        QTest::addColumn<QByteArray>("foreground");
        const QList<std::pair<QByteArray, QByteArray>> pairs = {
            {"primary", "onPrimary"},     {"primaryContainer", "onPrimaryContainer"},
            {"secondary", "onSecondary"}, {"secondaryContainer", "onSecondaryContainer"},
            {"error", "onError"},         {"errorContainer", "onErrorContainer"},
            {"surface", "onSurface"},     {"surface", "onSurfaceVariant"},
            {"card", "onSurface"},        {"surface", "primary"},
        };
        // Ten pairs in two themes give twenty rows, each named after its theme and colours, such
        // as "dark onError on error".
        for (bool dark : {false, true})
            for (const auto &[background, foreground] : pairs)
                QTest::addRow("%s %s on %s", dark ? "dark" : "light", foreground.constData(), background.constData())
                    << dark << background << foreground;
    }
    void onColoursAreReadable() {
        QFETCH(bool, dark);
        QFETCH(QByteArray, background);
        QFETCH(QByteArray, foreground);
        const ColorScheme scheme = dark ? ColorScheme::darkScheme() : ColorScheme::light();
        // The rows carry property names, which are looked up on the gadget at run time. An unknown
        // name does not stop the build; it yields an invalid colour, so the names must match the
        // scheme's properties exactly.
        const QMetaObject &meta = ColorScheme::staticMetaObject;
        const QColor back = meta.property(meta.indexOfProperty(background)).readOnGadget(&scheme).value<QColor>();
        const QColor fore = meta.property(meta.indexOfProperty(foreground)).readOnGadget(&scheme).value<QColor>();
        const double ratio = contrastRatio(back, fore);
        // The ratio runs from 1 for equal colours to 21 for black on white. Text needs 4.5 here,
        // while the icon and button tests below accept 3.
        QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
    }

    void fadingBetweenSchemesEndsAtEachOne() {
        const ColorScheme light = ColorScheme::light(), dark = ColorScheme::darkScheme();
        // The ends must be exact, not merely close, as whole schemes are compared.
        QCOMPARE(ColorScheme::lerp(light, dark, 0.0), light);
        QCOMPARE(ColorScheme::lerp(light, dark, 1.0), dark);
        const QColor middle = ColorScheme::lerp(light, dark, 0.5).surface;
        // The order also shows that the blend moves from light to dark as the third argument
        // grows.
        QVERIFY(middle.lightness() < light.surface.lightness() && middle.lightness() > dark.surface.lightness());
    }

    void labelsOnFilledButtonsStayReadable_data() {
        QTest::addColumn<QColor>("fill");
        const ColorScheme light = ColorScheme::light(), dark = ColorScheme::darkScheme();
        QTest::newRow("light primary") << light.primary;
        QTest::newRow("dark primary") << dark.primary;
        QTest::newRow("warning") << light.warning;
        QTest::newRow("success") << light.success;
        QTest::newRow("light error") << light.error;
        QTest::newRow("dark error") << dark.error;
    }
    void labelsOnFilledButtonsStayReadable() {
        QFETCH(QColor, fill);
        // The light scheme is asked even for the dark theme's fills, so the label colour has to
        // suit the fill it is given, whichever theme that comes from.
        const QColor label = ColorScheme::light().readableOn(fill);
        QVERIFY2(contrastRatio(fill, label) >= 3.0, qPrintable(label.name()));
    }

    // An icon drawn in a tone on the tile washed with that tone, on a card, in both themes: the
    // row icons of downloads and transfers, the chips, the dialog and device icons.
    void iconsOnTintedTilesKeepContrast_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("tone");
        // Nine tones in two themes give eighteen rows.
        for (bool dark : {false, true})
            for (const char *tone :
                 {"red", "blue", "purple", "orange", "amber", "green", "grey", "secondary", "primary"})
                QTest::addRow("%s %s", dark ? "dark" : "light", tone) << dark << QString::fromLatin1(tone);
    }
    void iconsOnTintedTilesKeepContrast() {
        QFETCH(bool, dark);
        QFETCH(QString, tone);
        const ColorScheme scheme = dark ? ColorScheme::darkScheme() : ColorScheme::light();
        // The name is resolved by the scheme under test, so one tone may have a different colour
        // in each theme.
        const QColor icon = scheme.toneColor(tone);
        // The tile is derived from the icon's own colour, so changing a tone moves both sides of
        // the ratio.
        const double ratio = contrastRatio(icon, scheme.tileColor(icon));
        QVERIFY2(ratio >= 3.0, qPrintable(icon.name() + u' ' + QString::number(ratio)));
    }

    // Icons on the other coloured tiles: dialog types, containers, panels.
    void iconsOnColouredTilesKeepContrast_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QByteArray>("icon");
        QTest::addColumn<QByteArray>("tile"); // empty: the icon's own wash over a card
        const QList<std::pair<QByteArray, QByteArray>> pairs = {
            {"success", ""},
            {"warning", ""},
            {"error", ""},
            {"onPrimaryContainer", "primaryContainer"},
            {"onSecondaryContainer", "secondaryContainer"},
            {"primary", "surfaceContainer"},
            {"primary", "primaryContainer"},
        };
        // Seven pairs in two themes give fourteen rows; an empty tile name is written as "its
        // wash" in the row's name.
        for (bool dark : {false, true})
            for (const auto &[icon, tile] : pairs)
                QTest::addRow("%s %s on %s", dark ? "dark" : "light", icon.constData(),
                              tile.isEmpty() ? "its wash" : tile.constData())
                    << dark << icon << tile;
    }
    void iconsOnColouredTilesKeepContrast() {
        QFETCH(bool, dark);
        QFETCH(QByteArray, icon);
        QFETCH(QByteArray, tile);
        const ColorScheme scheme = dark ? ColorScheme::darkScheme() : ColorScheme::light();
        const QMetaObject &meta = ColorScheme::staticMetaObject;
        const QColor fore = meta.property(meta.indexOfProperty(icon)).readOnGadget(&scheme).value<QColor>();
        // For "success" with an empty tile, the background is the wash made from the success
        // colour; for "primary" with "surfaceContainer", it is read from the scheme by name.
        const QColor back = tile.isEmpty()
                                ? scheme.tileColor(fore)
                                : meta.property(meta.indexOfProperty(tile)).readOnGadget(&scheme).value<QColor>();
        const double ratio = contrastRatio(fore, back);
        QVERIFY2(ratio >= 3.0, qPrintable(fore.name() + u" on "_s + back.name() + u' ' + QString::number(ratio)));
    }

    void dialogTypesHaveTheirColours() {
        const ColorScheme scheme = ColorScheme::light();
        // Info has no colour of its own and shares the primary one, while the other types use the
        // scheme colour of the same name.
        QCOMPARE(scheme.dialogColor(DialogType::Info), scheme.primary);
        QCOMPARE(scheme.dialogColor(DialogType::Success), scheme.success);
        QCOMPARE(scheme.dialogColor(DialogType::Error), scheme.error);
        QCOMPARE(scheme.dialogColor(DialogType::Warning), scheme.warning);
    }

    // The shell applies each replacement of the settings to the theme at once; the first theme
    // shows without a fade, later ones fade into the new colours.
    void settingsChangesReachTheThemeAtOnce() {
        QQmlEngine engine;
        // The route table needs a peer check, but this test opens no page with a peer, so one that
        // refuses everything will do.
        AppRouter router(appRoutes([](const QVariant &) { return false; }));
        FakeSettingsSource settings;
        // Set before the shell exists, so that dark is the first theme and not a change to it.
        settings.value = Settings{}.copyWith({.themeMode = ThemeMode::dark});
        FakeAppearance appearance;
        // Declared after the objects it is given, so it is destroyed before them.
        AppShell shell(engine, router, settings, appearance);
        AppTheme &theme = shell.theme();
        QVERIFY(theme.isDark());
        // Compared without waiting: a first theme that faded in would fail here.
        QCOMPARE(theme.colors(), ColorScheme::darkScheme());

        // Created after the first theme is in place, so it counts only the switch to light.
        QSignalSpy darkChanged(&theme, &AppTheme::darkChanged);
        settings.setThemeMode(int(ThemeMode::light));
        QVERIFY(!theme.isDark());
        QCOMPARE(darkChanged.size(), 1);
        // isDark has already changed, but the colours are still on their way; this runs the event
        // loop until they arrive or the wait times out.
        QTRY_COMPARE(theme.colors(), ColorScheme::light());

        // The fake system starts out light, so this change of mode alone must not alter the theme.
        settings.setThemeMode(int(ThemeMode::system));
        QVERIFY(!theme.isDark());
        // In system mode a change of the system's appearance is enough; the settings are not
        // touched.
        appearance.setDark(true);
        QVERIFY(theme.isDark());
        QTRY_COMPARE(theme.colors(), ColorScheme::darkScheme());

        settings.set(std::nullopt);
        // Dark here comes from the appearance set above, which is still in force.
        QVERIFY(theme.isDark()); // no settings: the system's choice
    }

    // Qt's own texts (standard buttons, file dialogs) follow the interface language too.
    void languageChangesReachTheToolkitsTexts() {
        QQmlEngine engine;
        AppRouter router(appRoutes([](const QVariant &) { return false; }));
        FakeSettingsSource settings;
        // Set before the shell is built, so German has to be in place without any change being
        // signalled.
        settings.value = Settings{}.copyWith({.localeCode = u"de"_s});
        FakeAppearance appearance;
        {
            // The inner block ends the shell's life before the last comparison, while the objects
            // it was given live on.
            AppShell shell(engine, router, settings, appearance);
            // The context and source text are those of Qt's own Cancel button. Where no translator
            // knows them, translate returns the source text, which is the English "Cancel".
            QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"Abbrechen"_s);
            settings.setLocaleCode(u"en"_s);
            QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"Cancel"_s);
            // Back to German before the shell goes: left in English, the last comparison would
            // pass even if a translator stayed installed.
            settings.setLocaleCode(u"de"_s);
        }
        // Gone with the shell.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"Cancel"_s);
    }
};

// Unlike the router's tests, these run with a full application object, not the one without a GUI.
QTEST_MAIN(TestThemeAndLanguage)
#include "tst_theme_language.moc"
