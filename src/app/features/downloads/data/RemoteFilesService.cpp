#include "features/downloads/data/RemoteFilesService.h"

#include "main/Logger.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QUrl>

namespace qf {

namespace {

QString place(const QString &address, int port) { return address + QLatin1Char(':') + QString::number(port); }

int httpStatus(QNetworkReply *reply) { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

// The deepest nesting of arrays and objects, counted before the parser sees the text.
int nestingDepth(const QByteArray &text) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
            deepest = std::max(deepest, ++depth);
        else if (c == ']' || c == '}')
            --depth;
    }
    return deepest;
}

} // namespace

RemoteFilesService::RemoteFilesService(QObject *parent) : QObject(parent), network_(new QNetworkAccessManager(this)) {
    network_->setProxy(QNetworkProxy::NoProxy);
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
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxListingBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        if (reply->bytesAvailable() > maxListingBytes)
            reply->abort();
    });
    return reply;
}

QList<RemoteFile> RemoteFilesService::parseListing(const QByteArray &body) {
    if (body.size() > maxListingBytes)
        throw FormatError(QStringLiteral("the list of shared files is too large"));
    if (nestingDepth(body) > maxListingDepth)
        throw FormatError(QStringLiteral("the list of shared files is nested too deeply"));
    const Json document = json::parseObject(body);
    QList<RemoteFile> files;
    for (const Json &entry : json::requireArray(document, "files"))
        files.append(RemoteFile::fromJson(entry));
    return files;
}

void RemoteFilesService::fetchSharedFiles(const QString &address, int port,
                                          std::function<void(RemoteFilesResult)> done) {
    logger(lcDownloads()).info(QStringLiteral("📋 Fetching shared files from ") + place(address, port));
    QNetworkReply *reply = get(address, port, QStringLiteral("/healthz"), reachabilityTimeoutMs);
    connect(reply, &QNetworkReply::finished, this, [this, reply, address, port, done = std::move(done)] {
        reply->deleteLater();
        // Any HTTP answer means a server is there.
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            logger(lcDownloads()).debug(QStringLiteral("   Reachability check answered %1").arg(httpStatus(reply)));
            fetchListing(address, port, done);
            return;
        }
        logger(lcDownloads())
            .warning(QStringLiteral("⚠️ Peer server at ") + place(address, port) +
                     QStringLiteral(" is not reachable: ") + reply->errorString());
        const QString message = QStringLiteral("Cannot connect to peer server at ") + place(address, port) +
                                QStringLiteral(". Make sure the app is running and network allows connections.");
        logger(lcDownloads())
            .error(QStringLiteral("❌ Error fetching shared files from ") + place(address, port) + QStringLiteral(": ") +
                   message);
        done(RemoteFilesError{message});
    });
}

void RemoteFilesService::fetchListing(const QString &address, int port,
                                      const std::function<void(RemoteFilesResult)> &done) {
    QNetworkReply *reply = get(address, port, QStringLiteral("/shared"), listingTimeoutMs);
    connect(reply, &QNetworkReply::finished, this, [reply, address, port, done] {
        reply->deleteLater();
        QString message;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            message = reply->error() == QNetworkReply::OperationCanceledError
                          ? QStringLiteral("The peer server at %1 did not send its list within %2 seconds")
                                .arg(place(address, port))
                                .arg(listingTimeoutMs / 1000)
                          : reply->errorString();
        } else if (status.toInt() != 200) {
            const QByteArray body = reply->read(4096);
            logger(lcDownloads())
                .error(QStringLiteral("❌ Failed to fetch files: HTTP %1 ").arg(status.toInt()) +
                       QString::fromUtf8(body));
            message = QStringLiteral("Server returned status: %1").arg(status.toInt());
        } else if (reply->error() != QNetworkReply::NoError) {
            message =
                reply->bytesAvailable() > maxListingBytes || reply->error() == QNetworkReply::OperationCanceledError
                    ? QStringLiteral("The list of shared files from %1 is too large or came too slowly")
                          .arg(place(address, port))
                    : reply->errorString();
        } else {
            try {
                QList<RemoteFile> files = parseListing(reply->readAll());
                logger(lcDownloads()).info(QStringLiteral("✅ Fetched %1 shared files").arg(files.size()));
                done(std::move(files));
                return;
            } catch (const std::exception &e) {
                message = QString::fromUtf8(e.what());
            }
        }
        logger(lcDownloads())
            .error(QStringLiteral("❌ Error fetching shared files from ") + place(address, port) + QStringLiteral(": ") +
                   message);
        done(RemoteFilesError{message});
    });
}

} // namespace qf
