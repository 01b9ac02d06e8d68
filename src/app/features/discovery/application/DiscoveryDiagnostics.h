#pragma once

#include "features/discovery/domain/DiscoveryFinding.h"
#include "platform/DnsSdService.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qf {

// What the checks need to know about this device.
struct DiagnosedDevice {
    QString id;              // the "id" our announcement carries (the local host name)
    bool announcing = false; // whether our own announcement should be seen
    std::function<std::optional<quint16>()> takenPreferredPort; // the port the server wanted and did not get
};

// How long the checks wait. Tests shorten them.
struct DiagnosticsBounds {
    // Our own announcement comes back from the local responder well within this.
    std::chrono::milliseconds ownAnnouncement = std::chrono::seconds(5);
    // Seeing nothing at all for this long means multicast does not pass.
    std::chrono::milliseconds silence = std::chrono::seconds(30);
};

// Finds out why no other device shows up: asks the responder, looks at the interfaces, and
// browses our own service types and every service type on the link for a while. Never waits:
// the findings come with `finished`.
class DiscoveryDiagnostics : public QObject {
    Q_OBJECT
public:
    DiscoveryDiagnostics(DnsSdService &dnsSd, DiagnosedDevice device, DiagnosticsBounds bounds = {},
                         QObject *parent = nullptr);
    ~DiscoveryDiagnostics() override;

    // Checks anew; does nothing while a check runs.
    void start();
    bool isRunning() const { return running_; }
    // The outcome of the last check, in the order of DiscoveryCause; empty when nothing is wrong.
    const QList<DiscoveryFinding> &findings() const { return findings_; }

Q_SIGNALS:
    void runningChanged();
    void finished(const QList<qf::DiscoveryFinding> &findings);

private:
    void browse();
    void onOurService(DnsSdBrowser *browser, const DnsSdEvent &event);
    void onServiceType(const DnsSdEvent &event);
    void onOwnAnnouncementWaitOver();
    void decide();
    void finish();
    void releaseBrowsers();

    DnsSdService &dnsSd_;
    DiagnosedDevice device_;
    DiagnosticsBounds bounds_;
    QTimer ownAnnouncementWait_;
    QTimer silenceWait_;
    std::vector<std::unique_ptr<DnsSdBrowser>> browsers_;
    QList<DiscoveryFinding> findings_;
    bool running_ = false;
    bool ownChecked_ = false;
    bool ownSeen_ = false;
    bool deviceSeen_ = false;
    bool otherServicesSeen_ = false;
    bool silenceOver_ = false;
    int resolvesAsked_ = 0;
};

} // namespace qf
