#pragma once

#include "common/utils/Ids.h"
#include "features/transfer/data/HttpFileServer.h"
#include "features/transfer/data/SharedFileAccess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <stdexcept>

namespace qf::test {

// One HTTP answer as it came over the wire.
struct RawReply {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const {
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
    bool hasHeader(const QByteArray &name) const {
        return std::any_of(headers.begin(), headers.end(),
                           [&](const auto &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
    }
};

// A client that writes exact bytes and reads answers, running the event loop while it waits
// (the server lives on the same thread).
class RawClient {
public:
    explicit RawClient(quint16 port) { socket.connectToHost(QStringLiteral("127.0.0.1"), port); }
    // Connects from the given local address, for example 127.0.0.2, to look like another peer.
    RawClient(quint16 port, const QHostAddress &from) {
        socket.bind(from);
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    }

    void send(const QByteArray &bytes) { socket.write(bytes); }

    std::optional<RawReply> read(bool headOnly = false, int timeoutMs = 20000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            if (auto reply = take(headOnly))
                return reply;
            if (socket.state() == QAbstractSocket::UnconnectedState && socket.bytesAvailable() == 0)
                break;
            QTest::qWait(1);
            buffer += socket.readAll();
        }
        return take(headOnly);
    }

    RawReply exchange(const QByteArray &request, bool headOnly = false) {
        send(request);
        return read(headOnly).value_or(RawReply{});
    }

    // Whether the server closed the connection within the time.
    bool waitClosed(int timeoutMs = 20000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            buffer += socket.readAll();
            if (socket.state() == QAbstractSocket::UnconnectedState)
                return true;
            QTest::qWait(5);
        }
        return false;
    }

    QTcpSocket socket;
    QByteArray buffer;

private:
    std::optional<RawReply> take(bool headOnly) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return std::nullopt;
        RawReply reply;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        reply.status = lines[0].split(' ').value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            reply.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
        }
        const qint64 length = headOnly ? 0 : reply.header("Content-Length").toLongLong();
        if (buffer.size() < end + 4 + length)
            return std::nullopt;
        reply.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        if (reply.status == 100)
            return take(headOnly);
        return reply;
    }
};

inline QByteArray get(const QByteArray &target, const QByteArray &extraHeaders = {}, const QByteArray &method = "GET") {
    return method + ' ' + target + " HTTP/1.1\r\nHost: test\r\n" + extraHeaders + "\r\n";
}

// A running server over a temporary folder, with callbacks that record what they were asked.
class FileServerFixture {
public:
    explicit FileServerFixture(http::ConnectionLimits limits = {}) {
        downloadPath = dir.filePath(QStringLiteral("downloads"));
        QDir().mkpath(dir.filePath(QStringLiteral("shared")));
        FileServerCallbacks callbacks;
        callbacks.getDownloadPath = [this] { return downloadPath; };
        callbacks.getSharedFiles = [this] {
            if (listsFail)
                throw std::runtime_error("store unavailable");
            return shared;
        };
        callbacks.shouldAutoAccept = [this](const QString &sender, const QString &address) {
            acceptQuestions.append(sender + QLatin1Char('@') + address);
            return accept;
        };
        callbacks.getBandwidthLimit = [this] { return bandwidthLimit; };
        callbacks.onTransferReceived = [this](const TransferJob &job) { received.append(job); };
        server = HttpFileServer::start(std::move(callbacks), limits, QHostAddress(QHostAddress::LocalHost));
    }

    SharedFile share(const QString &name, const QByteArray &content, const std::optional<QString> &pin = {}) {
        SharedFile item;
        item.id = newUuid();
        item.name = name;
        item.path = dir.filePath(QStringLiteral("shared/") + item.id);
        QFile file(item.path);
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
        item.size = content.size();
        item.sharedAt = LocalDateTime::fromMicrosecondsSinceEpoch(1765800000123000);
        item.pinHash = sharedfiles::hashPinIfGiven(pin);
        shared.append(item);
        return item;
    }

    QStringList downloads() const {
        return QDir(downloadPath).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    QByteArray downloaded(const QString &name) const {
        QFile file(downloadPath + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    quint16 port() const { return server->port(); }

    QTemporaryDir dir;
    QString downloadPath;
    QList<SharedFile> shared;
    bool accept = true;
    bool listsFail = false;
    qint64 bandwidthLimit = 0;
    QStringList acceptQuestions;
    QList<TransferJob> received;
    std::shared_ptr<HttpFileServer> server;
};

} // namespace qf::test
