/*
 * Gives the transfer tests a real file server on the loopback address and a client that works on
 * raw HTTP bytes. The fixture turns its public fields into a snapshot, starts the server with it
 * and replaces it on each publish(). Server callbacks feed two records: the acceptance questions,
 * written on the server thread under a mutex, and the received jobs, delivered on the test's
 * thread. The client gathers incoming bytes in a buffer and cuts whole answers from it, so bytes
 * that follow an answer stay there for the next read.
 */
#pragma once

#include "LinuxServerSystemCalls.h"
#include "ScriptedSpaceFileSystem.h"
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
#include <csignal>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace qf::test {

// One HTTP answer as it came over the wire.
struct RawReply {
    // Stays 0 when no answer came, which is how exchange() reports a time-out or an early close.
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The name matches in any case and the first match wins. A missing header and an empty one
    // both give an empty value; hasHeader() tells them apart.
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

// A client that writes exact bytes and reads answers, running the event loop while it waits.
class RawClient {
public:
    // Only begins to connect. QTcpSocket queues what is written meanwhile, so a test may send at
    // once.
    explicit RawClient(quint16 port) { socket.connectToHost(QStringLiteral("127.0.0.1"), port); }
    // Connects from the given local address, for example 127.0.0.2, to look like another peer.
    RawClient(quint16 port, const QHostAddress &from) {
        // Must come before connecting, as the local address is settled once the connection is
        // made.
        socket.bind(from);
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    }

    void send(const QByteArray &bytes) { socket.write(bytes); }

    // Looks in the buffer before waiting, so an answer that arrived with an earlier one is
    // returned at once. Set headOnly where no body follows the head, as after HEAD or a 101;
    // otherwise a Content-Length there would make it wait for bytes that never come. Gives nothing
    // on time-out or when the peer leaves too early.
    std::optional<RawReply> read(bool headOnly = false, int timeoutMs = 20000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            if (auto reply = take(headOnly))
                return reply;
            // A closed socket may still hold unread bytes, so the loop gives up only when those
            // are gone too.
            if (socket.state() == QAbstractSocket::UnconnectedState && socket.bytesAvailable() == 0)
                break;
            QTest::qWait(1);
            buffer += socket.readAll();
        }
        // The last round may have added bytes just as the time ran out.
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
            // Reads before looking at the state, so the peer's last bytes, such as a close frame,
            // are in the buffer when this returns true.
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
    // Removes one complete answer from the buffer, or leaves an incomplete one untouched. With a
    // head of 50 bytes and a Content-Length of 5 it needs 50 + 4 + 5 = 59 bytes.
    std::optional<RawReply> take(bool headOnly) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return std::nullopt;
        RawReply reply;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed() drops
        // below.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        reply.status = lines[0].split(' ').value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            reply.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
        }
        // Without a Content-Length the body counts as empty, and bytes that follow stay in the
        // buffer.
        const qint64 length = headOnly ? 0 : reply.header("Content-Length").toLongLong();
        if (buffer.size() < end + 4 + length)
            return std::nullopt;
        reply.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        // 100 Continue is only an interim answer; the caller wants the final one behind it.
        if (reply.status == 100)
            return take(headOnly);
        return reply;
    }
};

// Each extra header must bring its own line end, because the empty line that closes the head is
// added straight after them.
inline QByteArray get(const QByteArray &target, const QByteArray &extraHeaders = {}, const QByteArray &method = "GET") {
    return method + ' ' + target + " HTTP/1.1\r\nHost: test\r\n" + extraHeaders + "\r\n";
}

