// The texts and rows that the home and transfer screens show, and how their models change.
#include "FakePlatform.h"
#include "features/home/presentation/HomeModels.h"
#include "features/home/presentation/HomeViewModel.h"
#include "features/transfer/application/SharedFilesController.h"
#include "features/transfer/application/TransferController.h"
#include "features/transfer/data/ResumableStore.h"
#include "features/transfer/data/SharedFileAccess.h"
#include "features/transfer/data/SharedFilesRepository.h"
#include "features/transfer/presentation/DisplayTexts.h"
#include "features/transfer/presentation/PeerFilesViewModel.h"
#include "features/transfer/presentation/TransferDetailsViewModel.h"
#include "features/transfer/presentation/TransferRowsModel.h"
#include "features/transfer/presentation/TransferScreenServices.h"
#include "l10n/Localization.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

// The Localization is built on the first call and shared by all later ones, and each call asks for
// English again before taking the current texts. The function has no parameters, so the tests can
// also hand it to attach() as the source of a view model's texts.
AppLocalizations english() {
    static Localization localization;
    localization.setRequestedLocale(LocaleId::parse(u"en"_s));
    return localization.current();
}

// A fixed moment in place of the real clock keeps the expected ages and dates constant. Noon
// leaves hours of margin on both sides: should a clock change fall inside the span, an hour's
// shift would not move the result to another date.
const LocalDateTime now(QDateTime(QDate(2026, 3, 20), QTime(12, 0, 0)));

// A negative count gives a moment after now, which the "in the future" row uses.
LocalDateTime before(qint64 seconds) { return LocalDateTime(now.toQDateTime().addSecs(-seconds)); }

// Builds a job from pairs of size and bytes sent, and adds the sizes up in totalBytes. For {{100,
// 100}, {100, 0}, {200, 0}} that is 400 with 100 sent. Zero targets leave targetPeerIds empty,
// which is how the tests describe a received job. The creation time is fixed because
// transferRowTexts checks it in the subtitle.
TransferJob job(const QString &id, TransferState state, QList<std::pair<qint64, qint64>> items, int targets = 1) {
    TransferJob job;
    job.id = id;
    job.state = state;
    job.createdAt = LocalDateTime(QDateTime(QDate(2026, 3, 5), QTime(14, 7)));
    for (int i = 0; i < targets; ++i)
        job.targetPeerIds.append(u"peer-%1"_s.arg(i));
    for (qsizetype i = 0; i < items.size(); ++i) {
        TransferItem item;
        // Items are numbered within their job, so the first item of job "a" has the id "a-0" and
        // the name "item0.bin". The one-item rows expect that name as their title.
        item.id = id + u"-"_s + QString::number(i);
        item.name = u"item%1.bin"_s.arg(i);
        item.size = items[i].first;
        item.sentBytes = items[i].second;
        job.items.append(item);
        job.totalBytes += item.size;
    }
    return job;
}

} // namespace

