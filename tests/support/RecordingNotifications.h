/*
 * Stands in for desktop notifications in tests: each call is noted in public members that the test
 * reads back, and nothing reaches a screen. The lists only grow here, so withdrawing a key leaves
 * its notice in `shown`.
 */
#pragma once

#include "platform/DesktopNotifications.h"

#include <QList>
#include <QMetaObject>

namespace qf::test {

// Records what would have been shown, and answers the probe as told.
class RecordingNotifications : public DesktopNotifications {
public:
    struct Shown {
        quint32 key;
        Notice notice;
    };

    // The answer comes later, from the event loop of the context's thread, and is dropped if the
    // context is destroyed first. `available` is read at that later moment.
    void probe(QObject *context, std::function<void(bool, const QString &)> done) override {
        QMetaObject::invokeMethod(
            context, [this, done] { done(available, QStringLiteral("recording")); }, Qt::QueuedConnection);
    }
    void show(quint32 key, const Notice &notice) override { shown.append({key, notice}); }
    void withdraw(quint32 key) override { withdrawn.append(key); }
    void withdrawAll() override { ++withdrawAllCalls; }
    void setActionHandler(ActionHandler handler) override { actionHandler = std::move(handler); }

    QList<Shown> titled(const QString &title) const {
        QList<Shown> result;
        for (const Shown &s : shown) {
            if (s.notice.title == title)
                result.append(s);
        }
        return result;
    }

    bool available = true;
    QList<Shown> shown;
    QList<quint32> withdrawn;
    int withdrawAllCalls = 0;
    ActionHandler actionHandler; // the user picks a button by calling it
};

} // namespace qf::test
