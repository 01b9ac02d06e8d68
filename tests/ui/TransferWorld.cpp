/*
 * Builds a working set of transfer, download, pairing and discovery objects over fake platform
 * services and a real loopback file server, and fills it with sample data. Discovery and the fakes
 * live as long as the world, while reset() replaces the rest and points services_ at the new
 * objects. Peers enter through the fake DNS-SD and are read back from the discovery state, so both
 * sides must agree. Files offered by serve() follow a byte pattern that downloadedWhole() computes
 * again to check what arrived. The remaining methods put the state into plain strings and numbers
 * for tests to compare.
 */
#include "TransferWorld.h"

#include "FileServerFixture.h"
#include "features/downloads/application/DownloadManager.h"
#include "features/downloads/data/DownloadPersistence.h"
#include "features/downloads/data/RemoteFilesService.h"

#include "Answered.h"
#include "features/discovery/application/DiscoveryController.h"
#include "features/discovery/data/MdnsDiscoveryService.h"
#include "features/pairing/application/PairingController.h"
#include "features/pairing/data/KeyStore.h"
#include "features/transfer/application/IncomingRequestsController.h"
#include "features/transfer/application/SharedFilesController.h"
#include "features/transfer/application/TransferController.h"
#include "features/transfer/data/ResumableStore.h"
#include "features/transfer/data/SharedFileAccess.h"
#include "features/transfer/data/SharedFilesRepository.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QUrl>

