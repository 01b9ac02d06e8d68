#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace qf::http {

// Wraps `handler` so that it may be called from any thread: the call runs later on the thread
// of `receiver` (the calling thread, which must be receiver's), and not at all once `receiver`
// is gone. The hop goes through a small relay object that the returned function keeps alive, so
// nothing is ever posted to an object that another thread may be deleting.
template <typename T>
std::function<void(T)> queuedCallback(QObject *receiver, std::function<void(T)> handler) {
    std::shared_ptr<QObject> relay(new QObject, [](QObject *object) { object->deleteLater(); });
    QPointer<QObject> guard(receiver);
    return [relay, guard, handler = std::move(handler)](T value) {
        QMetaObject::invokeMethod(
            relay.get(),
            [relay, guard, handler, value = std::move(value)]() mutable {
                if (guard)
                    handler(std::move(value));
            },
            Qt::QueuedConnection);
    };
}

} // namespace qf::http
