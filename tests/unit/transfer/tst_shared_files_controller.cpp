/*
 * Drives the sharing controller from request to result: files or texts go in, items reach the
 * repository, the controller's state follows, and the outcome comes back through a callback.
 * Sharing finishes later, so the tests run the event loop until the callback arrives, whereas
 * removal and clearing are checked straight after the call. Shared texts become files in a folder
 * given to the controller, and much of the checking is about which files it may delete: its own
 * texts, but not the user's files. Failures must leave state, store and text folder as they were.
 */
#include "FakePlatform.h"
#include "LogCapture.h"
#include "features/transfer/application/SharedFilesController.h"
#include "features/transfer/data/SharedFileAccess.h"
#include "features/transfer/data/SharedFilesRepository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

// A controller over an in-memory store, with files to share in a throwaway folder.
struct Fixture {
    // The text folder is a subfolder of the fake documents directory, apart from the folder that
    // holds the files to share.
    Fixture()
        : repository(*fake.preferences),
          controller(&repository, fake.directories->documentsDirectory() + u"/shared_texts"_s) {}

    QString makeFile(const QString &name, const QByteArray &content) {
        const QString path = files.filePath(name);
        QFile file(path);
        // A helper that returns a value cannot use the test macros that return early, so a failed
        // setup ends the whole program. The file is closed when the function returns, before
        // anyone reads it.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Runs an operation and waits for its end; gives the failure text, empty on success.
    template <typename Start>
    QString run(Start start) {
        bool ended = false;
        QString failure;
        // A separate flag marks the end because an empty failure text already means success.
        start([&](std::exception_ptr error) {
            ended = true;
            failure = Logger::describe(error);
        });
        // Waiting keeps the event loop running, which lets the callback be delivered. After 20
        // seconds a non-empty text is returned, so a hanging operation fails the caller's
        // comparison.
        if (!QTest::qWaitFor([&] { return ended; }, 20000))
            return u"did not end"_s;
        return failure;
    }

    QString shareText(const QString &text, const std::optional<QString> &pin = {}) {
        return run([&](auto done) { controller.shareText(text, pin, done); });
    }
    QString shareFiles(const QStringList &paths, const std::optional<QString> &pin = {}) {
        return run([&](auto done) { controller.shareFiles(paths, pin, done); });
    }

    // The order of these members matters: the repository is built from the fake's preferences and
    // the controller from the repository and the fake's directories. Destruction runs in reverse,
    // so the controller goes before what it uses.
    FakePlatform fake;
    QTemporaryDir files;
    SharedFilesRepository repository;
    SharedFilesController controller;
};

} // namespace

