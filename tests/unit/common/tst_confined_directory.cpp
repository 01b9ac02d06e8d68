// Writes beneath the download folder: nothing outside it is opened, renamed, removed or made,
// whatever links are planted inside it, with openat2 and with the walk of older kernels.
#include "LinuxConfinedFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <unistd.h>

using namespace qf;
using namespace Qt::StringLiterals;

// Twelve named operations are sent through one dispatcher to an opened folder, each returning an
// error number, and afterwards the tests compare what lies on disk with what was planted. A small
// tree of folders and links is built anew where links matter, so no test sees another's leftovers.
// The order is the same throughout: build the tree, open the folder, act through that handle, then
// inspect with ordinary path-based helpers that do not go through the code under test. Where a
// resolution is a test column, the same body runs once for each way of resolving names.
Q_DECLARE_METATYPE(qf::ConfinedResolution)

namespace {

bool writeFile(const QString &path, const QByteArray &content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A missing file and an emptied one give different results, "<missing>" and "", so a victim that
// was removed or truncated fails the comparison with "precious" either way. Opening by path
// follows links, so reading a link's name shows its target's content.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// System is in the filter so that links whose target is gone are listed too, and Hidden so that a
// stray dot file cannot go unnoticed. Sorting by name lets callers compare with literal lists.
QStringList entries(const QString &path) {
    return QDir(path).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

void addResolutions() {
    QTest::addColumn<ConfinedResolution>("resolution");
    QTest::newRow("openat2") << ConfinedResolution::openat2;
    QTest::newRow("component walk") << ConfinedResolution::componentWalk;
}

// "in" (the folder, with "file-link" to outside/victim.txt and "dir-link" to outside) beside
// "outside".
struct PlantedLinks {
    PlantedLinks() {
        inside = dir.filePath(u"in"_s);
        outside = dir.filePath(u"outside"_s);
        QDir().mkpath(inside);
        QDir().mkpath(outside);
        writeFile(outside + u"/victim.txt"_s, "precious");
        QFile::link(outside + u"/victim.txt"_s, inside + u"/file-link"_s);
        QFile::link(outside, inside + u"/dir-link"_s);
        writeFile(inside + u"/mine.txt"_s, "mine");
    }
    // Owns the whole tree, which is deleted from disk when the struct goes out of scope.
    QTemporaryDir dir;
    QString inside;
    QString outside;
};

// Runs one operation by its name; the error it ended with.
int run(ConfinedDirectory &folder, const QString &operation, const QString &name) {
    // A successful open hands over a descriptor that the caller must close; closing it here keeps
    // the loops over all operations from leaking one per call.
    const auto closing = [](const FileSystemResult<int> &opened) {
        if (opened.ok())
            ::close(opened.value);
        return opened.error;
    };
    if (operation == u"write")
        return closing(folder.openForWriting(name, ConfinedDirectory::Creation::ifMissing, 0644));
    if (operation == u"create")
        return closing(folder.openForWriting(name, ConfinedDirectory::Creation::exclusive, 0644));
    if (operation == u"open existing")
        return closing(folder.openForWriting(name, ConfinedDirectory::Creation::none, 0));
    if (operation == u"read")
        return closing(folder.openForReading(name));
    if (operation == u"remove")
        return folder.remove(name);
    if (operation == u"make folder")
        return folder.makeDirectory(name, 0755);
    // For this operation, "rename over" and "link to", the tested name is the destination and
    // mine.txt the source, so mine.txt must exist in the folder or the error would come from the
    // source instead. "rename from" turns this round and tests the name as the source.
    if (operation == u"rename to")
        return folder.renameNoReplace(u"mine.txt"_s, name);
    if (operation == u"rename over")
        return folder.renameReplacing(u"mine.txt"_s, name);
    if (operation == u"rename from")
        return folder.renameReplacing(name, u"taken.txt"_s);
    if (operation == u"link to")
        return folder.link(u"mine.txt"_s, name);
    if (operation == u"status")
        return folder.status(name).error;
    // Takes two steps: a file without a name is created first, then given the tested name. The
    // descriptor is closed whether or not the naming worked.
    if (operation == u"name a nameless file") {
        const FileSystemResult<int> nameless = folder.createNamelessFile(0644);
        if (!nameless.ok())
            return nameless.error;
        const int error = folder.nameFile(nameless.value, name);
        ::close(nameless.value);
        return error;
    }
    // Aborts on a misspelt operation. Returning -1 alone would count as a failed operation and
    // satisfy the tests that only ask for a nonzero result.
    qFatal("unknown operation");
    return -1;
}

// Each string must match a branch of run() exactly; a new operation has to be added in both
// places.
const QStringList allOperations{u"write"_s,       u"create"_s,      u"open existing"_s, u"read"_s,
                                u"remove"_s,      u"make folder"_s, u"rename to"_s,     u"rename over"_s,
                                u"rename from"_s, u"link to"_s,     u"status"_s,        u"name a nameless file"_s};

} // namespace

class TestConfinedDirectory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void namesThatLeaveTheFolderAreRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("absolute") << u"/etc/passwd"_s;
        QTest::newRow("parent") << u".."_s;
        QTest::newRow("climbing") << u"../outside/victim.txt"_s;
        // Goes down one level and up two, so it starts with a real subfolder and still ends at the
        // outside file.
        QTest::newRow("climbing from a subfolder") << u"sub/../../outside/victim.txt"_s;
        // This name and the next two would stay within the folder, yet are refused as well: a name
        // must consist of plain components joined by single slashes.
        QTest::newRow("empty component") << u"sub//x"_s;
        QTest::newRow("trailing slash") << u"sub/"_s;
        QTest::newRow("dot") << u"./x"_s;
    }
    void namesThatLeaveTheFolderAreRefused() {
        QFETCH(QString, name);
        PlantedLinks links;
        // With sub present, the names that pass through it would resolve if they reached the file
        // system, so EINVAL shows that the name itself was refused.
        QVERIFY(QDir().mkpath(links.inside + u"/sub"_s));
        const QStringList before = entries(links.inside);
        LinuxConfinedFileSystem files;
        const auto folder = files.openDirectory(links.inside);
        QVERIFY(folder.ok());
        for (const QString &operation : allOperations)
            QVERIFY2(run(*folder.value, operation, name) == EINVAL, qPrintable(operation));
        QCOMPARE(entries(links.inside), before);
        QCOMPARE(entries(links.outside), QStringList{u"victim.txt"_s});
        QCOMPARE(readFile(links.outside + u"/victim.txt"_s), "precious"_ba);
    }

