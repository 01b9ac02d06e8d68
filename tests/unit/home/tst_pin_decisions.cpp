// The PIN decisions of the sharing and download dialogs, made in C++ for every screen alike.
#include "FakePlatform.h"
#include "features/downloads/application/DownloadManager.h"
#include "features/transfer/presentation/DownloadsViewModel.h"
#include "features/transfer/presentation/PeerFilesViewModel.h"
#include "features/transfer/presentation/PinDecisions.h"
#include "features/transfer/presentation/TransferScreenServices.h"
#include "l10n/Localization.h"

#include <QTest>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

AppLocalizations english() {
    static Localization localization;
    localization.setRequestedLocale(LocaleId::parse(u"en"_s));
    return localization.current();
}

} // namespace

class PinDecisionsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A PIN is what was typed without the white space around it; a blank one is none.
    void typedPins_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariant>("pin");
        QTest::newRow("plain") << u"4711"_s << QVariant(u"4711"_s);
        QTest::newRow("spaces around") << u"  4711 "_s << QVariant(u"4711"_s);
        QTest::newRow("tab and new line") << u"\t12\n"_s << QVariant(u"12"_s);
        QTest::newRow("space inside stays") << u"12 34"_s << QVariant(u"12 34"_s);
        QTest::newRow("empty") << QString() << QVariant();
        QTest::newRow("blank") << u"   "_s << QVariant();
    }
    void typedPins() {
        QFETCH(QString, typed);
        QFETCH(QVariant, pin);
        const std::optional<QString> result = pins::typed(typed);
        QCOMPARE(result.has_value(), pin.isValid());
        if (result)
            QCOMPARE(*result, pin.toString());
        // The download dialogs answer the same through their view models.
        QCOMPARE(DownloadsViewModel().pinChoice(typed), pin);
        QCOMPARE(PeerFilesViewModel().pinChoice(typed), pin);
    }

    void questionsOfABatch_data() {
        QTest::addColumn<int>("protectedCount");
        QTest::addColumn<int>("question");
        QTest::newRow("none protected") << 0 << int(pins::PinQuestion::none);
        QTest::newRow("one protected") << 1 << int(pins::PinQuestion::oneItem);
        QTest::newRow("two protected") << 2 << int(pins::PinQuestion::manyItems);
        QTest::newRow("five protected") << 5 << int(pins::PinQuestion::manyItems);
    }
    void questionsOfABatch() {
        QFETCH(int, protectedCount);
        QFETCH(int, question);
        QCOMPARE(int(pins::questionFor(protectedCount)), question);
    }

    void retriesThatAskForThePin_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("pinError");
        QTest::addColumn<bool>("asks");
        QTest::newRow("failed on its PIN") << int(DownloadStatus::failed) << true << true;
        QTest::newRow("failed otherwise") << int(DownloadStatus::failed) << false << false;
        // A flag left from an earlier attempt does not count once the task runs again.
        QTest::newRow("queued again") << int(DownloadStatus::queued) << true << false;
        QTest::newRow("cancelled") << int(DownloadStatus::cancelled) << false << false;
    }
    void retriesThatAskForThePin() {
        QFETCH(int, status);
        QFETCH(bool, pinError);
        QFETCH(bool, asks);
        DownloadTask task;
        task.status = DownloadStatus(status);
        task.isPinError = pinError;
        QCOMPARE(pins::retryAsksPin(task), asks);
    }

    // A row's Retry of a download that failed for another reason than its PIN retries at once
    // and asks nothing.
    void retryWithoutAPinStartsAtOnce() {
        FakePlatform fake;
        DownloadManager manager(
            *fake.preferences, nullptr, [] { return qint64(0); }, nullptr, fake.platform().files);
        QVERIFY(QTest::qWaitFor([&] { return manager.isInitialized(); }, 5000));
        TransferScreenServices services;
        services.downloads = &manager;
        DownloadsViewModel model;
        model.attach(services, english);
        // Port 9 on loopback: nothing answers.
        const QString id = manager.addDownload(
            {fake.directories->root(), u"f"_s, u"report.pdf"_s, 9, u"127.0.0.1"_s, std::nullopt, 1000});
        QTRY_VERIFY_WITH_TIMEOUT(manager.state().find(id)->status == DownloadStatus::failed, 10000);
        QVERIFY(!manager.state().find(id)->isPinError);
        QVERIFY(!model.retryOrAskPin(id));
        QVERIFY(manager.state().find(id)->status != DownloadStatus::failed);
        QVERIFY(!model.retryOrAskPin(u"unknown"_s));
    }
};

QTEST_MAIN(PinDecisionsTest)
#include "tst_pin_decisions.moc"
