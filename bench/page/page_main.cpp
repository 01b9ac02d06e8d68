// Times the page that browsers get at "/" for a share of many items, as the server thread makes
// it (every item rendered to find the pages, the shown ones looked at on disk), and prints the
// size of every page. Usage: qf_bench_page [items] [rounds]
#include "common/utils/Ids.h"
#include "features/transfer/data/server/PageLanguage.h"
#include "features/transfer/data/server/PageRenderer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace qf;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int itemCount = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 300;

    QTemporaryDir dir;
    // Filled in place through this pointer, so all items must be added before the first render.
    auto snapshot = std::make_shared<FileServerSnapshot>();
    snapshot->deviceName = QStringLiteral("Benchmark Desk");
    for (int i = 0; i < itemCount; ++i) {
        SharedFile item;
        item.id = newUuid();
        item.name = QStringLiteral("Holiday photo %1 from the beach at sunset.jpg").arg(i);
        // Each item gets a real file of one byte, matching the size of 1 set below, because the
        // renderer looks at the shown items on disk.
        item.path = dir.filePath(QString::number(i));
        QFile file(item.path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write("x");
        item.size = 1;
        // Gives a tenth of the items (3, 13, 23 and so on) a PIN, so the pages mix protected and
        // open items.
        if (i % 10 == 3)
            item.pinHash = QStringLiteral("$argon2id$placeholder");
        snapshot->sharedFiles.append(item);
    }

    const http::PageCatalogues catalogues;
    const http::PageRenderer renderer(catalogues);
    const LocaleId english{QStringLiteral("en"), {}, {}};

    // Supplies the number of pages. It also does the first layout of this snapshot outside the
    // timed rounds, which are meant to show the unchanged share.
    http::PageRenderer::Page first = renderer.render(snapshot, english, 1);
    qsizetype largest = 0;
    // Page numbers start at 1, and `count` is itself a valid page.
    for (int number = 1; number <= first.count; ++number)
        largest = std::max(largest, renderer.render(snapshot, english, number).html.size());

    QList<double> ms;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        // Cycles through the pages: with 4 pages, rounds 0 to 4 ask for pages 1, 2, 3, 4 and 1.
        const auto page = renderer.render(snapshot, english, 1 + round % first.count);
        ms.append(double(timer.nsecsElapsed()) / 1e6);
        if (page.html.isEmpty())
            return 1;
    }
    // After every change of the share (a new snapshot), the first page request lays out all items.
    QList<double> coldMs;
    // A tenth of the rounds but at least 10: 300 rounds give 30 cold samples, 50 rounds give 10.
    for (int round = 0; round < std::max(10, rounds / 10); ++round) {
        // The copy is made before the timer starts, so the cost of duplicating the item list is
        // not measured.
        const auto changed = std::make_shared<const FileServerSnapshot>(*snapshot);
        QElapsedTimer timer;
        timer.start();
        const auto page = renderer.render(changed, english, 1);
        coldMs.append(double(timer.nsecsElapsed()) / 1e6);
        if (page.html.isEmpty())
            return 1;
    }
    std::sort(coldMs.begin(), coldMs.end());
    std::sort(ms.begin(), ms.end());
    // Needs the sorted list. With an even count this is the upper of the two middle values.
    const double median = ms[ms.size() / 2];
    // With 300 samples the index is 300 * 99 / 100 = 297, so two samples lie above it.
    const double p99 = ms[std::min<qsizetype>(ms.size() - 1, ms.size() * 99 / 100)];
    std::printf("items %d, pages %d\n", itemCount, first.count);
    std::printf("page generation, share unchanged: median %.3f ms, p99 %.3f ms, max %.3f ms (goal under 20 ms): %s\n",
                median, p99, ms.last(), p99 < 20 ? "PASS" : "MISS");
    // Judged by the slowest sample, whereas the unchanged share above is judged by its p99.
    std::printf("first page after a change of the share: median %.3f ms, max %.3f ms (goal under 20 ms): %s\n",
                coldMs[coldMs.size() / 2], coldMs.last(), coldMs.last() < 20 ? "PASS" : "MISS");
    std::printf("largest page: %lld bytes (goal under 65536): %s\n", qint64(largest),
                largest < 65536 ? "PASS" : "MISS");
    return 0;
}
