/*
 * Lets Avahi wait for sockets and points in time through Qt objects. A watch holds a read and a
 * write notifier whose activation goes through dispatch to Avahi's callback; a timeout holds one
 * timer that schedule arms. Avahi creates, changes and frees both through the function table in
 * api_, sometimes from inside the very callback being run.
 */
#include "AvahiQtPoll.h"

#include <QSocketNotifier>
#include <QTimer>
#include <sys/time.h>

#include <algorithm>
#include <limits>

// Avahi declares these as opaque structs; each poll implementation defines them.
struct AvahiWatch {
    int fd;
    AvahiWatchEvent wanted;
    // The event last dispatched, which watchGetEvents hands back to Avahi.
    AvahiWatchEvent happened;
    AvahiWatchCallback callback;
    void *userdata;
    QSocketNotifier *readable = nullptr;
    QSocketNotifier *writable = nullptr;
};

struct AvahiTimeout {
    AvahiTimeoutCallback callback;
    void *userdata;
    QTimer *timer = nullptr;
};

namespace qf {

namespace {

// Avahi may free a watch or timeout from inside its own callback, so the Qt objects are
// disabled at once and deleted only when control is back in the event loop.
void dispose(QObject *object) {
    if (object)
        object->deleteLater();
}

void dispatch(AvahiWatch *watch, AvahiWatchEvent event) {
    // Stored first, because Avahi may ask for the event during the callback. The watch must not be
    // touched after the callback, which may have freed it.
    watch->happened = event;
    watch->callback(watch, watch->fd, event, watch->userdata);
}

void applyEvents(AvahiWatch *watch) {
    watch->readable->setEnabled(watch->wanted & AVAHI_WATCH_IN);
    // A socket is writable nearly all the time, so this notifier would fire without end if it
    // stayed on while Avahi has nothing to write.
    watch->writable->setEnabled(watch->wanted & AVAHI_WATCH_OUT);
}

AvahiWatch *watchNew(const AvahiPoll *, int fd, AvahiWatchEvent event, AvahiWatchCallback callback, void *userdata) {
    auto *watch = new AvahiWatch{fd, event, AvahiWatchEvent(0), callback, userdata};
    watch->readable = new QSocketNotifier(fd, QSocketNotifier::Read);
    watch->writable = new QSocketNotifier(fd, QSocketNotifier::Write);
    // The notifier is its own context object, so the connection ends with it.
    QObject::connect(watch->readable, &QSocketNotifier::activated, watch->readable,
                     [watch] { dispatch(watch, AVAHI_WATCH_IN); });
    QObject::connect(watch->writable, &QSocketNotifier::activated, watch->writable,
                     [watch] { dispatch(watch, AVAHI_WATCH_OUT); });
    applyEvents(watch);
    return watch;
}

void watchUpdate(AvahiWatch *watch, AvahiWatchEvent event) {
    watch->wanted = event;
    applyEvents(watch);
}

AvahiWatchEvent watchGetEvents(AvahiWatch *watch) { return watch->happened; }

void watchFree(AvahiWatch *watch) {
    watch->readable->setEnabled(false);
    watch->writable->setEnabled(false);
    dispose(watch->readable);
    dispose(watch->writable);
    // The watch goes at once while its notifiers live on until the event loop runs. Being
    // disabled, they no longer call the lambdas that hold this pointer.
    delete watch;
}

// Avahi passes absolute wall-clock times (gettimeofday); a null time disables the timeout.
void schedule(AvahiTimeout *timeout, const struct timeval *when) {
    if (!when) {
        timeout->timer->stop();
        return;
    }
    struct timeval now {};
    gettimeofday(&now, nullptr);
    // Adding 999 rounds up, so the timer is not set shorter than asked: 1500 microseconds ahead
    // gives 2499 / 1000 = 2 ms. A time already past is clamped to 0 and fires on the next pass of
    // the event loop; a very distant one is capped at the largest int.
    const qint64 ms = (qint64(when->tv_sec) - now.tv_sec) * 1000 + (qint64(when->tv_usec) - now.tv_usec + 999) / 1000;
    timeout->timer->start(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
}

AvahiTimeout *timeoutNew(const AvahiPoll *, const struct timeval *when, AvahiTimeoutCallback callback, void *userdata) {
    auto *timeout = new AvahiTimeout{callback, userdata};
    timeout->timer = new QTimer();
    timeout->timer->setSingleShot(true);
    timeout->timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timeout->timer, &QTimer::timeout, timeout->timer,
                     [timeout] { timeout->callback(timeout, timeout->userdata); });
    // With a null time the timer stays stopped until timeoutUpdate sets one.
    schedule(timeout, when);
    return timeout;
}

void timeoutUpdate(AvahiTimeout *timeout, const struct timeval *when) { schedule(timeout, when); }

void timeoutFree(AvahiTimeout *timeout) {
    timeout->timer->stop();
    dispose(timeout->timer);
    delete timeout;
}

} // namespace

AvahiQtPoll::AvahiQtPoll()
    : api_{nullptr, watchNew, watchUpdate, watchGetEvents, watchFree, timeoutNew, timeoutUpdate, timeoutFree} {}

} // namespace qf
