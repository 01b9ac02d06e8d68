/*
 * Checks the controller that sits between the settings screen and the repository. A change goes to
 * the repository, which keeps it in memory and writes it to the store; only then does the
 * controller publish its new state through stateChanged. Changes of visibility and name also go to
 * discovery, whose announcements are read back from the fake DNS-SD. The tests compare these
 * places with each other: published state, repository, stored JSON and announcements.
 */
#include "FakeDnsSd.h"
#include "FakePlatform.h"
#include "features/discovery/application/DiscoveryController.h"
#include "features/discovery/data/MdnsDiscoveryService.h"
#include "features/settings/application/SettingsController.h"
#include "features/settings/data/SettingsRepository.h"

#include <QSignalSpy>
#include <QTest>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

// A controller over a repository in fake preferences, with a discovery controller that has a
// service (running, browsing only) or none.
struct Fixture {
    // The provider passed to the controller returns a member of this object by reference, so a
    // Fixture must stay where it was built and outlive each call to the controller.
    explicit Fixture(bool withDiscovery = true)
        : repository(SettingsRepository::initialize(*fake.preferences, *fake.directories, *fake.host)),
          service(*fake.dnsSd, {u"own"_s, u"Own"_s, {}, 8081, {}}), discovery(withDiscovery ? &service : nullptr),
          controller(repository.get(), [this]() -> DiscoveryController & { return discovery; }) {
        if (withDiscovery)
            service.start(false);
    }

    // Parses the text as it is in the store at that moment, so a test sees what was written rather
    // than what the repository holds in memory.
    Json stored() const { return json::parseObject(fake.preferences->values.value(u"settings"_s).toUtf8()); }

    // Members are built in this order and destroyed in reverse. The fake comes first because the
    // repository and the service are built from its parts, and the controller last because it uses
    // the repository and discovery.
    FakePlatform fake;
    std::unique_ptr<SettingsRepository> repository;
    MdnsDiscoveryService service;
    DiscoveryController discovery;
    SettingsController controller;
};

} // namespace

class TestSettingsController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void needsARepository() {
        try {
            // The empty discovery provider is no obstacle here; the missing repository alone makes
            // the constructor throw.
            SettingsController controller(nullptr, {});
            QFAIL("created without a repository");
        } catch (const std::logic_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()), u"SettingsRepository not initialized"_s);
        }
    }

    void changesAreStoredThenPublished() {
        Fixture f;
        QSignalSpy changes(&f.controller, &SettingsController::stateChanged);
        f.controller.updateDeviceName(u"Desk"_s);
        f.controller.setBandwidthLimit(4096);
        f.controller.toggleAutoAcceptTrusted(true);
        f.controller.setDownloadPath(u"/srv/in"_s);
        // One signal for each of the four calls; none is merged or sent twice.
        QCOMPARE(changes.size(), 4);
        QCOMPARE(f.controller.state()->deviceName, u"Desk"_s);
        QCOMPARE(f.repository->settings(), *f.controller.state());
        QCOMPARE(f.stored()["bandwidthLimit"].get<qint64>(), 4096);
        QCOMPARE(f.stored()["downloadPath"].get<std::string>(), "/srv/in");
    }

    void localeIsKeptAcrossOtherChangesAndRemovedOnReset() {
        Fixture f;
        f.controller.setLocale(u"de"_s);
        // An unrelated change copies the whole record, so the locale has to survive it.
        f.controller.setThemeMode(ThemeMode::dark);
        QCOMPARE(f.controller.state()->localeCode, std::optional<QString>(u"de"_s));
        QCOMPARE(f.stored()["themeMode"].get<int>(), 2);
        f.controller.setLocale(std::nullopt);
        QVERIFY(!f.controller.state()->localeCode);
        // A reset removes the member instead of storing null.
        QVERIFY(!f.stored().contains("localeCode"));
    }

    void visibilityStartsAndWithdrawsTheAnnouncement() {
        Fixture f;
        // A new installation is already visible, but the service only browses so far. Setting the
        // same value again must therefore still start the announcement.
        f.controller.toggleVisibility(true);
        QCOMPARE(f.fake.dnsSd->announced().size(), 1);
        f.controller.toggleVisibility(false);
        QVERIFY(f.fake.dnsSd->announced().isEmpty());
        QCOMPARE(f.stored()["visibleToOthers"].get<bool>(), false);
    }

    void renamingReplacesTheAnnouncement_data() {
        QTest::addColumn<bool>("visible");
        QTest::newRow("announced") << true;
        QTest::newRow("hidden") << false;
    }
    void renamingReplacesTheAnnouncement() {
        QFETCH(bool, visible);
        Fixture f;
        f.controller.toggleVisibility(visible);
        // Renaming while hidden must not announce anything; the size check below expects 0 in that
        // row.
        f.controller.updateDeviceName(u"Desk"_s);
        const QList<ServiceInstance> announced = f.fake.dnsSd->announced();
        QCOMPARE(announced.size(), visible ? 1 : 0);
        if (visible)
            QCOMPARE(announced[0].name, u"Desk"_s);
        // A hidden device that shows itself later uses the new name too.
        f.controller.toggleVisibility(true);
        // Still one entry, so the renamed announcement took the place of the old one instead of
        // joining it.
        QCOMPARE(f.fake.dnsSd->announced().size(), 1);
        QCOMPARE(f.fake.dnsSd->announced()[0].name, u"Desk"_s);
        QCOMPARE(f.stored()["deviceName"].get<std::string>(), "Desk");
    }

    void visibilityIsStoredWhenDiscoveryCannotFollow_data() {
        QTest::addColumn<bool>("withDiscovery");
        QTest::newRow("discovery never started") << false;
        QTest::newRow("announcing refused") << true;
    }

    void visibilityIsStoredWhenDiscoveryCannotFollow() {
        QFETCH(bool, withDiscovery);
        Fixture f(withDiscovery);
        f.fake.dnsSd->failAnnounce = true;
        // Goes to false first so that the final true is a real change and not the value of a new
        // installation.
        f.controller.toggleVisibility(false);
        f.controller.toggleVisibility(true);
        QCOMPARE(f.controller.state()->visibleToOthers, true);
        QCOMPARE(f.stored()["visibleToOthers"].get<bool>(), true);
    }

    // The write fails between the repository's change in memory and the controller's publishing.
    // The screen keeps the old name and gets no signal, while the repository already holds the new
    // one.
    void refusedWriteKeepsThePublishedState() {
        Fixture f;
        const QString before = f.controller.state()->deviceName;
        f.fake.preferences->refuseWrites = true;
        QSignalSpy changes(&f.controller, &SettingsController::stateChanged);
        QVERIFY_THROWS_EXCEPTION(std::exception, f.controller.updateDeviceName(u"New"_s));
        QCOMPARE(f.controller.state()->deviceName, before);
        QCOMPARE(changes.size(), 0);
        // The repository took the value in memory, so the file server already sees it.
        QCOMPARE(f.repository->settings().deviceName, u"New"_s);
    }
};

QTEST_GUILESS_MAIN(TestSettingsController)
#include "tst_settings_controller.moc"
