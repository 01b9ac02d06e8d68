#pragma once

#include "features/discovery/data/DeviceProbe.h"
#include "features/discovery/data/ManualPeersStore.h"
#include "features/discovery/domain/Peer.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>
#include <memory>

class QHostInfo;

namespace qf {

// The devices added by hand, looked at every 30 seconds: the host name is resolved, "/device"
// tells who answers there, and each device becomes a `Peer` marked as added by hand. A device
// without "/device" (an older version) is listed by its address alone. What a device says over
// plain HTTP is its claim: its key is never handed on as an announced key, and nothing here
// trusts anybody. Everything runs asynchronously on this object's thread.
class ManualPeersService : public QObject {
    Q_OBJECT
public:
    static constexpr int probeIntervalMs = 30000;

    explicit ManualPeersService(std::shared_ptr<ManualPeersStore> store, QObject *parent = nullptr);

    // Reads the store, looks at every device now and then every probeIntervalMs.
    void start();
    // Reads the store again and looks at every device that is not being looked at already.
    void probeAll();

    // Stores the address and looks at it at once; false when it was added already. Throws when
    // the store cannot be written.
    bool add(const ManualAddress &address);
    // Removes the device with this address ("host:port") or id; false when there is none. Throws
    // when the store cannot be written.
    bool remove(const QString &addressOrId);

    // In the order added.
    QList<Peer> peers() const;
    // Peer id -> the IP address its last answered probe reached.
    QHash<QString, QString> reachedAddresses() const;

    ManualPeersStore &store() { return *store_; }

Q_SIGNALS:
    void peersChanged();

private:
    struct Entry {
        ManualPeer record;
        QString reachedAddress; // the IP address looked at last; empty before
        bool probing = false;
        std::optional<ProbeAnswer::Kind> lastAnswer; // none before the first answer
        TxtAttributes attributes;                    // of the last description
    };

    void reload();
    void probe(const ManualAddress &address);
    void probeAt(const ManualAddress &address, const QString &ip);
    void answered(const ManualAddress &address, const QString &ip, const ProbeAnswer &answer);
    Entry *find(const ManualAddress &address);
    static Peer peerOf(const Entry &entry);

    std::shared_ptr<ManualPeersStore> store_;
    DeviceProbe probe_;
    QList<Entry> entries_;
    QTimer timer_;
};

// The IP address to use among a host name's addresses: the first IPv4 one, else the first
// IPv6 one without a zone; empty when there is none.
QString chooseProbeAddress(const QStringList &addresses);

} // namespace qf
