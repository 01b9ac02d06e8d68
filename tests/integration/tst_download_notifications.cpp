/*
 * Checks desktop notifications for downloads against a recording D-Bus server on the private
 * session bus. ServerOnBus claims the well-known notification name, readyService() builds the
 * client and waits for its probe, and the tests then compare the recorded calls with what was
 * asked for. The server must be on the bus, with its capabilities set, before the client probes,
 * since the probe decides on support, markup and buttons. Calls travel asynchronously, so the
 * tests wait for counts and find entries by content where their order is open.
 */
#include "DBusDesktopNotifications.h"
#include "LogCapture.h"
#include "TestSession.h"
#include "features/downloads/data/DownloadNotificationService.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

// A notification server of our own on the private session bus, recording every call.
class RecordingServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One recorded call. replacesId is what the client sent, and id is what the server answered.
    struct Notification {
        uint replacesId;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        uint id;
    };

    QList<Notification> notified;
    QList<uint> closed;
    // What the server claims it can do; a test sets it before the client asks.
    QStringList capabilities;

public Q_SLOTS:
    uint Notify(const QString &, uint replacesId, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int) {
        // A new notification gets the next number, starting at 1, while a replacement keeps its
        // id. Replacing 1 returns 1 and is still recorded, so the list counts calls, not
        // notifications on screen.
        const uint id = replacesId ? replacesId : ++lastId_;
        notified.append({replacesId, summary, body, actions, hints, id});
        return id;
    }
    // Only records the request and sends no NotificationClosed; a test emits that signal itself
    // when it needs it.
    void CloseNotification(uint id) { closed.append(id); }
    QStringList GetCapabilities() { return capabilities; }
    // Qt sends the return value first and then the reference parameters, which gives the four
    // strings of the reply.
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion) {
        vendor = u"tests"_s;
        version = u"1"_s;
        specVersion = u"1.2"_s;
        return u"recorder"_s;
    }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    uint lastId_ = 0;
};

class ServerOnBus {
public:
    // A connection of its own keeps the recorder apart from the default session connection.
    ServerOnBus() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"recorder"_s)) {
        // The object is registered before the name, so a client that sees the name always finds
        // something to call.
        bus_.registerObject(u"/org/freedesktop/Notifications"_s, &server,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
        registered = bus_.registerService(u"org.freedesktop.Notifications"_s);
    }
    // Gives the name up again, so the next test can claim it and the test without a server finds
    // it free.
    ~ServerOnBus() {
        bus_.unregisterService(u"org.freedesktop.Notifications"_s);
        bus_.unregisterObject(u"/org/freedesktop/Notifications"_s);
        QDBusConnection::disconnectFromBus(u"recorder"_s);
    }

    RecordingServer server;
    bool registered = false;

private:
    QDBusConnection bus_;
};

// The probe answers later, through the event loop, so the service is handed out only once its
// support is known. A helper that returns a value cannot use QVERIFY, hence the fatal exit.
std::unique_ptr<DownloadNotificationService> readyService() {
    auto service = std::make_unique<DownloadNotificationService>(std::make_shared<DBusDesktopNotifications>());
    service->initialize();
    if (!QTest::qWaitFor([&] { return service->support() != DownloadNotificationService::Support::unknown; }, 10000))
        qFatal("the probe never answered");
    return service;
}

} // namespace

