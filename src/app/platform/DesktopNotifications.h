#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace qf {

// The desktop's notification service. Notifications are addressed by a key the caller picks;
// showing under a key that is on screen replaces that notification in place.
class DesktopNotifications {
public:
    struct Notice {
        QString title;
        QString body;
        bool alert = true; // false: quiet, no sound (progress)
    };

    virtual ~DesktopNotifications() = default;

    // Whether a notification server answers; `done` runs later on `context`'s thread.
    virtual void probe(QObject *context, std::function<void(bool available, const QString &detail)> done) = 0;
    virtual void show(quint32 key, const Notice &notice) = 0;
    virtual void withdraw(quint32 key) = 0;
    virtual void withdrawAll() = 0;
};

} // namespace qf
