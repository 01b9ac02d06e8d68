#include "features/downloads/data/DownloadWorker.h"

#include "common/utils/BandwidthThrottle.h"
#include "common/utils/FreeSpacePolicy.h"
#include "features/downloads/data/PartialFileCleanup.h"
#include "features/downloads/domain/ByteSize.h"
#include "main/Logger.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qf {

namespace {

constexpr qint64 chunkBytes = 256 * 1024;
// What the network layer may hold per download before it stops reading the socket; with the
// chunk above this bounds a download's memory when the disk is slower than the network.
constexpr qint64 readBufferBytes = 512 * 1024;
constexpr int progressIntervalMs = 100;
// A validator longer than this is not kept.
constexpr qsizetype maxEtagBytes = 256;

const QString timedOutText = QStringLiteral("Download timed out. Please check your connection and try again.");
const QString cannotConnectText = QStringLiteral("Cannot connect to device. Please check if it's still online.");
const QString disconnectedText = QStringLiteral("Device disconnected");

DownloadFailure networkFailure(QNetworkReply *reply) {
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError: return {cannotConnectText, DownloadErrorType::cannotConnect};
    case QNetworkReply::RemoteHostClosedError: return {disconnectedText, DownloadErrorType::disconnected};
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: return {timedOutText, DownloadErrorType::timedOut};
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::UnknownContentError: return {reply->errorString(), DownloadErrorType::badAnswer};
    default: return {reply->errorString(), DownloadErrorType::other};
    }
}

DownloadErrorType typeOfErrno(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return DownloadErrorType::noSpace;
    case EACCES:
    case EPERM:
    case EROFS: return DownloadErrorType::permission;
    case ENOENT: return DownloadErrorType::folderMissing;
    default: return DownloadErrorType::other;
    }
}

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// "Content-Range: bytes first-last/total" of a 206 answer; a total of "*" does not fit a file.
struct ContentRange {
    qint64 first = 0;
    qint64 last = 0;
    qint64 total = 0;
};
std::optional<ContentRange> parseContentRange(const QByteArray &value) {
    static const QRegularExpression pattern(QStringLiteral(R"(^bytes\s+(\d{1,18})-(\d{1,18})/(\d{1,18})$)"));
    const auto match = pattern.match(QString::fromLatin1(value.trimmed()));
    if (!match.hasMatch())
        return std::nullopt;
    return ContentRange{match.captured(1).toLongLong(), match.captured(2).toLongLong(), match.captured(3).toLongLong()};
}

// The answer's one Content-Length: -1 when it sent none, nothing when it sent several that the
// network layer may have joined into one value, or one that is not a number.
std::optional<qint64> contentLength(QNetworkReply *reply) {
    int count = 0;
    QByteArray value;
    for (const auto &[name, headerValue] : reply->rawHeaderPairs()) {
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            ++count;
            value = headerValue;
        }
    }
    if (count == 0)
        return -1;
    bool ok = false;
    const qint64 length = value.trimmed().toLongLong(&ok, 10);
    if (count > 1 || !ok || length < 0)
        return std::nullopt;
    return length;
}

// A strong validator as sent ("\"...\""); weak ones and odd values are not kept, since a range
// may only be asked for against a strong one.
QString strongEtag(const QByteArray &value) {
    const QByteArray tag = value.trimmed();
    if (tag.size() < 2 || tag.size() > maxEtagBytes || !tag.startsWith('"') || !tag.endsWith('"'))
        return {};
    for (const char c : tag.mid(1, tag.size() - 2)) {
        if (uchar(c) < 0x21 || uchar(c) == 0x7f || c == '"')
            return {};
    }
    return QString::fromLatin1(tag);
}

QString freeNameCandidate(const QString &fileName, int n) {
    if (n == 0)
        return fileName;
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString suffix = QStringLiteral(" (%1)").arg(n);
    if (dot <= 0)
        return fileName + suffix;
    return fileName.left(dot) + suffix + fileName.mid(dot);
}

} // namespace

QString moveToFreeName(ConfinedDirectory &folder, const QString &partialName, const QString &fileName) {
    for (int n = 0; n < 10000; ++n) {
        const QString target = freeNameCandidate(fileName, n);
        int error = folder.renameNoReplace(partialName, target);
        if (error == EINVAL || error == ENOSYS) {
            // File systems without the flag: a hard link fails on an existing name just the same.
            error = folder.link(partialName, target);
            if (error == 0)
                folder.remove(partialName);
        }
        if (error == 0)
            return target;
        if (error != EEXIST)
            throw std::runtime_error("Cannot finish " + target.toStdString() + ": " + std::strerror(error));
    }
    throw std::runtime_error("No free name for " + fileName.toStdString() + " in " + folder.path().toStdString());
}

