// Milliseconds from host A's announcement to A's entry in host B's peer list, and from A's
// withdrawal to the entry's removal, over real avahi-daemons in two test hosts. The same is
// measured for avahi-publish seen by avahi-browse, and the medians are printed with ratios.
#include "DiscoveryPeer.h"
#include "TestHost.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

// Upper bound in milliseconds for a single wait. A change that takes longer ends the whole
// benchmark with an exception; it is not recorded as a slow sample.
constexpr int timeoutMs = 15000;
// Pause after each measured change, so that the next start time is not taken while the previous
// change is still being handled.
constexpr int settleMs = 300;

// Milliseconds in run order. Both lists get one entry per completed run, so the same index in each
// belongs to the same run.
struct Samples {
    QList<qint64> appear;
    QList<qint64> vanish;
};

// Takes the list by value because it sorts it, which leaves the caller's list in run order. An
// empty list gives -1. For {4, 9, 6} the result is 6; for {4, 9, 6, 7} the sorted middle pair is 6
// and 7, so the result is 6.5.
double median(QList<qint64> values) {
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? double(values[n / 2]) : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Wall-clock time rather than a monotonic timer: the start read here is subtracted from the time
// stamp in B's report, so both must count from the same origin.
qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

// A's device toggles its visibility; B's device reports its list with a time stamp.
Samples measureDevices(TestHost &hostA, TestHost &hostB, int runs) {
    // Both devices start invisible, so the first "visible 1" is a real change and not a repetition
    // of the state A already has.
    DiscoveryPeer b(hostB, u"Bench B"_s, {u"--invisible"_s});
    DiscoveryPeer a(hostA, u"Bench A"_s, {u"--invisible"_s});
    // A is looked up by the id it reports when ready, so other entries in B's list cannot be taken
    // for it.
    const QString idA = QString::fromStdString(a.ready().value("id", ""));
    const auto listed = [&](bool present) {
        // The returned predicate outlives this call, so `present` is copied into it. `idA` can
        // stay a reference because it lives as long as the whole measurement.
        return [&, present](const Json &line) {
            return line.value("event", "") == "peers" && (DiscoveryPeer::findPeer(line, idA) != nullptr) == present;
        };
    };
    Samples samples;
    for (int run = 0; run < runs; ++run) {
        const qint64 shown = now();
        a.send(u"visible 1"_s);
        const Json appeared = b.waitFor(listed(true), timeoutMs);
        if (appeared.is_null())
            throw std::runtime_error("A never appeared in B's list");
        // The end is the time B stamped on its line, not the moment the line was read here, so a
        // delay in reading does not lengthen the sample.
        samples.appear << appeared.value("at", qint64(0)) - shown;
        QThread::msleep(settleMs);

        const qint64 hidden = now();
        a.send(u"visible 0"_s);
        const Json vanished = b.waitFor(listed(false), timeoutMs);
        if (vanished.is_null())
            throw std::runtime_error("A never left B's list");
        samples.vanish << vanished.value("at", qint64(0)) - hidden;
        QThread::msleep(settleMs);
        std::fprintf(stderr, "device run %d: %lld ms / %lld ms\n", run + 1, samples.appear.last(),
                     samples.vanish.last());
    }
    return samples;
}

// Waits for a line of avahi-browse's parsable output that starts with `prefix` and names `name`.
bool waitForBrowseLine(QProcess &browse, QByteArray &buffer, const QByteArray &prefix, const QByteArray &name) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        qsizetype end;
        // Consumes whole lines and leaves an unfinished one for the next read. The buffer belongs
        // to the caller because text after the matching line must still be there for the next
        // wait.
        while ((end = buffer.indexOf('\n')) >= 0) {
            const QByteArray line = buffer.left(end);
            buffer.remove(0, end + 1);
            if (line.startsWith(prefix) && line.contains(name))
                return true;
        }
        // Returns as soon as output arrives, and after 50 ms at the latest, so the deadline is
        // checked even while avahi-browse is silent.
        browse.waitForReadyRead(50);
        buffer += browse.readAllStandardOutput();
    }
    return false;
}

Samples measureReference(TestHost &hostA, TestHost &hostB, int runs) {
    // One avahi-browse serves all runs, so its start-up time is part of the first sample at most.
    QProcess *browse = hostB.run(u"avahi-browse"_s, {u"--resolve"_s, u"--parsable"_s, u"_qfbench._tcp"_s});
    QByteArray buffer;
    Samples samples;
    for (int run = 0; run < runs; ++run) {
        // A new name per run keeps a late line of an earlier run from satisfying the current wait.
        // In run 10 the wait is for "Reference10", which a leftover "Reference1" line does not
        // contain.
        const QByteArray name = "Reference" + QByteArray::number(run);
        const qint64 shown = now();
        QProcess *publish = hostA.run(
            u"avahi-publish"_s, {u"-s"_s, QString::fromLatin1(name), u"_qfbench._tcp"_s, u"8080"_s, u"id=reference"_s});
        // "=;" marks a resolved service with its host and port; the earlier "+;" line only says
        // that the service was seen.
        if (!waitForBrowseLine(*browse, buffer, "=;", name))
            throw std::runtime_error("avahi-browse never resolved the reference service");
        samples.appear << now() - shown;
        QThread::msleep(settleMs);

        const qint64 hidden = now();
        // Ending avahi-publish withdraws its service, which avahi-browse then reports with a "-;"
        // line.
        publish->terminate();
        if (!waitForBrowseLine(*browse, buffer, "-;", name))
            throw std::runtime_error("avahi-browse never saw the reference service go");
        samples.vanish << now() - hidden;
        QThread::msleep(settleMs);
    }
    return samples;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    // atoi() gives 0 for text that is not a number, and max() raises that to 1, so each median has
    // at least one sample.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const QString reason = TestHost::unavailableReason();
    if (!reason.isEmpty()) {
        std::fprintf(stderr, "bench_discovery: %s\n", qPrintable(reason));
        // Status 2 means that the test hosts cannot be used on this machine, while 1 is a
        // benchmark that started and failed.
        return 2;
    }
    try {
        TestHost hostA(u"qfbencha"_s, u"10.213.1.1/24"_s);
        TestHost hostB(u"qfbenchb"_s, u"10.213.1.2/24"_s);
        hostA.start();
        hostB.start();
        TestHost::link(hostA, hostB);
        // The services start after the link is made, so they come up with the connection between
        // the hosts already in place.
        hostA.startServices();
        hostB.startServices();

        const Samples ours = measureDevices(hostA, hostB, runs);
        const Samples reference = measureReference(hostA, hostB, runs);
        const double appear = median(ours.appear);
        const double vanish = median(ours.vanish);
        const double referenceAppear = median(reference.appear);
        const double referenceVanish = median(reference.vanish);
        std::printf("discovery, median of %d runs          QuillFerry   avahi-publish/browse   ratio\n", runs);
        std::printf("announcement -> listed by the peer  %8.0f ms   %12.0f ms         %5.2f\n", appear, referenceAppear,
                    appear / referenceAppear);
        std::printf("withdrawal   -> removed by the peer %8.0f ms   %12.0f ms         %5.2f\n", vanish, referenceVanish,
                    vanish / referenceVanish);
        std::printf("goal: appear under 1500 ms: %s\n", appear < 1500 ? "met" : "MISSED");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_discovery failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