    // Every operation on a planted link or through a linked folder fails; outside, nothing moves.
    void linksAreNeverFollowed_data() {
        QTest::addColumn<ConfinedResolution>("resolution");
        QTest::addColumn<QString>("name");
        // The two names behind dir-link complement each other: victim.txt exists, so reading or
        // removing it would succeed if the link were followed, while new.txt does not, so creating
        // it would succeed.
        const QStringList names{u"file-link"_s, u"dir-link/victim.txt"_s, u"dir-link/new.txt"_s};
        for (const auto &[resolution, label] : {std::pair{ConfinedResolution::openat2, "openat2"},
                                                std::pair{ConfinedResolution::componentWalk, "walk"}}) {
            for (const QString &name : names)
                QTest::addRow("%s, %s", label, qPrintable(name)) << resolution << name;
        }
    }
    void linksAreNeverFollowed() {
        QFETCH(ConfinedResolution, resolution);
        QFETCH(QString, name);
        LinuxConfinedFileSystem files(resolution);
        for (const QString &operation : allOperations) {
            // A link as the last component is itself what rename, remove and status act on.
            if (name == u"file-link" &&
                QStringList{u"remove"_s, u"rename over"_s, u"rename from"_s, u"status"_s}.contains(operation))
                continue;
            // Built again for each operation, so mine.txt and both links are in place whatever the
            // previous one did.
            PlantedLinks links;
            const auto folder = files.openDirectory(links.inside);
            QVERIFY(folder.ok());
            // Only failure is required, because the error number depends on the operation and on
            // the way names are resolved.
            QVERIFY2(run(*folder.value, operation, name) != 0, qPrintable(operation));
            QCOMPARE(entries(links.outside), QStringList{u"victim.txt"_s});
            QCOMPARE(readFile(links.outside + u"/victim.txt"_s), "precious"_ba);
            QVERIFY2(QFileInfo(links.inside + u"/file-link"_s).isSymLink(), qPrintable(operation));
        }
    }

