// Card texts and input rules of the settings screen.
#include "FakePlatform.h"
#include "features/settings/application/SettingsController.h"
#include "features/settings/data/SettingsRepository.h"
#include "features/settings/presentation/SettingsViewModel.h"
#include "l10n/Localization.h"
#include "main/ScreenServices.h"

#include <QSignalSpy>
#include <QTest>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

// Each test types into the view model or sets a value through the controller, then compares the
// returned answer, the card text and the stored setting.
class SettingsViewModelTest : public QObject {
    Q_OBJECT

    struct Fixture {
        // The controller gets an empty discovery provider, as no test here needs announcements.
        // The services must hold the controller before attach, because the view model takes its
        // settings from there.
        Fixture()
            : repository(SettingsRepository::initialize(*fake.preferences, *fake.directories, *fake.host)),
              controller(repository.get(), {}) {
            services.settings = &controller;
            viewModel.attach(services);
        }
        // Declared first so that it is destroyed last: the repository writes to the fake's
        // preferences, and the controller and view model build on the repository.
        FakePlatform fake;
        std::unique_ptr<SettingsRepository> repository;
        SettingsController controller;
        ScreenServices services;
        SettingsViewModel viewModel;
    };

private Q_SLOTS:
    // The dialog stays open with why for anything but a port a server may ask for.
    void preferredPortField_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        // Refused rows expect 47321, the default, which shows that a bad entry leaves the setting
        // untouched.
        QTest::addColumn<int>("stored");
        QTest::newRow("a free port") << u"50123"_s << true << 50123;
        QTest::newRow("surrounding spaces") << u" 40000 "_s << true << 40000;
        QTest::newRow("lowest") << u"1024"_s << true << 1024;
        QTest::newRow("highest") << u"65535"_s << true << 65535;
        QTest::newRow("privileged") << u"80"_s << false << 47321;
        // One past the highest port; narrowed to 16 bits it would become 0.
        QTest::newRow("past the range") << u"65536"_s << false << 47321;
        QTest::newRow("empty") << QString() << false << 47321;
        QTest::newRow("letters") << u"http"_s << false << 47321;
        // Narrowed to 16 bits this would be 15536, a permitted port, so the sign has to be noticed
        // before any narrowing.
        QTest::newRow("negative") << u"-50000"_s << false << 47321;
    }
    void preferredPortField() {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(int, stored);
        Fixture f;
        QCOMPARE(f.viewModel.preferredPortField(), u"47321"_s);
        // The answer is a map: "accepted" says whether the input was valid, and "error" holds the
        // text to show, which is empty on success.
        const QVariantMap answer = f.viewModel.savePreferredPort(typed);
        QCOMPARE(answer.value(u"accepted"_s).toBool(), accepted);
        const AppLocalizations &texts = ScreenServices::localizationOf(nullptr).current();
        QCOMPARE(answer.value(u"error"_s).toString(), accepted ? QString() : texts.preferredPortInvalid());
        QCOMPARE(f.repository->settings().preferredPort, stored);
        QCOMPARE(f.viewModel.preferredPortField(), QString::number(stored));
    }

    void bandwidthField_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("bytesPerSecond");
        // The field counts in units of 1024 bytes: 512 * 1024 = 524288.
        QTest::newRow("512") << u"512"_s << qint64(524288);
        QTest::newRow("surrounding spaces") << u" 64 "_s << qint64(65536);
        // An empty field means no limit, which is stored as 0. Text that is not a whole number of
        // at least zero ends up as 0 too.
        QTest::newRow("empty") << QString() << qint64(0);
        QTest::newRow("letters") << u"fast"_s << qint64(0);
        QTest::newRow("decimal") << u"1.5"_s << qint64(0);
        QTest::newRow("negative") << u"-5"_s << qint64(0);
        // Times 1024 it would wrap around to a negative limit.
        QTest::newRow("past the counter") << u"9007199254740993"_s << qint64(0);
        // This is 2^53 - 1. Times 1024 it gives 2^63 - 1024, which still fits a signed 64-bit
        // number; one more would give 2^63 and overflow.
        QTest::newRow("largest that fits") << u"9007199254740991"_s << qint64(9007199254740991LL * 1024);
    }
    void bandwidthField() {
        QFETCH(QString, typed);
        QFETCH(qint64, bytesPerSecond);
        QCOMPARE(SettingsViewModel::bandwidthFromField(typed), bytesPerSecond);
    }

    void bandwidthCard_data() {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("shown");
        const AppLocalizations &texts = ScreenServices::localizationOf(nullptr).current();
        // 1048576 / 1024 = 1024. The division drops any remainder, which is why 1000 in the next
        // row shows as 0.
        QTest::newRow("1 MiB/s") << qint64(1048576) << u"1024"_s << texts.kbPerSecond(1024);
        // Only exactly 0 reads as unlimited.
        QTest::newRow("below 1 KiB/s") << qint64(1000) << u"0"_s << texts.kbPerSecond(0);
        // The field is empty, not "0", and bandwidthFromField turns an empty field back into 0, so
        // saving it unchanged keeps the setting.
        QTest::newRow("unlimited") << qint64(0) << QString() << texts.unlimited();
    }
    void bandwidthCard() {
        QFETCH(qint64, limit);
        QFETCH(QString, field);
        QFETCH(QString, shown);
        Fixture f;
        f.controller.setBandwidthLimit(limit);
        QCOMPARE(f.viewModel.bandwidthField(), field);
        QCOMPARE(f.viewModel.bandwidthText(), shown);
    }

    void languageCard_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("shown");
        // The row marked in the list of languages: 0 is the system default, and -1 marks none.
        QTest::addColumn<int>("marked");
        QTest::newRow("traditional Chinese") << u"zh_Hant"_s << u"中文 (繁體)"_s << 3;
        QTest::newRow("Portuguese") << u"pt"_s << u"Português (Brasil)"_s << 14;
        // A code without an entry in the list is shown as it stands, so the card is not left
        // blank.
        QTest::newRow("unknown code") << u"nl"_s << u"nl"_s << -1;
        QTest::newRow("Urdu") << u"ur"_s << u"اردو"_s << 19;
    }
    void languageCard() {
        QFETCH(QString, code);
        QFETCH(QString, shown);
        QFETCH(int, marked);
        Fixture f;
        f.controller.setLocale(code);
        QCOMPARE(f.viewModel.languageText(), shown);
        QCOMPARE(f.viewModel.languageIndex(), marked);
        f.controller.setLocale(std::nullopt);
        QCOMPARE(f.viewModel.languageIndex(), 0);
        // Without a code the function returns the text passed as its second argument, so the
        // caller supplies the wording for the system default.
        QCOMPARE(SettingsViewModel::languageName(std::nullopt, u"System Default"_s), u"System Default"_s);
    }

    void languageChoicesMatchTheirCodes() {
        Fixture f;
        // Both lists must have the same length and order, because the chosen row is used as an
        // index into the codes. Valid rows are 0 to 20.
        QCOMPARE(SettingsViewModel::languageCodes().size(), 21);
        QCOMPARE(f.viewModel.languageChoices().size(), 21);
        // These calls return an error text, so an empty string means that nothing went wrong.
        QCOMPARE(f.viewModel.chooseLanguage(3), QString());
        QCOMPARE(f.controller.state()->localeCode, std::optional<QString>(u"zh_Hant"_s));
        QCOMPARE(f.viewModel.chooseLanguage(0), QString());
        QVERIFY(!f.controller.state()->localeCode);
        // Out of range changes nothing.
        QCOMPARE(f.viewModel.chooseLanguage(21), QString());
        // Themes have the indexes 0 to 2, so 3 is the first one outside. It too returns no error
        // text.
        QCOMPARE(f.viewModel.chooseTheme(3), QString());
        QVERIFY(!f.controller.state()->localeCode);
    }

    // The fixture fills in only the settings service, so the view model has no key to take a
    // fingerprint from and must answer with an empty text.
    void withoutAKeyStoreThereIsNoFingerprint() {
        Fixture f;
        QVERIFY(!f.viewModel.hasFingerprint());
        QCOMPARE(f.viewModel.fingerprint(), QString());
    }

    // A refused write reads as the interface's text for it, not the store's own words.
    void aRefusedWriteComesBackAsText() {
        Fixture f;
        f.fake.preferences->refuseWrites = true;
        const QString storage =
            u"This device's storage could not be read or written. Check free space and permissions."_s;
        const QVariantMap result = f.viewModel.saveDeviceName(u"Desk"_s);
        // The name itself was valid, so it counts as accepted although saving failed. Callers have
        // to look at "error" as well.
        QVERIFY(result.value(u"accepted"_s).toBool());
        QCOMPARE(result.value(u"error"_s).toString(), storage);
        QVERIFY(result.value(u"message"_s).toString().isEmpty());
        QCOMPARE(f.viewModel.setVisibleToOthers(false), storage);
        QCOMPARE(f.viewModel.saveBandwidth(u"5"_s).value(u"error"_s).toString(), storage);
        // Only the download folder puts its own sentence in front of the storage text; the other
        // calls return that text alone.
        QCOMPARE(f.viewModel.setDownloadFolder(QUrl::fromLocalFile(u"/tmp/elsewhere"_s)).value(u"error"_s).toString(),
                 u"Failed to change download location: "_s + storage);
    }

    // Values outside the range are ignored rather than moved to the nearest valid one: after 2,
    // both 7 and -1 leave 2 in place and send no signal.
    void categoryStaysInRange() {
        Fixture f;
        QSignalSpy changed(&f.viewModel, &SettingsViewModel::categoryChanged);
        f.viewModel.setCategory(2);
        f.viewModel.setCategory(7);
        f.viewModel.setCategory(-1);
        QCOMPARE(f.viewModel.category(), 2);
        QCOMPARE(changed.size(), 1);
    }
};

QTEST_GUILESS_MAIN(SettingsViewModelTest)
#include "tst_settings_view_model.moc"
