#include "TransferWorld.h"

#include "features/discovery/application/DiscoveryController.h"
#include "features/discovery/data/MdnsDiscoveryService.h"
#include "features/transfer/application/SharedFilesController.h"
#include "features/transfer/application/TransferController.h"
#include "features/transfer/data/ResumableStore.h"
#include "features/transfer/data/SharedFilesRepository.h"

#include <QDir>
#include <QFile>
#include <QUrl>

namespace qf::test {

using namespace Qt::StringLiterals;

TransferWorld::TransferWorld(QObject *parent) : QObject(parent) {
    discoveryService_ = std::make_unique<MdnsDiscoveryService>(
        *fake_.dnsSd, mdns::AnnouncedDevice{u"test-host"_s, u"Test Device"_s, u"fp"_s, 8081, {}});
    discoveryService_->start(true);
    discovery_ = std::make_unique<DiscoveryController>(discoveryService_.get());
    services_.discovery = discovery_.get();
    reset();
}

TransferWorld::~TransferWorld() = default;

void TransferWorld::reset() {
    for (const ServiceInstance &peer : std::as_const(peers_))
        fake_.dnsSd->disappear(peer);
    peers_.clear();
    services_.sharedFiles = nullptr;
    services_.transfers = nullptr;
    transfers_.reset();
    sharedFiles_.reset();
    store_.reset();
    sharedRepository_.reset();
    // Each generation stores in a folder of its own, so nothing of the last test comes back.
    ++generation_;
    fake_.preferences->values.clear();
    QDir(fake_.directories->documentsDirectory()).removeRecursively();
    sharedRepository_ = std::make_unique<SharedFilesRepository>(*fake_.preferences);
    sharedFiles_ = std::make_unique<SharedFilesController>(
        sharedRepository_.get(), fake_.directories->root() + u"/texts-%1"_s.arg(generation_));
    store_ = ResumableStore::initialize(*fake_.directories);
    TransferEnvironment environment;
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
}

QUrl TransferWorld::makeFile(const QString &name, int size) {
    const QString folder = fake_.directories->root() + u"/files"_s;
    QDir().mkpath(folder);
    QFile file(folder + u'/' + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(size, 'q')) != size)
        qFatal("cannot write %s", qPrintable(file.fileName()));
    return QUrl::fromLocalFile(file.fileName());
}

void TransferWorld::addPeer(const QString &id, const QString &name, const QString &address) {
    ServiceInstance service;
    service.name = name.isEmpty() ? id : name;
    service.type = mdns::primaryServiceType;
    service.port = 8080;
    service.attributes = {{u"id"_s, id}, {u"name"_s, name}, {u"fp"_s, u"fp-"_s + id},
                          {u"http"_s, u"8081"_s}, {u"ws"_s, u"8080"_s}};
    service.host = id + u".local"_s;
    service.address = address;
    fake_.dnsSd->appear(service);
    peers_.append(service);
}

void TransferWorld::addJob(const QString &id, const QString &state, int items, int sentPercent, bool text,
                           int minutesAgo) {
    static const QMap<QString, TransferState> states = {
        {u"queued"_s, TransferState::queued},       {u"negotiating"_s, TransferState::negotiating},
        {u"inProgress"_s, TransferState::inProgress}, {u"paused"_s, TransferState::paused},
        {u"failed"_s, TransferState::failed},       {u"cancelled"_s, TransferState::cancelled},
        {u"completed"_s, TransferState::completed}};
    TransferJob job;
    job.id = id;
    job.type = text ? TransferType::text : TransferType::file;
    job.state = states.value(state, TransferState::queued);
    job.targetPeerIds = {u"peer-a"_s};
    job.createdAt = LocalDateTime(QDateTime::currentDateTime().addSecs(-60 * minutesAgo));
    if (job.state == TransferState::completed)
        job.completedAt = LocalDateTime(QDateTime::currentDateTime());
    if (job.state == TransferState::failed)
        job.errorMessage = u"The device stopped answering"_s;
    const QStringList names = {u"Quarterly report.pdf"_s, u"Team photo.jpg"_s, u"Budget 2026.xlsx"_s,
                               u"Meeting notes.txt"_s};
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

void TransferWorld::fill() {
    sharedFiles_->shareFiles({makeFile(u"Holiday photos.zip"_s, 734003).toLocalFile(),
                              makeFile(u"Contract draft.pdf"_s, 245760).toLocalFile()},
                             u"2468"_s);
    sharedFiles_->shareFiles({makeFile(u"Band rehearsal.mp3"_s, 5347737).toLocalFile(),
                              makeFile(u"Product intro.mp4"_s, 31457280).toLocalFile()},
                             std::nullopt);
    sharedFiles_->shareText(u"Wi-Fi for guests: QuillFerry-Guest / sunflower42"_s, std::nullopt);
    addPeer(u"studio"_s, u"Studio Laptop"_s, u"192.168.1.24"_s);
    addPeer(u"kitchen"_s, u"kitchen tablet"_s, u"192.168.1.31"_s);
    addPeer(u"office"_s, u"Office Desktop"_s, u"192.168.1.40"_s);
    addJob(u"1718000000001"_s, u"inProgress"_s, 1, 42, false, 2);
    addJob(u"1718000000002"_s, u"paused"_s, 3, 30, false, 20);
    addJob(u"1718000000003"_s, u"completed"_s, 2, 100, false, 90);
    addJob(u"1718000000004"_s, u"completed"_s, 1, 100, true, 300);
    addJob(u"1718000000005"_s, u"failed"_s, 1, 12, false, 600);
}

QString TransferWorld::jobState(const QString &id) const {
    for (const TransferJob &job : transfers_->state().transfers)
        if (job.id == id)
            return transferStateName(job.state);
    return {};
}

QStringList TransferWorld::sharedNames() const {
    QStringList names;
    for (const SharedFile &item : sharedFiles_->state().files)
        names.append(item.name);
    return names;
}

bool TransferWorld::sharedAccepts(int index, const QString &pin) const {
    return sharedFiles_->state().files.value(index).acceptsPin(pin);
}

bool TransferWorld::sharedIsProtected(int index) const {
    return sharedFiles_->state().files.value(index).isProtected();
}

QString TransferWorld::sharedText(int index) const {
    return sharedFiles_->state().files.value(index).textContent.value_or(QString());
}

} // namespace qf::test