// One attempt of one download, from the request to the last byte on disk. The partial file is
// held under an exclusive lock from the moment it is opened, so a second writer (another
// attempt, another process) is refused instead of writing into it.
class DownloadAttempt : public QObject {
public:
    DownloadAttempt(DownloadWorker &worker, DownloadParams params, ConfinedFileSystem &files,
                    const DownloadWorkerOptions &options)
        : worker_(worker), params_(std::move(params)), files_(files), options_(options),
          buffer_(chunkBytes, Qt::Uninitialized) {
        waitTimer_.setSingleShot(true);
        waitTimer_.setTimerType(Qt::PreciseTimer);
        connect(&waitTimer_, &QTimer::timeout, this, [this] {
            waiting_ = false;
            throttle_->waited();
            if (writePending())
                pump();
        });
        connect(&stallTimer_, &QTimer::timeout, this, &DownloadAttempt::checkStalled);
    }
    ~DownloadAttempt() override { closeFiles(); }

    const DownloadParams &params() const { return params_; }

    void begin(QNetworkAccessManager &network) {
        if (!openFolder() || !openExistingPartial())
            return;
        if (params_.expectedBytes >= 0 && !hasSpaceFor(params_.expectedBytes - offset_))
            return;
        QNetworkRequest request(params_.url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (offset_ > 0) {
            request.setRawHeader("Range", "bytes=" + QByteArray::number(offset_) + '-');
            // A file changed since the earlier answer comes whole instead of as a part.
            if (!params_.etag.isEmpty())
                request.setRawHeader("If-Range", params_.etag.toLatin1());
        }
        reply_ = network.get(request);
        reply_->setReadBufferSize(readBufferBytes);
        connect(reply_, &QNetworkReply::metaDataChanged, this, &DownloadAttempt::onHeaders);
        connect(reply_, &QNetworkReply::readyRead, this, &DownloadAttempt::pump);
        connect(reply_, &QNetworkReply::finished, this, [this] {
            replyFinished_ = true;
            onHeaders();
            pump();
        });
        stallTimer_.start(options_.progressWindowMs);
    }

    // Ends the attempt without a word to the manager.
    void abandon() { end(); }

private:
    // Opened once: a folder moved away or replaced by a link meanwhile keeps getting the bytes,
    // and nothing else does.
    bool openFolder() {
        const std::optional<QString> name = partialFileName(params_.folder, params_.partialPath);
        if (!name) {
            fail(
                QStringLiteral("The partial file %1 is not in the folder %2").arg(params_.partialPath, params_.folder));
            return false;
        }
        partialName_ = *name;
        if (const int e = files_.createFolder(params_.folder)) {
            fail(QStringLiteral("Cannot create the folder %1: %2").arg(params_.folder, errnoText(e)), typeOfErrno(e));
            return false;
        }
        const FileSystemResult<std::shared_ptr<ConfinedDirectory>> opened = files_.openDirectory(params_.folder);
        if (!opened.ok()) {
            fail(QStringLiteral("Cannot open the folder %1: %2").arg(params_.folder, errnoText(opened.error)),
                 typeOfErrno(opened.error));
            return false;
        }
        folder_ = opened.value;
        return folderPresent();
    }

    // A folder removed while open keeps its descriptor but has no links left.
    bool folderPresent() {
        const FileSystemResult<EntryStatus> status = folder_->ownStatus();
        if (status.ok() && status.value.links > 0)
            return true;
        fail(QStringLiteral("The download folder %1 was deleted").arg(params_.folder),
             DownloadErrorType::folderMissing);
        return false;
    }

    void failForSpace(qint64 needed, qint64 free) {
        fail(QStringLiteral("not enough space: needs %1, %2 free").arg(formatByteSize(needed), formatByteSize(free)),
             DownloadErrorType::noSpace);
    }

    // Room for `bytes` more and the part of the file system that stays free.
    bool hasSpaceFor(qint64 bytes) {
        const FileSystemResult<FileSystemSpace> space = folder_->space();
        if (!space.ok() || FreeSpacePolicy::allows(space.value, bytes))
            return true;
        failForSpace(FreeSpacePolicy::neededBytes(space.value, bytes), space.value.availableBytes);
        return false;
    }

    // A partial file left by an earlier attempt: locked at once, and its length is where this
    // attempt continues.
    bool openExistingPartial() {
        const FileSystemResult<int> opened =
            folder_->openForWriting(partialName_, ConfinedDirectory::Creation::none, 0);
        fd_ = opened.value;
        if (!opened.ok()) {
            const int e = opened.error;
            if (e == ENOENT)
                return true;
            fail(QStringLiteral("Cannot write %1: %2").arg(params_.partialPath, errnoText(e)), typeOfErrno(e));
            return false;
        }
        struct stat status {};
        if (!lockPartial() || !statPartial(status))
            return false;
        // The bytes on disk decide where to continue, not what the manager last heard.
        offset_ = status.st_size;
        return true;
    }

    bool createPartial() {
        const FileSystemResult<int> opened =
            folder_->openForWriting(partialName_, ConfinedDirectory::Creation::ifMissing, 0666);
        fd_ = opened.value;
        if (!opened.ok()) {
            const int e = opened.error;
            fail(QStringLiteral("Cannot write %1: %2").arg(params_.partialPath, errnoText(e)), typeOfErrno(e));
            return false;
        }
        struct stat status {};
        return lockPartial() && statPartial(status);
    }

    bool lockPartial() {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0)
            return true;
        const int e = errno;
        if (e == EWOULDBLOCK)
            fail(QStringLiteral("Another download is writing %1").arg(params_.partialPath));
        else
            fail(QStringLiteral("Cannot lock %1: %2").arg(params_.partialPath, errnoText(e)), typeOfErrno(e));
        return false;
    }

