// A QuillFerry device for download tests between test hosts. Two roles:
//   --serve --front-port N --share PATH[=PIN] ...   the real file server sharing those files, reached
//       through the fixed front port N (so that a restarted server keeps its address);
//       prints {"event":"ready","files":[{"id","name","size"}...]}.
//   --receive --state DIR --folder DIR [--limit BYTES_PER_S]   the real download manager, its
//       preferences and PINs kept in DIR across restarts; commands on standard input:
//       get ADDRESS PORT ID NAME SIZE [PIN] | pause ID | resume ID | retry ID | state | quit
//       each answered with {"event":"state","downloads":[...]} ("get" adds "id").
#include "LinuxConfinedFileSystem.h"
#include "LinuxServerSystemCalls.h"
#include "LinuxStandardDirectories.h"
#include "QSettingsPreferencesStore.h"
#include "common/utils/AtomicFile.h"
#include "common/utils/Ids.h"
#include "features/downloads/application/DownloadManager.h"
#include "features/transfer/data/HttpFileServer.h"
#include "features/transfer/data/SharedFileAccess.h"
#include "platform/CredentialStore.h"

#include <QDir>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace qf;
using namespace Qt::StringLiterals;

namespace {

// Runs one end of a download as a process of its own, set up by its arguments, that reports in one
// JSON object per line. When serving, main collects the shared files into a snapshot, starts the
// server on it and puts a plain TCP relay in front before it reports ready. When receiving, main
// builds the two stores, then the manager on top of them, and turns lines of standard input into
// manager calls. Both roles then live in the Qt event loop until it ends.
void print(const Json &object) {
    const QByteArray line = json::dump(object) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    // Standard output to a pipe is buffered in blocks, so without the flush the reader would wait
    // for a line already written.
    std::fflush(stdout);
}

// PINs in a JSON file of the test's state folder: the test hosts have no keyring.
class FileCredentialStore : public CredentialStore {
public:
    explicit FileCredentialStore(QString path) : path_(std::move(path)) {}
    void readAsync(const QString &name, QObject *context, ReadDone done) override {
        // The file is read again at each call, so no copy in memory can go stale. A missing name
        // gives nullopt without an error.
        const Json all = load();
        const auto value =
            all.contains(name.toStdString()) ? std::optional(json::toQString(all[name.toStdString()])) : std::nullopt;
        // Queued, so done runs only after readAsync has returned, and not at all if the context is
        // destroyed first.
        QMetaObject::invokeMethod(
            context, [done, value] { done(value, std::nullopt); }, Qt::QueuedConnection);
    }
    void writeAsync(const QString &name, const QString &value, QObject *context, WriteDone done) override {
        // The whole file is read, changed and written back before the answer is queued, so whoever
        // gets the answer finds the new value on disk.
        Json all = load();
        all[name.toStdString()] = value.toStdString();
        writeFileAtomically(path_, json::dump(all));
        QMetaObject::invokeMethod(
            context, [done] { done(std::nullopt); }, Qt::QueuedConnection);
    }
    void removeAsync(const QString &name, QObject *context, WriteDone done) override {
        Json all = load();
        all.erase(name.toStdString());
        writeFileAtomically(path_, json::dump(all));
        QMetaObject::invokeMethod(
            context, [done] { done(std::nullopt); }, Qt::QueuedConnection);
    }

private:
    // Before the first write there is no file, and that counts as an empty store.
    Json load() const { return QFile::exists(path_) ? json::parseObject(readWholeFile(path_)) : Json::object(); }
    QString path_;
};

// Forwards the front port to the server's own port.
void forward(QTcpServer &front, quint16 target) {
    QObject::connect(&front, &QTcpServer::newConnection, &front, [&front, target] {
        // Takes every waiting connection, since several may have queued up by the time this runs.
        while (QTcpSocket *client = front.nextPendingConnection()) {
            // Owned by the client socket, so deleting the client also closes and frees the
            // upstream side.
            auto *upstream = new QTcpSocket(client);
            upstream->connectToHost(QHostAddress::LocalHost, target);
            QObject::connect(client, &QTcpSocket::readyRead, upstream,
                             [client, upstream] { upstream->write(client->readAll()); });
            // Passes on bytes the client had delivered before the upstream link was up; with
            // nothing waiting, this writes nothing.
            QObject::connect(upstream, &QTcpSocket::connected, client,
                             [client, upstream] { upstream->write(client->readAll()); });
            QObject::connect(upstream, &QTcpSocket::readyRead, client,
                             [client, upstream] { client->write(upstream->readAll()); });
            // The server ending its connection ends the client's too; disconnectFromHost first
            // sends what is still waiting to be written.
            QObject::connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
            QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        }
    });
}

// Builds the answer afresh from the manager's current state, setting each task's speed on top of
// what toJson gives.
Json stateOf(const DownloadManager &manager) {
    Json list = Json::array();
    for (const DownloadTask &task : manager.state().downloads) {
        Json entry = task.toJson();
        entry["speed"] = task.speed;
        list.push_back(entry);
    }
    Json event = Json::object();
    event["event"] = "state";
    event["downloads"] = list;
    return event;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN); // a client that leaves mid-response ends only that response
    QCommandLineParser parser;
    parser.addOption({u"serve"_s, u"share files"_s});
    parser.addOption({u"front-port"_s, u"fixed port in front of the server"_s, u"port"_s});
    parser.addOption({u"share"_s, u"PATH or PATH=PIN"_s, u"item"_s});
    parser.addOption({u"receive"_s, u"download files"_s});
    parser.addOption({u"state"_s, u"state folder"_s, u"dir"_s});
    parser.addOption({u"folder"_s, u"download folder"_s, u"dir"_s});
    parser.addOption({u"limit"_s, u"bytes per second"_s, u"n"_s, u"0"_s});
    // Ends the process itself on an unknown option, so the code below sees only the options
    // declared above.
    parser.process(app);