// A running server over a temporary folder. The public fields are what the application would
// publish: after changing one, call publish(), as the application does on every change. The
// acceptance rule records what it was asked, on the server thread. `files` tells the free space.
class FileServerFixture {
public:
    // `extend` may add callbacks (asking about pushes) before the server starts.
    explicit FileServerFixture(http::ConnectionLimits limits = {},
                               const std::function<void(FileServerCallbacks &)> &extend = {},
                               ConfinedResolution resolution = ConfinedResolution::openat2)
        : files(std::make_shared<ScriptedSpaceFileSystem>(resolution)) {
        downloadPath = dir.filePath(QStringLiteral("downloads"));
        QDir().mkpath(dir.filePath(QStringLiteral("shared")));
        FileServerCallbacks callbacks;
        // Captures the shared record instead of the fixture, as this runs on the server thread:
        // the record lives as long as the callback does.
        callbacks.shouldAutoAccept = [questions = questions_](const AutoAcceptInputs &inputs, const QString &sender,
                                                              const QString &address) {
            std::lock_guard lock(questions->mutex);
            questions->asked.append(sender + QLatin1Char('@') + address);
            return inputs.enabled;
        };
        // Arrives on this (the test's) thread.
        callbacks.onTransferReceived = [this](const TransferJob &job) { received.append(job); };
        // Runs after the defaults are set, so it can replace them as well as add to them.
        if (extend)
            extend(callbacks);
        // As the host's main does: a peer that leaves mid-response must not end the process.
        std::signal(SIGPIPE, SIG_IGN);
        server =
            HttpFileServer::start(snapshot(), std::move(callbacks), std::make_shared<LinuxServerSystemCalls>(files),
                                  limits, QHostAddress(QHostAddress::LocalHost));
    }

    // Builds a new object each time and never alters a published one, so the server thread doesn't
    // see a field change halfway.
    FileServerSnapshotPtr snapshot() const {
        auto next = std::make_shared<FileServerSnapshot>();
        next->sharedFiles = shared;
        if (listsFail)
            next->sharedFilesFailure = QStringLiteral("store unavailable");
        next->bandwidthLimit = bandwidthLimit;
        next->downloadPath = downloadPath;
        next->autoAccept.enabled = accept;
        next->deviceName = deviceName;
        next->device = device;
        return next;
    }
    void publish() { server->publish(snapshot()); }

    QStringList acceptQuestions() const {
        // The server thread may be appending right now; the list is copied out under the lock.
        std::lock_guard lock(questions_->mutex);
        return questions_->asked;
    }

    // Writes the file before publishing the entry. On disk it is named by its id, so two shares
    // with the same name don't overwrite each other.
    SharedFile share(const QString &name, const QByteArray &content, const std::optional<QString> &pin = {}) {
        SharedFile item;
        item.id = newUuid();
        item.name = name;
        item.path = dir.filePath(QStringLiteral("shared/") + item.id);
        QFile file(item.path);
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
        item.size = content.size();
        // A fixed instant, so expected answers don't vary from run to run.
        item.sharedAt = LocalDateTime::fromMicrosecondsSinceEpoch(1765800000123000);
        item.pinHash = sharedfiles::hashPinIfGiven(pin);
        shared.append(item);
        publish();
        return item;
    }

    // Includes hidden files, so leftovers with a leading dot show up too. Sorted by name for plain
    // comparison; empty when the folder doesn't exist.
    QStringList downloads() const {
        return QDir(downloadPath).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // A missing file and an empty one both give an empty array; use downloads() to tell them
    // apart.
    QByteArray downloaded(const QString &name) const {
        QFile file(downloadPath + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    quint16 port() const { return server->port(); }

    std::shared_ptr<ScriptedSpaceFileSystem> files;
    QTemporaryDir dir;
    QString downloadPath;
    QList<SharedFile> shared;
    bool accept = true;
    bool listsFail = false;
    QString deviceName = QStringLiteral("Test Box");
    qint64 bandwidthLimit = 0;
    std::optional<mdns::AnnouncedDevice> device; // none: answers like a version without "/device"
    QList<TransferJob> received;

private:
    struct Questions {
        std::mutex mutex;
        QStringList asked;
    };
    std::shared_ptr<Questions> questions_ = std::make_shared<Questions>();

public:
    std::shared_ptr<HttpFileServer> server; // last: stops before the rest goes
};

} // namespace qf::test
