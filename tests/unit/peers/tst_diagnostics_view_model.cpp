// The empty peers screen's diagnostics: "Looking…", then the findings with their advice.
#include "FakeDnsSd.h"
#include "features/discovery/application/DiscoveryDiagnostics.h"
#include "features/peers/presentation/DiagnosticsViewModel.h"
#include "main/ScreenServices.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The order of the members matters. The checker is built on dnsSd and the factory captures this,
// so viewModel comes after both and is destroyed before them, and tester goes before the model it
// watches.
struct Fixture {
    explicit Fixture(bool withDnsSd = true) {
        dnsSd.interfaces = {{u"eth0"_s, {QHostAddress(u"10.0.0.2"_s)}}};
        // Leaving the factory unset is how the tests describe a system without DNS-SD.
        if (withDnsSd) {
            services.newDiscoveryDiagnostics = [this](QObject *parent) {
                // Counts how often a checker is built, so a test can tell a repeated check from a
                // new checker.
                ++checkers;
                // Bounds of a few dozen milliseconds let a check finish well within the five
                // seconds QTRY_VERIFY waits by default.
                return std::make_unique<DiscoveryDiagnostics>(dnsSd, DiagnosedDevice{u"own"_s, false, {}},
                                                              DiagnosticsBounds{10ms, 40ms}, parent);
            };
        }
        viewModel.attach(services);
    }

    QStringList rows(int role) const {
        QStringList list;
        // findings() is not const, hence the cast; the model is only read here.
        QAbstractListModel *model = const_cast<DiagnosticsViewModel &>(viewModel).findings();
        for (int row = 0; row < model->rowCount(); ++row)
            list << model->index(row, 0).data(role).toString();
        return list;
    }

    FakeDnsSd dnsSd;
    ScreenServices services;
    int checkers = 0;
    DiagnosticsViewModel viewModel;
    QAbstractItemModelTester tester{viewModel.findings(), QAbstractItemModelTester::FailureReportingMode::QtTest};
};

} // namespace

class DiagnosticsViewModelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void checksOnceTheScreenIsEmptyThenShowsFindings() {
        Fixture f;
        QVERIFY(f.viewModel.isAvailable());
        QVERIFY(!f.viewModel.isRunning());
        QCOMPARE(f.viewModel.statusText(), QString());

        f.viewModel.setActive(true);
        QVERIFY(f.viewModel.isRunning());
        QCOMPARE(f.viewModel.statusText(), u"Looking…"_s);
        QTRY_VERIFY(!f.viewModel.isRunning());
        // The fixture has an interface with an address, but no other device ever appears, and that
        // combination gives this finding.
        QCOMPARE(f.rows(FindingListModel::CauseRole), QStringList{u"multicastBlocked"_s});
        QVERIFY(f.rows(FindingListModel::TextRole).first().contains(u"multicast"_s));
        QVERIFY(f.rows(FindingListModel::AdviceRole).first().contains(u"address"_s));
        QCOMPARE(f.viewModel.statusText(), QString());

        // Leaving and coming back to the empty screen keeps the answer; only Check again asks anew.
        f.viewModel.setActive(false);
        f.viewModel.setActive(true);
        QVERIFY(!f.viewModel.isRunning());

        // Changing the fake's answer makes the second check end with another cause, so a leftover
        // from the first one cannot pass.
        f.dnsSd.responderReachable = false;
        f.viewModel.checkAgain();
        // Checked without waiting: the old findings must go as soon as the new check starts, so
        // that outdated advice is not shown beside "Looking…".
        QCOMPARE(f.rows(FindingListModel::CauseRole), QStringList{});
        QTRY_VERIFY(!f.viewModel.isRunning());
        QCOMPARE(f.rows(FindingListModel::CauseRole), QStringList{u"responderNotRunning"_s});
        QVERIFY(f.rows(FindingListModel::AdviceRole).first().contains(u"sudo systemctl start avahi-daemon"_s));
        // Both checks ran on the same checker.
        QCOMPARE(f.checkers, 1);
    }

    void sayAllIsWellWhenNothingIsWrong() {
        Fixture f;
        f.viewModel.setActive(true);
        // Another device, with an id different from the fixture's "own". It appears while the
        // check is running, which is enough to end it without a finding.
        ServiceInstance other;
        other.name = u"Other"_s;
        other.type = u"_quillferry._tcp"_s;
        other.attributes = {{u"id"_s, u"other"_s}};
        f.dnsSd.appear(other);
        QTRY_VERIFY(!f.viewModel.isRunning());
        QCOMPARE(f.viewModel.findings()->rowCount(), 0);
        // A finished check with no findings needs its own text, because an empty status already
        // stands for not having looked yet.
        QCOMPARE(f.viewModel.statusText(), u"No problem found. Devices show up here as soon as they are seen."_s);
    }

    void tellsTheScreenOnceItCanCheck() {
        // The screen binds to `available` before the services are attached.
        FakeDnsSd dnsSd;
        ScreenServices services;
        // Captures the locals by reference, which is sound because viewModel is declared later and
        // so is destroyed before them.
        services.newDiscoveryDiagnostics = [&](QObject *parent) {
            return std::make_unique<DiscoveryDiagnostics>(dnsSd, DiagnosedDevice{}, DiagnosticsBounds{}, parent);
        };
        DiagnosticsViewModel viewModel;
        QSignalSpy changed(&viewModel, &DiagnosticsViewModel::stateChanged);
        QVERIFY(!viewModel.isAvailable());
        viewModel.attach(services);
        QVERIFY(viewModel.isAvailable());
        // Without a signal, a binding that read false before the attach would never be read again.
        // How many signals arrive is left open.
        QVERIFY(!changed.isEmpty());
    }

    void withoutDnsSdNothingIsShown() {
        Fixture f(false);
        f.viewModel.setActive(true);
        QVERIFY(!f.viewModel.isAvailable());
        QVERIFY(!f.viewModel.isRunning());
        QCOMPARE(f.viewModel.statusText(), QString());
        // With no checker to run, asking again must do nothing, not fail.
        f.viewModel.checkAgain();
        QCOMPARE(f.viewModel.findings()->rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(DiagnosticsViewModelTest)
#include "tst_diagnostics_view_model.moc"
