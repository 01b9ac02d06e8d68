#include "features/downloads/data/DownloadWorker.h"

#include "common/utils/BandwidthThrottle.h"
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
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace qf {

namespace {

constexpr qint64 chunkBytes = 256 * 1024;
// What the network layer may hold per download before it stops reading the socket; with the
// chunk above this bounds a download's memory when the disk is slower than the network.
constexpr qint64 readBufferBytes = 512 * 1024;
constexpr int progressIntervalMs = 100;
// A peer that sends nothing for this long is given up on.
constexpr int stallTimeoutMs = 30000;

const QString timedOutText = QStringLiteral("Download timed out. Please check your connection and try again.");
const QString cannotConnectText = QStringLiteral("Cannot connect to device. Please check if it's still online.");
const QString disconnectedText = QStringLiteral("Device disconnected");

QString mapFailureText(const QString &text) {
    if (text.contains(QLatin1String("timed out")) || text.contains(QLatin1String("TimeoutException")))
        return timedOutText;
    if (text.contains(QLatin1String("SocketException")) || text.contains(QLatin1String("Connection refused")))
        return cannotConnectText;
    if (text.contains(QLatin1String("Connection closed")))
        return disconnectedText;
    return text;
}

QString networkFailureText(QNetworkReply *reply) {
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::UnknownNetworkError: return cannotConnectText;
    case QNetworkReply::RemoteHostClosedError: return disconnectedText;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // the stall limit; our own cancels are not reported
        return timedOutText;
    default: return mapFailureText(reply->errorString());
    }
}

// The first byte of a 206 answer's "Content-Range: bytes first-last/size".
std::optional<qint64> rangeStart(const QByteArray &contentRange) {
    static const QRegularExpression pattern(QStringLiteral(R"(^bytes\s+(\d+)-(\d+)/(\d+|\*)$)"));
    const auto match = pattern.match(QString::fromLatin1(contentRange.trimmed()));
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 first = match.captured(1).toLongLong(&ok);
    return ok ? std::optional(first) : std::nullopt;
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

// Renames without ever replacing: false when `to` exists.
bool renameNoReplace(const QString &from, const QString &to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    if (errno == EINVAL || errno == ENOSYS) {
        // File systems without the flag: a hard link fails on an existing name just the same.
        if (::link(source.constData(), target.constData()) != 0) {
            if (errno == EEXIST)
                return false;
            throw std::runtime_error("Cannot finish " + to.toStdString() + ": " + std::strerror(errno));
        }
        ::unlink(source.constData());
        return true;
    }
    throw std::runtime_error("Cannot finish " + to.toStdString() + ": " + std::strerror(errno));
}

} // namespace

QString moveToFreeName(const QString &partialPath, const QString &folder, const QString &fileName) {
    for (int n = 0; n < 10000; ++n) {
        const QString target = folder + QLatin1Char('/') + freeNameCandidate(fileName, n);
        if (renameNoReplace(partialPath, target))
            return target;
    }
    throw std::runtime_error("No free name for " + fileName.toStdString() + " in " + folder.toStdString());
}

// One attempt of one download, from the request to the last byte on disk.
class DownloadAttempt : public QObject {
public:
    DownloadAttempt(DownloadWorker &worker, DownloadParams params)
        : worker_(worker), params_(std::move(params)), buffer_(chunkBytes, Qt::Uninitialized) {
        waitTimer_.setSingleShot(true);
        waitTimer_.setTimerType(Qt::PreciseTimer);
        connect(&waitTimer_, &QTimer::timeout, this, [this] {
            waiting_ = false;
            throttle_->waited();
            if (writePending())
                pump();
        });
    }

    const DownloadParams &params() const { return params_; }

    void begin(QNetworkAccessManager &network) {
        // The bytes on disk decide where to continue, not what the manager last heard (0 when absent).
        offset_ = QFileInfo(params_.partialPath).size();
        QNetworkRequest request(params_.url);
        request.setTransferTimeout(stallTimeoutMs);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (offset_ > 0)
            request.setRawHeader("Range", "bytes=" + QByteArray::number(offset_) + '-');
        reply_ = network.get(request);
        reply_->setReadBufferSize(readBufferBytes);
        connect(reply_, &QNetworkReply::metaDataChanged, this, &DownloadAttempt::onHeaders);
        connect(reply_, &QNetworkReply::readyRead, this, &DownloadAttempt::pump);
        connect(reply_, &QNetworkReply::finished, this, [this] {
            replyFinished_ = true;
            onHeaders();
            pump();
        });
    }

    // Ends the attempt without a word to the manager.
    void abandon() { end(); }

private:
    void onHeaders() {
        if (ended_ || headersDone_)
            return;
        const QVariant statusAttribute = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusAttribute.isValid()) {
            if (replyFinished_)
                fail(networkFailureText(reply_));
            return;
        }
        const int status = statusAttribute.toInt();
        if (status == 401)
            return fail(QStringLiteral("This file is PIN protected"), DownloadErrorType::pinRequired);
        if (status == 403)
            return fail(QStringLiteral("Incorrect PIN"), DownloadErrorType::invalidPin);
        if (status != 200 && status != 206)
            return fail(QStringLiteral("Server returned status: %1").arg(status));

        const QVariant lengthHeader = reply_->header(QNetworkRequest::ContentLengthHeader);
        const qint64 length = lengthHeader.isValid() ? lengthHeader.toLongLong() : -1;
        QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
        if (status == 206) {
            if (rangeStart(reply_->rawHeader("Content-Range")) != offset_)
                return fail(QStringLiteral("The device answered with another part of the file than was asked for"));
            total_ = length >= 0 ? length + offset_ : -1;
            received_ = offset_;
            mode |= QIODevice::Append;
        } else {
            total_ = length;
            received_ = 0;
            mode |= QIODevice::Truncate;
        }
        if (params_.expectedBytes >= 0 && total_ > params_.expectedBytes)
            return fail(QStringLiteral("The device offers %1 bytes of a file it listed with %2 bytes")
                            .arg(total_)
                            .arg(params_.expectedBytes));

        std::error_code error;
        std::filesystem::create_directories(QFile::encodeName(params_.folder).toStdString(), error);
        if (error)
            return fail(QStringLiteral("Cannot create the folder %1: %2")
                            .arg(params_.folder, QString::fromLocal8Bit(error.message().c_str())));
        file_.setFileName(params_.partialPath);
        if (!file_.open(mode))
            return fail(QStringLiteral("Cannot write %1: %2").arg(params_.partialPath, file_.errorString()));
        if (params_.bandwidthLimit > 0)
            throttle_.emplace(params_.bandwidthLimit);
        sinceProgress_.start();
        headersDone_ = true;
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
                if (params_.expectedBytes >= 0 && received_ + n > params_.expectedBytes)
                    return fail(QStringLiteral("The device sent more bytes than the file's listed size"));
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
        // A short write (a disk filling up) is followed by one that says why.
        for (qint64 written = 0; written < pending_;) {
            const qint64 n = file_.write(buffer_.constData() + written, pending_ - written);
            if (n <= 0) {
                fail(QStringLiteral("Cannot write %1: %2").arg(params_.partialPath, file_.errorString()));
                return false;
            }
            written += n;
        }
        received_ += pending_;
        pending_ = 0;
        if (sinceProgress_.elapsed() >= progressIntervalMs) {
            sinceProgress_.start();
            Q_EMIT worker_.progress(params_.downloadId, params_.attempt, received_, total_);
        }
        return true;
    }

    void finishBody() {
        if (reply_->error() != QNetworkReply::NoError)
            return fail(networkFailureText(reply_));
        if (total_ >= 0 && received_ != total_)
            return fail(disconnectedText);
        file_.close();
        if (file_.error() != QFileDevice::NoError)
            return fail(QStringLiteral("Cannot write %1: %2").arg(params_.partialPath, file_.errorString()));
        QString path;
        try {
            path = moveToFreeName(params_.partialPath, params_.folder, params_.fileName);
        } catch (const std::exception &e) {
            return fail(QString::fromUtf8(e.what()));
        }
        const DownloadParams params = params_;
        end();
        Q_EMIT worker_.completed(params.downloadId, params.attempt, path);
    }

    void fail(const QString &text, DownloadErrorType type = DownloadErrorType::none) {
        if (ended_)
            return;
        const DownloadParams params = params_;
        end();
        Q_EMIT worker_.failed(params.downloadId, params.attempt, DownloadFailure{text, type});
    }

    // Closes the file and drops the connection before anything is reported.
    void end() {
        if (ended_)
            return;
        ended_ = true;
        waitTimer_.stop();
        file_.close();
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
    QNetworkReply *reply_ = nullptr;
    QFile file_;
    std::optional<BandwidthThrottle> throttle_;
    QByteArray buffer_;
    QTimer waitTimer_;
    QElapsedTimer sinceProgress_;
    qint64 offset_ = 0;
    qint64 received_ = 0;
    qint64 total_ = -1;
    qint64 pending_ = 0; // bytes in the buffer waiting to be written
    bool headersDone_ = false;
    bool replyFinished_ = false;
    bool waiting_ = false;
    bool ended_ = false;
};

DownloadWorker::DownloadWorker(QObject *parent) : QObject(parent) {}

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
    // A still running attempt of the id closes its file before the new one measures it.
    if (DownloadAttempt *earlier = attempts_.value(params.downloadId))
        earlier->abandon();
    auto *attempt = new DownloadAttempt(*this, params);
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
