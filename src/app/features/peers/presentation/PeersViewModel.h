#pragma once

#include "common/utils/KeyedListModel.h"
#include "features/discovery/domain/Peer.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace qf {

class DiscoveryController;
class ManualPeersService;
class PairingController;
class ScreenServices;

struct PeerRow {
    QString key; // the peer's id
    QString name;
    QString address;
    bool online = false;
    bool manual = false; // added by address
    friend bool operator==(const PeerRow &, const PeerRow &) = default;
};

// The discovered devices, in discovery's order.
class PeerListModel : public KeyedListModel<PeerRow> {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { PeerIdRole = Qt::UserRole + 1, NameRole, AddressRole, OnlineRole, ManualRole };
    using KeyedListModel::KeyedListModel;
    using KeyedListModel::setRows;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

struct TrustedRow {
    QString key; // the peer id
    QString name;
    QString fingerprint;
    friend bool operator==(const TrustedRow &, const TrustedRow &) = default;
};

// The trusted devices, in the key store's order.
class TrustedPeerListModel : public KeyedListModel<TrustedRow> {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { PeerIdRole = Qt::UserRole + 1, NameRole, FingerprintRole };
    using KeyedListModel::KeyedListModel;
    using KeyedListModel::setRows;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

// The peers screen: the discovered and the trusted devices, a device's details, trusting and
// removing trust. Everything follows the discovery and pairing states; failures come back as
// texts to show.
class PeersViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QAbstractListModel *available READ available CONSTANT)
    Q_PROPERTY(QAbstractListModel *trusted READ trusted CONSTANT)
    Q_PROPERTY(QString availableCount READ availableCount NOTIFY textsChanged)
    Q_PROPERTY(QString trustedCount READ trustedCount NOTIFY textsChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY textsChanged)
    Q_PROPERTY(bool canAddByAddress READ canAddByAddress NOTIFY textsChanged)

public:
    explicit PeersViewModel(QObject *parent = nullptr);

    // For tests and tools outside QML; QML gets them from the engine's ScreenServices.
    void attach(ScreenServices &services);

    QAbstractListModel *available() { return &available_; }
    QAbstractListModel *trusted() { return &trusted_; }
    QString availableCount() const;
    QString trustedCount() const;
    bool empty() const { return available_.rowCount() == 0 && trusted_.rowCount() == 0; }
    bool canAddByAddress() const;

    // Browses anew; does nothing without discovery.
    Q_INVOKABLE void refresh();
    // Why the typed "host", "host:port" or "[IPv6]:port" is not an address, or empty.
    Q_INVOKABLE QString addressProblem(const QString &typed) const;
    // Remembers a device by its address and looks at it at once. Why it was not added, or empty.
    Q_INVOKABLE QString addByAddress(const QString &typed);
    // Forgets a device added by address. The failure's text, or empty.
    Q_INVOKABLE QString removeAddedByAddress(const QString &peerId);
    // The peer's details now: found, name, address, wsPort, httpPort, fingerprint, online, manual.
    Q_INVOKABLE QVariantMap details(const QString &peerId) const;
    // Trusts the discovered peer with its announced key. The failure's text, or empty.
    Q_INVOKABLE QString trust(const QString &peerId);
    Q_INVOKABLE QString removeTrust(const QString &peerId);
    Q_INVOKABLE QString removeTrustQuestion(const QString &peerId) const;
    // The Peer to attach to the navigation to its shared files; empty when it is gone.
    Q_INVOKABLE QVariant peer(const QString &peerId) const;

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void textsChanged();

private:
    std::optional<Peer> findPeer(const QString &peerId) const;
    void updateAvailable();
    void updateTrusted();
    LocalDateTime now() const;

    QPointer<ScreenServices> services_;
    QPointer<DiscoveryController> discovery_;
    QPointer<ManualPeersService> manualPeers_;
    QPointer<PairingController> pairing_;
    PeerListModel available_;
    TrustedPeerListModel trusted_;
    // Online turns to offline with time alone.
    QTimer onlineCheck_;
};

} // namespace qf