    bool statPartial(struct stat &status) {
        if (::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode))
            return true;
        fail(QStringLiteral("Cannot write %1: not a regular file").arg(params_.partialPath));
        return false;
    }

    void badAnswer(const QString &text) { fail(text, DownloadErrorType::badAnswer); }

    // Empties the partial file (locked by this attempt); false after failing the attempt.
    bool clearPartial() {
        if (::ftruncate(fd_, 0) == 0)
            return true;
        const int e = errno;
        fail(QStringLiteral("Cannot write %1: %2").arg(params_.partialPath, errnoText(e)), typeOfErrno(e));
        return false;
    }

    void onHeaders() {
        if (ended_ || headersDone_)
            return;
        const QVariant statusAttribute = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusAttribute.isValid()) {
            if (replyFinished_) {
                const DownloadFailure failure = networkFailure(reply_);
                fail(failure.error, failure.type);
            }
            return;
        }
        const int status = statusAttribute.toInt();
        if (status == 401)
            return fail(QStringLiteral("This file is PIN protected"), DownloadErrorType::pinRequired);
        if (status == 403)
            return fail(QStringLiteral("Incorrect PIN"), DownloadErrorType::invalidPin);
        if (status == 416 && offset_ > 0) {
            // The bytes on disk reach past the file as the device has it now (it was shortened
            // or replaced): the next try starts over instead of asking for the same range again.
            if (!clearPartial())
                return;
            return badAnswer(QStringLiteral("The file changed on the device since the download began"));
        }
        if (status != 200 && status != 206) {
            const QString text = QStringLiteral("Server returned status: %1").arg(status);
            if (status == 404)
                return fail(text, DownloadErrorType::notFound);
            return fail(text,
                        status >= 500 && status <= 599 ? DownloadErrorType::serverError : DownloadErrorType::badAnswer);
        }

        const std::optional<qint64> length = contentLength(reply_);
        if (!length)
            return badAnswer(QStringLiteral("The device's answer does not give one length"));
        const QString etag = strongEtag(reply_->rawHeader("ETag"));
        if (status == 206) {
            const auto range = parseContentRange(reply_->rawHeader("Content-Range"));
            if (offset_ == 0 || !range || range->first != offset_ || range->last != range->total - 1 ||
                (*length >= 0 && *length != range->last - range->first + 1))
                return badAnswer(
                    QStringLiteral("The device answered with another part of the file than was asked for"));
            if ((params_.expectedBytes >= 0 && range->total != params_.expectedBytes) ||
                (!params_.etag.isEmpty() && !etag.isEmpty() && etag != params_.etag)) {
                // The bytes on disk belong to another version of the file: the next try starts over.
                if (!clearPartial())
                    return;
                return badAnswer(QStringLiteral("The file changed on the device since the download began"));
            }
            total_ = range->total;
            received_ = offset_;
        } else {
            // A file that grew since it was listed is taken at the answer's length; a shorter one
            // would end as a truncated copy.
            if (*length >= 0 && params_.expectedBytes >= 0 && *length < params_.expectedBytes)
                return badAnswer(QStringLiteral("The device offers %1 bytes of a file it listed with %2 bytes")
                                     .arg(*length)
                                     .arg(params_.expectedBytes));
            total_ = *length >= 0 ? *length : params_.expectedBytes;
            received_ = 0;
        }
        if (total_ >= 0 && total_ != params_.expectedBytes && !hasSpaceFor(total_ - received_))
            return;
        if (fd_ < 0 && !createPartial())
            return;
        // Whatever the answer, writing starts exactly where its first byte belongs.
        if ((received_ == 0 && ::ftruncate(fd_, 0) != 0) || ::lseek(fd_, received_, SEEK_SET) != received_) {
            const int e = errno;
            return fail(QStringLiteral("Cannot write %1: %2").arg(params_.partialPath, errnoText(e)), typeOfErrno(e));
        }
        if (params_.bandwidthLimit > 0)
            throttle_.emplace(params_.bandwidthLimit);
        sinceProgress_.start();
        sinceCheck_.start();
        headersDone_ = true;
        Q_EMIT worker_.answered(params_.downloadId, params_.attempt, DownloadAnswer{total_, etag});
    }

    qint64 readSize() const {
        if (!throttle_)
            return chunkBytes;
        return std::clamp<qint64>(params_.bandwidthLimit / 10, 4096, chunkBytes);
    }

    void pump() {
        if (!headersDone_)
            onHeaders();
        if (ended_ || waiting_ || !headersDone_)
            return;
        for (;;) {
            if (pending_ == 0) {
                const qint64 n = reply_->read(buffer_.data(), readSize());
                if (n <= 0)
                    break;
                windowBytes_ += n;
                if (total_ >= 0 && received_ + n > total_)
                    return badAnswer(QStringLiteral("The device sent more bytes than the file's listed size"));
                pending_ = n;
                if (throttle_) {
                    const qint64 wait = throttle_->reserve(n);
                    if (wait > 0) {
                        waiting_ = true;
                        waitTimer_.start(int(wait));
                        return;
                    }
                    throttle_->waited();
                }
            }
            if (!writePending())
                return;
        }
        if (replyFinished_ && pending_ == 0 && reply_->bytesAvailable() == 0)
            finishBody();
    }

    // Writes the chunk that has passed the bandwidth limit.
    bool writePending() {
        for (qint64 written = 0; written < pending_;) {
            const ssize_t n = ::write(fd_, buffer_.constData() + written, size_t(pending_ - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A short write (a disk filling up) is followed by one that says why.
                const int e = n < 0 ? errno : ENOSPC;
                fail(QStringLiteral("Cannot write %1: %2").arg(params_.partialPath, errnoText(e)), typeOfErrno(e));
                return false;
            }
            written += n;
        }
        received_ += pending_;
        sinceCheckBytes_ += pending_;
        pending_ = 0;
        if ((sinceCheckBytes_ >= options_.checkEveryBytes || sinceCheck_.elapsed() >= options_.checkEveryMs) &&
            !checkFolderAndSpace())
            return false;
        if (sinceProgress_.elapsed() >= progressIntervalMs) {
            sinceProgress_.start();
            Q_EMIT worker_.progress(params_.downloadId, params_.attempt, received_, total_);
        }
        return true;
    }

    // Cheap enough now and then, not for every chunk. The margin is kept whatever is left to
    // come: something else may be filling the disk too.
    bool checkFolderAndSpace() {
        sinceCheckBytes_ = 0;
        sinceCheck_.start();
        if (!folderPresent())
            return false;
        const FileSystemResult<FileSystemSpace> space = folder_->space();
        if (space.ok() && !FreeSpacePolicy::allows(space.value, 0)) {
            failForSpace(FreeSpacePolicy::neededBytes(space.value, std::max<qint64>(0, total_ - received_)),
                         space.value.availableBytes);
            return false;
        }
        return true;
    }

    // Too little from the device for too long. Time spent on our own bandwidth limit or a slow
    // disk does not count: then the device's bytes wait on our side.
    void checkStalled() {
        if (ended_)
            return;
        const bool heldBack = waiting_ || pending_ > 0 || (headersDone_ && reply_->bytesAvailable() > 0);
        if (!heldBack && windowBytes_ < options_.minProgressBytes)
            return fail(timedOutText, DownloadErrorType::timedOut);
        windowBytes_ = 0;
    }

    void finishBody() {
        if (reply_->error() != QNetworkReply::NoError) {
            const DownloadFailure failure = networkFailure(reply_);
            return fail(failure.error, failure.type);
        }
        if (total_ >= 0 && received_ != total_)
            return fail(disconnectedText, DownloadErrorType::disconnected);
        if (!folderPresent())
            return;
        QString path;
        try {
            // Still locked while it takes its name: no other writer can open it in between.
            const QString name = moveToFreeName(*folder_, partialName_, params_.fileName);
            // Where the file is now, also when the folder was moved away meanwhile.
            const QString where = folder_->currentPath();
            path = (where.isEmpty() ? params_.folder : where) + QLatin1Char('/') + name;
        } catch (const std::exception &e) {
            return fail(QString::fromUtf8(e.what()));
        }
        if (::close(std::exchange(fd_, -1)) != 0) {
            const int e = errno;
            return fail(QStringLiteral("Cannot write %1: %2").arg(path, errnoText(e)), typeOfErrno(e));
        }
        const DownloadParams params = params_;
        end();
        Q_EMIT worker_.completed(params.downloadId, params.attempt, path);
    }

    void fail(const QString &text, DownloadErrorType type = DownloadErrorType::other) {
        if (ended_)
            return;
        const DownloadParams params = params_;
        end();
        Q_EMIT worker_.failed(params.downloadId, params.attempt, DownloadFailure{text, type});
    }

    void closeFiles() {
        if (fd_ >= 0)
            ::close(std::exchange(fd_, -1));
        folder_.reset();
    }

    // Closes the file and drops the connection before anything is reported.
    void end() {
        if (ended_)
            return;
        ended_ = true;
        waitTimer_.stop();
        stallTimer_.stop();
        closeFiles();
        if (reply_) {
            reply_->disconnect(this);
            reply_->abort();
            reply_->deleteLater();
            reply_ = nullptr;
        }
        worker_.finishAttempt(this);
    }

    DownloadWorker &worker_;
    DownloadParams params_;
    ConfinedFileSystem &files_;
    const DownloadWorkerOptions &options_;
    QNetworkReply *reply_ = nullptr;
    int fd_ = -1; // the partial file, locked
    std::shared_ptr<ConfinedDirectory> folder_;
    QString partialName_; // in folder_
    std::optional<BandwidthThrottle> throttle_;
    QByteArray buffer_;
    QTimer waitTimer_;
    QTimer stallTimer_;
    QElapsedTimer sinceProgress_;
    QElapsedTimer sinceCheck_;
    qint64 sinceCheckBytes_ = 0;
    qint64 windowBytes_ = 0; // from the device since the last stall check
    qint64 offset_ = 0;
    qint64 received_ = 0;
    qint64 total_ = -1;
    qint64 pending_ = 0; // bytes in the buffer waiting to be written
    bool headersDone_ = false;
    bool replyFinished_ = false;
    bool waiting_ = false;
    bool ended_ = false;
};

