/*
 * Runs one timed check of DNS-SD and collects findings on why devices may not show up. start()
 * resets the state and tests the responder and the network interfaces; if both are there, browse()
 * opens browsers whose events, together with two timers, set flags. Handlers that learn something
 * call decide(), which ends the run at the first conclusion the flags allow. finish() completes
 * and sorts the findings, emits them and queues the release of the browsers. running_ makes the
 * browser handlers ignore events outside a run.
 */
#include "features/discovery/application/DiscoveryDiagnostics.h"

#include "features/discovery/domain/Announcement.h"
#include "main/Logger.h"

#include <algorithm>

namespace qf {

using namespace Qt::StringLiterals;

namespace {

// A crowded network lists many devices; a few answers are enough to tell.
constexpr int maxResolves = 32;

bool isOurType(const QString &type) { return type == mdns::primaryServiceType || type == mdns::legacyServiceType; }

} // namespace

DiscoveryDiagnostics::DiscoveryDiagnostics(DnsSdService &dnsSd, DiagnosedDevice device, DiagnosticsBounds bounds,
                                           QObject *parent)
    : QObject(parent), dnsSd_(dnsSd), device_(std::move(device)), bounds_(bounds) {
    ownAnnouncementWait_.setSingleShot(true);
    silenceWait_.setSingleShot(true);
    connect(&ownAnnouncementWait_, &QTimer::timeout, this, &DiscoveryDiagnostics::onOwnAnnouncementWaitOver);
    connect(&silenceWait_, &QTimer::timeout, this, [this] {
        // The flag stays set: if the own announcement is still being waited for, the decide() call
        // that ends that wait acts on it.
        silenceOver_ = true;
        decide();
    });
}

DiscoveryDiagnostics::~DiscoveryDiagnostics() = default;

void DiscoveryDiagnostics::start() {
    if (running_)
        return;
    // Must come before running_ is set, because releaseBrowsers() does nothing during a run. The
    // release queued by the last finish() may not have happened yet.
    releaseBrowsers();
    findings_.clear();
    // A device that is not announcing has no announcement to look for, so that check counts as
    // done from the start.
    ownChecked_ = !device_.announcing;
    ownSeen_ = deviceSeen_ = otherServicesSeen_ = silenceOver_ = false;
    resolvesAsked_ = 0;
    running_ = true;
    Q_EMIT runningChanged();

    // Both tests run, so one result can name both causes.
    if (!dnsSd_.isResponderReachable())
        findings_.append({DiscoveryCause::responderNotRunning});
    if (dnsSd_.networkInterfaces().isEmpty())
        findings_.append({DiscoveryCause::noNetwork});
    if (!findings_.isEmpty()) {
        // Browsing could show nothing more; the answer comes from the event loop all the same.
        QMetaObject::invokeMethod(this, &DiscoveryDiagnostics::finish, Qt::QueuedConnection);
        return;
    }
    browse();
}

void DiscoveryDiagnostics::browse() {
    try {
        for (const QString &type : {mdns::primaryServiceType, mdns::legacyServiceType}) {
            browsers_.push_back(dnsSd_.browse(type));
            // The handler keeps this raw pointer to know whom to ask for a resolve. browsers_ owns
            // the object, and the connection ends with it, so the handler never runs with a
            // dangling pointer.
            DnsSdBrowser *browser = browsers_.back().get();
            connect(browser, &DnsSdBrowser::event, this,
                    [this, browser](const DnsSdEvent &event) { onOurService(browser, event); });
        }
        browsers_.push_back(dnsSd_.browse(allServiceTypes));
        connect(browsers_.back().get(), &DnsSdBrowser::event, this, &DiscoveryDiagnostics::onServiceType);
    } catch (...) {
        logger(lcDiscovery())
            .warning(u"⚠️ Diagnostics could not browse: "_s + Logger::describe(std::current_exception()));
        findings_.append({DiscoveryCause::responderNotRunning});
        QMetaObject::invokeMethod(this, &DiscoveryDiagnostics::finish, Qt::QueuedConnection);
        return;
    }
    // Both waits start only once all browsers are open, so setting up does not use up their time.
    if (!ownChecked_)
        ownAnnouncementWait_.start(bounds_.ownAnnouncement);
    silenceWait_.start(bounds_.silence);
}

void DiscoveryDiagnostics::onOurService(DnsSdBrowser *browser, const DnsSdEvent &event) {
    if (!running_)
        return;
    if (event.kind == DnsSdEvent::Kind::found) {
        // The count is shared by the browsers of both service types and covers this device's own
        // services too.
        if (resolvesAsked_ < maxResolves) {
            ++resolvesAsked_;
            browser->resolve(event.service);
        }
        return;
    }
    if (event.kind != DnsSdEvent::Kind::resolved)
        return;
    // The id tells this device's own announcement from others; a service without an id counts as
    // another device.
    const std::optional<QString> id = findAttribute(event.service.attributes, u"id");
    if (id && *id == device_.id) {
        ownSeen_ = true;
        if (!ownChecked_) {
            ownChecked_ = true;
            ownAnnouncementWait_.stop();
        }
    } else {
        deviceSeen_ = true;
    }
    decide();
}

void DiscoveryDiagnostics::onServiceType(const DnsSdEvent &event) {
    // Our own types are judged by their instances; what this machine announces proves nothing
    // about the network.
    if (!running_ || event.kind != DnsSdEvent::Kind::found || event.service.fromThisDevice ||
        isOurType(event.service.type))
        return;
    otherServicesSeen_ = true;
    decide();
}

void DiscoveryDiagnostics::onOwnAnnouncementWaitOver() {
    // Set whether or not the announcement was seen, because decide() draws no conclusion before
    // this check is settled.
    ownChecked_ = true;
    if (!ownSeen_)
        findings_.append({DiscoveryCause::ownAnnouncementUnseen});
    decide();
}

// Weighs the strongest evidence first. Another device seen ends the run with no cause added here.
// Foreign services show that multicast gets through, which leaves the other device as the cause.
// With neither, the run goes on until the silence wait is over.
void DiscoveryDiagnostics::decide() {
    // Until the own announcement is settled the flags only gather, and a later call picks them up.
    if (!running_ || !ownChecked_)
        return;
    if (deviceSeen_)
        return finish();
    if (otherServicesSeen_) {
        findings_.append({DiscoveryCause::otherDeviceNotVisible});
        return finish();
    }
    if (silenceOver_) {
        DiscoveryFinding blocked{DiscoveryCause::multicastBlocked};
        // Cut to whole seconds: a bound of 2500 ms is reported as 2.
        blocked.silentSeconds = int(std::chrono::duration_cast<std::chrono::seconds>(bounds_.silence).count());
        findings_.append(blocked);
        finish();
    }
}

void DiscoveryDiagnostics::finish() {
    // A queued finish() may find the run already ended by an event, and the result must go out
    // only once.
    if (!running_)
        return;
    ownAnnouncementWait_.stop();
    silenceWait_.stop();
    // The callback may be unset and its answer may be empty; only a port it returns becomes a
    // finding.
    if (device_.takenPreferredPort) {
        if (const std::optional<quint16> port = device_.takenPreferredPort())
            findings_.append({DiscoveryCause::preferredPortTaken, *port});
    }
    // Findings leave in the order of the DiscoveryCause values, whatever order the checks added
    // them in.
    std::stable_sort(findings_.begin(), findings_.end(),
                     [](const DiscoveryFinding &a, const DiscoveryFinding &b) { return a.cause < b.cause; });
    // Cleared before the signals below, so that a listener asking from its handler sees the run as
    // over; releaseBrowsers() needs it false as well.
    running_ = false;
    // Often reached from a browser's own signal: it goes once that has returned.
    QMetaObject::invokeMethod(this, &DiscoveryDiagnostics::releaseBrowsers, Qt::QueuedConnection);
    logger(lcDiscovery())
        .info(u"🩺 Discovery diagnostics: "_s + QString::number(findings_.size()) + u" finding(s)"_s);
    Q_EMIT runningChanged();
    Q_EMIT finished(findings_);
}

void DiscoveryDiagnostics::releaseBrowsers() {
    // A new run may have started since this call was queued, and its browsers must stay.
    if (!running_)
        browsers_.clear();
}

} // namespace qf