    if (parser.isSet(u"serve"_s)) {
        QList<SharedFile> shared;
        Json files = Json::array();
        for (const QString &spec : parser.values(u"share"_s)) {
            // Splits at the first '=': "/srv/a.bin=12=34" gives the path "/srv/a.bin" and the PIN
            // "12=34". A shared path therefore cannot contain '=' itself.
            const QString path = spec.section(u'=', 0, 0);
            SharedFile item;
            // The file name doubles as the id, which keeps ids the same across restarts. Two
            // shared paths need different file names to be told apart.
            item.id = QFileInfo(path).fileName();
            item.name = QFileInfo(path).fileName();
            item.path = QFileInfo(path).absoluteFilePath();
            item.size = QFileInfo(path).size();
            item.sharedAt = LocalDateTime::now();
            if (spec.contains(u'='))
                item.pinHash = sharedfiles::hashPinIfGiven(spec.section(u'=', 1));
            shared.append(item);
            files.push_back({{"id", item.id.toStdString()}, {"name", item.name.toStdString()}, {"size", item.size}});
        }
        auto snapshot = std::make_shared<FileServerSnapshot>();
        snapshot->sharedFiles = shared;
        FileServerCallbacks callbacks;
        // Declines to auto-accept whatever is offered; this role only hands files out.
        callbacks.shouldAutoAccept = [](const AutoAcceptInputs &, const QString &, const QString &) { return false; };
        callbacks.onTransferReceived = [](const TransferJob &) {};
        // Started before the relay, which needs the server's port, and held in this scope until
        // the event loop returns.
        const auto server = HttpFileServer::start(std::move(snapshot), std::move(callbacks),
                                                  std::make_shared<LinuxServerSystemCalls>());
        QTcpServer front;
        // The front listens on all IPv4 interfaces, while the relay reaches the server over
        // loopback. If the port is taken, qFatal ends the process and no ready event appears.
        if (!front.listen(QHostAddress::AnyIPv4, quint16(parser.value(u"front-port"_s).toUInt())))
            qFatal("cannot listen on the front port");
        forward(front, server->port());
        // Printed once the front port listens, so a caller may connect as soon as it reads this.
        print({{"event", "ready"}, {"files", files}});
        return app.exec();
    }

    const QString state = parser.value(u"state"_s);
    QDir().mkpath(state);
    // The stores are declared before the manager that uses them, so they are destroyed after it.
    QSettingsPreferencesStore preferences(state + u"/preferences.ini"_s);
    FileCredentialStore credentials(state + u"/pins.json"_s);
    const qint64 limit = parser.value(u"limit"_s).toLongLong();
    DownloadManager manager(
        preferences, &credentials, [limit] { return limit; }, nullptr, std::make_shared<LinuxConfinedFileSystem>());
    const QString folder = parser.value(u"folder"_s);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    // Capturing locals by reference works because they live in main's frame, which outlasts the
    // event loop that runs this.
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // Zero means the other end closed standard input, so the process does not outlive the test
        // that drives it. A read error ends it too.
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(chunk, n);
        qsizetype end;
        // A read can end mid-line or hold several lines. From "pause a\nst" this runs "pause a"
        // and keeps "st" until the next chunk completes it.
        while ((end = pending.indexOf('\n')) >= 0) {
            // Spaces separate the words, so an id or a file name containing a space cannot be
            // passed.
            const QStringList words = QString::fromUtf8(pending.left(end)).split(u' ', Qt::SkipEmptyParts);
            pending.remove(0, end + 1);
            // value(0) gives an empty string for a blank line, which then matches no command and
            // is answered with the state.
            const QString command = words.value(0);
            Json reply = Json::object();
            // "get host 8080 id7 a.bin 500 1234" has seven words, so words[6] is the PIN; with six
            // there is none. With fewer, no download is added and the answer is just the state.
            if (command == u"get"_s && words.size() >= 6) {
                const QString id = manager.addDownload({folder, words[3], words[4], words[2].toInt(), words[1],
                                                        words.size() > 6 ? std::optional(words[6]) : std::nullopt,
                                                        words[5].toLongLong()});
                reply = stateOf(manager);
                reply["id"] = id.toStdString();
            } else if (command == u"pause"_s) {
                manager.pauseDownload(words.value(1));
            } else if (command == u"resume"_s) {
                manager.resumeDownload(words.value(1));
            } else if (command == u"retry"_s) {
                manager.retryDownload(words.value(1));
            } else if (command == u"quit"_s) {
                // Returns at once, so quit gets no answer and lines after it in the buffer are not
                // run.
                QCoreApplication::quit();
                return;
            }
            // Still empty for everything but get. The state is taken after the command ran, so it
            // shows any immediate effect.
            if (reply.empty())
                reply = stateOf(manager);
            print(reply);
        }
    });
    // Commands are read without waiting for this event, so a caller that needs an initialized
    // manager has to wait for it.
    QObject::connect(&manager, &DownloadManager::initializedChanged, &app, [&] { print({{"event", "ready"}}); });
    const int code = app.exec();
    // Runs while both stores still exist, after the last command has been handled.
    manager.dispose();
    return code;
}