DownloadWorker::DownloadWorker(std::shared_ptr<ConfinedFileSystem> files, DownloadWorkerOptions options,
                               QObject *parent)
    : QObject(parent), files_(std::move(files)), options_(std::move(options)) {}

DownloadWorker::~DownloadWorker() { stopAll(); }

QNetworkAccessManager *DownloadWorker::network() {
    // Made on first use, on the download thread, so that its sockets live there.
    if (!network_) {
        network_ = new QNetworkAccessManager(this);
        network_->setProxy(QNetworkProxy::NoProxy);
    }
    return network_;
}

void DownloadWorker::startDownload(const DownloadParams &params) {
    if (!files_) {
        Q_EMIT failed(params.downloadId, params.attempt,
                      DownloadFailure{QStringLiteral("Downloads cannot be written on this system")});
        return;
    }
    // A still running attempt of the id closes its file before the new one measures it.
    if (DownloadAttempt *earlier = attempts_.value(params.downloadId))
        earlier->abandon();
    auto *attempt = new DownloadAttempt(*this, params, *files_, options_);
    attempt->setParent(this);
    attempts_.insert(params.downloadId, attempt);
    attempt->begin(*network());
}

void DownloadWorker::cancelDownload(const QString &downloadId, quint64 attempt) {
    DownloadAttempt *running = attempts_.value(downloadId);
    if (running && running->params().attempt <= attempt)
        running->abandon();
}

void DownloadWorker::stopAll() {
    const auto running = attempts_.values();
    for (DownloadAttempt *attempt : running)
        attempt->abandon();
}

void DownloadWorker::finishAttempt(DownloadAttempt *attempt) {
    // Only the attempt recorded for the id leaves the table; a later one stays.
    const QString id = attempt->params().downloadId;
    if (attempts_.value(id) == attempt)
        attempts_.remove(id);
    attempt->deleteLater();
}

} // namespace qf
