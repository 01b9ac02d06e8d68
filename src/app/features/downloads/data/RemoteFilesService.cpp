/*
 * Fetches a peer's list of shared files over plain HTTP and hands the list or an error to a
 * callback. Every call gets its own Fetch object, which asks /healthz, then /shared, and deletes
 * itself when it ends. Aborting a reply makes it emit finished, so a cut-off request ends in the
 * same handler as a completed one. The overall deadline and the early refusals store their reason
 * before they abort, and the handlers look at that reason first. Destroying the service drops
 * running fetches without calling back.
 */
#include "features/downloads/data/RemoteFilesService.h"

#include "main/Logger.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <optional>

namespace qf {

namespace {

QString place(const QString &address, int port) { return address + QLatin1Char(':') + QString::number(port); }

// Gives 0 while no status has arrived, so a comparison with 200 fails as it should.
int httpStatus(QNetworkReply *reply) { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

// The body read so far is checked again each time it has doubled: a wrong shape ends the
// transfer early, and the whole body is read at most about twice.
constexpr qsizetype firstCheckBytes = 64 * 1024;

} // namespace

// One listing: the reachability check, then the list itself, within one overall time limit.
class RemoteFilesService::Fetch : public QObject {
public:
    Fetch(RemoteFilesService &service, QString address, int port, std::function<void(RemoteFilesResult)> done)
        : QObject(&service), service_(service), address_(std::move(address)), port_(port), done_(std::move(done)) {
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, [this] {
            // Set before the abort, because abort emits finished at once and the handler reads
            // this flag.
            expired_ = true;
            if (reply_)
                reply_->abort();
        });
    }

    void start() {
        // Started before the first request, so one limit spans both. The transfer timeouts given
        // to get start over when data moves, and alone they would let a trickling peer go on.
        deadline_.start(service_.totalTimeLimitMs_);
        reply_ = service_.get(address_, port_, QStringLiteral("/healthz"), reachabilityTimeoutMs);
        connect(reply_, &QNetworkReply::finished, this, [this] { onHealth(); });
    }

private:
    void onHealth() {
        QNetworkReply *reply = reply_;
        // Deferred, because this runs inside a signal of the reply itself.
        reply->deleteLater();
        // Comes before the status test: a head that arrived before the deadline would otherwise
        // start the listing after time was up.
        if (expired_)
            return fail(tooSlow(), RemoteFilesErrorType::timedOut);
        // Any HTTP answer means a server is there.
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            logger(lcDownloads()).debug(QStringLiteral("   Reachability check answered %1").arg(httpStatus(reply)));
            return startListing();
        }
        logger(lcDownloads())
            .warning(QStringLiteral("⚠️ Peer server at ") + place(address_, port_) +
                     QStringLiteral(" is not reachable: ") + reply->errorString());
        fail(QStringLiteral("Cannot connect to peer server at ") + place(address_, port_) +
                 QStringLiteral(". Make sure the app is running and network allows connections."),
             RemoteFilesErrorType::cannotConnect);
    }

    void startListing() {
        reply_ = service_.get(address_, port_, QStringLiteral("/shared"), listingTimeoutMs);
        connect(reply_, &QNetworkReply::readyRead, this, [this] { onListingData(); });
        connect(reply_, &QNetworkReply::finished, this, [this] { onListing(); });
    }

    // Collects the body of a 200 answer. Any other answer stays unread in the reply, so that
    // onListing can log its beginning.
    void onListingData() {
        // The reply's own size guard, which runs first on the same signal, may have ended the
        // fetch already.
        if (!reply_ || refusal_ || httpStatus(reply_) != 200)
            return;
        body_ += reply_->readAll();
        if (body_.size() > maxListingBytes) {
            // Stored before the abort, which runs onListing before it returns; that then reports
            // this reason and not a cancelled transfer.
            refusal_ = RemoteFilesError{
                QStringLiteral("The list of shared files from %1 is too large").arg(place(address_, port_)),
                RemoteFilesErrorType::tooLarge};
            return reply_->abort();
        }
        if (body_.size() < nextCheck_)
            return;
        // Counted from the size just checked: after a check at 70 KiB the next one comes at 140
        // KiB.
        nextCheck_ = body_.size() * 2;
        if (const std::optional<QString> refusal = ListingReader::refusal(body_)) {
            refusal_ = RemoteFilesError{*refusal, RemoteFilesErrorType::badListing};
            reply_->abort();
        }
    }