// The tests climb from single display functions through the row models to whole view models, the
// last working on real controllers over a fake platform. Each test builds its own objects on the
// stack. What is pointed to is declared before what points to it, because locals are destroyed in
// reverse order.
class HomeViewModelsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void relativeTimeOfSharedItems_data() {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("expected");
        // The rows sit close to the limits between the units: 59 seconds is still "Just now" and
        // 60 is a minute. Units are cut, not rounded, so 3599 seconds give 59 minutes and 86399
        // give 23 hours.
        QTest::newRow("59 seconds") << qint64(59) << u"Just now"_s;
        // Minus 3600 seconds lies an hour ahead of now. Such a time reads as just now, not as a
        // negative age.
        QTest::newRow("in the future") << qint64(-3600) << u"Just now"_s;
        QTest::newRow("one minute") << qint64(60) << u"1m ago"_s;
        QTest::newRow("59 minutes 59 seconds") << qint64(3599) << u"59m ago"_s;
        QTest::newRow("61 minutes") << qint64(61 * 60) << u"1h ago"_s;
        QTest::newRow("23 hours 59 minutes") << qint64(86399) << u"23h ago"_s;
        QTest::newRow("6 days 23 hours") << qint64(6 * 86400 + 23 * 3600) << u"6d ago"_s;
        // From seven full days on, the date replaces the age. Seven days before 20 March is 13
        // March, written day first and without padding.
        QTest::newRow("7 days") << qint64(7 * 86400) << u"13/3/2026"_s;
        QTest::newRow("8 days, no leading zeros") << qint64(15 * 86400) << u"5/3/2026"_s;
    }
    void relativeTimeOfSharedItems() {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, expected);
        QCOMPARE(display::sharedAgo(english(), before(secondsAgo), now), expected);
    }

    void sharedFileIcons_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        // Both the extension and its case vary in these rows; "Report.PDF" and "song.WAV" must
        // match like their lower-case forms.
        QTest::newRow("upper-case PDF") << u"Report.PDF"_s << u"file_pdf"_s;
        QTest::newRow("jpeg") << u"holiday.jpeg"_s << u"file_image"_s;
        QTest::newRow("gif") << u"a.b.gif"_s << u"file_image"_s;
        QTest::newRow("docx") << u"letter.docx"_s << u"file_doc"_s;
        QTest::newRow("rar") << u"backup.rar"_s << u"file_archive"_s;
        QTest::newRow("wav") << u"song.WAV"_s << u"file_audio"_s;
        QTest::newRow("avi") << u"clip.avi"_s << u"file_video"_s;
        // Only what follows the last dot counts. That is "gz" here, which has no icon of its own,
        // while "rar" above gets the archive icon.
        QTest::newRow("tar.gz takes the last part") << u"sources.tar.gz"_s << u"file_generic"_s;
        QTest::newRow("no dot") << u"README"_s << u"file_generic"_s;
        QTest::newRow("shared text") << u"text_1718000000000.txt"_s << u"file_generic"_s;
        // A name ending in a dot has an empty extension and gets the generic icon, just like a
        // name without a dot.
        QTest::newRow("ends with a dot") << u"odd."_s << u"file_generic"_s;
    }
    // The home screen's cards and another device's file rows pick the same icon.
    void sharedFileIcons() {
        QFETCH(QString, name);
        QFETCH(QString, icon);
        QCOMPARE(display::sharedFileIcon(name), icon);

        RemoteFileRowsModel rows;
        // The row is of the kind "file", so its icon has to come from the name. The kind "text"
        // would give the text icon instead, as the next test shows.
        rows.setFiles({RemoteFile{u"1"_s, name, 10, {}, u"file"_s, false}}, {});
        QCOMPARE(rows.data(rows.index(0), RemoteFileRowsModel::IconRole).toString(), icon);
    }

    // A shared text on another device shows the text icon, whatever its name.
    void remoteTextRowsShowTheTextIcon() {
        RemoteFileRowsModel rows;
        // The tester listens to the model's signals and checks after each change that rows and
        // indexes still obey the item model contract. In QtTest mode a breach is reported as a
        // test failure. It is created before setFiles so that it sees the first rows arrive.
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        rows.setFiles({RemoteFile{u"t"_s, u"text_1718000000000.txt"_s, 5, {}, u"text"_s, false},
                       RemoteFile{u"p"_s, u"scan.pdf"_s, 5, {}, u"file"_s, true}},
                      {});
        QCOMPARE(rows.data(rows.index(0), RemoteFileRowsModel::IconRole).toString(), u"text_snippet"_s);
        QCOMPARE(rows.data(rows.index(1), RemoteFileRowsModel::IconRole).toString(), u"file_pdf"_s);
        // QML delegates reach a role by this name, so renaming it would break them without any
        // compile error.
        QCOMPARE(rows.roleNames().value(RemoteFileRowsModel::IconRole), QByteArray("iconName"));
    }

    void byteSizes_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // Plain bytes are shown whole; from 1024 on, the value is divided by steps of 1024 and
        // gets one decimal. So 1023 stays "1023 B", and 1536 / 1024 gives "1.5 KB".
        QTest::newRow("zero") << qint64(0) << u"0 B"_s;
        QTest::newRow("below a kilobyte") << qint64(1023) << u"1023 B"_s;
        QTest::newRow("one kilobyte") << qint64(1024) << u"1.0 KB"_s;
        QTest::newRow("one and a half") << qint64(1536) << u"1.5 KB"_s;
        QTest::newRow("ten megabytes") << qint64(10 * 1024 * 1024) << u"10.0 MB"_s;
        // The first factor is a qint64, so the whole product is computed in 64 bits. It is
        // 2684354560, more than a 32-bit int can hold, and divided by 1024 three times it gives
        // 2.5.
        QTest::newRow("two and a half gigabytes") << qint64(5) * 512 * 1024 * 1024 << u"2.5 GB"_s;
    }
    void byteSizes() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(display::byteSize(bytes), text);
    }

    void avatarLetters_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("letter");
        QTest::newRow("empty") << QString() << u"?"_s;
        QTest::newRow("lower case") << u"laptop"_s << u"L"_s;
        QTest::newRow("accented") << u"émile"_s << u"É"_s;
        // This letter takes two UTF-16 units in a QString. Taking only the first QChar would leave
        // half a surrogate pair, which is not a character.
        QTest::newRow("outside the basic plane stays whole") << u"𝒜lpha"_s << u"𝒜"_s;
    }
    void avatarLetters() {
        QFETCH(QString, name);
        QFETCH(QString, letter);
        QCOMPARE(display::avatarLetter(name), letter);
    }

    void transferRowTexts_data() {
        QTest::addColumn<TransferJob>("job");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("stateName");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<bool>("canPause");
        QTest::addColumn<bool>("canResume");
        QTest::newRow("one item, sending") << job(u"a"_s, TransferState::inProgress, {{1000, 250}}) << u"item0.bin"_s
                                           << u"Sending"_s << u"In Progress"_s << u"25.0%"_s << true << false;
        // Progress is counted over all the items by bytes, not by finished items: 100 of 400 bytes
        // is 25.0%, although one item of three is done.
        QTest::newRow("three items, paused")
            << job(u"b"_s, TransferState::paused, {{100, 100}, {100, 0}, {200, 0}}) << u"3 items"_s << u"Paused"_s
            << u"Paused"_s << u"25.0%"_s << false << true;
        // The total is zero, so a plain division would be 0 / 0. The expected text is "0.0%", even
        // though the job is completed.
        QTest::newRow("nothing to send") << job(u"c"_s, TransferState::completed, {{0, 0}}) << u"item0.bin"_s
                                         << u"Completed"_s << u"Completed"_s << u"0.0%"_s << false << false;
        // The text shows the reported share as it is, 150 of 100 bytes, while the progress value
        // for the same row has to stay within 0 and 1, as the check at the end of transferRowTexts
        // requires.
        QTest::newRow("more reported than promised")
            << job(u"d"_s, TransferState::inProgress, {{100, 150}}) << u"item0.bin"_s << u"Sending"_s
            << u"In Progress"_s << u"150.0%"_s << true << false;
    }
    void transferRowTexts() {
        QFETCH(TransferJob, job);
        const TransferRow row = TransferRow::of(english(), job);
        // QTEST compares with the column of the current row named in the quotes, so these checks
        // need no QFETCH of their own.
        QTEST(row.title, "title");
        QTEST(row.chipLabel, "chip");
        QTEST(display::transferStateName(english(), job.state), "stateName");
        QTEST(row.percentText, "percent");
        QTEST(row.canPause, "canPause");
        QTEST(row.canResume, "canResume");
        // Cancelling is offered exactly when the job can be paused or resumed; the table holds
        // both cases, the completed row being the one with neither.
        QCOMPARE(row.canCancel, row.canPause || row.canResume);
        QVERIFY(row.progress >= 0.0 && row.progress <= 1.0);
        // The single device comes from the helper's default of one target, and the time from its
        // fixed 14:07 shown on a twelve-hour clock. Only the beginning is compared, so whatever
        // follows the minutes is left open.
        QVERIFY(row.subtitle.startsWith(u"1 device • Mar 5, 2:07"_s));
    }

    // Retry and resume send again, so only jobs this device sends offer them; nothing under way
    // can be removed.
    void transferActionsFollowTheJob_data() {
        QTest::addColumn<TransferState>("state");
        QTest::addColumn<int>("targets");
        QTest::addColumn<QString>("actions"); // of pause, resume, retry, cancel, remove
        QTest::newRow("sending") << TransferState::inProgress << 1 << u"pause cancel"_s;
        // A queued job offers nothing at all, not even removal.
        QTest::newRow("queued") << TransferState::queued << 1 << QString();
        // A paused send can be both cancelled and removed, unlike a running one, which has to be
        // paused or cancelled first.
        QTest::newRow("paused send") << TransferState::paused << 1 << u"resume cancel remove"_s;
        QTest::newRow("failed send") << TransferState::failed << 1 << u"retry remove"_s;
        // The state is the same as in the row above, but with zero targets the job is a receipt.
        // This device cannot send it again, so retry is missing.
        QTest::newRow("failed receipt") << TransferState::failed << 0 << u"remove"_s;
        QTest::newRow("completed") << TransferState::completed << 2 << u"remove"_s;
        QTest::newRow("cancelled") << TransferState::cancelled << 1 << u"remove"_s;
    }
    void transferActionsFollowTheJob() {
        QFETCH(TransferState, state);
        QFETCH(int, targets);
        const TransferRow row = TransferRow::of(english(), job(u"j"_s, state, {{100, 10}}, targets));
        // The actions are collected in a fixed order: pause, resume, retry, cancel, remove. The
        // expected strings must name them in that order, since the joined text is compared as a
        // whole. With no action the joined text is empty and equals the null QString of the
        // "queued" row.
        QStringList actions;
        if (row.canPause)
            actions << u"pause"_s;
        if (row.canResume)
            actions << u"resume"_s;
        if (row.canRetry)
            actions << u"retry"_s;
        if (row.canCancel)
            actions << u"cancel"_s;
        if (row.canRemove)
            actions << u"remove"_s;
        QTEST(actions.join(u' '), "actions");
    }

    void aFailedRowSaysWhy_data() {
        QTest::addColumn<std::optional<QString>>("message");
        QTest::addColumn<QString>("reason");
        QTest::newRow("with a message") << std::optional<QString>(u"The device refused the connection"_s)
                                        << u"The device refused the connection"_s;
        // Without a message the row falls back on the general word for the state, so a failed row
        // is never left without a reason.
        QTest::newRow("without one") << std::optional<QString>() << u"Failed"_s;
    }
    void aFailedRowSaysWhy() {
        QFETCH(std::optional<QString>, message);
        // The helper sets no errorType, so these jobs have nothing but the message to explain the
        // failure.
        TransferJob failed = job(u"f"_s, TransferState::failed, {{100, 10}});
        failed.errorMessage = message;
        QTEST(TransferRow::of(english(), failed).reason, "reason");
        // Other states carry no reason, even with an old message stored.
        TransferJob paused = failed.copyWith(TransferState::paused);
        QCOMPARE(TransferRow::of(english(), paused).reason, QString());
    }

    // Home keeps paused and failed jobs in a list of their own, apart from those under way and
    // those done; removing one takes it off.
    void homeListsStoppedJobs() {
        FakePlatform fake;
        // The controller is given a bare pointer to the store. Declared first, the store is
        // destroyed after the controller and stays valid for as long as the controller lives.
        std::unique_ptr<ResumableStore> store = ResumableStore::initialize(*fake.directories);
        TransferController controller(store.get(), {});
        // One job for each of five states. They enter through addReceivedTransfer because it takes
        // a ready-made job, so no sending is needed to reach a state.
        for (const auto &[id, state] :
             {std::pair{u"run"_s, TransferState::inProgress}, std::pair{u"held"_s, TransferState::paused},
              std::pair{u"done"_s, TransferState::completed}, std::pair{u"broken"_s, TransferState::failed},
              std::pair{u"dropped"_s, TransferState::cancelled}})
            controller.addReceivedTransfer(job(id, state, {{100, 10}}));
        TransferScreenServices services;
        // Only the transfers service is filled in; the view model has to work with the others left
        // unset.
        services.transfers = &controller;
        HomeViewModel model;
        model.attach(services, english);
        // Reads the ids row by row through the model's own role, as a view would. The comparisons
        // below therefore check the order of the rows too, not just which jobs are present.
        const auto ids = [](QAbstractItemModel *rows) {
            QStringList list;
            for (int i = 0; i < rows->rowCount(); ++i)
                list << rows->index(i, 0).data(TransferRowsModel::IdRole).toString();
            return list;
        };
        // The stopped jobs keep the order in which they were added. The cancelled job "dropped"
        // shows up in none of the three lists.
        QCOMPARE(ids(model.stoppedTransfers()), (QStringList{u"held"_s, u"broken"_s}));
        QCOMPARE(ids(model.activeTransfers()), QStringList{u"run"_s});
        QCOMPARE(ids(model.recentTransfers()), QStringList{u"done"_s});
        // Row 1 is "broken", which has no message, so its reason is the general word, as in
        // aFailedRowSaysWhy.
        QCOMPARE(model.stoppedTransfers()->index(1, 0).data(TransferRowsModel::ReasonRole).toString(), u"Failed"_s);
        model.removeTransfer(u"broken"_s);
        QCOMPARE(ids(model.stoppedTransfers()), QStringList{u"held"_s});
        model.removeTransfer(u"nope"_s); // gone meanwhile: nothing thrown
    }

    void itemPercents_data() {
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("text");
        // An item of size zero has no share to compute and reads "0%", even though nothing of it
        // is left to send.
        QTest::newRow("empty item") << qint64(0) << qint64(0) << u"0%"_s;
        // An item's percentage has no decimals, unlike the one for the whole job: 1 of 3 bytes
        // reads "33%".
        QTest::newRow("a third") << qint64(1) << qint64(3) << u"33%"_s;
        QTest::newRow("whole") << qint64(7) << qint64(7) << u"100%"_s;
    }
    void itemPercents() {
        QFETCH(qint64, sent);
        QFETCH(qint64, size);
        QTEST(display::itemPercent(sent, size), "text");
    }

    // A progress tick changes one row in place; nothing is reset, inserted or removed.
    void progressTickChangesOneRow() {
        TransferRowsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const TransferJob first = job(u"a"_s, TransferState::inProgress, {{1000, 100}});
        const TransferJob second = job(u"b"_s, TransferState::inProgress, {{1000, 100}});
        model.setJobs(english(), {first, second});
        // The spies are created after the first setJobs, so the rows inserted by that first fill
        // are not counted.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

        TransferJob ticked = second;
        // Only the second job moves on, from 100 to 600 of 1000 bytes, which gives the "60.0%"
        // checked below. The first is handed over unchanged and must not be reported.
        ticked.items[0].sentBytes = 600;
        model.setJobs(english(), {first, ticked});
        QCOMPARE(changed.size(), 1);
        // The first argument of dataChanged is the top left index of the changed area, here the
        // second row.
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
        // None of the counts can be negative, so a sum of zero means that each is zero. A reset
        // would make a view drop its delegates and its scroll position on every tick.
        QCOMPARE(reset.size() + inserted.size() + removed.size(), 0);
        QCOMPARE(model.data(model.index(1), TransferRowsModel::PercentTextRole).toString(), u"60.0%"_s);

        // The same state again changes nothing.
        model.setJobs(english(), {first, ticked});
        // The spy keeps counting from its creation, so a count still at 1 means that the second,
        // identical call sent no signal.
        QCOMPARE(changed.size(), 1);
    }

    void peerCardsShowTheFirstFive() {
        PeerCardsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<Peer> peers;
        // The first peer has an empty name to bring up the "?" letter; the others start with a
        // small "d", shown as "D". Seven peers are two more than the cards can show.
        for (int i = 0; i < 7; ++i)
            peers.append(Peer{.id = u"p%1"_s.arg(i), .name = i == 0 ? QString() : u"device %1"_s.arg(i)});
        model.setPeers(peers, HomeViewModel::peerCardLimit);
        QCOMPARE(model.rowCount(), 5);
        QCOMPARE(model.data(model.index(0), PeerCardsModel::LetterRole).toString(), u"?"_s);
        QCOMPARE(model.data(model.index(1), PeerCardsModel::LetterRole).toString(), u"D"_s);
        QCOMPARE(model.data(model.index(4), PeerCardsModel::IdRole).toString(), u"p4"_s);
        // The heading counts all seven peers, not the five that have a card.
        QCOMPARE(english().devicesFound(peers.size()), u"7 devices found"_s);
        // The first peer leaves: the others move up, one row is added at the end.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // Dropping p0 leaves p1 to p6, so the five cards now show p1 to p5 and the last row holds
        // p5. The change must come as row removals, insertions or moves, without a reset.
        model.setPeers(peers.mid(1), HomeViewModel::peerCardLimit);
        QCOMPARE(model.rowCount(), 5);
        QCOMPARE(model.data(model.index(4), PeerCardsModel::IdRole).toString(), u"p5"_s);
        QCOMPARE(reset.size(), 0);
    }

    void pinChoices_data() {
        QTest::addColumn<bool>("protect");
        QTest::addColumn<QString>("typed");
        // The choice has three outcomes. An invalid QVariant keeps the dialog open, a valid but
        // empty string means sharing without a PIN, and any other string is the trimmed PIN.
        QTest::addColumn<QVariant>("choice");
        QTest::newRow("switch off ignores the field") << false << u"1234"_s << QVariant(QString());
        QTest::newRow("spaces around the PIN") << true << u"  1234 "_s << QVariant(u"1234"_s);
        QTest::newRow("blank keeps the dialog open") << true << u"   "_s << QVariant();
        QTest::newRow("empty keeps the dialog open") << true << QString() << QVariant();
    }
    void pinChoices() {
        QFETCH(bool, protect);
        QFETCH(QString, typed);
        QFETCH(QVariant, choice);
        HomeViewModel model;
        const QVariant result = model.pinChoice(protect, typed);
        // Validity is compared first because toString() gives an empty string both for an invalid
        // QVariant and for one holding an empty string. Comparing only the texts would confuse
        // "stay open" with "no PIN".
        QCOMPARE(result.isValid(), choice.isValid());
        if (choice.isValid())
            QCOMPARE(result.toString(), choice.toString());
    }

    // Sharing through the view model reaches the real controller; the rows follow its state,
    // the empty state goes, and a shared text empties the buffer.
    void sharingFillsTheRows() {
        FakePlatform fake;
        // The folder and its contents are deleted when this object goes out of scope, so it has to
        // live until the end of the test.
        QTemporaryDir files;
        SharedFilesRepository repository(*fake.preferences);
        SharedFilesController controller(&repository, fake.directories->documentsDirectory() + u"/texts"_s);
        TransferScreenServices services;
        services.sharedFiles = &controller;
        // This test uses the real clock, and the items are looked at within moments of being
        // shared, so their age reads "Just now".
        services.clock = [] { return LocalDateTime::now(); };
        HomeViewModel model;
        QAbstractItemModelTester tester(model.sharedItems(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.attach(services, english);
        QVERIFY(model.showEmptyState());

        QStringList paths;
        for (const QString &name : {u"photo.png"_s, u"Notes.PDF"_s, u"data"_s}) {
            // The file is closed at the end of each pass, which writes its buffered bytes out. The
            // share then finds the full 1536 bytes, shown later as "1.5 KB".
            QFile file(files.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(1536, 'x'));
            paths.append(file.fileName());
        }
        QSignalSpy succeeded(&model, &HomeViewModel::succeeded);
        model.shareFiles(paths, u" 4321 "_s);
        // wait() succeeds only for a signal that arrives after it was called. The test thus relies
        // on the answer coming through the event loop and not from inside shareFiles.
        QVERIFY(succeeded.wait(10000));
        // The first argument of the signal is the title and the second is the message.
        QCOMPARE(succeeded.first().at(1).toString(),
                 u"Shared 3 files successfully! Other devices can now download them."_s);
        QCOMPARE(model.sharedCount(), 3);
        QCOMPARE(model.sharedCountText(), u"3 files available for download"_s);
        QVERIFY(!model.showEmptyState());
        const QAbstractItemModel *rows = model.sharedItems();
        // The rows keep the order of the paths, so row 1 is "Notes.PDF".
        QCOMPARE(rows->data(rows->index(1, 0), SharedItemsModel::IconRole).toString(), u"file_pdf"_s);
        QCOMPARE(rows->data(rows->index(1, 0), SharedItemsModel::SizeTextRole).toString(), u"1.5 KB"_s);
        QCOMPARE(rows->data(rows->index(1, 0), SharedItemsModel::AgoTextRole).toString(), u"Just now"_s);
        QVERIFY(rows->data(rows->index(0, 0), SharedItemsModel::ProtectedRole).toBool());
        // The PIN was given as " 4321 " and is accepted without the spaces, so it was trimmed on
        // its way to the stored file.
        QVERIFY(sharedfiles::acceptsPin(controller.state().files.first(), u"4321"_s));

        model.setTextBuffer(u"  hello  "_s);
        model.shareText(model.textToShare(), QString());
        // The same spy now waits for its second signal, which is why the checks after it read
        // last() and no longer first().
        QVERIFY(succeeded.wait(10000));
        QCOMPARE(succeeded.last().at(0).toString(), u"Text Shared"_s);
        QCOMPARE(model.textBuffer(), QString());
        QCOMPARE(model.sharedCount(), 4);
        // The text was shared with a null PIN and took the new last row, number 3, which must not
        // be marked as protected although the files before it are.
        QVERIFY(!rows->data(rows->index(3, 0), SharedItemsModel::ProtectedRole).toBool());
    }

    // Folders and vanished paths are left out of a share: the message counts what was shared
    // and names what was not; nothing shared is a failure.
    void shareNamesWhatItSkipped_data() {
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<QString>("signalName");
        QTest::addColumn<QString>("message");
        QTest::newRow("one file, a folder, a missing path")
            << true << u"succeeded"_s
            << u"Shared 1 file successfully! Other devices can now download them.\nNot shared (folders or missing "
               u"files): "
               u"album, gone.txt"_s;
        // With nothing shared the same list of names arrives through the failed signal, without
        // the line about success.
        QTest::newRow("only a folder and a missing path")
            << false << u"failed"_s << u"Not shared (folders or missing files): album, gone.txt"_s;
    }
    void shareNamesWhatItSkipped() {
        QFETCH(bool, withFile);
        QFETCH(QString, signalName);
        QFETCH(QString, message);
        FakePlatform fake;
        QTemporaryDir files;
        SharedFilesRepository repository(*fake.preferences);
        SharedFilesController controller(&repository, fake.directories->documentsDirectory() + u"/texts"_s);
        TransferScreenServices services;
        services.sharedFiles = &controller;
        HomeViewModel model;
        model.attach(services, english);
        QVERIFY(QDir(files.path()).mkdir(u"album"_s));
        // The folder exists but is not a file, and gone.txt is never created, which gives one path
        // of each kind to skip. The message names them in this order.
        QStringList paths{files.filePath(u"album"_s), files.filePath(u"gone.txt"_s)};
        if (withFile) {
            QFile file(files.filePath(u"photo.png"_s));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The real file goes to the front, so the skipped paths behind it show that the share
            // goes on to the whole list. The names in the message keep their order.
            paths.prepend(file.fileName());
        }
        QSignalSpy succeeded(&model, &HomeViewModel::succeeded);
        QSignalSpy failed(&model, &HomeViewModel::failed);
        model.shareFiles(paths, QString());
        // Only the expected signal is waited for. If the other one came instead, the wait would
        // run out after ten seconds and fail the test.
        QSignalSpy &answered = signalName == u"succeeded"_s ? succeeded : failed;
        QVERIFY(answered.wait(10000));
        // Only the end is compared, so the message may begin with other words. On a mismatch the
        // whole message is printed.
        QVERIFY2(answered.first().at(1).toString().endsWith(message), qPrintable(answered.first().at(1).toString()));
        QCOMPARE(model.sharedCount(), withFile ? 1 : 0);
    }

    void failedShareKeepsTheText() {
        FakePlatform fake;
        SharedFilesRepository repository(*fake.preferences);
        // On Linux /proc is provided by the kernel and takes no new folders, not even from root.
        // Writing the shared text there fails whatever rights the test runs with.
        SharedFilesController controller(&repository, u"/proc/no-such-folder/texts"_s);
        TransferScreenServices services;
        services.sharedFiles = &controller;
        HomeViewModel model;
        model.attach(services, english);
        model.setTextBuffer(u"keep me"_s);
        QSignalSpy failed(&model, &HomeViewModel::failed);
        model.shareText(model.textToShare(), QString());
        QVERIFY(failed.wait(10000));
        QCOMPARE(failed.first().at(0).toString(), u"Sharing Failed"_s);
        // What follows the prefix depends on the failure, so only the beginning is pinned.
        QVERIFY(failed.first().at(1).toString().startsWith(u"Failed to share text: "_s));
        // The buffer is emptied only after a successful share, as sharingFillsTheRows checks.
        // After a failure the user's text must still be there to try again.
        QCOMPARE(model.textBuffer(), u"keep me"_s);
    }

    void detailsWithoutAJob() {
        TransferScreenServices services;
        TransferDetailsViewModel model;
        model.attach(services, english);
        // None of the services is set, so there is no controller to look the id up in. The getters
        // have to answer with "not found" and empty values instead of reaching through a null
        // pointer.
        model.setJobId(u"42"_s);
        QVERIFY(!model.found());
        QVERIFY(model.facts().isEmpty());
        QVERIFY(!model.canCancel());
        model.cancel(); // nothing to reach, nothing thrown
    }
};

// The macro creates the application object before the first test runs. The waits on signals above
// need its event loop.
QTEST_MAIN(HomeViewModelsTest)
#include "tst_home_view_models.moc"
