#pragma once

#include "platform/DesktopNotifications.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QSet>

namespace qf {

// Notifications through org.freedesktop.Notifications on the session bus. The server gives
// each notification its own id; a key shown again replaces that notification in place. A key
// shown again while the server has not yet answered for it waits for that answer, so that the
// replacement names the right notification.
class DBusDesktopNotifications : public QObject, public DesktopNotifications {
    Q_OBJECT
public:
    explicit DBusDesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    void probe(QObject *context, std::function<void(bool available, const QString &detail)> done) override;
    void show(quint32 key, const Notice &notice) override;
    void withdraw(quint32 key) override;
    void withdrawAll() override;
    void setActionHandler(ActionHandler handler) override { actionHandler_ = std::move(handler); }

private Q_SLOTS:
    // Signals of the notification server; only the owner of its name is listened to.
    void onActionInvoked(uint serverId, const QString &actionId);
    void onNotificationClosed(uint serverId, uint reason);

private:
    void askCapabilities();
    void send(quint32 key, const Notice &notice);
    void close(quint32 serverId);

    QDBusConnection bus_;
    QHash<quint32, quint32> serverIds_; // key -> the server's id of what is on screen
    QSet<quint32> inFlight_;            // keys whose Notify has not been answered yet
    QHash<quint32, Notice> waiting_;    // the latest notice for a key in flight
    QSet<quint32> withdrawAfter_;       // keys to withdraw once their answer arrives
    // Whether the server reads bodies as markup: then a file name is escaped, never drawn as
    // markup or fetched from. Assumed until the server says otherwise.
    bool bodyMarkup_ = true;
    // Whether the server shows buttons; until it says so, notices go without them.
    bool actions_ = false;
    ActionHandler actionHandler_;
};

} // namespace qf