    // Removing, renaming or looking at a planted link acts on the link, never on its target.
    void aLinkIsHandledAsItself_data() { addResolutions(); }
    void aLinkIsHandledAsItself() {
        QFETCH(ConfinedResolution, resolution);
        PlantedLinks links;
        LinuxConfinedFileSystem files(resolution);
        const auto folder = files.openDirectory(links.inside);
        QVERIFY(folder.ok());
        QCOMPARE(folder.value->status(u"file-link"_s).value.kind, EntryStatus::Kind::symbolicLink);
        // The refused rename must leave mine.txt where it is, since the next step moves it over
        // the link. After that file-link is an ordinary file holding "mine", and removing dir-link
        // leaves it as the only entry.
        QCOMPARE(folder.value->renameNoReplace(u"mine.txt"_s, u"file-link"_s), EEXIST);
        QCOMPARE(folder.value->renameReplacing(u"mine.txt"_s, u"file-link"_s), 0);
        QCOMPARE(readFile(links.inside + u"/file-link"_s), "mine"_ba);
        QCOMPARE(folder.value->remove(u"dir-link"_s), 0);
        QCOMPARE(entries(links.inside), QStringList{u"file-link"_s});
        QCOMPARE(entries(links.outside), QStringList{u"victim.txt"_s});
        QCOMPARE(readFile(links.outside + u"/victim.txt"_s), "precious"_ba);
    }

    void workBeneathTheFolder_data() { addResolutions(); }
    void workBeneathTheFolder() {
        QFETCH(ConfinedResolution, resolution);
        QTemporaryDir dir;
        const QString inside = dir.filePath(u"in"_s);
        LinuxConfinedFileSystem files(resolution);
        // Makes the folder along with a/b beneath it, and has to come first because opening needs
        // an existing folder.
        QCOMPARE(files.createFolder(inside + u"/a/b"_s), 0);
        const auto folder = files.openDirectory(inside);
        QVERIFY(folder.ok());
        QCOMPARE(folder.value->makeDirectory(u"sub"_s, 0755), 0);
        const FileSystemResult<int> created =
            folder.value->openForWriting(u"sub/x.txt"_s, ConfinedDirectory::Creation::exclusive, 0644);
        QVERIFY(created.ok());
        QCOMPARE(::write(created.value, "abc", 3), 3);
        ::close(created.value);
        QCOMPARE(folder.value->openForWriting(u"sub/x.txt"_s, ConfinedDirectory::Creation::exclusive, 0644).error,
                 EEXIST);
        QCOMPARE(folder.value->status(u"sub/x.txt"_s).value.size, 3);
        QCOMPARE(folder.value->link(u"sub/x.txt"_s, u"a/b/y.txt"_s), 0);
        // Refused although both names lead to the same three bytes: a taken name is enough. The
        // next rename, to a free name, succeeds.
        QCOMPARE(folder.value->renameNoReplace(u"a/b/y.txt"_s, u"sub/x.txt"_s), EEXIST);
        QCOMPARE(folder.value->renameNoReplace(u"a/b/y.txt"_s, u"z.txt"_s), 0);
        QCOMPARE(readFile(inside + u"/z.txt"_s), "abc"_ba);
        const FileSystemResult<int> read = folder.value->openForReading(u"z.txt"_s);
        QVERIFY(read.ok());
        ::close(read.value);
        QCOMPARE(folder.value->remove(u"sub/x.txt"_s), 0);
        // The order of the listing is not relied on, hence the sort. After the removal of
        // sub/x.txt its folder stays, and z.txt still holds the content under its own name.
        QStringList names = folder.value->list().value;
        names.sort();
        QCOMPARE(names, (QStringList{u"a"_s, u"sub"_s, u"z.txt"_s}));
        const FileSystemResult<FileSystemSpace> space = folder.value->space();
        QVERIFY(space.ok() && space.value.totalBytes > 0 && space.value.availableBytes <= space.value.totalBytes);
        QCOMPARE(folder.value->currentPath(), inside);
    }

