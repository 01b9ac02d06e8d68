/*
 * Tests the Localization object that holds the current language for C++ and QML. It keeps a system
 * locale and an optional choice, resolves the choice if there is one and otherwise the system
 * locale, and emits localeChanged when the result differs. Once installed in a QML engine it feeds
 * the L10n bindings, and AppLocalizations::of finds it again from an object that the engine
 * created.
 */
#include "l10n/Localization.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

using namespace qf;
using namespace Qt::StringLiterals;

namespace {

// Reads L10n in four ways: a plain text, a call with an argument, a lookup by key and the
// direction flag. Each is a binding that has to be evaluated again when the language changes, the
// calls included.
const QByteArray kView = "import QtQml\n"
                         "import QuillFerry\n"
                         "QtObject {\n"
                         "    property string title: L10n.noDevicesFound\n"
                         "    property string found: L10n.devicesFound(3)\n"
                         "    property string byKey: L10n.textOf(\"cancel\")\n"
                         "    property bool rtl: L10n.rightToLeft\n"
                         "}\n";

} // namespace

class TestLocalization : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void followsRequestThenSystem_data() {
        QTest::addColumn<QString>("system");
        QTest::addColumn<std::optional<SettingsLocale>>("chosen");
        QTest::addColumn<QString>("localeName");
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("Swedish system, no choice") << u"sv_SE"_s << std::optional<SettingsLocale>() << u"en"_s << false;
        QTest::newRow("German system, no choice") << u"de_AT"_s << std::optional<SettingsLocale>() << u"de"_s << false;
        QTest::newRow("choice wins over system")
            << u"de_DE"_s << std::optional(SettingsLocale{u"fa"_s, {}}) << u"fa"_s << true;
        QTest::newRow("zh_Hans choice") << u"en_US"_s << std::optional(SettingsLocale{u"zh"_s, u"Hans"_s}) << u"zh"_s
                                        << false;
        QTest::newRow("zh_Hant choice") << u"en_US"_s << std::optional(SettingsLocale{u"zh"_s, u"Hant"_s})
                                        << u"zh_Hant"_s << false;
        // A choice shuts out the system locale even when it has no catalogue: nl gives English,
        // not the German of the system.
        QTest::newRow("unsupported choice")
            << u"de_DE"_s << std::optional(SettingsLocale{u"nl"_s, {}}) << u"en"_s << false;
    }
    void followsRequestThenSystem() {
        QFETCH(QString, system);
        QFETCH(std::optional<SettingsLocale>, chosen);
        QFETCH(QString, localeName);
        QFETCH(bool, rightToLeft);
        Localization localization;
        localization.setSystemLocale(LocaleId::parse(system));
        localization.setSettingsLocale(chosen);
        QCOMPARE(localization.localeName(), localeName);
        QCOMPARE(localization.locale().name(), localeName);
        QCOMPARE(localization.isRightToLeft(), rightToLeft);
    }

    void signalsOnlyRealChanges() {
        Localization localization;
        localization.setSystemLocale(LocaleId::parse(u"en_US"_s));
        // The spy starts after the system locale is set, so a signal from that step is not
        // counted.
        QSignalSpy changed(&localization, &Localization::localeChanged);
        // en_US and en_GB both resolve to en. The request is new but the result is not, so no
        // signal may follow.
        localization.setRequestedLocale(LocaleId::parse(u"en_GB"_s));
        QCOMPARE(changed.count(), 0);
        localization.setRequestedLocale(LocaleId::parse(u"ru"_s));
        QCOMPARE(changed.count(), 1);
        localization.setSystemLocale(LocaleId::parse(u"ja"_s)); // the choice still wins
        QCOMPARE(changed.count(), 1);
        // Dropping the choice uncovers the system locale, which was set to ja while ru was hiding
        // it. That is why the silent change above has to be remembered.
        localization.setRequestedLocale(std::nullopt);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(localization.localeName(), u"ja"_s);
    }

    void qmlBindingsFollowTheLocale() {
        QQmlEngine engine;
        Localization localization;
        localization.setSystemLocale(LocaleId::parse(u"en_US"_s));
        // Installed before the component is created, because the bindings read L10n as soon as the
        // view exists.
        localization.install(engine);
        QQmlComponent component(&engine);
        component.setData(kView, QUrl(u"qrc:/view.qml"_s));
        // Declared last and so destroyed first, while the engine and the localization its bindings
        // use are still there.
        std::unique_ptr<QObject> view(component.create());
        QVERIFY2(view, qPrintable(component.errorString()));
        QCOMPARE(view->property("title").toString(), u"No Devices Found"_s);
        QCOMPARE(view->property("found").toString(), u"3 devices found"_s);
        QCOMPARE(view->property("byKey").toString(), u"Cancel"_s);
        QCOMPARE(AppLocalizations::of(view.get()).localeName(), u"en"_s);

        localization.setRequestedLocale(LocaleId::parse(u"ar"_s));
        // The expected Arabic texts come from the C++ side, so the test holds no translations.
        // Nothing touches the view after the change: its properties must have followed by
        // themselves.
        const AppLocalizations arabic = localization.current();
        QCOMPARE(view->property("title").toString(), arabic.noDevicesFound());
        QCOMPARE(view->property("found").toString(), arabic.devicesFound(3));
        QCOMPARE(view->property("byKey").toString(), arabic.cancel());
        QCOMPARE(view->property("rtl").toBool(), true);
        QCOMPARE(AppLocalizations::of(view.get()).localeName(), u"ar"_s);
    }

    // of() throws instead of quietly answering in a default language. The two cases are an object
    // whose engine has no localization installed and an object that belongs to no engine.
    void ofWithoutInstalledLocalizationFails() {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml\nQtObject {}\n", QUrl(u"qrc:/plain.qml"_s));
        std::unique_ptr<QObject> item(component.create());
        QVERIFY(item);
        QVERIFY_THROWS_EXCEPTION(std::logic_error, AppLocalizations::of(item.get()));
        QObject loose;
        QVERIFY_THROWS_EXCEPTION(std::logic_error, AppLocalizations::of(&loose));
    }
};

QTEST_GUILESS_MAIN(TestLocalization)
#include "tst_localization.moc"
