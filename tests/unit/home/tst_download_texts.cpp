// What a download row and the history say, and how the rows follow the download manager.
#include "FakePlatform.h"
#include "features/downloads/application/DownloadManager.h"
#include "features/transfer/presentation/DownloadTexts.h"
#include "features/transfer/presentation/DownloadsViewModel.h"
#include "features/transfer/presentation/TransferScreenServices.h"
#include "l10n/Localization.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

// These tests compare the texts, icons and buttons of download rows with fixed expectations, then
// let a real DownloadManager feed a DownloadsViewModel. Most build a task with the helper below
// and pass it, with the texts of a language, to the display functions. The Localization object is
// shared by all calls, but each call sets the language again, so a test in German or Arabic does
// not affect the next. Only the last test needs the event loop, as it waits for the manager to
// start, queue and fail a download.
AppLocalizations texts(const QString &locale = u"en"_s) {
    static Localization localization;
    localization.setRequestedLocale(LocaleId::parse(locale));
    return localization.current();
}

// Sets the status directly instead of going through the manager, so any pair of status and byte
// counts can be built, even a completed task with part of its bytes.
DownloadTask task(DownloadStatus status, qint64 total, qint64 done) {
    DownloadTask task;
    task.id = u"1"_s;
    task.fileName = u"movie.mkv"_s;
    task.status = status;
    task.totalBytes = total;
    task.downloadedBytes = done;
    return task;
}

} // namespace

class DownloadTextsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void errorTexts_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        // A null string stands for no message at all; the test turns it into an empty optional.
        QTest::newRow("none") << QString() << u"Unknown error"_s;
        // The message fits two rules, and the PIN has to be looked for before the time-out.
        QTest::newRow("pin before time-out") << u"Wrong PIN, request timed out"_s << u"Incorrect PIN"_s;
        QTest::newRow("403") << u"HTTP 403"_s << u"Incorrect PIN"_s;
        QTest::newRow("refused") << u"Connection refused"_s
                                 << u"Cannot connect to device. Make sure the app is running on the other device."_s;
        // A status with no text of its own is shown as its number. The 404 in the next row has one
        // and becomes "File not found".
        QTest::newRow("server status 503") << u"Server returned status: 503"_s << u"Server error: 503"_s;
        QTest::newRow("status: 404") << u"failed with status: 404"_s << u"File not found"_s;
        // The number is read only after "status:". Without the colon the 404 is not recognised,
        // and the general network text is used.
        QTest::newRow("status code needs the colon") << u"bad status code 404"_s << u"Network error"_s;
        // The colon is there but no number follows, so this must not become a server error with an
        // empty number.
        QTest::newRow("status without digits") << u"status: unknown"_s << u"Network error"_s;
        QTest::newRow("time-out") << u"The read timed out"_s << u"Download timed out. Please check your connection."_s;
        QTest::newRow("socket") << u"socket closed early"_s << u"Network error"_s;
        QTest::newRow("not found") << u"file not found on peer"_s << u"File not found"_s;
        QTest::newRow("permission") << u"Permission denied by system"_s << u"Permission denied"_s;
        QTest::newRow("disk") << u"No space left on device"_s << u"Not enough storage space"_s;
        QTest::newRow("folder") << u"cannot create the folder"_s << u"Cannot create download folder"_s;
        QTest::newRow("anything else") << u"odd failure"_s << u"Unknown error"_s;
    }
    void errorTexts() {
        QFETCH(QString, message);
        QFETCH(QString, text);
        // Tests for null, not for empty, so a row could still pass an empty message as a message.
        const std::optional<QString> error = message.isNull() ? std::nullopt : std::optional<QString>(message);
        QCOMPARE(display::localizedDownloadError(texts(), error), text);
    }

    // Names in the message (a folder "shopping" holds "pin") never decide the text of a kind.
    void errorTextsByKind_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("other") << int(DownloadErrorType::other) << u"Unknown error"_s;
        QTest::newRow("no space") << int(DownloadErrorType::noSpace) << u"Not enough storage space"_s;
        QTest::newRow("invalid PIN") << int(DownloadErrorType::invalidPin) << u"Incorrect PIN"_s;
        QTest::newRow("timed out") << int(DownloadErrorType::timedOut)
                                   << u"Download timed out. Please check your connection."_s;
    }
    void errorTextsByKind() {
        QFETCH(int, type);
        QFETCH(QString, text);
        DownloadTask task;
        // The path also holds "500" inside "2500", next to the "pin" in "shopping". With the type
        // "other" the result must still be "Unknown error", which shows that the words are not
        // searched when a task is given.
        task.errorMessage = u"Cannot write /home/u/shopping/backup-2500/a.bin.17.part: Input/output error"_s;
        task.errorType = DownloadErrorType(type);
        // This overload takes the whole task and goes by its error type, unlike the one above that
        // has only the text.
        QCOMPARE(display::localizedDownloadError(texts(), task), text);
    }

    void statusLines_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("amount");
        QTest::newRow("queued") << int(DownloadStatus::queued) << u"10.0 MB · Waiting in queue..."_s
                                << u"2.5 MB / 10.0 MB"_s;
        // The helper's task has no speed sample yet, so neither a speed nor a time left can be
        // given.
        QTest::newRow("downloading, no speed yet")
            << int(DownloadStatus::downloading) << u"10.0 MB · Calculating..."_s << u"2.5 MB / 10.0 MB"_s;
        QTest::newRow("paused") << int(DownloadStatus::paused) << u"10.0 MB · Paused - 2.5 MB downloaded"_s
                                << u"2.5 MB / 10.0 MB"_s;
        // The task still says 2.5 MB received, but a completed row shows the total on both sides,
        // so it never looks unfinished.
        QTest::newRow("completed shows the total twice")
            << int(DownloadStatus::completed) << u"10.0 MB · Completed"_s << u"10.0 MB / 10.0 MB"_s;
        QTest::newRow("failed") << int(DownloadStatus::failed) << u"10.0 MB · Failed"_s << u"2.5 MB / 10.0 MB"_s;
    }
    void statusLines() {
        QFETCH(int, status);
        // 10 * 1024 * 1024 bytes read as "10.0 MB", so a MB here is 1024 * 1024 bytes; a quarter
        // of it is 2621440 bytes, or "2.5 MB".
        const DownloadTask t = task(DownloadStatus(status), 10 * 1024 * 1024, 10 * 1024 * 1024 / 4);
        QTEST(display::downloadStatusLine(texts(), t), "line");
        QTEST(display::downloadAmount(t), "amount");
    }

    void speedAndTimeLeft() {
        DownloadTask t = task(DownloadStatus::downloading, 10 * 1024 * 1024, 0);
        // Taking the task's own sample time as the start makes the interval exactly one second,
        // however long the test takes.
        const LocalDateTime start = t.lastSpeedSampleAt;
        // 1 MB in 1000000 microseconds gives 1.0 MB/s. 9 of the 10 MB remain, hence 9 seconds.
        t.updateProgress(1024 * 1024,
                         LocalDateTime::fromMicrosecondsSinceEpoch(start.microsecondsSinceEpoch() + 1000000));
        QCOMPARE(display::downloadStatusLine(texts(), t), u"10.0 MB · 1.0 MB/s · 9 sec left"_s);
        QCOMPARE(display::timeLeft(texts(), 59), u"59 sec left"_s);
        // 150 seconds are 2.5 minutes and read as 3, so the fraction is not simply cut off.
        QCOMPARE(display::timeLeft(texts(), 150), u"3 min left"_s);
        QCOMPARE(display::timeLeft(texts(), 7200), u"2 hr left"_s);
        QCOMPARE(display::timeLeft(texts(u"de"_s), 150), u"noch 3 Min."_s);
    }

    void rowIcons_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("tone");
        // The ending is compared without regard to case.
        QTest::newRow("upper-case MKV") << u"Film.MKV"_s << u"file_video"_s << u"purple"_s;
        QTest::newRow("webp") << u"a.webp"_s << u"file_image"_s << u"blue"_s;
        QTest::newRow("7z") << u"b.7z"_s << u"file_archive"_s << u"amber"_s;
        QTest::newRow("flac") << u"c.flac"_s << u"file_audio"_s << u"orange"_s;
        QTest::newRow("txt") << u"notes.txt"_s << u"text_snippet"_s << u"grey"_s;
        // Without a dot there is no ending, even though the name itself is well known, so the
        // generic icon is used.
        QTest::newRow("no dot") << u"Makefile"_s << u"file_generic"_s << u"primary"_s;
    }
    void rowIcons() {
        QFETCH(QString, name);
        const display::FileTypeIcon icon = display::downloadIcon(name);
        QTEST(icon.icon, "icon");
        QTEST(icon.tone, "tone");
    }

    // In a right-to-left language a status line starting with a size still reads right to left:
    // sizes sit in isolates, so the first strong letter outside them (the language's own) sets
    // the line's direction. Left-to-right languages get no marks.
    // The buttons a row offers and the tones they wear follow the status alone.
    void rowButtonsPerStatus_data() {
        QTest::addColumn<DownloadStatus>("status");
        // The names are joined by spaces in the order the test below adds them; another order in a
        // row would fail.
        QTest::addColumn<QString>("buttons"); // of pause, resume, cancel, retry, remove
        QTest::addColumn<QString>("cancelTone");
        QTest::addColumn<QString>("removeIcon");
        QTest::addColumn<QString>("removeTone");
        QTest::addColumn<QString>("barTone");
        // Cancelling a queued task is grey, as nothing has been received yet in the usual case;
        // the other statuses use the error tone, even where no cancel button is offered.
        QTest::newRow("queued") << DownloadStatus::queued << u"cancel"_s << u"grey"_s << u"delete_bin"_s << u"grey"_s
                                << u"primary"_s;
        QTest::newRow("downloading") << DownloadStatus::downloading << u"pause cancel"_s << u"error"_s
                                     << u"delete_bin"_s << u"grey"_s << u"primary"_s;
        // The only status whose progress bar uses the secondary tone.
        QTest::newRow("paused") << DownloadStatus::paused << u"resume cancel"_s << u"error"_s << u"delete_bin"_s
                                << u"grey"_s << u"secondary"_s;
        QTest::newRow("failed") << DownloadStatus::failed << u"retry"_s << u"error"_s << u"delete_bin"_s << u"grey"_s
                                << u"primary"_s;
        // The remove button doubles as the sign of success here: a green tick in place of the bin.
        QTest::newRow("completed") << DownloadStatus::completed << u"remove"_s << u"error"_s << u"check_circle"_s
                                   << u"green"_s << u"primary"_s;
        QTest::newRow("cancelled") << DownloadStatus::cancelled << u"remove"_s << u"error"_s << u"delete_bin"_s
                                   << u"grey"_s << u"primary"_s;
    }
    void rowButtonsPerStatus() {
        QFETCH(DownloadStatus, status);
        const DownloadRow row = DownloadRow::of(texts(), task(status, 1000, 400));
        // Collecting the flags into one text checks the whole set, so a button too many fails as
        // surely as a missing one.
        QStringList buttons;
        if (row.canPause)
            buttons << u"pause"_s;
        if (row.canResume)
            buttons << u"resume"_s;
        if (row.canCancel)
            buttons << u"cancel"_s;
        if (row.canRetry)
            buttons << u"retry"_s;
        if (row.canRemove)
            buttons << u"remove"_s;
        QTEST(buttons.join(u' '), "buttons");
        QTEST(row.cancelTone, "cancelTone");
        QTEST(row.removeIcon, "removeIcon");
        QTEST(row.removeTone, "removeTone");
        QTEST(row.barTone, "barTone");
        // A failed row always says why.
        QCOMPARE(row.errorText.isEmpty(), status != DownloadStatus::failed);
    }

    void rightToLeftStatusLines_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("rightToLeft");
        // U+2068 opens an isolate whose direction follows its own first strong letter, and U+2069
        // closes it.
        const QString fsi(QChar(0x2068)), pdi(QChar(0x2069));
        QTest::newRow("ar paused") << u"ar"_s << int(DownloadStatus::paused)
                                   << fsi + u"10.0 MB"_s + pdi + u" · متوقف مؤقتًا - تم تنزيل "_s + fsi + u"2.5 MB"_s +
                                          pdi
                                   << true;
        QTest::newRow("ar queued") << u"ar"_s << int(DownloadStatus::queued)
                                   << fsi + u"10.0 MB"_s + pdi + u" · في انتظار الدور..."_s << true;
        // An empty line means that the wording is not compared; direction and marks are still
        // checked.
        QTest::newRow("ur completed") << u"ur"_s << int(DownloadStatus::completed) << QString() << true;
        QTest::newRow("fa failed") << u"fa"_s << int(DownloadStatus::failed) << QString() << true;
        QTest::newRow("en paused has no marks")
            << u"en"_s << int(DownloadStatus::paused) << u"10.0 MB · Paused - 2.5 MB downloaded"_s << false;
        QTest::newRow("de queued has no marks") << u"de"_s << int(DownloadStatus::queued) << QString() << false;
    }
    void rightToLeftStatusLines() {
        QFETCH(QString, locale);
        QFETCH(int, status);
        QFETCH(QString, line);
        QFETCH(bool, rightToLeft);
        const QString composed = display::downloadStatusLine(
            texts(locale), task(DownloadStatus(status), 10 * 1024 * 1024, 10 * 1024 * 1024 / 4));
        if (!line.isEmpty())
            QCOMPARE(composed, line);
        // Qt goes by the first strong letter outside isolates. Without the marks, the "M" of "10.0
        // MB" would be that letter and turn the Arabic line left to right.
        QCOMPARE(composed.isRightToLeft(), rightToLeft);
        QCOMPARE(composed.contains(QChar(0x2068)), rightToLeft);
        // Each isolate has to be closed, or it would reach to the end of the line and take in the
        // words after the size.
        QCOMPARE(composed.count(QChar(0x2068)), composed.count(QChar(0x2069)));
    }

    // Speed and the received amount are isolated too; the time left stays in the language's words.
    void rightToLeftSpeedLine() {
        DownloadTask t = task(DownloadStatus::downloading, 10 * 1024 * 1024, 0);
        const LocalDateTime start = t.lastSpeedSampleAt;
        // The same numbers as in the English speed test: 1 MB in one second.
        t.updateProgress(1024 * 1024,
                         LocalDateTime::fromMicrosecondsSinceEpoch(start.microsecondsSinceEpoch() + 1000000));
        const QString fsi(QChar(0x2068)), pdi(QChar(0x2069));
        const QString line = display::downloadStatusLine(texts(u"ar"_s), t);
        // Only the amount is isolated; the "per second" sign after it belongs to the language and
        // stays outside. The rest of the line, the time left, is not compared.
        QVERIFY2(line.startsWith(fsi + u"10.0 MB"_s + pdi + u" · "_s + fsi + u"1.0 MB"_s + pdi + u"/ث · "_s),
                 qPrintable(line));
        QVERIFY(line.isRightToLeft());
    }

    void historyDates_data() {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("text");
        // The rows sit just below or on a change of unit: 59 seconds are not yet a minute, 59
        // minutes not yet an hour, 23 hours not yet a day.
        QTest::newRow("59 seconds") << qint64(59) << u"Just now"_s;
        QTest::newRow("59 minutes") << qint64(59 * 60) << u"59m ago"_s;
        QTest::newRow("23 hours") << qint64(23 * 3600) << u"23h ago"_s;
        QTest::newRow("1 day") << qint64(86400) << u"1d ago"_s;
        QTest::newRow("6 days") << qint64(6 * 86400) << u"6d ago"_s;
        // From 7 days on the date itself is shown: 20 March less 7 days is 13 March.
        QTest::newRow("7 days") << qint64(7 * 86400) << u"Mar 13, 2026"_s;
    }
    void historyDates() {
        QFETCH(qint64, secondsAgo);
        // The present is passed in as a fixed time, so the results do not depend on the day the
        // test runs.
        const LocalDateTime now(QDateTime(QDate(2026, 3, 20), QTime(12, 0)));
        QTEST(display::historyDate(texts(), LocalDateTime(now.toQDateTime().addSecs(-secondsAgo)), now), "text");
    }

    // Changes of the manager reach the rows in batches; a change updates rows in place.
    void rowsFollowTheManagerInBatches() {
        // Declared before the manager, which works with its preferences and files, so that it is
        // destroyed after it.
        FakePlatform fake;
        DownloadManager manager(
            *fake.preferences, nullptr, [] { return qint64(0); }, nullptr, fake.platform().files);
        // The manager finishes starting in the event loop, so the test waits for that before it
        // adds a download.
        QVERIFY(QTest::qWaitFor([&] { return manager.isInitialized(); }, 5000));
        TransferScreenServices services;
        services.downloads = &manager;
        DownloadsViewModel model;
        // Checks the model's signals and indexes at each change and reports a breach as a test
        // failure. It is created before attach() so that it sees the first row arrive.
        QAbstractItemModelTester tester(model.all(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The texts are handed over as a function, so the model can ask for them again instead of
        // keeping one set.
        model.attach(services, [] { return texts(); });
        QCOMPARE(model.all()->rowCount(), 0);

        // Port 9 on loopback: nothing answers, so the task fails after being queued.
        const QString id = manager.addDownload(
            {fake.directories->root(), u"f"_s, u"report.pdf"_s, 9, u"127.0.0.1"_s, std::nullopt, 1000});
        QCOMPARE(model.all()->rowCount(), 0); // not before the batch interval
        QTRY_COMPARE(model.all()->rowCount(), 1);
        // The spies start after the first row has arrived; from here on only changes to that row
        // are expected.
        QSignalSpy reset(model.all(), &QAbstractItemModel::modelReset);
        QSignalSpy removed(model.all(), &QAbstractItemModel::rowsRemoved);
        QTRY_VERIFY_WITH_TIMEOUT(model.hasFailed(), 10000);
        const QModelIndex row = model.all()->index(0, 0);
        QCOMPARE(row.data(DownloadRowsModel::StatusRole).toString(), u"failed"_s);
        QCOMPARE(row.data(DownloadRowsModel::IconRole).toString(), u"file_pdf"_s);
        // The row went from queued to failed without being removed or the model being reset,
        // either of which would make a view lose its selection or current row.
        QCOMPARE(reset.size() + removed.size(), 0);

        model.clearFailed(); // an action shows at once
        // Read without running the event loop in between, so the row must be gone when
        // clearFailed() returns, not at the next batch.
        QCOMPARE(model.all()->rowCount(), 0);
        QVERIFY(!model.hasFailed());
        Q_UNUSED(id);
    }
};

QTEST_MAIN(DownloadTextsTest)
#include "tst_download_texts.moc"
