// The addresses this device shows others, and the card that shows them.
#include "FakePlatform.h"
#include "features/settings/application/SettingsController.h"
#include "features/settings/data/SettingsRepository.h"
#include "features/settings/domain/DeviceAddresses.h"
#include "features/settings/presentation/ThisDeviceViewModel.h"
#include "l10n/Localization.h"
#include "main/ScreenServices.h"

#include <QTest>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

// Builds an interface that is up, so the rows only have to name what differs. An interface that is
// down has to be written out in full, as in the "down interface" row.
InterfaceAddresses up(const QString &name, const QStringList &addresses, bool loopback = false) {
    InterfaceAddresses entry{name, true, loopback, {}};
    for (const QString &address : addresses)
        entry.addresses.append(QHostAddress(address));
    return entry;
}

} // namespace

// Covers the path from the system's interfaces to the card: reachableAddresses filters the list,
// preferredPageAddress picks one address, pageUrl formats it, and ThisDeviceViewModel shows the
// result.
class ThisDeviceTest : public QObject {
    Q_OBJECT

    struct Fixture {
        // Does not attach the view model. Each test first sets the interfaces and, if the server
        // is to count as running, its address, because attach reads them.
        Fixture()
            : repository(SettingsRepository::initialize(*fake.preferences, *fake.directories, *fake.host)),
              controller(repository.get(), {}) {
            controller.updateDeviceName(u"Kitchen Laptop"_s);
            services.settings = &controller;
            // Passed as a plain pointer; the fake stays the owner, and a test can change its list
            // later.
            services.networkAddresses = fake.networkAddresses.get();
        }
        FakePlatform fake;
        std::unique_ptr<SettingsRepository> repository;
        SettingsController controller;
        ScreenServices services;
        ThisDeviceViewModel viewModel;
    };

private Q_SLOTS:
    void reachableAddresses_data() {
        QTest::addColumn<QList<InterfaceAddresses>>("interfaces");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("loopback interface")
            << QList<InterfaceAddresses>{up(u"lo"_s, {u"127.0.0.1"_s, u"::1"_s}, true)} << QStringList{};
        QTest::newRow("loopback address on another interface")
            << QList<InterfaceAddresses>{up(u"eth0"_s, {u"127.0.0.2"_s, u"10.0.0.5"_s})} << QStringList{u"10.0.0.5"_s};
        QTest::newRow("link-local IPv4 and IPv6")
            << QList<InterfaceAddresses>{up(
                   u"eth0"_s, {u"169.254.10.3"_s, u"fe80::1c2f:3aff:fe01:2"_s, u"febf::1"_s, u"192.168.1.34"_s})}
            << QStringList{u"192.168.1.34"_s};
        // The first prefixes after both ranges, 169.255 and fec0, which a mask that is too wide
        // would drop by mistake.
        QTest::newRow("just past link-local stays")
            << QList<InterfaceAddresses>{up(u"eth0"_s, {u"169.255.0.1"_s, u"fec0::1"_s})}
            << QStringList{u"169.255.0.1"_s, u"fec0::1"_s};
        // The result is not sorted by family or interface. The preference for IPv4 is applied
        // later, when the page address is picked.
        QTest::newRow("IPv6 global and IPv4 private, in the system's order")
            << QList<InterfaceAddresses>{up(u"wlan0"_s, {u"2001:db8::34"_s, u"10.213.0.1"_s}),
                                         up(u"eth1"_s, {u"172.16.4.2"_s, u"fd00::7"_s})}
            << QStringList{u"2001:db8::34"_s, u"10.213.0.1"_s, u"172.16.4.2"_s, u"fd00::7"_s};
        QTest::newRow("down interface")
            << QList<InterfaceAddresses>{InterfaceAddresses{u"eth0"_s, false, false, {QHostAddress(u"10.0.0.9"_s)}},
                                         up(u"eth1"_s, {u"10.0.1.9"_s})}
            << QStringList{u"10.0.1.9"_s};
        QTest::newRow("IPv4 seen as IPv6, and the same address twice")
            << QList<InterfaceAddresses>{up(u"eth0"_s, {u"::ffff:10.0.0.5"_s}), up(u"br0"_s, {u"10.0.0.5"_s})}
            << QStringList{u"10.0.0.5"_s};
        QTest::newRow("none") << QList<InterfaceAddresses>{} << QStringList{};
    }
    void reachableAddresses() {
        QFETCH(QList<InterfaceAddresses>, interfaces);
        QFETCH(QStringList, expected);
        QStringList found;
        for (const QHostAddress &address : qf::reachableAddresses(interfaces))
            found.append(address.toString());
        // The comparison includes the order, not just the set of addresses.
        QCOMPARE(found, expected);
    }