namespace qf::test {

using namespace Qt::StringLiterals;

// Sets up only what survives a reset, then leaves the rest to reset(), which therefore has to cope
// with members that are still empty.
TransferWorld::TransferWorld(QObject *parent) : QObject(parent) {
    discoveryService_ = std::make_unique<MdnsDiscoveryService>(
        *fake_.dnsSd, mdns::AnnouncedDevice{u"test-host"_s, u"Test Device"_s, u"fp"_s, 8081, {}});
    discoveryService_->start(true);
    discovery_ = std::make_unique<DiscoveryController>(discoveryService_.get());
    services_.discovery = discovery_.get();
    remoteFiles_ = std::make_unique<RemoteFilesService>();
    services_.remoteFiles = remoteFiles_.get();
    // A fresh persistence object for each call reads the shared preferences as they are at that
    // moment, including what a later reset() or fillDownloads() did to them.
    services_.loadHistory = [this] { return DownloadPersistence(*fake_.preferences, nullptr).loadHistory(); };
    services_.clearHistory = [this] { DownloadPersistence(*fake_.preferences, nullptr).clearHistory(); };
    services_.downloadFolder = [this] { return downloadFolder_; };
    reset();
}

// Defined here because the owned objects can only be destroyed where their types are complete.
TransferWorld::~TransferWorld() = default;

// Tears down in dependency order, clears the stored data, then builds a new generation. Pointers
// and ids taken from the world before the call are no longer valid after it.
void TransferWorld::reset() {
    // Discovery outlives the reset, so the old peers have to be withdrawn from the fake network,
    // not just forgotten in peers_.
    for (const ServiceInstance &peer : std::as_const(peers_))
        fake_.dnsSd->disappear(peer);
    peers_.clear();
    // The shared pointers are cleared before their objects go, so that code reading services_
    // during the teardown finds null instead of a dead object.
    services_.sharedFiles = nullptr;
    services_.transfers = nullptr;
    services_.downloads = nullptr;
    services_.incoming = nullptr;
    // Users go before what they use: incoming_ points to pairing_, which points to keyStore_.
    incoming_.reset();
    pairing_.reset();
    keyStore_.reset();
    pushAnswers_.clear();
    // The manager saves its list when it stops. That has to happen before the preferences are
    // cleared below, or the old downloads would come back.
    if (downloads_)
        downloads_->dispose();
    downloads_.reset();
    server_ = std::make_unique<FileServerFixture>();
    servedSizes_.clear();
    downloadLimit_ = 0;
    // The controllers hold plain pointers to the store and the repository, so they are destroyed
    // first.
    transfers_.reset();
    sharedFiles_.reset();
    store_.reset();
    sharedRepository_.reset();
    // Each generation stores in a folder of its own, so nothing of the last test comes back.
    ++generation_;
    fake_.preferences->values.clear();
    QDir(fake_.directories->documentsDirectory()).removeRecursively();
    sharedRepository_ = std::make_unique<SharedFilesRepository>(*fake_.preferences);
    sharedFiles_ = std::make_unique<SharedFilesController>(sharedRepository_.get(),
                                                           fake_.directories->root() + u"/texts-%1"_s.arg(generation_));
    store_ = ResumableStore::initialize(*fake_.directories);
    TransferEnvironment environment;
    // Looks the peer up in the live discovery state at each call, so peers added or removed later
    // are seen. The incoming requests below use the same function.
    environment.findPeer = [this](const QString &id) -> std::optional<Peer> {
        for (const Peer &peer : discovery_->state().peers)
            if (peer.id == id)
                return peer;
        return std::nullopt;
    };
    environment.deviceName = [] { return u"Test Device"_s; };
    environment.bandwidthLimit = [] { return qint64(0); };
    environment.ownPeerId = u"test-host"_s;
    transfers_ = std::make_unique<TransferController>(store_.get(), environment);
    services_.sharedFiles = sharedFiles_.get();
    services_.transfers = transfers_.get();
    keyStore_ = openKeyStore(fake_.credentials.get(), *fake_.preferences, *fake_.directories);
    pairing_ = std::make_unique<PairingController>(keyStore_.get());
    IncomingEnvironment incoming;
    incoming.findPeer = environment.findPeer;
    incoming.pairing = pairing_.get();
    incoming_ = std::make_unique<IncomingRequestsController>(incoming);
    services_.incoming = incoming_.get();
    downloadFolder_ = fake_.directories->root() + u"/downloads-%1"_s.arg(generation_);
    startDownloads();
}

// The limit is passed as a function, so a change to downloadLimit_ also reaches a manager that
// already exists. The manager works on the shared preferences; a list it should start with must be
// written there before this call.
void TransferWorld::startDownloads() {
    downloads_ = std::make_unique<DownloadManager>(
        *fake_.preferences, nullptr, [this] { return downloadLimit_; }, nullptr, fake_.platform().files);
    services_.downloads = downloads_.get();
}

// Returns the id under which the server shares the file. An empty pin means no protection.
QString TransferWorld::serve(const QString &name, int size, const QString &pin) {
    QByteArray content(size, Qt::Uninitialized);
    // Letters step by 7 and shift by one more every 13 bytes: byte 0 is 'a', byte 1 is 'h', byte
    // 13 is (91 + 1) % 26 = 14, an 'o'. The pattern repeats only after 169 bytes, so most
    // misplaced pieces show up. The size must stay below about 306 million for i * 7 to fit an
    // int. downloadedWhole() holds the same formula, and the two must change together.
    for (int i = 0; i < size; ++i)
        content[i] = char('a' + (i * 7 + i / 13) % 26);
    const SharedFile item = server_->share(name, content, pin.isEmpty() ? std::nullopt : std::optional<QString>(pin));
    // Sizes are kept by name, so serving a name again replaces the size that downloadedWhole()
    // expects.
    servedSizes_.insert(name, size);
    return item.id;
}

// Announces the port of the current server, which is a new one after each reset().
void TransferWorld::addServingPeer(const QString &id, const QString &name) {
    addPeer(id, name, u"127.0.0.1"_s, server_->port());
}

// Opens a port that only counts who connects and drops each connection. Calling it again closes
// the earlier port and starts the count at zero.
int TransferWorld::watchPort() {
    watched_ = std::make_unique<QTcpServer>();
    watchedConnections_ = 0;
    watched_->listen(QHostAddress::LocalHost);
    connect(watched_.get(), &QTcpServer::newConnection, watched_.get(), [this] {
        while (QTcpSocket *socket = watched_->nextPendingConnection()) {
            ++watchedConnections_;
            socket->deleteLater();
        }
    });
    return watched_->serverPort();
}

// One entry per item, written as name and size, such as "notes.txt:120".
QStringList TransferWorld::received() const {
    QStringList items;
    for (const TransferJob &job : server_->received)
        for (const TransferItem &item : job.items)
            items.append(item.name + u':' + QString::number(item.size));
    return items;
}

// Gives an invalid QVariant for an id that discovery doesn't list.
QVariant TransferWorld::peer(const QString &id) const {
    for (const Peer &peer : discovery_->state().peers)
        if (peer.id == id)
            return QVariant::fromValue(peer);
    return {};
}

int TransferWorld::peerPort(const QString &id) const {
    for (const Peer &peer : discovery_->state().peers)
        if (peer.id == id)
            return peer.httpPort;
    return 0;
}

// Withdraws the peer and announces it again under the same id and name, now on loopback with the
// server's port. An unknown id changes nothing.
void TransferWorld::bringBackServing(const QString &id) {
    for (qsizetype i = 0; i < peers_.size(); ++i) {
        if (findAttribute(peers_[i].attributes, u"id") != id)
            continue;
        const QString name = findAttribute(peers_[i].attributes, u"name").value_or(id);
        fake_.dnsSd->disappear(peers_.takeAt(i));
        addServingPeer(id, name);
        // Both calls above changed peers_, so the loop must not go on with its old index.
        return;
    }
}

// Empty when no current download has this name; the first match counts.
QString TransferWorld::downloadStatus(const QString &fileName) const {
    for (const DownloadTask &task : downloads_->state().downloads)
        if (task.fileName == fileName)
            return downloadStatusName(task.status);
    return {};
}

bool TransferWorld::downloadedWhole(const QString &fileName) const {
    QFile file(downloadFolder_ + u'/' + fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // A name that was not served expects -1 bytes, so even an empty file fails here.
    if (bytes.size() != servedSizes_.value(fileName, -1))
        return false;
    for (int i = 0; i < bytes.size(); ++i)
        if (bytes[i] != char('a' + (i * 7 + i / 13) % 26))
            return false;
    return true;
}

void TransferWorld::fillDownloads() {
    // Builds a task by hand; 183500800 of 734003200 bytes, for example, shows as a quarter done.
    const auto task = [](const QString &id, const QString &name, qint64 total, qint64 done, DownloadStatus status,
                         int minutesAgo) {
        DownloadTask task;
        task.id = id;
        task.fileName = name;
        task.fileId = id;
        task.peerAddress = u"127.0.0.1"_s;
        task.httpPort = 9;
        task.totalBytes = total;
        task.downloadedBytes = done;
        task.downloadPath = u"/tmp"_s;
        task.status = status;
        task.startedAt = LocalDateTime(QDateTime::currentDateTime().addSecs(-60 * minutesAgo));
        return task;
    };
    // The old manager saves its list when it stops; stop it before writing ours.
    if (downloads_)
        downloads_->dispose();
    downloads_.reset();
    services_.downloads = nullptr;
    DownloadPersistence persistence(*fake_.preferences, nullptr);
    persistence.saveActiveDownloads(
        {task(u"100"_s, u"Vacation video.mkv"_s, 734003200, 183500800, DownloadStatus::paused, 3),
         task(u"101"_s, u"Scans.zip"_s, 52428800, 0, DownloadStatus::paused, 8)});
    // Start and end fall together: 30 hours become 1800 minutes for startedAt and 108000 seconds
    // for completedAt, the same moment. The last entry is ten days old.
    for (const auto &[name, size, hours] :
         {std::tuple{u"Invoice March.pdf"_s, 245760, 2}, std::tuple{u"Family photo.jpg"_s, 3145728, 30},
          std::tuple{u"Podcast episode 12.mp3"_s, 52428800, 24 * 10}}) {
        DownloadTask done = task(u"h"_s + name, name, size, size, DownloadStatus::completed, hours * 60);
        done.completedAt = LocalDateTime(QDateTime::currentDateTime().addSecs(-3600 * hours));
        persistence.addToHistory(done);
    }
    startDownloads();
    // Live downloads from the loopback device, slowed so that they stay under way.
    downloadLimit_ = 48 * 1024;
    // Serves the file and downloads it at once from the same server. Any file with a PIN is asked
    // for with 0000, so its real PIN must be another one.
    const auto add = [this](const QString &name, int size, const QString &pin = QString()) {
        const QString id = serve(name, size, pin);
        return downloads_->addDownload({downloadFolder_, id, name, server_->port(), u"127.0.0.1"_s,
                                        pin.isEmpty() ? std::nullopt : std::optional<QString>(u"0000"_s), size});
    };
    add(u"Conference keynote.mp4"_s, 24 * 1024 * 1024);
    const QString paused = add(u"Design assets.zip"_s, 12 * 1024 * 1024);
    add(u"Tax return.pdf"_s, 300000, u"2222"_s); // the wrong PIN: fails
    downloads_->pauseDownload(paused);
}

// The name and size are taken as given and should match what serve() was called with, since
// downloadedWhole() compares against that.
void TransferWorld::download(const QString &id, const QString &name, int size, const QString &pin) {
    downloads_->addDownload({downloadFolder_, id, name, server_->port(), u"127.0.0.1"_s,
                             pin.isEmpty() ? std::nullopt : std::optional<QString>(pin), size});
}

// The system picks the port and the local server releases it on return, so a connection there
// finds no listener unless something else takes the port meanwhile.
int TransferWorld::closedPort() const {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// A file of the same name is overwritten. Its data is flushed when the QFile goes out of scope,
// before the caller can use the URL; a failed open or a short write ends the program.
QUrl TransferWorld::makeFile(const QString &name, int size) {
    const QString folder = fake_.directories->root() + u"/files"_s;
    QDir().mkpath(folder);
    QFile file(folder + u'/' + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(size, 'q')) != size)
        qFatal("cannot write %s", qPrintable(file.fileName()));
    return QUrl::fromLocalFile(file.fileName());
}

// With an empty name the service is listed under its id, while the name attribute stays empty. The
// entry is also kept in peers_, because withdrawing it later needs the same ServiceInstance.
void TransferWorld::addPeer(const QString &id, const QString &name, const QString &address, int httpPort) {
    ServiceInstance service;
    service.name = name.isEmpty() ? id : name;
    service.type = mdns::primaryServiceType;
    service.port = 8080;
    service.attributes = {{u"id"_s, id},
                          {u"name"_s, name},
                          {u"fp"_s, u"fp-"_s + id},
                          {u"http"_s, QString::number(httpPort)},
                          {u"ws"_s, u"8080"_s}};
    service.host = id + u".local"_s;
    service.address = address;
    fake_.dnsSd->appear(service);
    peers_.append(service);
}

void TransferWorld::addPeerWithKey(const QString &id, const QString &name, const QString &address) {
    ServiceInstance service;
    service.name = name;
    service.type = mdns::primaryServiceType;
    service.port = 8080;
    // Unlike addPeer(), this announces a public key: 32 equal bytes in Base64, the same for every
    // peer added here.
    service.attributes = {{u"id"_s, id},
                          {u"name"_s, name},
                          {u"fp"_s, u"fp-"_s + id},
                          {u"pk"_s, QString::fromLatin1(QByteArray(32, '\x05').toBase64())},
                          {u"http"_s, u"8081"_s},
                          {u"ws"_s, u"8080"_s}};
    service.host = id + u".local"_s;
    service.address = address;
    fake_.dnsSd->appear(service);
    peers_.append(service);
}

// Returns the request id at once; the answer comes later through the callback and is noted in
// pushAnswers_ as "req1:accepted" or "req1:declined". A text preview that isn't empty turns the
// request into a text.
QString TransferWorld::askAboutPush(const QString &senderId, const QString &senderName, const QString &fileName,
                                    int size, const QString &fromAddress, const QString &textPreview) {
    // Counts on across resets and across worlds in one process, so an id isn't used twice.
    static int next = 0;
    IncomingRequest request;
    request.id = u"req%1"_s.arg(++next);
    request.senderId = senderId;
    request.senderName = senderName;
    request.fileName = fileName;
    request.size = size;
    request.totalSize = size;
    request.remoteAddress = fromAddress;
    request.isText = !textPreview.isEmpty();
    request.textPreview = textPreview;
    request.expiresAt = QDateTime::currentDateTimeUtc().addSecs(50);
    const QString id = request.id;
    incoming_->ask(
        request, [this, id](bool accepted) { pushAnswers_.append(id + (accepted ? u":accepted"_s : u":declined"_s)); });
    return id;
}

// Asks for the pending list anew in each round, because declining changes it. The loop ends only
// because decline() takes the request off that list.
void TransferWorld::declinePushes() {
    while (!incoming_->pending().isEmpty())
        incoming_->decline(incoming_->pending().constFirst().id);
}

// Peers not yet verified carry the suffix ":unverified" after their id.
QStringList TransferWorld::trustedPeers() const {
    QStringList peers;
    for (const TrustedPeer &peer : keyStore_->trustedPeers())
        peers.append(peer.peerId + (peer.unverified ? u":unverified"_s : QString()));
    return peers;
}

// Puts a finished picture of a job into the controller, with no data sent. A state name missing
// from the table counts as queued.
void TransferWorld::addJob(const QString &id, const QString &state, int items, int sentPercent, bool text,
                           int minutesAgo) {
    static const QMap<QString, TransferState> states = {
        {u"queued"_s, TransferState::queued},         {u"negotiating"_s, TransferState::negotiating},
        {u"inProgress"_s, TransferState::inProgress}, {u"paused"_s, TransferState::paused},
        {u"failed"_s, TransferState::failed},         {u"cancelled"_s, TransferState::cancelled},
        {u"completed"_s, TransferState::completed}};
    TransferJob job;
    job.id = id;
    job.type = text ? TransferType::text : TransferType::file;
    job.state = states.value(state, TransferState::queued);
    job.targetPeerIds = {u"peer-a"_s};
    job.createdAt = LocalDateTime(QDateTime::currentDateTime().addSecs(-60 * minutesAgo));
    if (job.state == TransferState::completed)
        job.completedAt = LocalDateTime(QDateTime::currentDateTime());
    if (job.state == TransferState::failed) {
        job.errorMessage = u"The device stopped responding"_s;
        job.errorType = SendErrorType::timedOut;
    }
    const QStringList names = {u"Quarterly report.pdf"_s, u"Team photo.jpg"_s, u"Budget 2026.xlsx"_s,
                               u"Meeting notes.txt"_s};
    // Names repeat after four items, and all items of a text job share one name. Sizes grow by 3
    // MiB: the first is 3145728 + 123456 = 3269184 bytes, of which 42 percent gives 1373057 sent.
    // The product is computed as int, which allows at most 682 items.
    for (int i = 0; i < items; ++i) {
        TransferItem item;
        item.id = id + u'-' + QString::number(i);
        item.name = text ? u"text_1718000000000.txt"_s : names.at(i % names.size());
        item.size = (i + 1) * 3 * 1024 * 1024 + 123456;
        item.sentBytes = item.size * sentPercent / 100;
        if (text)
            item.mimeType = u"text/plain"_s;
        job.items.append(item);
        job.totalBytes += item.size;
    }
    transfers_->addReceivedTransfer(job);
}

// Other code relies on the ids used here: the screenshot tool opens the jobs ending in 2 and 5 and
// browses the files of "studio". Shared items come first, then the peers, then the jobs.
void TransferWorld::fill() {
    sharedFiles_->shareFiles({makeFile(u"Holiday photos.zip"_s, 734003).toLocalFile(),
                              makeFile(u"Contract draft.pdf"_s, 245760).toLocalFile()},
                             u"2468"_s);
    sharedFiles_->shareFiles({makeFile(u"Band rehearsal.mp3"_s, 5347737).toLocalFile(),
                              makeFile(u"Product intro.mp4"_s, 31457280).toLocalFile()},
                             std::nullopt);
    sharedFiles_->shareText(u"Wi-Fi for guests: QuillFerry-Guest / sunflower42"_s, std::nullopt);
    // The one device the screens may open serves on loopback.
    addServingPeer(u"studio"_s, u"Studio Laptop"_s);
    serve(u"Wedding album.zip"_s, 2400000, u"1357"_s);
    serve(u"Recipe collection.pdf"_s, 830000);
    serve(u"Road trip playlist.mp3"_s, 5200000);
    addPeer(u"kitchen"_s, u"kitchen tablet"_s, u"192.168.1.31"_s);
    addPeer(u"office"_s, u"Office Desktop"_s, u"192.168.1.40"_s);
    addJob(u"1718000000001"_s, u"inProgress"_s, 1, 42, false, 2);
    addJob(u"1718000000002"_s, u"paused"_s, 3, 30, false, 20);
    addJob(u"1718000000003"_s, u"completed"_s, 2, 100, false, 90);
    addJob(u"1718000000004"_s, u"completed"_s, 1, 100, true, 300);
    addJob(u"1718000000005"_s, u"failed"_s, 1, 12, false, 600);
}

// An empty string means that no job has this id.
QString TransferWorld::jobState(const QString &id) const {
    for (const TransferJob &job : transfers_->state().transfers)
        if (job.id == id)
            return transferStateName(job.state);
    return {};
}

// The names come in list order, so a position here is the index that the methods below take.
QStringList TransferWorld::sharedNames() const {
    QStringList names;
    for (const SharedFile &item : sharedFiles_->state().files)
        names.append(item.name);
    return names;
}

// An index outside the list yields a default SharedFile rather than a failure, so a test should
// check sharedNames() first.
bool TransferWorld::sharedAccepts(int index, const QString &pin) const {
    return sharedfiles::acceptsPin(sharedFiles_->state().files.value(index), pin);
}

bool TransferWorld::sharedIsProtected(int index) const {
    return sharedFiles_->state().files.value(index).isProtected();
}

// Items without text content give an empty string, the same as an empty text would.
QString TransferWorld::sharedText(int index) const {
    return sharedFiles_->state().files.value(index).textContent.value_or(QString());
}

} // namespace qf::test