    void onListing() {
        QNetworkReply *reply = reply_;
        if (!reply)
            return; // ended already
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (expired_)
            return fail(tooSlow(), RemoteFilesErrorType::timedOut);
        if (refusal_)
            return fail(*refusal_);
        // No response head came. The deadline and the refusals are dealt with above, so a
        // cancellation here stems from the transfer timeout.
        if (!status.isValid()) {
            if (reply->error() == QNetworkReply::OperationCanceledError)
                return fail(QStringLiteral("The peer server at %1 did not send its list within %2 seconds")
                                .arg(place(address_, port_))
                                .arg(listingTimeoutMs / 1000),
                            RemoteFilesErrorType::timedOut);
            return fail(reply->errorString(), RemoteFilesErrorType::other);
        }
        // Tested before the reply's error, because Qt also sets an error for a status such as 404
        // and the status would be lost. A redirect ends here too, since get does not follow it.
        if (status.toInt() != 200) {
            const QByteArray body = reply->read(4096);
            logger(lcDownloads())
                .error(QStringLiteral("❌ Failed to fetch files: HTTP %1 ").arg(status.toInt()) +
                       QString::fromUtf8(body));
            return fail({QStringLiteral("Server returned status: %1").arg(status.toInt()),
                         RemoteFilesErrorType::badStatus, status.toInt()});
        }
        // A 200 answer whose body broke off. The size guards in get and the transfer timeout both
        // leave a cancelled reply without a stored reason, so one message names both causes.
        if (reply->error() != QNetworkReply::NoError) {
            if (body_.size() + reply->bytesAvailable() > maxListingBytes ||
                reply->error() == QNetworkReply::OperationCanceledError)
                return fail(QStringLiteral("The list of shared files from %1 is too large or came too slowly")
                                .arg(place(address_, port_)),
                            RemoteFilesErrorType::tooLarge);
            return fail(reply->errorString(), RemoteFilesErrorType::other);
        }
        try {
            // Adds what onListingData has not yet taken. This full parse decides, as the earlier
            // checks saw only beginnings.
            QList<RemoteFile> files = parseListing(body_ + reply->readAll());
            logger(lcDownloads()).info(QStringLiteral("✅ Fetched %1 shared files").arg(files.size()));
            finish(std::move(files));
        } catch (const std::exception &e) {
            fail(QString::fromUtf8(e.what()), RemoteFilesErrorType::badListing);
        }
    }

    // Rounds up to whole seconds: 1500 ms gives (1500 + 999) / 1000 = 2, and 300 ms gives 1, not
    // 0.
    QString tooSlow() const {
        return QStringLiteral("The peer server at %1 did not send its list within %2 seconds")
            .arg(place(address_, port_))
            .arg((service_.totalTimeLimitMs_ + 999) / 1000);
    }

    void fail(const QString &message, RemoteFilesErrorType type) { fail(RemoteFilesError{message, type}); }
    void fail(const RemoteFilesError &error) {
        logger(lcDownloads())
            .error(QStringLiteral("❌ Error fetching shared files from ") + place(address_, port_) +
                   QStringLiteral(": ") + error.message);
        finish(error);
    }

    // The common end of success and failure. With reply_ cleared, late signals of the listing
    // reply return early, and deleteLater keeps this object until control is back in the event
    // loop.
    void finish(RemoteFilesResult result) {
        deadline_.stop();
        reply_ = nullptr;
        deleteLater();
        // The caller may let go of the service from here: nothing of this object is touched after.
        const auto done = done_;
        // Called through the local copy: if the callback destroys the service, this fetch and its
        // done_ go too while the function is still running.
        done(std::move(result));
    }

    RemoteFilesService &service_;
    const QString address_;
    const int port_;
    const std::function<void(RemoteFilesResult)> done_;
    QTimer deadline_;
    // The request in progress, first the check and then the list; null once the fetch has ended.
    QPointer<QNetworkReply> reply_;
    bool expired_ = false;
    QByteArray body_;
    // The size of body_ at which ListingReader::refusal is asked next.
    qsizetype nextCheck_ = firstCheckBytes;
    std::optional<RemoteFilesError> refusal_; // why the listing was cut off before its end
};

RemoteFilesService::RemoteFilesService(QObject *parent) : QObject(parent), network_(new QNetworkAccessManager(this)) {
    // Peers are contacted directly, even when the application has a proxy set.
    network_->setProxy(QNetworkProxy::NoProxy);
}

RemoteFilesService::~RemoteFilesService() {
    // Unfinished fetches end silently, before their replies are torn down with the network.
    const QObjectList children = this->children();
    // Walks a copy, since deleting a child changes the original list. A deleted Fetch loses its
    // connections, so finished no longer reaches its handlers. The manager is left to the base
    // class.
    for (QObject *child : children)
        if (child != network_)
            delete child;
}

QNetworkReply *RemoteFilesService::get(const QString &address, int port, const QString &path, int timeoutMs) {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(address);
    url.setPort(port);
    url.setPath(path);
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = network_->get(request);
    // A server that sends more than a listing can hold is cut off.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] {
        // A missing length reads as 0 and passes; the byte count below covers such a body.
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxListingBytes)
            reply->abort();
    });
    // Counts unread bytes. In the reachability check nobody reads, so that is the whole body so
    // far; a 200 listing is drained into body_, whose total onListingData checks.
    connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        if (reply->bytesAvailable() > maxListingBytes)
            reply->abort();
    });
    return reply;
}

QList<RemoteFile> RemoteFilesService::parseListing(const QByteArray &body) { return ListingReader::read(body); }

void RemoteFilesService::fetchSharedFiles(const QString &address, int port,
                                          std::function<void(RemoteFilesResult)> done) {
    // The new Fetch is a child of the service and holds its own state, so several can run side by
    // side.
    logger(lcDownloads()).info(QStringLiteral("📋 Fetching shared files from ") + place(address, port));
    (new Fetch(*this, address, port, std::move(done)))->start();
}

} // namespace qf
