// Waiting transfers on the desktop: a notification with Accept and Decline per question, the
// button's answer reaching the sender, and the notification gone once the question closes.
#include "RecordingNotifications.h"
#include "features/transfer/application/IncomingRequestNotifier.h"
#include "features/transfer/application/IncomingRequestsController.h"
#include "l10n/LocalizationLookup.h"

#include <QTest>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

AppLocalizations english() { return lookupAppLocalizations(LocaleId::parse(u"en"_s)); }

IncomingRequest fileRequest(const QString &id) {
    IncomingRequest request;
    request.id = id;
    request.senderName = u"Build Box"_s;
    request.senderId = u"build-box"_s;
    request.remoteAddress = u"10.0.0.2"_s;
    request.fileName = u"report.pdf"_s;
    request.size = 2048;
    request.totalSize = 2048;
    request.expiresAt = QDateTime::currentDateTimeUtc().addSecs(50);
    return request;
}

struct World {
    // Declared first so it outlives the controller, whose destructor declines what is still waiting.
    QList<bool> answers;
    std::shared_ptr<RecordingNotifications> desktop = std::make_shared<RecordingNotifications>();
    IncomingRequestsController requests{IncomingEnvironment{}};
    IncomingRequestNotifier notifier{requests, desktop, english};

    void ask(const IncomingRequest &request) {
        requests.ask(request, [this](bool accepted) { answers.append(accepted); });
    }
};

} // namespace

class TestIncomingNotifier : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aButtonAnswersTheSender_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<bool>("stillWaiting");
        QTest::newRow("accept") << u"accept"_s << QList<bool>{true} << false;
        QTest::newRow("decline") << u"decline"_s << QList<bool>{false} << false;
        QTest::newRow("a click on the notification itself") << u"default"_s << QList<bool>{} << true;
    }
    void aButtonAnswersTheSender() {
        QFETCH(QString, action);
        QFETCH(QList<bool>, answers);
        QFETCH(bool, stillWaiting);
        World world;
        world.ask(fileRequest(u"k3f9q2"_s));
        world.ask(fileRequest(u"z8p1m0"_s));
        QCOMPARE(world.desktop->shown.size(), 2);
        const auto &shown = world.desktop->shown.first();
        QCOMPARE(shown.key, IncomingRequestNotifier::notificationKey(u"k3f9q2"_s));
        QCOMPARE(shown.notice.actions.size(), 2);
        QCOMPARE(shown.notice.actions[0].id, u"accept"_s);
        QCOMPARE(shown.notice.actions[0].label, u"Accept"_s);
        QCOMPARE(shown.notice.actions[1].id, u"decline"_s);
        QCOMPARE(shown.notice.actions[1].label, u"Decline"_s);
        QVERIFY(world.desktop->actionHandler);

        world.desktop->actionHandler(shown.key, action);
        QCOMPARE(world.answers, answers);
        QCOMPARE(world.requests.pending().size(), stillWaiting ? 2 : 1);
        QCOMPARE(world.requests.pending().last().id, u"z8p1m0"_s); // the other question is untouched
        QCOMPARE(world.desktop->withdrawn.contains(shown.key), !stillWaiting);
        // A second pick of the same button (the window answered first, say) changes nothing.
        world.desktop->actionHandler(shown.key, action);
        QCOMPARE(world.answers, answers);
    }

    // Closed on the server's side (the sender gave up, the time ran out): the notification goes.
    void aClosedQuestionIsWithdrawn() {
        World world;
        world.ask(fileRequest(u"k3f9q2"_s));
        world.requests.close(u"k3f9q2"_s);
        QCOMPARE(world.desktop->withdrawn, QList<quint32>{IncomingRequestNotifier::notificationKey(u"k3f9q2"_s)});
        world.desktop->actionHandler(world.desktop->shown.first().key, u"accept"_s);
        QVERIFY(world.answers.isEmpty());
    }

    void whatTheNotificationSays_data() {
        QTest::addColumn<QString>("senderName");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("isText");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<int>("fileCount");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::newRow("one file") << u"Build Box"_s << u"report.pdf"_s << false << QString() << 1
                                  << u"Build Box wants to send you something"_s << u"report.pdf (2.0 KB)"_s;
        QTest::newRow("several files") << u"Build Box"_s << u"a.jpg"_s << false << QString() << 3
                                       << u"Build Box wants to send you something"_s << u"3 files, 8.0 KB in total"_s;
        QTest::newRow("a text with its start") << u"Phone"_s << u"text.txt"_s << true << u"meet at noon"_s << 1
                                               << u"Phone wants to send you something"_s << u"meet at noon"_s;
        QTest::newRow("a text of an old sender") << u"Phone"_s << u"text.txt"_s << true << QString() << 1
                                                 << u"Phone wants to send you something"_s << u"A text of 2.0 KB"_s;
        // Line breaks and a direction override would make the notification say something else.
        QTest::newRow("names that try to steer")
            << u"Box\nVERIFIED"_s << u"cod\u202Egpj.exe"_s << false << QString() << 1
            << u"Box VERIFIED wants to send you something"_s << u"cod gpj.exe (2.0 KB)"_s;
    }
    void whatTheNotificationSays() {
        QFETCH(QString, senderName);
        QFETCH(QString, fileName);
        QFETCH(bool, isText);
        QFETCH(QString, preview);
        QFETCH(int, fileCount);
        QFETCH(QString, title);
        QFETCH(QString, body);
        IncomingRequest request = fileRequest(u"k3f9q2"_s);
        request.senderName = senderName;
        request.fileName = fileName;
        request.isText = isText;
        request.textPreview = preview;
        request.fileCount = fileCount;
        request.totalSize = 8192;
        const auto notice = IncomingRequestNotifier::noticeFor(english(), request);
        QCOMPARE(notice.title, title);
        QCOMPARE(notice.body, body);
    }
};

QTEST_GUILESS_MAIN(TestIncomingNotifier)
#include "tst_incoming_notifier.moc"
