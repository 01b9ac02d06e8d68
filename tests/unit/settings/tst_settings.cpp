/*
 * Checks the settings record and the repository that keeps it as one JSON text under the
 * "settings" key of a preference store. Most tests build a FakePlatform, seed its store or leave
 * it empty, call SettingsRepository::initialize, and compare the loaded record with what is left
 * in the store. A second initialize on the same fake stands for a restart, since the two
 * repositories share nothing but that fake. The remaining tests work on a bare Settings value and
 * cover its JSON form, copyWith and locale().
 */
#include "FakePlatform.h"
#include "features/settings/data/SettingsRepository.h"

#include <QFile>
#include <QTest>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

// Qt Test runs each private slot as a test. A slot ending in _data runs first and supplies the
// rows for the slot of the same name, which reads them with QFETCH by column name.
class TestSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loadsStoredText_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("keptInStore");
        // Tells two kinds of default apart: a readable object without a name gives "My Device",
        // while a rejected text gives the host's "Linux", as an empty store does.
        QTest::addColumn<QString>("deviceName");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<int>("theme");
        // A bool rather than the path itself, because the expected folder depends on the fake,
        // which is only built once the row runs.
        QTest::addColumn<bool>("defaultPath");

        QTest::newRow("legacy visible only")
            << u"{\"visible\":false}"_s << true << u"My Device"_s << false << 0 << true;
        // The legacy key alone gives false, as in the row above, so true here means it is ignored
        // once the new key is present.
        QTest::newRow("new key wins over legacy")
            << u"{\"visibleToOthers\":true,\"visible\":false}"_s << true << u"My Device"_s << true << 0 << true;
        QTest::newRow("empty object") << u"{}"_s << true << u"My Device"_s << true << 0 << true;
        // A null counts as a missing member, not as a wrong type: the record is kept and only
        // these two fields fall back.
        QTest::newRow("nulls take reading defaults")
            << u"{\"deviceName\":null,\"themeMode\":null}"_s << true << u"My Device"_s << true << 0 << true;
        // Every value differs from its default, so a field that was not read would show. The
        // unknown member "extra" does not get the record rejected.
        QTest::newRow("full record")
            << u"{\"deviceName\":\"Desk\",\"visibleToOthers\":false,\"themeMode\":2,\"downloadPath\":\"/data/in\",\"extra\":1}"_s
            << true << u"Desk"_s << false << 2 << false;
        // Damaged texts are dropped: defaults of a new installation, key removed.
        QTest::newRow("theme index out of range") << u"{\"themeMode\":3}"_s << false << u"Linux"_s << true << 0 << true;
        // Theme indexes run from 0 to 2. One outside that range costs the whole record, unlike a
        // bad port, which is replaced on its own.
        QTest::newRow("negative theme index") << u"{\"themeMode\":-1}"_s << false << u"Linux"_s << true << 0 << true;
        QTest::newRow("invalid JSON") << u"{\"deviceName\":"_s << false << u"Linux"_s << true << 0 << true;
        QTest::newRow("not an object") << u"[1,2]"_s << false << u"Linux"_s << true << 0 << true;
        QTest::newRow("string where bool")
            << u"{\"visibleToOthers\":\"yes\"}"_s << false << u"Linux"_s << true << 0 << true;
        // The fraction is not cut down to 1; a wrong number type rejects the whole text.
        QTest::newRow("float where integer")
            << u"{\"bandwidthLimit\":1.5}"_s << false << u"Linux"_s << true << 0 << true;
        QTest::newRow("number where string") << u"{\"deviceName\":5}"_s << false << u"Linux"_s << true << 0 << true;
    }
    void loadsStoredText() {
        QFETCH(QString, stored);
        QFETCH(bool, keptInStore);
        QFETCH(QString, deviceName);
        QFETCH(bool, visible);
        QFETCH(int, theme);
        QFETCH(bool, defaultPath);

        FakePlatform fake;
        // Must come before initialize, which reads the store and decides there whether the text is
        // kept or removed.
        fake.preferences->values.insert(QStringLiteral("settings"), stored);
        const auto repository = SettingsRepository::initialize(*fake.preferences, *fake.directories, *fake.host);
        const Settings &settings = repository->settings();
        QCOMPARE(settings.deviceName, deviceName);
        QCOMPARE(settings.visibleToOthers, visible);
        QCOMPARE(int(settings.themeMode), theme);
        QCOMPARE(settings.downloadPath == fake.directories->downloads + QStringLiteral("/QuillFerry"), defaultPath);
        QCOMPARE(fake.preferences->values.contains(QStringLiteral("settings")), keptInStore);
    }

    // With an empty store the defaults exist in memory only. Nothing is saved until updateSettings
    // is called, though the download folder is already created on disk.
    void newInstallationDefaultsAndNothingWritten() {
        FakePlatform fake;
        const auto repository = SettingsRepository::initialize(*fake.preferences, *fake.directories, *fake.host);
        const Settings &settings = repository->settings();
        QCOMPARE(settings.deviceName, QStringLiteral("Linux"));
        QVERIFY(settings.visibleToOthers);
        QVERIFY(!settings.autoAcceptTrusted);
        QCOMPARE(settings.bandwidthLimit, 0);
        QVERIFY(!settings.localeCode);
        QVERIFY(QFileInfo(settings.downloadPath).isDir());
        QVERIFY(fake.preferences->values.isEmpty());
    }

    // Compares the exact bytes, so a renamed, reordered or newly added member fails here. The two
    // optionals, downloadUriString and localeCode, are unset at first and must leave no trace, not
    // even a null.
    void jsonKeepsMemberOrderAndOmitsAbsentOptionals() {
        Settings settings;
        settings.deviceName = QStringLiteral("Desk");
        settings.downloadPath = QStringLiteral("/in");
        QCOMPARE(json::dump(settings.toJson()),
                 QByteArray("{\"deviceName\":\"Desk\",\"visibleToOthers\":true,\"autoAcceptTrusted\":false,"
                            "\"bandwidthLimit\":0,\"themeMode\":0,\"downloadPath\":\"/in\",\"preferredPort\":47321}"));
        settings.downloadUriString = QStringLiteral("content://x");
        settings.localeCode = QStringLiteral("de");
        settings.themeMode = ThemeMode::dark;
        // The round trip now has both optionals set and a theme other than the default, so a
        // member forgotten in either direction makes the records differ.
        const Settings back = Settings::fromJson(settings.toJson());
        QCOMPARE(back, settings);
    }

    // The port is stored with the rest; a stored value that no server could ask for falls back
    // to the default and costs none of the other settings.
    void preferredPortStoredAndReadBack_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("port");
        QTest::newRow("missing: a file of an older version") << u"{\"deviceName\":\"Desk\"}"_s << 47321;
        QTest::newRow("stored") << u"{\"deviceName\":\"Desk\",\"preferredPort\":50123}"_s << 50123;
        QTest::newRow("lowest") << u"{\"deviceName\":\"Desk\",\"preferredPort\":1024}"_s << 1024;
        QTest::newRow("highest") << u"{\"deviceName\":\"Desk\",\"preferredPort\":65535}"_s << 65535;
        // The accepted range is 1024 to 65535, both ends included; 80 lies below it and gives the
        // default.
        QTest::newRow("privileged") << u"{\"deviceName\":\"Desk\",\"preferredPort\":80}"_s << 47321;
        QTest::newRow("zero") << u"{\"deviceName\":\"Desk\",\"preferredPort\":0}"_s << 47321;
        QTest::newRow("negative") << u"{\"deviceName\":\"Desk\",\"preferredPort\":-5}"_s << 47321;
        // 67001 - 65536 = 1465, which is itself a permitted port. The range must therefore be
        // checked before the value is narrowed to 16 bits.
        QTest::newRow("past 65535: would wrap to 1465")
            << u"{\"deviceName\":\"Desk\",\"preferredPort\":67001}"_s << 47321;
        // This is the largest unsigned 64-bit number. Read as signed it would be -1, so it has to
        // be refused under either reading.
        QTest::newRow("huge") << u"{\"deviceName\":\"Desk\",\"preferredPort\":18446744073709551615}"_s << 47321;
        // A wrong type is forgiven for this member alone; a string in place of visibleToOthers
        // drops the whole record.
        QTest::newRow("text") << u"{\"deviceName\":\"Desk\",\"preferredPort\":\"50123\"}"_s << 47321;
        QTest::newRow("fraction") << u"{\"deviceName\":\"Desk\",\"preferredPort\":50123.5}"_s << 47321;
        QTest::newRow("null") << u"{\"deviceName\":\"Desk\",\"preferredPort\":null}"_s << 47321;
    }
    void preferredPortStoredAndReadBack() {
        QFETCH(QString, stored);
        QFETCH(int, port);
        FakePlatform fake;
        fake.preferences->values.insert(u"settings"_s, stored);
        auto repository = SettingsRepository::initialize(*fake.preferences, *fake.directories, *fake.host);
        QCOMPARE(repository->settings().preferredPort, port);
        // Shows that the rest of the record survived: a dropped text would have given "Linux" and
        // removed the key.
        QCOMPARE(repository->settings().deviceName, u"Desk"_s);
        QVERIFY(fake.preferences->values.contains(u"settings"_s));

        // The new port goes through the store, and a second repository then reads it back, so the
        // value cannot come from the first one's memory.
        repository->updateSettings(repository->settings().copyWith({.preferredPort = 40000}));
        const auto reloaded = SettingsRepository::initialize(*fake.preferences, *fake.directories, *fake.host);
        QCOMPARE(reloaded->settings().preferredPort, 40000);
    }

    // An optional left out of the change set means "keep", so it cannot also mean "remove". That
    // is why clearing the locale needs a flag of its own.
    void copyWithAndLocaleCode() {
        Settings settings;
        settings.localeCode = QStringLiteral("de");
        QCOMPARE(settings.copyWith({.deviceName = QStringLiteral("X")}).localeCode, settings.localeCode);
        // The flag wins even when a new code is given in the same call.
        QVERIFY(!settings.copyWith({.localeCode = QStringLiteral("fr"), .clearLocaleCode = true}).localeCode);
        QCOMPARE(*settings.copyWith({.localeCode = QStringLiteral("fr")}).localeCode, QStringLiteral("fr"));
        settings.downloadUriString = QStringLiteral("kept");
        QCOMPARE(settings.copyWith({.bandwidthLimit = 5}).downloadUriString, settings.downloadUriString);
    }

    void derivesLocale_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("script");
        QTest::newRow("plain") << u"de"_s << u"de"_s << u""_s;
        QTest::newRow("script") << u"zh_Hant"_s << u"zh"_s << u"Hant"_s;
        // Only a code of exactly two parts is split into language and script. With three parts the
        // whole code stays in the language and the script is empty.
        QTest::newRow("three parts is a language") << u"zh_Hant_TW"_s << u"zh_Hant_TW"_s << u""_s;
    }
    void derivesLocale() {
        QFETCH(QString, code);
        QFETCH(QString, language);
        QFETCH(QString, script);
        Settings settings;
        QVERIFY(!settings.locale());
        settings.localeCode = code;
        // The extra parentheses keep the preprocessor from splitting the macro argument at the
        // comma inside the braces.
        QCOMPARE(*settings.locale(), (SettingsLocale{language, script}));
    }

    void updateReplacesAtOnceAndPersists() {
        FakePlatform fake;
        auto repository = SettingsRepository::initialize(*fake.preferences, *fake.directories, *fake.host);
        const Settings changed = repository->settings().copyWith({.bandwidthLimit = 1024});
        repository->updateSettings(changed);
        QCOMPARE(repository->settings(), changed);
        auto reloaded = SettingsRepository::initialize(*fake.preferences, *fake.directories, *fake.host);
        QCOMPARE(reloaded->settings(), changed);

        // From here the store rejects writes. The repository replaces its record in memory first
        // and writes afterwards, so the call throws and yet settings() returns the refused value.
        fake.preferences->refuseWrites = true;
        const Settings refused = changed.copyWith({.deviceName = QStringLiteral("Refused")});
        QVERIFY_THROWS_EXCEPTION(std::exception, repository->updateSettings(refused));
        QCOMPARE(repository->settings(), refused);
    }

    void fallsBackWhenDownloadsCannotBeCreated() {
        FakePlatform fake;
        // A plain file where a folder should be: creating below it fails even for root.
        const QString blocker = fake.directories->root() + QStringLiteral("/blocked");
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Set before initialize, which then cannot create the default folder and moves to one
        // below the application support directory.
        fake.directories->downloads = blocker + QStringLiteral("/Downloads");
        const auto repository = SettingsRepository::initialize(*fake.preferences, *fake.directories, *fake.host);
        QCOMPARE(repository->settings().downloadPath,
                 fake.directories->applicationSupportDirectory() + QStringLiteral("/QuillFerry/Downloads"));
        QVERIFY(QFileInfo(repository->settings().downloadPath).isDir());

        // Outside a Downloads folder the failure is not hidden.
        QVERIFY_THROWS_EXCEPTION(std::exception, SettingsRepository::ensureCreatablePath(
                                                     blocker + QStringLiteral("/Other"), *fake.directories));
    }
};

// Provides a main() with a core application only, as these tests need no GUI. The .moc include
// below it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
