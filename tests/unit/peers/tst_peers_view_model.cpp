// The peers screen's view model over the real discovery and pairing controllers.
#include "Answered.h"
#include "FakeDnsSd.h"
#include "FakePlatform.h"
#include "features/discovery/application/DiscoveryController.h"
#include "features/discovery/data/MdnsDiscoveryService.h"
#include "features/pairing/application/PairingController.h"
#include "features/pairing/data/KeyStore.h"
#include "features/peers/presentation/PeersViewModel.h"
#include "main/ScreenServices.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

// Builds the announcement of a peer from its id: "a" gives the service name "A", the display name
// "Device a" and the fingerprint "fp-a". The "pk" attribute is left out when no key is given,
// which differs from announcing an empty one.
ServiceInstance remote(const QString &id, const QString &address, const QString &publicKey = {}) {
    ServiceInstance service;
    service.name = id.toUpper();
    service.type = mdns::primaryServiceType;
    service.port = 8080;
    service.attributes = {{u"id"_s, id}, {u"name"_s, u"Device "_s + id}, {u"fp"_s, u"fp-"_s + id}};
    if (!publicKey.isEmpty())
        service.attributes.append({u"pk"_s, publicKey});
    service.host = id + u".local"_s;
    service.address = address;
    return service;
}

// Members are built in the order they are declared, whatever the initializer list says: fake and
// now must come before the store and the service that use them, and viewModel after the
// controllers it is attached to. Destruction runs the other way round.
struct Fixture {
    Fixture()
        : keyStore(test::openKeyStore(fake.credentials.get(), *fake.preferences, *fake.directories)),
          service(*fake.dnsSd, {u"own"_s, u"Own"_s, {}, 8081, {}}, [this] { return now; }), discovery(&service),
          pairing(keyStore.get()) {
        service.start(false);
        services.discovery = &discovery;
        services.pairing = &pairing;
        // Reads the same now as the service does. Both clocks move together when a test assigns to
        // it, so no test has to wait for real time to pass.
        services.clock = [this] { return now; };
        viewModel.attach(services);
    }

    FakePlatform fake;
    // A fixed start, so results do not depend on the day or hour of the run.
    LocalDateTime now = LocalDateTime(QDateTime(QDate(2026, 6, 1), QTime(12, 0)));
    std::unique_ptr<KeyStore> keyStore;
    MdnsDiscoveryService service;
    DiscoveryController discovery;
    PairingController pairing;
    ScreenServices services;
    PeersViewModel viewModel;
    QAbstractItemModelTester availableTester{viewModel.available(),
                                             QAbstractItemModelTester::FailureReportingMode::QtTest};
    QAbstractItemModelTester trustedTester{viewModel.trusted(), QAbstractItemModelTester::FailureReportingMode::QtTest};
};

// Lists the ids in row order, so comparing with a list checks the order as well as the content.
QStringList ids(QAbstractItemModel *model) {
    QStringList list;
    for (int row = 0; row < model->rowCount(); ++row)
        list << model->index(row, 0).data(PeerListModel::PeerIdRole).toString();
    return list;
}

} // namespace

class PeersViewModelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rowsChangeOneByOne() {
        Fixture f;
        QAbstractItemModel *model = f.viewModel.available();
        // The spies watch from before the first peer appears, so their counts cover the model's
        // whole life in this test.
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        QVERIFY(f.viewModel.empty());
        for (const QString &id : {u"a"_s, u"b"_s, u"c"_s})
            f.fake.dnsSd->appear(remote(id, u"10.0.0.2"_s));
        QCOMPARE(ids(model), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
        // Three peers give three separate insertions, not one rebuilt list.
        QCOMPARE(inserted.size(), 3);
        QVERIFY(!f.viewModel.empty());

        // A peer that moves to another address changes only its own row.
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        ServiceInstance moved = remote(u"b"_s, u"10.0.0.9"_s);
        f.fake.dnsSd->change(moved);
        f.service.refreshListedServices();
        // The new address may arrive only after the event loop has run, so the check is repeated
        // until it does.
        QTRY_COMPARE(model->index(1, 0).data(PeerListModel::AddressRole).toString(), u"10.0.0.9"_s);
        // The first argument of dataChanged is the top left index. "b" is in row 1, and a change
        // reported for another row would mean that its neighbours are redrawn for nothing.
        for (const QList<QVariant> &signal : std::as_const(changed))
            QCOMPARE(signal.at(0).toModelIndex().row(), 1);

        f.fake.dnsSd->disappear(remote(u"a"_s, u"10.0.0.2"_s));
        QCOMPARE(ids(model), (QStringList{u"b"_s, u"c"_s}));
        QCOMPARE(removed.size(), 1);
        // The arguments of rowsRemoved are parent, first and last, so this is the first removed
        // row: 0, where "a" was.
        QCOMPARE(removed.at(0).at(1).toInt(), 0);
        // A reset would make a view drop its selection and scroll position, so none may happen
        // through all these changes.
        QCOMPARE(reset.size(), 0);
    }