    void pageAddress_data() {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("page");
        QTest::newRow("IPv4 first though listed later")
            << QStringList{u"2001:db8::34"_s, u"10.213.0.1"_s} << u"http://10.213.0.1:47321/"_s;
        // Brackets are needed in a URL because the colons of the address would otherwise run into
        // the one before the port.
        QTest::newRow("IPv6 alone, in brackets") << QStringList{u"2001:db8::34"_s} << u"http://[2001:db8::34]:47321/"_s;
        // A scope such as %eth0 names an interface of this machine and means nothing on another
        // device.
        QTest::newRow("IPv6 scope dropped") << QStringList{u"fd00::7%eth0"_s} << u"http://[fd00::7]:47321/"_s;
        QTest::newRow("none") << QStringList{} << QString();
    }
    void pageAddress() {
        QFETCH(QStringList, addresses);
        QFETCH(QString, page);
        QList<QHostAddress> list;
        for (const QString &address : addresses)
            list.append(QHostAddress(address));
        const auto preferred = preferredPageAddress(list);
        // An empty list yields no preferred address, and the test then compares an empty text
        // without calling pageUrl.
        QCOMPARE(preferred ? pageUrl(*preferred, 47321) : QString(), page);
    }

    void cardShowsEveryAddressWithThePortInUse() {
        Fixture f;
        f.fake.networkAddresses->list = {up(u"lo"_s, {u"127.0.0.1"_s}, true),
                                         up(u"eth0"_s, {u"fe80::1"_s, u"2001:db8::34"_s, u"192.168.1.34"_s})};
        // The first number is the port in use and the second the preferred one. They differ here,
        // so the URLs must carry 47322 and the status must name both.
        f.services.serverAddress = ServerAddressInfo{47322, 47321, true};
        f.viewModel.attach(f.services);
        QCOMPARE(f.viewModel.deviceName(), u"Kitchen Laptop"_s);
        // Loopback and fe80::1 are gone, and the rest keeps the system's order. The page address
        // checked next is still the IPv4 one, although it comes second.
        QCOMPARE(f.viewModel.addresses(),
                 (QStringList{u"http://[2001:db8::34]:47322/"_s, u"http://192.168.1.34:47322/"_s}));
        QCOMPARE(f.viewModel.pageAddress(), u"http://192.168.1.34:47322/"_s);
        const AppLocalizations &texts = ScreenServices::localizationOf(nullptr).current();
        QCOMPARE(f.viewModel.statusText(), texts.preferredPortTaken(u"47321"_s, u"47322"_s));

        // A network joined later shows at the next reading.
        f.fake.networkAddresses->list.append(up(u"wlan0"_s, {u"10.0.0.8"_s}));
        // Changing the list alone does not update the card; refresh takes the new reading.
        f.viewModel.refresh();
        QCOMPARE(f.viewModel.addresses().last(), u"http://10.0.0.8:47322/"_s);
    }

    void cardSaysWhyNoAddressIsShown() {
        const AppLocalizations &texts = ScreenServices::localizationOf(nullptr).current();
        {
            Fixture f; // the server did not start: no port to show
            // A usable address is present, so the missing port alone empties the card and decides
            // the status text.
            f.fake.networkAddresses->list = {up(u"eth0"_s, {u"192.168.1.34"_s})};
            f.viewModel.attach(f.services);
            QVERIFY(f.viewModel.addresses().isEmpty());
            QVERIFY(f.viewModel.pageAddress().isEmpty());
            QCOMPARE(f.viewModel.statusText(), texts.thisDeviceNotListening());
        }
        {
            Fixture f; // only loopback
            f.fake.networkAddresses->list = {up(u"lo"_s, {u"127.0.0.1"_s, u"::1"_s}, true)};
            // Now the server has a port but no address is left after filtering, which must give a
            // different status text from the case above.
            f.services.serverAddress = ServerAddressInfo{47321, 47321, false};
            f.viewModel.attach(f.services);
            QVERIFY(f.viewModel.pageAddress().isEmpty());
            QCOMPARE(f.viewModel.statusText(), texts.thisDeviceNoAddress());
        }
    }
};

// Unlike QTEST_GUILESS_MAIN in the other settings tests that use it, this macro creates a GUI
// application object when the Qt GUI module is linked.
QTEST_MAIN(ThisDeviceTest)
#include "tst_this_device.moc"
