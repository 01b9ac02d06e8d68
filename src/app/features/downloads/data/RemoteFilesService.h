#pragma once

#include "features/downloads/data/ListingReader.h"
#include "features/downloads/domain/RemoteFile.h"

#include <QList>
#include <QObject>
#include <functional>
#include <variant>

class QNetworkAccessManager;
class QNetworkReply;

namespace qf {

// Why a listing could not be fetched, decided where the failure arises; the window shows a text
// for the type in its own language.
enum class RemoteFilesErrorType {
    other,         // a network failure without a better name
    cannotConnect, // nothing answered the reachability check
    timedOut,
    tooLarge,
    badStatus,  // the device answered with a status other than 200
    badListing, // the answer is not a list of shared files
};

// `message` is the detail for the log and the command line, after "Exception: ".
struct RemoteFilesError {
    QString message;
    RemoteFilesErrorType type = RemoteFilesErrorType::other;
    int status = 0; // the HTTP status, for badStatus
    QString toString() const { return QStringLiteral("Exception: ") + message; }
};

using RemoteFilesResult = std::variant<QList<RemoteFile>, RemoteFilesError>;

// Asks another device's file server what it shares. Peers are reached directly, never through
// a proxy; every answer is bounded in silence, total time, size and nesting depth.
class RemoteFilesService : public QObject {
    Q_OBJECT
public:
    static constexpr int reachabilityTimeoutMs = 5000;
    static constexpr int listingTimeoutMs = 10000;
    // Silence limits alone let a peer that sends a byte now and then hold a listing for ever.
    static constexpr int totalTimeLimitMs = 15000;
    static constexpr qint64 maxListingBytes = ListingReader::maxBytes;
    static constexpr int maxListingDepth = ListingReader::maxDepth;

    explicit RemoteFilesService(QObject *parent = nullptr);
    ~RemoteFilesService() override;

    // `done` runs once, later, on this object's thread.
    void fetchSharedFiles(const QString &address, int port, std::function<void(RemoteFilesResult)> done);

    // Tests shorten the bound on the whole of one fetch.
    void setTotalTimeLimitMs(int ms) { totalTimeLimitMs_ = ms; }

    // The listing body as the server sent it; throws FormatError when it is not one.
    static QList<RemoteFile> parseListing(const QByteArray &body);

private:
    class Fetch;

    QNetworkReply *get(const QString &address, int port, const QString &path, int timeoutMs);

    QNetworkAccessManager *network_;
    int totalTimeLimitMs_ = totalTimeLimitMs;
};

} // namespace qf