class TestSharedFilesController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A null repository is refused at construction with a logic_error, so no controller can exist
    // without a store.
    void noRepository() {
        try {
            SharedFilesController controller(nullptr, u"/tmp"_s);
            QFAIL("created without a repository");
        } catch (const std::logic_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()), u"SharedFilesRepository not initialized"_s);
        }
    }

    void startsWithTheStoredList() {
        FakePlatform fake;
        SharedFilesRepository repository(*fake.preferences);
        SharedFile item;
        item.id = u"kept"_s;
        item.name = u"a.txt"_s;
        item.path = u"/nowhere/a.txt"_s;
        item.sharedAt = LocalDateTime::now();
        // The item must be stored before the controller is built, because the list is loaded in
        // the constructor. Its file does not exist, which shows that loading does not drop such
        // items.
        repository.addSharedFile(item);
        SharedFilesController controller(&repository, u"/tmp/unused"_s);
        QCOMPARE(controller.state().files.size(), 1);
        QCOMPARE(controller.state().files[0].id, u"kept"_s);
    }

    void shareFiles_data() {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<QString>("pin");
        // A null PIN in a row stands for no PIN given and is turned into nullopt before the call.
        QTest::newRow("one existing, one missing")
            << QStringList{u"a.bin"_s} << QStringList{u"gone.bin"_s} << QString();
        QTest::newRow("only missing") << QStringList{} << QStringList{u"x"_s, u"y"_s} << QString();
        QTest::newRow("two with a PIN") << QStringList{u"a.bin"_s, u"b.bin"_s} << QStringList{} << u"1234"_s;
        QTest::newRow("empty PIN protects nothing") << QStringList{u"a.bin"_s} << QStringList{} << u""_s;
        // A folder is not a file to share.
        QTest::newRow("a folder") << QStringList{} << QStringList{u"."_s} << QString();
    }
    void shareFiles() {
        QFETCH(QStringList, existing);
        QFETCH(QStringList, missing);
        QFETCH(QString, pin);
        Fixture fixture;
        QStringList paths;
        // Existing files come first, so stored item i matches both existing[i] and paths[i], and
        // everything from existing.size() onwards should have been skipped.
        for (const QString &name : existing)
            paths << fixture.makeFile(name, name.toUtf8().repeated(3));
        for (const QString &name : missing)
            paths << fixture.files.filePath(name);
        QSignalSpy changes(&fixture.controller, &SharedFilesController::stateChanged);
        LogCapture log;

        // Skipped paths are not a failure: even a request with nothing but missing files ends
        // without an error.
        QCOMPARE(fixture.shareFiles(paths, pin.isNull() ? std::nullopt : std::optional(pin)), QString());

        const QList<SharedFile> stored = fixture.repository.getSharedFiles();
        QCOMPARE(fixture.controller.state().files, stored);
        QCOMPARE(stored.size(), existing.size());
        // A batch gives one change signal however many files it has, so two files still count 1.
        // If nothing was shared there is no signal, and the next check shows that no key is
        // created either.
        QCOMPARE(changes.size(), existing.isEmpty() ? 0 : 1);
        QCOMPARE(fixture.fake.preferences->values.contains(u"shared_files"_s), !existing.isEmpty());
        for (qsizetype i = 0; i < stored.size(); ++i) {
            QCOMPARE(stored[i].name, existing[i]);
            QCOMPARE(stored[i].path, paths[i]);
            // The content is the name three times over, so "a.bin" gives 5 * 3 = 15 bytes. This
            // holds because the names are ASCII, one byte per character.
            QCOMPARE(stored[i].size, existing[i].size() * 3);
            QCOMPARE(stored[i].type, SharedFileType::file);
            QVERIFY(!stored[i].textContent);
            QCOMPARE(stored[i].isProtected(), !pin.isEmpty());
            if (!pin.isEmpty()) {
                QVERIFY(!stored[i].pinHash->contains(pin));
                QVERIFY(sharedfiles::acceptsPin(stored[i], pin));
                QVERIFY(!sharedfiles::acceptsPin(stored[i], u"0000"_s));
            }
        }
        for (const QString &path : paths.mid(existing.size()))
            QVERIFY(log.messages().contains(u"Skipping non-existent file: "_s + path));
        if (!existing.isEmpty())
            QVERIFY(log.messages().contains(u"Shared %1 files"_s.arg(existing.size()) +
                                            (pin.isEmpty() ? u""_s : u" (PIN protected)"_s)));
    }

    void shareText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("size");
        // Sizes count UTF-8 bytes, not characters. "aé!" is 1 + 2 + 1 = 4, and the emoji with the
        // CJK character is 4 + 3 = 7, although both strings have a QString length of 3.
        QTest::newRow("ASCII") << u"hello"_s << qint64(5);
        QTest::newRow("one two-byte character") << u"aé!"_s << qint64(4);
        QTest::newRow("emoji and CJK") << u"😀中"_s << qint64(7);
    }
    void shareText() {
        QFETCH(QString, text);
        QFETCH(qint64, size);
        Fixture fixture;
        LogCapture log;
        QCOMPARE(fixture.shareText(text, u"42"_s), QString());

        QCOMPARE(fixture.controller.state().files.size(), 1);
        const SharedFile item = fixture.controller.state().files.constFirst();
        QCOMPARE(item.type, SharedFileType::text);
        QCOMPARE(item.textContent, std::optional(text));
        QCOMPARE(item.size, size);
        QVERIFY(QRegularExpression(u"^text_\\d{13}\\.txt$"_s).match(item.name).hasMatch());
        QVERIFY(sharedfiles::acceptsPin(item, u"42"_s));
        // In the program's own folder, never in the shared temporary one.
        QCOMPARE(item.path, fixture.controller.textFolder() + u"/"_s + item.name);
        QVERIFY(!item.path.startsWith(QDir::tempPath() + u"/text_"_s));
        QFile file(item.path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), text.toUtf8());
        // The mask 0x7700 covers the owner and user permission bits. Nothing may remain once they
        // are removed, so group and others have no access to the folder.
        QCOMPARE(QFileInfo(fixture.controller.textFolder()).permissions() & ~QFileDevice::Permissions(0x7700),
                 QFileDevice::Permissions());
        // The dots follow the text even when it is short enough to be logged whole.
        QVERIFY(log.messages().contains(u"Shared text: "_s + text + u"... (PIN protected)"_s));
    }

    void textsOfOneMomentGetTheirOwnFilesInOrder() {
        Fixture fixture;
        int ended = 0;
        // All three are started without waiting in between, so their files may be named at the
        // same moment. A name clash would make one text overwrite another.
        for (const QString &text : {u"first"_s, u"second"_s, u"third"_s})
            fixture.controller.shareText(text, std::nullopt, [&](std::exception_ptr) { ++ended; });
        // The counter also rises on failure. Success is shown by the checks below, which open
        // every file and compare its content.
        QTRY_COMPARE_WITH_TIMEOUT(ended, 3, 20000);
        QStringList contents;
        QSet<QString> paths;
        for (const SharedFile &item : fixture.controller.state().files) {
            QFile file(item.path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            contents.append(QString::fromUtf8(file.readAll()));
            paths.insert(item.path);
        }
        QCOMPARE(paths.size(), 3);
        // Stored in the order they were shared.
        QCOMPARE(contents, (QStringList{u"first"_s, u"second"_s, u"third"_s}));
    }

    void removalDeletesOnlyTextFiles_data() {
        QTest::addColumn<bool>("clearAll");
        QTest::newRow("remove one by one") << false;
        QTest::newRow("clear all") << true;
    }
    void removalDeletesOnlyTextFiles() {
        QFETCH(bool, clearAll);
        Fixture fixture;
        // Shared first, so the user's file is items[0] and the text is items[1]. The removals
        // below depend on that order.
        const QString userFile = fixture.makeFile(u"mine.doc"_s, "keep me");
        QCOMPARE(fixture.shareFiles({userFile}), QString());
        QCOMPARE(fixture.shareText(u"note"_s), QString());
        const QList<SharedFile> items = fixture.controller.state().files;
        QCOMPARE(items.size(), 2);
        const QString textPath = items[1].path;
        QVERIFY(QFile::exists(textPath));

        if (clearAll) {
            fixture.controller.clearAllSharedFiles();
            QVERIFY(!fixture.fake.preferences->values.contains(u"shared_files"_s));
        } else {
            // The text's file must be gone as soon as the call returns, while the other entry
            // stays.
            fixture.controller.removeSharedFile(items[1].id);
            QVERIFY(!QFile::exists(textPath));
            QCOMPARE(fixture.controller.state().files.size(), 1);
            // An unknown id leaves the list at one item.
            fixture.controller.removeSharedFile(u"no such id"_s);
            QCOMPARE(fixture.controller.state().files.size(), 1);
            // Removing the user's file only takes it off the list. The last check of the test
            // confirms that the file is still on disk.
            fixture.controller.removeSharedFile(items[0].id);
        }
        QVERIFY(fixture.controller.state().files.isEmpty());
        QVERIFY(!QFile::exists(textPath));
        QVERIFY(QFile::exists(userFile));
    }

    void aTextItemNamingAForeignFileLeavesItAlone() {
        // A stored text item whose path lies outside the program's folder (an older version
        // wrote texts into the temporary folder) never deletes that file.
        Fixture fixture;
        const QString outside = fixture.makeFile(u"text_1700000000000.txt"_s, "someone's");
        SharedFile item;
        item.id = u"old"_s;
        item.name = u"text_1700000000000.txt"_s;
        item.path = outside;
        item.sharedAt = LocalDateTime::now();
        item.type = SharedFileType::text;
        item.textContent = u"someone's"_s;
        // The item is put straight into the repository after the controller was built, to plant a
        // path that the controller would not have chosen itself.
        fixture.repository.addSharedFile(item);
        // The entry has to leave the store even though its file is kept. Being of type text is not
        // enough for deletion: the path must also lie in the text folder.
        fixture.controller.removeSharedFile(u"old"_s);
        QVERIFY(fixture.repository.getSharedFiles().isEmpty());
        QVERIFY(QFile::exists(outside));
    }

    void refusedStoreReportsAndKeepsState_data() {
        QTest::addColumn<bool>("text");
        QTest::newRow("files") << false;
        QTest::newRow("text") << true;
    }
    void refusedStoreReportsAndKeepsState() {
        QFETCH(bool, text);
        Fixture fixture;
        const QString path = fixture.makeFile(u"a.bin"_s, "abc");
        // Set after the fixture is built, so the refusal hits the sharing itself and not the
        // setup.
        fixture.fake.preferences->refuseWrites = true;
        QSignalSpy failures(&fixture.controller, &SharedFilesController::operationFailed);
        // The same failure is reported twice, once to the callback and once through
        // operationFailed, with the same text.
        const QString failure = text ? fixture.shareText(u"lost?"_s) : fixture.shareFiles({path});
        QCOMPARE(failure, u"write refused"_s);
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures[0][0].toString(), u"write refused"_s);
        QVERIFY(fixture.controller.state().files.isEmpty());
        // A text that could not be stored leaves no file behind.
        QVERIFY(QDir(fixture.controller.textFolder()).entryList(QDir::Files).isEmpty());
    }

    void unwritableTextFolderFails() {
        FakePlatform fake;
        SharedFilesRepository repository(*fake.preferences);
        QTemporaryDir dir;
        // A plain file stands where the parent folder would have to be, so creating "texts" below
        // it fails whatever rights the test runs with.
        const QString blocker = dir.filePath(u"file"_s);
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Built by hand because the fixture fixes its own text folder.
        SharedFilesController controller(&repository, blocker + u"/texts"_s);
        bool ended = false;
        QString failure;
        controller.shareText(u"x"_s, std::nullopt, [&](std::exception_ptr error) {
            ended = true;
            failure = Logger::describe(error);
        });
        QTRY_VERIFY_WITH_TIMEOUT(ended, 20000);
        QVERIFY2(failure.startsWith(u"Cannot create folder"_s), qPrintable(failure));
        // A text whose file could not be written must not appear in the store.
        QVERIFY(repository.getSharedFiles().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSharedFilesController)
#include "tst_shared_files_controller.moc"