    // The folder itself must be a folder, not a link to one, when it is opened.
    void aLinkedFolderIsNotOpened_data() {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("link") << QString();
        // A trailing slash normally makes the system follow a link even when told not to, so this
        // spelling needs its own row.
        QTest::newRow("link with a trailing slash") << u"/"_s;
    }
    void aLinkedFolderIsNotOpened() {
        QFETCH(QString, suffix);
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(u"real"_s)));
        QVERIFY(QFile::link(dir.filePath(u"real"_s), dir.filePath(u"linked"_s)));
        LinuxConfinedFileSystem files;
        const auto opened = files.openDirectory(dir.filePath(u"linked"_s) + suffix);
        QVERIFY(!opened.ok());
        // Linux may report a link found where a folder is demanded with either error, depending on
        // how the open is made.
        QVERIFY(opened.error == ELOOP || opened.error == ENOTDIR);
        // Links among its parents are the user's own layout and are followed.
        QVERIFY(QDir().mkpath(dir.filePath(u"real/inner"_s)));
        QVERIFY(files.openDirectory(dir.filePath(u"linked/inner"_s)).ok());
    }

    // Once open, the folder is the one it was: moved away and replaced by a link to elsewhere,
    // it still gets the files, and the link's target gets nothing.
    void aFolderReplacedByALinkKeepsItsFiles_data() { addResolutions(); }
    void aFolderReplacedByALinkKeepsItsFiles() {
        QFETCH(ConfinedResolution, resolution);
        PlantedLinks links;
        LinuxConfinedFileSystem files(resolution);
        const auto folder = files.openDirectory(links.inside);
        QVERIFY(folder.ok());
        const QString moved = links.dir.filePath(u"moved"_s);
        QVERIFY(QDir().rename(links.inside, moved));
        // From here the old path leads to the outside folder, while the open handle still belongs
        // to the moved one.
        QVERIFY(QFile::link(links.outside, links.inside));

        // The name is chosen to tell the two folders apart: outside already has a victim.txt, so
        // exclusive creation would fail there, and it succeeds only in the moved folder.
        const FileSystemResult<int> created =
            folder.value->openForWriting(u"victim.txt"_s, ConfinedDirectory::Creation::exclusive, 0644);
        QVERIFY(created.ok());
        ::close(created.value);
        QCOMPARE(folder.value->remove(u"mine.txt"_s), 0);
        QCOMPARE(folder.value->currentPath(), moved);
        QVERIFY(QFileInfo::exists(moved + u"/victim.txt"_s));
        QCOMPARE(entries(links.outside), QStringList{u"victim.txt"_s});
        QCOMPARE(readFile(links.outside + u"/victim.txt"_s), "precious"_ba);

        // The handle outlives the folder's deletion: it then has no path to report and its link
        // count has dropped to zero.
        QVERIFY(QDir(moved).removeRecursively());
        QCOMPARE(folder.value->currentPath(), QString());
        QCOMPARE(folder.value->ownStatus().value.links, 0);
    }
};

QTEST_GUILESS_MAIN(TestConfinedDirectory)
#include "tst_confined_directory.moc"
