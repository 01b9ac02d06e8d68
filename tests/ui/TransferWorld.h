#pragma once

#include "FakePlatform.h"
#include "features/transfer/presentation/TransferScreenServices.h"

#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>
#include <QVariant>
#include <memory>

namespace qf {
class DiscoveryController;
class DownloadManager;
class IncomingRequestsController;
class KeyStore;
class PairingController;
class RemoteFilesService;
class MdnsDiscoveryService;
class ResumableStore;
class SharedFilesController;
class SharedFilesRepository;
class TransferController;
} // namespace qf

namespace qf::test {

class FileServerFixture;

// The device behind the home and transfer screens in UI tests and screenshots: the real sharing,
// transfer and discovery controllers over in-memory stores and a fake network.
class TransferWorld : public QObject {
    Q_OBJECT
public:
    explicit TransferWorld(QObject *parent = nullptr);
    ~TransferWorld() override;

    TransferScreenServices *services() { return &services_; }

    // Fresh controllers with nothing shared, no peers and no transfers.
    Q_INVOKABLE void reset();
    // A file of `size` bytes in a throwaway folder; its local address.
    Q_INVOKABLE QUrl makeFile(const QString &name, int size);
    Q_INVOKABLE void addPeer(const QString &id, const QString &name, const QString &address, int httpPort = 8081);
    // Another device on loopback with a real file server: what it shares, and it as a Peer.
    Q_INVOKABLE QString serve(const QString &name, int size, const QString &pin = QString());
    Q_INVOKABLE void addServingPeer(const QString &id, const QString &name);
    Q_INVOKABLE QVariant peer(const QString &id) const;
    // The file port discovery knows for a device; 0 when it is not known.
    Q_INVOKABLE int peerPort(const QString &id) const;
    // The device leaves the network and comes back serving on loopback.
    Q_INVOKABLE void bringBackServing(const QString &id);
    // Bytes per second for downloads; 0 is unlimited.
    Q_INVOKABLE void setDownloadLimit(int bytesPerSecond) { downloadLimit_ = bytesPerSecond; }
    Q_INVOKABLE QString downloadStatus(const QString &fileName) const;
    // Whether the folder holds the file with exactly the served bytes.
    Q_INVOKABLE bool downloadedWhole(const QString &fileName) const;
    // Uploads the loopback device stored: "name:bytes" per received item.
    Q_INVOKABLE QStringList received() const;
    // Downloads an item the loopback device serves, offering `pin` (empty for none).
    Q_INVOKABLE void download(const QString &id, const QString &name, int size, const QString &pin = QString());
    // A port on loopback where nothing listens.
    Q_INVOKABLE int closedPort() const;
    Q_INVOKABLE void setDownloadFolder(const QString &folder) { downloadFolder_ = folder; }
    // Saved downloads and history as a previous run left them, for screenshots.
    Q_INVOKABLE void fillDownloads();
    // A job of `items` items in the named state ("inProgress", "paused", "completed", ...),
    // `sentPercent` of its bytes sent, created `minutesAgo` minutes ago.
    Q_INVOKABLE void addJob(const QString &id, const QString &state, int items, int sentPercent, bool text = false,
                            int minutesAgo = 5);
    // A filled device for screenshots: shared items (some with a PIN), three peers and
    // transfers in several states. Sharing ends asynchronously.
    Q_INVOKABLE void fill();
    Q_INVOKABLE QString jobState(const QString &id) const;
    // A port on loopback that only counts the connections made to it, for addresses a peer names
    // in what it lists: showing them must never reach out to them.
    Q_INVOKABLE int watchPort();
    Q_INVOKABLE int connectionsToWatchedPort() const { return watchedConnections_; }

    // A discovered peer that announces a key, so that it can be trusted.
    Q_INVOKABLE void addPeerWithKey(const QString &id, const QString &name, const QString &address);
    // A push the file server would ask about; its answer lands in pushAnswers().
    Q_INVOKABLE QString askAboutPush(const QString &senderId, const QString &senderName, const QString &fileName,
                                     int size, const QString &fromAddress, const QString &textPreview = QString());
    // Declines every push still waiting.
    Q_INVOKABLE void declinePushes();
    // "id:accepted" or "id:declined" per answer given, in order.
    Q_INVOKABLE QStringList pushAnswers() const { return pushAnswers_; }
    // "id" per trusted device, with ":unverified" when it carries that mark.
    Q_INVOKABLE QStringList trustedPeers() const;

    Q_INVOKABLE QStringList sharedNames() const;
    Q_INVOKABLE bool sharedAccepts(int index, const QString &pin) const;
    Q_INVOKABLE bool sharedIsProtected(int index) const;
    Q_INVOKABLE QString sharedText(int index) const;

private:
    FakePlatform fake_;
    TransferScreenServices services_;
    std::unique_ptr<MdnsDiscoveryService> discoveryService_;
    std::unique_ptr<DiscoveryController> discovery_;
    std::unique_ptr<SharedFilesRepository> sharedRepository_;
    std::unique_ptr<SharedFilesController> sharedFiles_;
    std::unique_ptr<ResumableStore> store_;
    std::unique_ptr<TransferController> transfers_;
    QStringList pushAnswers_; // before the controller, which answers what waits when it goes
    std::unique_ptr<KeyStore> keyStore_;
    std::unique_ptr<PairingController> pairing_;
    std::unique_ptr<IncomingRequestsController> incoming_;
    QList<ServiceInstance> peers_;
    std::unique_ptr<FileServerFixture> server_;
    QMap<QString, int> servedSizes_;
    std::unique_ptr<RemoteFilesService> remoteFiles_;
    std::unique_ptr<DownloadManager> downloads_;
    QString downloadFolder_;
    qint64 downloadLimit_ = 0;
    void startDownloads();
    int generation_ = 0;
    std::unique_ptr<QTcpServer> watched_;
    int watchedConnections_ = 0;
};

} // namespace qf::test
