// Where the owner of a state folder is found, and who may own it: one lock per folder, and a
// socket folder that no other user can have prepared.
#include "cli/InstanceLock.h"
#include "cli/OwnerAddress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace qf;

class OwnerAddressTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void oneLockPerStateFolder() {
        QTemporaryDir dir;
        InstanceLock first(dir.path());
        QVERIFY(first.tryAcquire());
        InstanceLock second(dir.path());
        QVERIFY(!second.tryAcquire());
        QVERIFY(second.error().isEmpty()); // held, not broken
        // Another folder is another owner.
        QTemporaryDir other;
        InstanceLock elsewhere(other.path());
        QVERIFY(elsewhere.tryAcquire());
        {
            InstanceLock gone(QDir(dir.path()).filePath(u"sub"_s));
            QVERIFY(gone.tryAcquire());
        }
        InstanceLock again(QDir(dir.path()).filePath(u"sub"_s));
        QVERIFY(again.tryAcquire()); // released with its holder
    }

    void addressFollowsTheFolderItself() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(u"home-a/state"_s));
        QVERIFY(QDir(dir.path()).mkpath(u"home-b/state"_s));
        QVERIFY(QFile::link(dir.filePath(u"home-a"_s), dir.filePath(u"alias"_s)));
        const QString a = owner::socketPath(dir.filePath(u"home-a/state"_s));
        QCOMPARE(owner::socketPath(dir.filePath(u"alias/state"_s)), a);
        QVERIFY(owner::socketPath(dir.filePath(u"home-b/state"_s)) != a);
    }

    // A socket folder made by someone else, or open to others, is never used.
    void socketFolderMustBePrivate_data() {
        QTest::addColumn<QString>("prepare"); // what is at the folder's place before
        QTest::addColumn<bool>("usable");
        QTest::newRow("nothing: created 0700") << u"none"_s << true;
        QTest::newRow("a private folder") << u"0700"_s << true;
        QTest::newRow("a folder others may enter") << u"0755"_s << false;
        QTest::newRow("a folder others may write") << u"0777"_s << false;
        QTest::newRow("a link to a folder") << u"link"_s << false;
    }
    void socketFolderMustBePrivate() {
        QFETCH(QString, prepare);
        QFETCH(bool, usable);
        QTemporaryDir base;
        const QString folder = base.filePath(u"quillferry-test"_s);
        const QByteArray name = QFile::encodeName(folder);
        if (prepare == u"link"_s) {
            QVERIFY(QDir(base.path()).mkdir(u"real"_s));
            QVERIFY(::chmod(QFile::encodeName(base.filePath(u"real"_s)).constData(), 0700) == 0);
            QVERIFY(QFile::link(base.filePath(u"real"_s), folder));
        } else if (prepare != u"none"_s) {
            QVERIFY(QDir(base.path()).mkdir(u"quillferry-test"_s));
            QVERIFY(::chmod(name.constData(), mode_t(prepare.toUInt(nullptr, 8))) == 0);
        }
        const std::optional<QString> refused = owner::prepareSocketFolder(folder + u"/owner"_s);
        QCOMPARE(!refused, usable);
        if (usable) {
            struct stat info {};
            QCOMPARE(::stat(name.constData(), &info), 0);
            QCOMPARE(info.st_mode & 07777, mode_t(0700));
        }
    }
};

QTEST_GUILESS_MAIN(OwnerAddressTest)
#include "tst_owner_address.moc"
