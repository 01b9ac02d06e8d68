#include "FileServerFixture.h"
#include "common/utils/Json.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <limits>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

// A blocking loopback connection, for clients that run on threads without an event loop.
class BlockingClient {
public:
    explicit BlockingClient(quint16 port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        timeval timeout{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~BlockingClient() { ::close(fd_); }
    BlockingClient(const BlockingClient &) = delete;
    BlockingClient &operator=(const BlockingClient &) = delete;

    int fd() const { return fd_; }

    // The status of the answer to `request`, or 0 when none came whole.
    int exchange(const QByteArray &request) {
        if (!connected_ || ::send(fd_, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size())
            return 0;
        QByteArray buffer;
        char chunk[16384];
        while (true) {
            if (const int status = takeAnswer(buffer))
                return status;
            const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
            if (got <= 0)
                return 0;
            buffer.append(chunk, got);
        }
    }

    // Takes one whole answer off the front of `buffer`: its status, or 0 while it is incomplete.
    static int takeAnswer(QByteArray &buffer) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return 0;
        const QByteArray head = buffer.left(end).toLower();
        const qsizetype field = head.indexOf("\r\ncontent-length:");
        const qint64 length = field < 0 ? 0 : head.mid(field + 17).split('\r').value(0).trimmed().toLongLong();
        if (buffer.size() < end + 4 + length)
            return 0;
        const int status = buffer.mid(9, 3).toInt();
        buffer.remove(0, end + 4 + length);
        return status;
    }

private:
    int fd_;
    bool connected_ = false;
};

// Keeps `connections` keep-alive connections asking for `target` back to back until told to
// stop, from one thread of its own.
class Hammer {
public:
    Hammer(quint16 port, int connections, QByteArray target) : request_(get(target)) {
        for (int i = 0; i < connections; ++i)
            clients_.push_back(std::make_unique<BlockingClient>(port));
        thread_ = std::thread([this] { run(); });
    }
    ~Hammer() {
        stop_ = true;
        thread_.join();
    }

    qint64 answered() const { return answered_; }
    qint64 failed() const { return failed_; }

private:
    void run() {
        std::vector<QByteArray> buffers(clients_.size());
        std::vector<pollfd> polled;
        for (const auto &client : clients_) {
            polled.push_back({client->fd(), POLLIN, 0});
            send(*client);
        }
        char chunk[65536];
        while (!stop_) {
            if (::poll(polled.data(), polled.size(), 100) <= 0)
                continue;
            for (size_t i = 0; i < polled.size(); ++i) {
                if (!(polled[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t got = ::recv(polled[i].fd, chunk, sizeof chunk, MSG_DONTWAIT);
                if (got <= 0) {
                    ++failed_;
                    polled[i].fd = -1; // closed: poll skips it from now on
                    continue;
                }
                buffers[i].append(chunk, got);
                while (const int status = BlockingClient::takeAnswer(buffers[i])) {
                    status == 200 ? ++answered_ : ++failed_;
                    send(*clients_[i]);
                }
            }
        }
    }
    void send(BlockingClient &client) {
        ::send(client.fd(), request_.constData(), size_t(request_.size()), MSG_NOSIGNAL);
    }

    QByteArray request_;
    std::vector<std::unique_ptr<BlockingClient>> clients_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<qint64> answered_{0};
    std::atomic<qint64> failed_{0};
};

// Nanoseconds this thread has spent ready to run but waiting for a processor.
qint64 waitedForProcessorNs() {
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    return stat.readAll().split(' ').value(1).toLongLong();
}

// How late each firing of a 16 ms timer on this thread came, in microseconds, over `durationMs`.
// Time spent waiting for a processor does not count: other processes on the machine cause it,
// not work on this thread.
QList<qint64> timerLateness(int durationMs) {
    constexpr int intervalMs = 16;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(intervalMs);
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 lastWaited = waitedForProcessorNs();
    QList<qint64> late;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 waited = waitedForProcessorNs();
        late.append(std::max<qint64>(0, (now - last - (waited - lastWaited)) / 1000 - intervalMs * 1000));
        last = now;
        lastWaited = waited;
    });
    clock.start();
    timer.start();
    // Not QTest::qWait: it sleeps between rounds of events, which would make the timer late.
    QEventLoop loop;
    QTimer::singleShot(durationMs, &loop, &QEventLoop::quit);
    loop.exec();
    std::sort(late.begin(), late.end());
    return late;
}

QString describe(const QList<qint64> &late) {
    const auto at = [&](double q) {
        return late.isEmpty() ? 0 : late[qsizetype(q * double(late.size() - 1))] / 1000.0;
    };
    return QStringLiteral("median %1 ms, p90 %2 ms, max %3 ms over %4")
        .arg(at(0.5))
        .arg(at(0.9))
        .arg(at(1.0))
        .arg(late.size());
}

} // namespace

class TestFileServerThreads : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The server answers on its own thread: a window that is busy does not hold up peers.
    void healthIsAnsweredWhileTheMainThreadStalls() {
        FileServerFixture fixture;
        std::atomic<bool> stalled{false};
        std::atomic<qint64> longestMs{-1};
        std::atomic<int> answered{0};
        std::thread client([&] {
            while (!stalled)
                std::this_thread::yield();
            BlockingClient connection(fixture.port());
            qint64 longest = 0;
            for (int i = 0; i < 5; ++i) {
                QElapsedTimer clock;
                clock.start();
                if (connection.exchange(get("/healthz")) == 200)
                    ++answered;
                longest = std::max(longest, clock.elapsed());
            }
            longestMs = longest;
        });
        stalled = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the main thread does nothing else
        client.join();
        QCOMPARE(answered.load(), 5);
        // Answered within a fraction of the stall; generous against a loaded machine.
        QVERIFY2(longestMs < 250, qPrintable(u"slowest answer %1 ms"_s.arg(longestMs.load())));
    }

    // And the reverse: many peers asking at once do not hold up the window's own timers.
    void mainThreadTimerKeepsTimeWhileClientsHammerTheListing() {
        FileServerFixture fixture;
        for (int i = 0; i < 1000; ++i)
            fixture.share(u"item %1.txt"_s.arg(i), "x");
        QCOMPARE(json::parse(RawClient(fixture.port()).exchange(get("/shared")).body)["count"].get<int>(), 1000);

        // Lateness also comes from other processes on a shared machine: the best of three
        // rounds counts, while the server on the main thread would miss in every round.
        qint64 best = std::numeric_limits<qint64>::max();
        for (int round = 0; round < 3 && best > 4; ++round) {
            Hammer hammer(fixture.port(), 64, "/shared");
            QTRY_VERIFY(hammer.answered() >= 64);
            const QList<qint64> late = timerLateness(2000);
            qInfo().noquote() << "Timer lateness while" << hammer.answered()
                              << "listings were served:" << describe(late);
            best = std::min(best, late.last() / 1000);
            QVERIFY(hammer.answered() > 64);
            QCOMPARE(hammer.failed(), 0);
        }
        QVERIFY2(best <= 4, qPrintable(u"timer late by %1 ms"_s.arg(best)));
    }
};

QTEST_GUILESS_MAIN(TestFileServerThreads)
#include "tst_file_server_threads.moc"
