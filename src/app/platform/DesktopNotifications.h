#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

namespace qf {

// The desktop's notification service. Notifications are addressed by a key the caller picks;
// showing under a key that is on screen replaces that notification in place.
class DesktopNotifications {
public:
    // A button on a notification: `id` comes back to the action handler, `label` is shown.
    struct Action {
        QString id;
        QString label;
    };
    struct Notice {
        QString title;
        QString body;
        bool alert = true; // false: quiet, no sound (progress)
        // Left out where the notification server shows no buttons.
        QList<Action> actions;
    };
    // Called on the main thread when the user picks an action of the notification under `key`.
    using ActionHandler = std::function<void(quint32 key, const QString &actionId)>;

    virtual ~DesktopNotifications() = default;

    // Whether a notification server answers; `done` runs later on `context`'s thread.
    virtual void probe(QObject *context, std::function<void(bool available, const QString &detail)> done) = 0;
    virtual void show(quint32 key, const Notice &notice) = 0;
    virtual void withdraw(quint32 key) = 0;
    virtual void withdrawAll() = 0;
    // One handler for the whole process; a later call replaces it.
    virtual void setActionHandler(ActionHandler handler) { static_cast<void>(handler); }
};

} // namespace qf