    void onlineEndsWithTimeAlone() {
        Fixture f;
        f.fake.dnsSd->appear(remote(u"a"_s, u"10.0.0.2"_s));
        f.fake.dnsSd->appear(remote(u"b"_s, u"10.0.0.3"_s));
        QAbstractItemModel *model = f.viewModel.available();
        QCOMPARE(model->index(0, 0).data(PeerListModel::OnlineRole).toBool(), true);
        QCOMPARE(f.viewModel.details(u"a"_s).value(u"online"_s).toBool(), true);
        // "b" is heard again later; only "a" goes quiet.
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        // The times work out like this: both are heard at 12:00:00, and at 12:00:20 the refresh
        // reaches only "b". At 12:00:35 "a" has been quiet for 35 seconds and "b" for 15, so the
        // limit for being online has to lie between the two.
        f.now = LocalDateTime(f.now.toQDateTime().addSecs(20));
        f.fake.dnsSd->fallSilent(remote(u"a"_s, u"10.0.0.2"_s));
        f.service.refreshListedServices();
        f.now = LocalDateTime(f.now.toQDateTime().addSecs(15));
        // No announcement arrives to cause this change. The view model has to look at the clock by
        // itself, which is why the check waits.
        QTRY_COMPARE(model->index(0, 0).data(PeerListModel::OnlineRole).toBool(), false);
        QCOMPARE(model->index(1, 0).data(PeerListModel::OnlineRole).toBool(), true);
        for (const QList<QVariant> &signal : std::as_const(changed))
            QCOMPARE(signal.at(0).toModelIndex().row(), 0);
        // The details must agree with the list about the same peer.
        QCOMPARE(f.viewModel.details(u"a"_s).value(u"online"_s).toBool(), false);
        QCOMPARE(ids(model).size(), 2); // still listed until the stale sweep
    }

    void trustKeepsOnlyAWellFormedAnnouncedKey_data() {
        QTest::addColumn<QString>("announced");
        QTest::addColumn<QByteArray>("stored");
        const QByteArray key(32, '\x07');
        QTest::newRow("32-byte key") << QString::fromLatin1(key.toBase64()) << key;
        // An empty announced key makes remote() leave out the attribute. In this row and the two
        // below, the peer is still trusted, only without a key.
        QTest::newRow("none announced") << QString() << QByteArray();
        QTest::newRow("not Base64") << u"%%%"_s << QByteArray();
        // Valid Base64, but 16 bytes where a key has 32.
        QTest::newRow("too short") << QString::fromLatin1(QByteArray(16, 'x').toBase64()) << QByteArray();
    }
    void trustKeepsOnlyAWellFormedAnnouncedKey() {
        QFETCH(QString, announced);
        QFETCH(QByteArray, stored);
        Fixture f;
        f.fake.dnsSd->appear(remote(u"a"_s, u"10.0.0.2"_s, announced));
        // An empty answer means there is no error to show.
        QCOMPARE(f.viewModel.trust(u"a"_s), QString());
        QCOMPARE(f.pairing.state().trustedPeers.size(), 1);
        const TrustedPeer peer = f.pairing.state().trustedPeers.first();
        QCOMPARE(peer.peerId, u"a"_s);
        QCOMPARE(peer.name, u"Device a"_s);
        QCOMPARE(peer.fingerprint, u"fp-a"_s);
        QCOMPARE(peer.publicKey, stored);
        QCOMPARE(f.viewModel.trusted()->rowCount(), 1);
        // Trusting again replaces the record.
        QCOMPARE(f.viewModel.trust(u"a"_s), QString());
        QCOMPARE(f.pairing.state().trustedPeers.size(), 1);
        QCOMPARE(f.viewModel.removeTrust(u"a"_s), QString());
        QCOMPARE(f.viewModel.trusted()->rowCount(), 0);
    }

    // A store that refuses the trusted peers file: the answer is the interface's text for it,
    // not the path the store could not write.
    void aRefusedTrustSaysWhyInTheInterfaceText() {
        Fixture f;
        f.fake.dnsSd->appear(remote(u"a"_s, u"10.0.0.2"_s));
        const QString file =
            f.fake.directories->documentsDirectory() + u"/"_s + QLatin1String(KeyStore::trustedPeersFileName);
        // Done after the fixture has opened its store, so loading is not affected and only the
        // save fails.
        QVERIFY(QDir().mkpath(file)); // a folder where the file goes
        QCOMPARE(f.viewModel.trust(u"a"_s),
                 u"This device's storage could not be read or written. Check free space and permissions."_s);
    }

    void aPeerThatIsGoneCannotBeTrustedOrOpened() {
        Fixture f;
        // Nothing is reported for an unknown id either, so an empty answer alone does not prove
        // that a peer is now trusted; the next check looks at the state itself.
        QCOMPARE(f.viewModel.trust(u"gone"_s), QString());
        QVERIFY(f.pairing.state().trustedPeers.isEmpty());
        QVERIFY(!f.viewModel.peer(u"gone"_s).isValid());
        QCOMPARE(f.viewModel.details(u"gone"_s).value(u"found"_s).toBool(), false);
    }

    void withoutServicesTheScreenIsEmptyAndQuiet() {
        // Left at its defaults, so the view model gets no controllers. Each call below must cope
        // with that, as a screen may exist before its services do.
        ScreenServices none;
        PeersViewModel viewModel;
        viewModel.attach(none);
        viewModel.refresh();
        QVERIFY(viewModel.empty());
        QCOMPARE(viewModel.trust(u"a"_s), QString());
        QCOMPARE(viewModel.removeTrust(u"a"_s), QString());
    }
};

// Runs on QCoreApplication, so the view model is tested without a display.
QTEST_GUILESS_MAIN(PeersViewModelTest)
#include "tst_peers_view_model.moc"
