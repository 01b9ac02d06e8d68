#pragma once

#include "features/downloads/domain/RemoteFile.h"

#include <QList>
#include <QObject>
#include <functional>
#include <variant>

class QNetworkAccessManager;
class QNetworkReply;

namespace qf {

// Why a listing could not be fetched; `message` is what the user is shown after "Exception: ".
struct RemoteFilesError {
    QString message;
    QString toString() const { return QStringLiteral("Exception: ") + message; }
};

using RemoteFilesResult = std::variant<QList<RemoteFile>, RemoteFilesError>;

// Asks another device's file server what it shares. Peers are reached directly, never through
// a proxy; every answer is bounded in time, size and nesting depth.
class RemoteFilesService : public QObject {
    Q_OBJECT
public:
    static constexpr int reachabilityTimeoutMs = 5000;
    static constexpr int listingTimeoutMs = 10000;
    static constexpr qint64 maxListingBytes = 8 * 1024 * 1024;
    static constexpr int maxListingDepth = 16;

    explicit RemoteFilesService(QObject *parent = nullptr);

    // `done` runs once, later, on this object's thread.
    void fetchSharedFiles(const QString &address, int port, std::function<void(RemoteFilesResult)> done);

    // The listing body as the server sent it; throws FormatError when it is not one.
    static QList<RemoteFile> parseListing(const QByteArray &body);

private:
    QNetworkReply *get(const QString &address, int port, const QString &path, int timeoutMs);
    void fetchListing(const QString &address, int port, const std::function<void(RemoteFilesResult)> &done);

    QNetworkAccessManager *network_;
};

} // namespace qf
