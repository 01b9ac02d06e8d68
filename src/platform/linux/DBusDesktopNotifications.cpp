/*
 * Shows, replaces and withdraws notices with asynchronous D-Bus calls, translating the caller's
 * keys into the server's ids. send marks a key as in flight until the server replies; a show or
 * withdraw in the meantime is parked in waiting_ or withdrawAfter_, and the reply handler carries
 * it out. The ids kept in serverIds_ serve to replace and close notices and to match the server's
 * signals to keys. What the server can display is also learnt asynchronously and applies to
 * notices sent after that.
 */
#include "DBusDesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

namespace qf {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage call(const QString &method) { return QDBusMessage::createMethodCall(service, path, interface, method); }

} // namespace

DBusDesktopNotifications::DBusDesktopNotifications(QDBusConnection bus, QObject *parent)
    : QObject(parent), bus_(std::move(bus)) {
    if (!bus_.isConnected())
        return;
    bus_.connect(service, path, interface, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    bus_.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                 SLOT(onNotificationClosed(uint, uint)));
    askCapabilities();
}

void DBusDesktopNotifications::askCapabilities() {
    // The watcher is a child of this object, so an answer that comes after its destruction is
    // ignored. The call gives up after 5000 ms.
    auto *capabilities =
        new QDBusPendingCallWatcher(bus_.asyncCall(call(QStringLiteral("GetCapabilities")), 5000), this);
    connect(capabilities, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> reply = *w;
        // On failure the values known so far stay in force.
        if (reply.isError())
            return;
        bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
        actions_ = reply.value().contains(QStringLiteral("actions"));
    });
}

void DBusDesktopNotifications::probe(QObject *context, std::function<void(bool, const QString &)> done) {
    if (!bus_.isConnected()) {
        // Queued, so that done runs from the event loop here as it does for a real answer.
        QMetaObject::invokeMethod(
            context, [done] { done(false, QStringLiteral("no session bus")); }, Qt::QueuedConnection);
        return;
    }
    // Asked again, first, so that its answer is in before the probe reports: the server may
    // have started since.
    askCapabilities();
    auto *watcher =
        new QDBusPendingCallWatcher(bus_.asyncCall(call(QStringLiteral("GetServerInformation")), 5000), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [done](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QString, QString, QString, QString> reply = *w;
        // The reply holds name, vendor, version and specification version; the detail text joins
        // name and version.
        if (reply.isError())
            done(false, reply.error().message());
        else
            done(true, reply.argumentAt<0>() + QLatin1Char(' ') + reply.argumentAt<2>());
    });
}

void DBusDesktopNotifications::show(quint32 key, const Notice &notice) {
    if (inFlight_.contains(key)) {
        // Only the newest notice is kept, and it overrides an earlier withdrawal. After show A,
        // withdraw and show B during one call, the answer to A leads to B taking its place.
        waiting_.insert(key, notice);
        withdrawAfter_.remove(key);
        return;
    }
    send(key, notice);
}

void DBusDesktopNotifications::send(quint32 key, const Notice &notice) {
    QDBusMessage message = call(QStringLiteral("Notify"));
    QVariantMap hints;
    // The specification wants the urgency as a byte, so an int would have the wrong D-Bus type. 1
    // is normal and 0 is low.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(notice.alert ? 1 : 0)));
    hints.insert(QStringLiteral("suppress-sound"), !notice.alert);
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("quillferry"));
    QStringList actions;
    if (actions_) {
        // The actions travel as one flat list in which id and label alternate.
        for (const Action &action : notice.actions)
            actions << action.id << action.label;
    }
    // A replaced id of 0 asks for a new notification, and an expiry of -1 leaves the duration to
    // the server. D-Bus checks argument types, hence the explicit 32-bit integer.
    message << QStringLiteral("QuillFerry") << serverIds_.value(key, 0) << QStringLiteral("quillferry") << notice.title
            << (bodyMarkup_ ? notice.body.toHtmlEscaped() : notice.body) << actions << hints << qint32(-1);
    inFlight_.insert(key);
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // Cleared first, or the withdraw and send below would see the key as in flight and park
        // their work again.
        inFlight_.remove(key);
        const QDBusPendingReply<quint32> reply = *w;
        if (!reply.isError())
            serverIds_.insert(key, reply.value());
        // A withdrawal wins over a waiting notice, and withdraw discards that notice too.
        if (withdrawAfter_.remove(key)) {
            withdraw(key);
            return;
        }
        if (waiting_.contains(key))
            send(key, waiting_.take(key));
    });
}

void DBusDesktopNotifications::onActionInvoked(uint serverId, const QString &actionId) {
    // The server's ids are shared by every program on the desktop: only ours are answered.
    const quint32 key = serverIds_.key(serverId, 0);
    if (!serverIds_.contains(key) || serverIds_.value(key) != serverId || !actionHandler_)
        return;
    actionHandler_(key, actionId);
}

void DBusDesktopNotifications::onNotificationClosed(uint serverId, uint /*reason*/) {
    const quint32 key = serverIds_.key(serverId, 0);
    // Forgetting the id makes the next show of this key open a new notification instead of naming
    // one that is gone.
    if (serverIds_.value(key) == serverId)
        serverIds_.remove(key);
}

void DBusDesktopNotifications::close(quint32 serverId) {
    QDBusMessage message = call(QStringLiteral("CloseNotification"));
    message << serverId;
    bus_.asyncCall(message, 5000);
}

void DBusDesktopNotifications::withdraw(quint32 key) {
    // Dropped first, so that a notice still waiting is not sent after the withdrawal.
    waiting_.remove(key);
    if (inFlight_.contains(key)) {
        // The server's id is not known until the reply arrives, so closing has to wait for it.
        withdrawAfter_.insert(key);
        return;
    }
    const auto it = serverIds_.find(key);
    if (it == serverIds_.end())
        return;
    close(*it);
    // Erased without awaiting the server; its closing signal then finds no matching key and
    // changes nothing.
    serverIds_.erase(it);
}

void DBusDesktopNotifications::withdrawAll() {
    // A copy of the keys, because withdraw erases entries from serverIds_. A key being replaced is
    // in both sets and gets marked twice, which has no further effect.
    const auto keys = serverIds_.keys();
    for (quint32 key : keys)
        withdraw(key);
    for (quint32 key : std::as_const(inFlight_))
        withdraw(key);
}

} // namespace qf