class TestDownloadNotifications : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs this before each test function and each data row.
    void init() { QF_REQUIRE_TEST_SESSION(); }

    void progressIsUpdatedInPlace() {
        ServerOnBus bus;
        QVERIFY(bus.registered);
        auto service = readyService();
        QCOMPARE(service->support(), DownloadNotificationService::Support::supported);
        auto &calls = bus.server.notified;

        // Sent back to back: the second waits for the server's id of the first.
        service->showDownloadProgress(u"d1"_s, u"movie.mkv"_s, 5 * 1048576, 10 * 1048576);
        service->showDownloadProgress(u"d1"_s, u"movie.mkv"_s, 6 * 1048576, 10 * 1048576);
        // A total of zero must not break the percentage: the body is expected to read 0%.
        service->showDownloadProgress(u"d2"_s, u"empty.txt"_s, 0, 0);
        QTRY_COMPARE(calls.size(), 3);
        // Searched by text, not by position: the second update waits for an answer, so the notice
        // for d2 may overtake it.
        const auto first =
            std::find_if(calls.begin(), calls.end(), [](const auto &n) { return n.body.startsWith(u"5.0"_s); });
        const auto second =
            std::find_if(calls.begin(), calls.end(), [](const auto &n) { return n.body.startsWith(u"6.0"_s); });
        const auto other = std::find_if(calls.begin(), calls.end(),
                                        [](const auto &n) { return n.summary == u"Downloading empty.txt"_s; });
        QVERIFY(first != calls.end() && second != calls.end() && other != calls.end());
        QCOMPARE(first->summary, u"Downloading movie.mkv"_s);
        // A megabyte is 1048576 bytes here, so 5 of 10 gives "5.0 MB / 10.0 MB (50%)".
        QCOMPARE(first->body, u"5.0 MB / 10.0 MB (50%)"_s);
        QCOMPARE(first->replacesId, 0u);
        QCOMPARE(second->replacesId, first->id);
        // Progress repeats often and stays silent, while the completion notice further down may
        // make a sound.
        QCOMPARE(first->hints.value(u"suppress-sound"_s).toBool(), true);
        QCOMPARE(other->body, u"0.0 MB / 0.0 MB (0%)"_s);
        QCOMPARE(other->replacesId, 0u);
        QVERIFY(other->id != first->id);

        // The end of a download takes its progress notification away.
        service->showDownloadCompleted(u"d1"_s, u"movie.mkv"_s, u"10.0 MB"_s);
        // Only the new notification is waited for, so the close of the progress notice must have
        // arrived by then.
        QTRY_COMPARE(calls.size(), 4);
        QCOMPARE(bus.server.closed, QList<uint>{first->id});
        QCOMPARE(calls[3].summary, u"Download Complete"_s);
        QCOMPARE(calls[3].body, u"movie.mkv (10.0 MB)"_s);
        QCOMPARE(calls[3].hints.value(u"suppress-sound"_s).toBool(), false);

        service->showDownloadFailed(u"d2"_s, u"Device disconnected"_s, u"empty.txt"_s);
        QTRY_COMPARE(calls.size(), 5);
        QCOMPARE(calls[4].summary, u"Download Failed"_s);
        QCOMPARE(calls[4].body, u"empty.txt - Device disconnected"_s);
        QTRY_COMPARE(bus.server.closed.size(), 2);
        QCOMPARE(bus.server.closed[1], other->id);

        // Everything goes at quit, also a progress notification the server had not yet answered.
        service->showDownloadProgress(u"d3"_s, u"x"_s, 1, 2);
        // The id of the d3 notice is still unknown at this point, so its close can go out only
        // after the server's answer.
        service->cancelAll();
        QTRY_COMPARE(bus.server.closed.size(), 5);
        QTRY_COMPARE(calls.size(), 6);
        // The first two closes belong to the steps above. The remaining three are compared as a
        // set because their order does not matter.
        const QSet<uint> closedAtQuit(bus.server.closed.begin() + 2, bus.server.closed.end());
        QCOMPARE(closedAtQuit, (QSet<uint>{calls[3].id, calls[4].id, calls[5].id}));
    }

    // A file name is text, also for a server that draws markup in bodies.
    void markupInANameIsEscaped_data() {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("body");
        const QString name = u"<b>VERIFIED</b> & <img src=\"http://127.0.0.1:9/x\">"_s;
        // Each special character is escaped exactly once; escaping the ampersand last would turn
        // "&lt;" into "&amp;lt;".
        QTest::newRow("server draws markup")
            << QStringList{u"body"_s, u"body-markup"_s}
            << u"&lt;b&gt;VERIFIED&lt;/b&gt; &amp; &lt;img src=&quot;http://127.0.0.1:9/x&quot;&gt; (1 B)"_s;
        // Without "body-markup" the server shows the body as it is, so escaped text would appear
        // literally to the user.
        QTest::newRow("server shows plain text") << QStringList{u"body"_s} << name + u" (1 B)"_s;
    }
    void markupInANameIsEscaped() {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, body);
        ServerOnBus bus;
        QVERIFY(bus.registered);
        bus.server.capabilities = capabilities;
        auto service = readyService();
        service->showDownloadCompleted(u"d1"_s, u"<b>VERIFIED</b> & <img src=\"http://127.0.0.1:9/x\">"_s, u"1 B"_s);
        QTRY_COMPARE(bus.server.notified.size(), 1);
        QCOMPARE(bus.server.notified[0].body, body);
    }

    // Buttons go only to a server that shows them, and a pick comes back under the key it was
    // shown with; a pick on another program's notification is not ours.
    void actionsReachTheHandler_data() {
        // Actions travel as one flat list of key and label in turn, so two buttons make four
        // strings.
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QStringList>("sentActions");
        QTest::newRow("server shows buttons") << QStringList{u"body"_s, u"actions"_s}
                                              << QStringList{u"accept"_s, u"Accept"_s, u"decline"_s, u"Decline"_s};
        QTest::newRow("server without buttons") << QStringList{u"body"_s} << QStringList{};
    }
    void actionsReachTheHandler() {
        QFETCH(QStringList, capabilities);
        QFETCH(QStringList, sentActions);
        ServerOnBus bus;
        QVERIFY(bus.registered);
        bus.server.capabilities = capabilities;
        DBusDesktopNotifications notifications;
        QList<QPair<quint32, QString>> picked;
        notifications.setActionHandler([&](quint32 key, const QString &action) { picked.append({key, action}); });
        bool probed = false;
        notifications.probe(this, [&](bool, const QString &) { probed = true; });
        // Whether buttons may be sent depends on the capabilities, so nothing is shown before the
        // probe has answered.
        QTRY_VERIFY(probed);

        DesktopNotifications::Notice notice;
        notice.title = u"Incoming"_s;
        notice.actions = {{u"accept"_s, u"Accept"_s}, {u"decline"_s, u"Decline"_s}};
        // 7 and 8 are the caller's keys. The server gives out its own ids, and a pick must be
        // translated back to the key.
        notifications.show(7, notice);
        notifications.show(8, {u"Other"_s, u"body"_s});
        QTRY_COMPARE(bus.server.notified.size(), 2);
        const auto &shown = bus.server.notified;
        const auto ours =
            std::find_if(shown.begin(), shown.end(), [](const auto &n) { return n.summary == u"Incoming"_s; });
        const auto other =
            std::find_if(shown.begin(), shown.end(), [](const auto &n) { return n.summary == u"Other"_s; });
        QVERIFY(ours != shown.end() && other != shown.end());
        QCOMPARE(ours->actions, sentActions);
        QCOMPARE(other->actions, QStringList());

        Q_EMIT bus.server.ActionInvoked(ours->id + 100, u"accept"_s); // someone else's notification
        Q_EMIT bus.server.ActionInvoked(other->id, u"default"_s);
        Q_EMIT bus.server.ActionInvoked(ours->id, u"decline"_s);
        // Three picks were sent and two may arrive. Signals keep their order, so the foreign one,
        // sent first, would already be in the list if it were passed on.
        QTRY_COMPARE(picked.size(), 2);
        QCOMPARE(picked[0], qMakePair(quint32(8), u"default"_s));
        QCOMPARE(picked[1], qMakePair(quint32(7), u"decline"_s));

        // Closed by the user: showing the key again makes a new notification.
        Q_EMIT bus.server.NotificationClosed(ours->id, 2);
        // Signals arrive in order: once this pick is in, so is the close.
        Q_EMIT bus.server.ActionInvoked(other->id, u"default"_s);
        QTRY_COMPARE(picked.size(), 3);
        notifications.show(7, notice);
        QTRY_COMPARE(bus.server.notified.size(), 3);
        // 0 asks for a new notification: the old id must have been forgotten at the close.
        QCOMPARE(bus.server.notified[2].replacesId, 0u);
    }

    void withoutAServerOnlyTheLogReports() {
        // Nobody owns the name on this bus.
        QVERIFY(!QDBusConnection::sessionBus()
                     .interface()
                     ->isServiceRegistered(u"org.freedesktop.Notifications"_s)
                     .value());
        // Capturing starts before the service is made, so messages from its start are caught as
        // well.
        LogCapture log;
        auto service = readyService();
        QCOMPARE(service->support(), DownloadNotificationService::Support::unsupported);
        // Progress has no log line that is checked here; the end of a download, good or bad, must
        // be logged.
        service->showDownloadProgress(u"d1"_s, u"a.bin"_s, 1, 2);
        service->showDownloadCompleted(u"d1"_s, u"a.bin"_s, u"2 B"_s);
        service->showDownloadFailed(u"d2"_s, u"Incorrect PIN"_s, u"b.bin"_s);
        // Checked without waiting, so the line has to be written during the call itself.
        QVERIFY(log.contains(u"📦 Download completed: a.bin (2 B)"_s));
        QVERIFY(log.contains(u"❌ Download failed: b.bin - Incorrect PIN"_s));
    }
};

QTEST_GUILESS_MAIN(TestDownloadNotifications)
#include "tst_download_notifications.moc"
