/*
 * Claims a name on the session bus and exports the object through which another process can call
 * Activate. claim exports the object before it asks for the name, so that whoever finds the name
 * also finds the object. The answer comes later through the event loop, and only a granted name is
 * stored in name_. done receives an empty optional on success and otherwise the reason for the
 * refusal.
 */
#include "DBusInstanceName.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace qf {

namespace {

// org.freedesktop.DBus.RequestName's flag and answers.
constexpr quint32 doNotQueue = 4;
constexpr quint32 primaryOwner = 1;
constexpr quint32 alreadyOwner = 4;

} // namespace

DBusInstanceName::DBusInstanceName(QDBusConnection bus, QObject *parent) : QObject(parent), bus_(std::move(bus)) {}

DBusInstanceName::~DBusInstanceName() {
    if (registered_)
        bus_.unregisterObject(QString::fromLatin1(objectPath));
    // name_ stays empty after a refusal, so a name held by another process is not released here.
    if (!name_.isEmpty() && bus_.isConnected()) {
        // Given back without waiting: the bus frees it anyway when the connection closes.
        bus_.asyncCall(QDBusMessage::createMethodCall(
                           QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                           QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReleaseName"))
                       << name_);
    }
}

void DBusInstanceName::claim(const QString &name, std::function<void()> activate,
                             std::function<void(std::optional<QString> refused)> done) {
    // This refusal and the one for a failed export call done from inside claim; the others arrive
    // later.
    if (!bus_.isConnected())
        return done(QStringLiteral("no session bus"));
    // Stored before the export, so that a call to Activate finds its handler as soon as the object
    // is visible.
    activate_ = std::move(activate);
    // A repeated claim reuses the object already exported, which stays on the bus even when the
    // name is refused.
    if (!registered_) {
        registered_ =
            bus_.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportScriptableSlots);
        if (!registered_)
            return done(QStringLiteral("cannot export ") + QString::fromLatin1(objectPath));
    }
    QDBusMessage request =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
    request << name << doNotQueue;
    // As a child of this object the watcher dies with it, and done is then not called.
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(request), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, name, done = std::move(done)](QDBusPendingCallWatcher *call) {
                call->deleteLater();
                const QDBusPendingReply<quint32> reply = *call;
                if (reply.isError())
                    return done(reply.error().message());
                // Claiming a name this connection already holds counts as success.
                if (reply.value() != primaryOwner && reply.value() != alreadyOwner)
                    return done(QStringLiteral("another process holds ") + name);
                name_ = name;
                done(std::nullopt);
            });
}

void DBusInstanceName::Activate() {
    // Empty until the first claim has stored a handler.
    if (activate_)
        activate_();
}

} // namespace qf
