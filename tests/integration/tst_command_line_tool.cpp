// The quillferry executable's command line, run as a user would: against a private home, and
// against the real file server on 127.0.0.1 (qf_loopback_device).
#include "../unit/downloads/ScriptedHttpServer.h"
#include "TestSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Drives the quillferry executable as a child process and judges it by its exit code, its two
// output streams and the files it leaves. Tests build a User, whose temporary folders hold the
// program's settings, queue and files, and often a Device, a separate server process on loopback
// that prints its port. User::run sees one command through to its end, while Owner keeps an
// instance running over the same folders, so that later commands of that User are carried out by
// it. A test has to wait for the Owner's socket to appear in its log before relying on it. Device
// and Owner end their processes when destroyed.
struct Result {
    // Stays -1 when the program did not start, ran past its time limit or was ended by a signal,
    // so such a run cannot pass for one of the statuses 0, 1 and 2 that the tests expect.
    int code = -1;
    QString out;
    QString err;
};

// The size is also the seed, so a given size yields the same bytes on every run and a failure can
// be repeated. Two files that must differ therefore need different sizes, as a.bin and b.bin have
// in twoProcesses.
QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(size);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.generate());
    return bytes;
}

// A file that cannot be opened reads as empty, the same as an empty file. Comparing with non-empty
// bytes still catches a missing file, but a check that something is absent from the content needs
// a check for emptiness first.
QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces what the file held. The QFile closes on return, which flushes it, so the bytes are
// there before the path is handed to a child process.
void write(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A user of their own: home, configuration and data folders in a throwaway directory; the
// keyring of the test session.
class User {
public:
    // The folders have to exist before file() or a --received server uses them, because write()
    // creates none. The "out" folder of the download tests is left out on purpose: the program has
    // to make it.
    User() {
        for (const char *folder : {".config", ".local/share", "files", "downloads", "received"})
            QDir(dir_.path()).mkpath(QString::fromLatin1(folder));
        // Starts from the real environment, so that PATH and the session's own variables stay, and
        // then redirects what decides where the program keeps its state.
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(u"HOME"_s, dir_.path());
        env_.insert(u"XDG_CONFIG_HOME"_s, dir_.path() + u"/.config"_s);
        env_.insert(u"XDG_DATA_HOME"_s, dir_.path() + u"/.local/share"_s);
        // Discovery never finds a daemon from here.
        env_.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, u"unix:path=/nonexistent/quillferry-no-system-bus"_s);
        // Values left over from the shell that runs the tests would change results: with a PIN
        // set, share --pin would not read standard input, and logging rules could add lines where
        // a test expects standard error to be empty or a single line.
        env_.remove(u"QUILLFERRY_PIN"_s);
        env_.remove(u"QT_LOGGING_RULES"_s);
    }

    QString path(const QString &name) const { return dir_.path() + u'/' + name; }
    QString file(const QString &name, const QByteArray &bytes) const {
        const QString at = path(u"files/"_s + name);
        write(at, bytes);
        return at;
    }

    // A null PIN, the default, leaves the variable unset, which is how the "no PIN" row differs
    // from the "wrong PIN" row. The test is isNull and not isEmpty, so an empty string that is not
    // null would still set the variable.
    QProcessEnvironment environment(const QString &pin = {}) const {
        QProcessEnvironment env = env_;
        if (!pin.isNull())
            env.insert(u"QUILLFERRY_PIN"_s, pin);
        return env;
    }

    // Returns without waiting for the program. The caller owns the process and can signal it half
    // way through, which the interruption tests depend on.
    void start(QProcess &process, const QStringList &arguments, const QString &pin = {}) const {
        process.setProcessEnvironment(environment(pin));
        process.start(QStringLiteral(QF_HOST_EXECUTABLE), arguments);
    }

    // Runs while this process's event loop keeps turning, for servers that live in the test.
    Result runAlongside(const QStringList &arguments) const {
        QProcess process;
        start(process, arguments);
        Result result;
        // Waiting this way delivers events, so a server object in this process can accept the
        // connection and reply. With run(), waitForFinished would block that server and the
        // command would wait for an answer that cannot come. After 60 seconds the program is
        // killed and the result keeps its -1 and empty texts.
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // Blocks until the program ends, for at most two minutes. A program killed for taking too long
    // gives -1, but what it had printed by then is still returned and shows up in the failure
    // message.
    Result run(const QStringList &arguments, const QString &pin = {}, const QByteArray &input = {}) const {
        QProcess process;
        start(process, arguments, pin);
        Result result;
        if (!process.waitForStarted(10000))
            return result;
        process.write(input);
        // Closing the channel gives the program an end of input after the given bytes. Without it
        // a command that reads its PIN from standard input could wait until the time limit.
        process.closeWriteChannel();
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
        }
        result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

private:
    // Removed together with its content when the User goes. Tests declare the User before the
    // Device and Owner objects, so those are destroyed first and their processes end while the
    // folder still exists.
    QTemporaryDir dir_;
    QProcessEnvironment env_;
};

// The real file server on loopback, its request log kept.
class Device {
public:
    // The arguments are files to offer, each with an optional "=PIN" behind its path, or
    // --received with a folder for pushes and perhaps --refuse. The constructor blocks until the
    // server prints its port: "port 40123" gives 40123 from the sixth character on. If it ends
    // first or is silent for ten seconds the port stays 0 and ready() is false, so tests check
    // ready() before using target().
    explicit Device(const QStringList &arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_LOGGING_RULES"_s, u"quillferry.server.requests.info=true"_s);
        process_.setProcessEnvironment(env);
        process_.start(QStringLiteral(QF_LOOPBACK_DEVICE), arguments);
        while (process_.waitForReadyRead(10000)) {
            const QByteArray line = process_.readAllStandardOutput();
            if (line.startsWith("port ")) {
                port_ = line.mid(5).trimmed().toInt();
                break;
            }
        }
    }
    ~Device() {
        process_.kill();
        process_.waitForFinished();
    }
    QString target() const { return u"127.0.0.1:"_s + QString::number(port_); }
    bool ready() const { return port_ > 0; }
    // Reading standard error empties its buffer, so each call adds the new part to what earlier
    // calls collected. A line the server has only just written may not be there yet, which is why
    // a test waiting for one calls this repeatedly.
    QString log() {
        log_ += QString::fromUtf8(process_.readAllStandardError());
        return log_;
    }

private:
    QProcess process_;
    int port_ = 0;
    QString log_;
};

QJsonArray jsonArray(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).array(); }

// The running owner of a user's state: `--headless`, or the window on the offscreen platform.
class Owner {
public:
    // The twoProcesses rows store these as plain numbers, headless 0 and window 1, which leaves -1
    // free to mean that no owner runs.
    enum Kind { headless, window };

    // Returns as soon as the process is launched. Until waitForSocket() has given a path, a
    // command of the same user may still find no owner and work on the state folder itself.
    Owner(const User &user, Kind kind) {
        QProcessEnvironment env = user.environment();
        // Lets the window run on a machine without a display.
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        process_.setProcessEnvironment(env);
        process_.start(QStringLiteral(QF_HOST_EXECUTABLE),
                       kind == headless ? QStringList{u"--headless"_s} : QStringList());
    }
    ~Owner() { stop(); }

    // The socket it listens on for the command line; empty when it never said.
    QString waitForSocket() {
        (void)QTest::qWaitFor([&] { return !socket().isEmpty() || process_.state() == QProcess::NotRunning; }, 60000);
        return socket();
    }
    // Takes the text after the first announcement up to the end of that line. Section 1 is empty
    // when the announcement is not in the log, so an empty result means that this instance has not
    // said it is listening.
    QString socket() {
        return log().section(u"Listening for the command line at "_s, 1).section(u'\n', 0, 0).trimmed();
    }
    QString log() {
        log_ += QString::fromUtf8(process_.readAllStandardError());
        return log_;
    }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    // QProcess::waitForFinished returns false for a process that has already ended, so the state
    // is looked at first. Otherwise an instance that quit quickly would count as one that never
    // quit.
    bool waitForEnd(int ms = 30000) { return process_.state() == QProcess::NotRunning || process_.waitForFinished(ms); }
    int exitCode() const { return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1; }
    // SIGTERM; the exit code, -1 when it did not end normally.
    int stop() {
        // An ended process has the process id 0, and kill() with 0 signals the caller's whole
        // process group, this test included. The early return also lets the destructor follow an
        // explicit stop().
        if (process_.state() == QProcess::NotRunning)
            return exitCode();
        ::kill(pid_t(process_.processId()), SIGTERM);
        // The instance has 30 seconds to shut down by itself. After that it is killed and -1 is
        // returned, so a hang at exit fails a test that compares with 0.
        if (!process_.waitForFinished(30000)) {
            process_.kill();
            process_.waitForFinished();
            return -1;
        }
        return exitCode();
    }

private:
    QProcess process_;
    QString log_;
};

// The downloads a user's queue holds, by the item they fetch.
QMultiHash<QString, QJsonObject> queueOf(const User &user) {
    // Keeps several entries under one key, so that an item queued twice can be counted. A plain
    // hash would keep the last entry and hide the duplicate.
    QMultiHash<QString, QJsonObject> queue;
    const Result listed = user.run({u"downloads"_s, u"--json"_s});
    for (const QJsonValue &task : jsonArray(listed.out))
        queue.insert(task[u"fileId"_s].toString(), task.toObject());
    return queue;
}

// One request on the owner's socket, and every line of its answer.
QList<QJsonObject> askOwner(const QString &socketPath, const QByteArray &bytes) {
    // Speaks to the socket directly, so that tests can send what the command line would not
    // produce. The given bytes must carry their own line break where the request is meant to be
    // complete.
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(bytes);
    QByteArray answer;
    // The owner closing the connection marks the end of the answer. A silence of 15 seconds ends
    // the loop as well, so a missing reply becomes a short or empty list instead of a hang.
    while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(15000))
        answer += socket.readAll();
    // Bytes that came in together with the disconnect are still buffered after the state has
    // changed, and the last line, which holds the exit status, can be among them.
    answer += socket.readAll();
    QList<QJsonObject> lines;
    // Each line is a JSON object of its own: "err" or "out" lines come first and the last one
    // carries "exit". The empty piece behind the final line break is dropped, so last() is the
    // exit line.
    for (const QByteArray &line : answer.split('\n'))
        if (!line.isEmpty())
            lines.append(QJsonDocument::fromJson(line).object());
    return lines;
}

// Blank lines do not count, and neither does the empty piece after the final line break: "a\nb\n"
// gives two entries.
QStringList lines(const QString &text) { return text.split(u'\n', Qt::SkipEmptyParts); }

// One readable line on standard error.
void verifyOneErrorLine(const Result &result, const QString &fragment) {
    QVERIFY2(result.err.startsWith(u"quillferry: "_s), qPrintable(result.err));
    QVERIFY2(result.err.contains(fragment), qPrintable(result.err));
    // Exactly one line, so a stray library warning or a second message fails the test even when
    // the expected text is there.
    QCOMPARE(lines(result.err).size(), 1);
}

// Gives -1 when there is no .part file, which differs from 0 for one that has just been created.
// The folder is read anew on each call, so polling sees the file grow. With several .part files it
// reports the first by name, so callers use it while a single unfinished download is in the
// folder.
qint64 sizeOfPart(const QString &folder) {
    const QFileInfoList parts = QDir(folder).entryInfoList({u"*.part"_s}, QDir::Files);
    return parts.isEmpty() ? -1 : parts.first().size();
}

} // namespace

// Holds no state between tests: each row builds its own User, so no stored setting, share or
// download passes from one to the next and the tests can run singly or in another order.
class CommandLineToolTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QF_REQUIRE_TEST_SESSION(); }

    void usage_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text"); // on stdout for status 0, else on stderr
        QTest::newRow("help") << QStringList{u"--help"_s} << 0 << u"quillferry send ADDRESS:PORT"_s;
        QTest::newRow("help of a command") << QStringList{u"get"_s, u"--help"_s} << 0 << u"--to FOLDER"_s;
        // Status 2 stands for input that cannot be used as given, such as an unknown option, a
        // malformed address or a missing argument. A well-formed command that fails while it is
        // carried out ends with 1.
        QTest::newRow("unknown option") << QStringList{u"shared"_s, u"--all"_s} << 2 << u"Unknown option"_s;
        QTest::newRow("bad address") << QStringList{u"ls"_s, u"localhost"_s} << 2 << u"Not a device address"_s;
        QTest::newRow("missing id") << QStringList{u"get"_s, u"127.0.0.1:1"_s} << 2 << u"missing the ID"_s;
    }
    void usage() {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, text);
        User user;
        const Result result = user.run(arguments);
        QCOMPARE(result.code, code);
        // The two streams exclude each other: help leaves standard error empty, and a refused
        // command line leaves standard output empty, so a script that reads the output never takes
        // an error for data.
        if (code == 0) {
            QVERIFY2(result.out.contains(text), qPrintable(result.out));
            QVERIFY(result.err.isEmpty());
        } else {
            verifyOneErrorLine(result, text);
            QVERIFY(result.out.isEmpty());
        }
    }

    // The manual page and the completion keep up with the commands that --help lists.
    void manualAndCompletionKnowEveryCommand() {
        User user;
        const Result help = user.run({u"--help"_s});
        QStringList commands;
        // Split at single spaces, the line "  quillferry send ADDRESS:PORT" is "", "",
        // "quillferry", "send" and so on, because the two leading spaces make two empty fields.
        // The command name is field 3.
        for (const QString &line : lines(help.out))
            if (line.startsWith(u"  quillferry "_s))
                commands.append(line.section(u' ', 3, 3));
        // If the layout of the help changed and no line matched, the loop below would check
        // nothing and the test would pass.
        QVERIFY(commands.size() > 5);
        const QString manual = QString::fromUtf8(readAll(QStringLiteral(QF_HOST_SOURCES "/quillferry.1")));
        for (const QString &command : std::as_const(commands)) {
            // Manual pages write a literal hyphen as "\-", so a command name containing one has to
            // be looked up in that form.
            const QString escaped = QString(command).replace(u"-"_s, u"\\-"_s);
            QVERIFY2(manual.contains(u".B "_s + escaped) || manual.contains(u".B quillferry "_s + escaped),
                     qPrintable(command));
            // Bash loads the completion file, passed as $0, and is told that the cursor is on word
            // 1, which holds the first three letters of the command, passed as $1. This is the
            // state after typing those letters and pressing Tab. For "shared" the word is "sha",
            // which fits "share" too, so the check below asks only that the command is among the
            // suggestions.
            QProcess bash;
            bash.start(u"bash"_s, {u"-c"_s,
                                   u"source \"$0\"; COMP_WORDS=(quillferry \"$1\"); COMP_CWORD=1; _quillferry; "
                                   u"printf '%s\\n' \"${COMPREPLY[@]}\""_s,
                                   QStringLiteral(QF_HOST_SOURCES "/quillferry.bash-completion"), command.left(3)});
            QVERIFY(bash.waitForFinished(10000));
            QVERIFY2(QString::fromUtf8(bash.readAllStandardOutput()).split(u'\n').contains(command),
                     qPrintable(command));
        }
    }

    void sharedListIsStored() {
        User user;
        const QString open = user.file(u"notes.txt"_s, "some notes");
        const QString secret = user.file(u"secret.bin"_s, randomBytes(4096));
        const QString typed = user.file(u"typed.bin"_s, "typed PIN");

        const Result first = user.run({u"share"_s, open});
        QCOMPARE(first.code, 0);
        // The line for a new share has four fields separated by tabs: id, size in bytes, open or
        // protected, and name. "some notes" is 10 bytes long. The id is kept to find the item in
        // the list and to unshare it later.
        const QStringList added = first.out.trimmed().split(u'\t');
        QCOMPARE(added.size(), 4);
        QCOMPARE(added.at(1), u"10"_s);
        QCOMPARE(added.at(2), u"open"_s);
        QCOMPARE(added.at(3), u"notes.txt"_s);
        QCOMPARE(user.run({u"share"_s, u"--pin"_s, secret}, u"1234"_s).code, 0);
        // Without QUILLFERRY_PIN the PIN is read from standard input.
        QCOMPARE(user.run({u"share"_s, typed, u"--pin"_s}, {}, "5678\n").code, 0);

        Result listed = user.run({u"shared"_s, u"--json"_s});
        QCOMPARE(listed.code, 0);
        QJsonArray items = jsonArray(listed.out);
        // The items come in the order in which they were shared, so the positions 0, 1 and 2 below
        // stand for the open file, the PIN from the environment and the PIN from standard input.
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0][u"id"_s].toString(), added.at(0));
        QCOMPARE(items[0][u"protected"_s].toBool(), false);
        QCOMPARE(items[1][u"name"_s].toString(), u"secret.bin"_s);
        QCOMPARE(items[1][u"size"_s].toInteger(), 4096);
        QCOMPARE(items[1][u"protected"_s].toBool(), true);
        QCOMPARE(items[2][u"protected"_s].toBool(), true);
        // No PIN is ever kept in the clear.
        const QByteArray preferences = readAll(user.path(u".config/QuillFerry/QuillFerry.ini"_s));
        // readAll gives nothing for a missing file, and a search in nothing finds no PIN, so
        // without this check a moved settings file would make the next line pass.
        QVERIFY(!preferences.isEmpty());
        QVERIFY(!preferences.contains("1234") && !preferences.contains("5678"));

        QCOMPARE(user.run({u"unshare"_s, added.at(0)}).code, 0);
        listed = user.run({u"shared"_s});
        QCOMPARE(listed.code, 0);
        QCOMPARE(lines(listed.out).size(), 2);
        QVERIFY(!listed.out.contains(added.at(0)));
        QVERIFY(QFile::exists(open)); // unsharing leaves the file alone
    }

    void settings() {
        User user;
        const QString folder = user.path(u"elsewhere/inbox"_s);
        const QList<QStringList> changes{
            {u"name"_s, u"  Den PC "_s},       {u"visible"_s, u"false"_s},     {u"auto-accept"_s, u"true"_s},
            {u"bandwidth-limit"_s, u"2048"_s}, {u"download-folder"_s, folder}, {u"language"_s, u"zh-Hant"_s},
            {u"theme"_s, u"dark"_s},           {u"port"_s, u"47400"_s},
        };
        for (const QStringList &change : changes) {
            // Every change is made by a process of its own, so the values read back afterwards
            // have gone through the stored settings.
            const Result result = user.run(QStringList{u"config"_s, u"set"_s} + change);
            QVERIFY2(result.code == 0, qPrintable(change.join(u' ') + u": "_s + result.err));
        }
        const Result all = user.run({u"config"_s, u"get"_s});
        QCOMPARE(all.code, 0);
        // Values are printed in a fixed order and in their stored form: the spaces around the name
        // are gone and zh-Hant has become zh_Hant. The download folder did not exist before, and
        // setting it has created it together with its parent.
        QCOMPARE(lines(all.out), (QStringList{u"name=Den PC"_s, u"visible=false"_s, u"auto-accept=true"_s,
                                              u"bandwidth-limit=2048"_s, u"download-folder="_s + folder,
                                              u"language=zh_Hant"_s, u"theme=dark"_s, u"port=47400"_s}));
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(user.run({u"config"_s, u"get"_s, u"name"_s}).out, u"Den PC\n"_s);

        // A refused value changes nothing.
        const Result refused = user.run({u"config"_s, u"set"_s, u"theme"_s, u"blue"_s});
        QCOMPARE(refused.code, 2);
        verifyOneErrorLine(refused, u"system, light or dark"_s);
        QCOMPARE(user.run({u"config"_s, u"get"_s, u"theme"_s}).out, u"dark\n"_s);
    }

    void untrustingAStranger() {
        User user;
        const Result result = user.run({u"untrust"_s, u"stranger"_s});
        QCOMPARE(result.code, 1);
        verifyOneErrorLine(result, u"The device stranger is not trusted"_s);
    }

    void sharingErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing file") << QStringList{u"share"_s, u"/nonexistent/file.txt"_s} << QByteArray() << 1
                                      << u"File not found: /nonexistent/file.txt"_s;
        QTest::newRow("a folder") << QStringList{u"share"_s, u"/tmp"_s} << QByteArray() << 1 << u"File not found"_s;
        QTest::newRow("unknown id") << QStringList{u"unshare"_s, u"nope"_s} << QByteArray() << 1
                                    << u"No shared item has the id nope"_s;
        QTest::newRow("no PIN at the prompt")
            << QStringList{u"share"_s, u"--pin"_s, u"FILE"_s} << QByteArray("\n") << 2 << u"No PIN given"_s;
    }
    void sharingErrors() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(int, code);
        QFETCH(QString, message);
        User user;
        // The rows are built before any User exists, so they say FILE where the path of a real
        // file belongs. The match is case-sensitive and leaves /nonexistent/file.txt alone.
        arguments.replaceInStrings(u"FILE"_s, user.file(u"a.txt"_s, "a"));
        const Result result = user.run(arguments, {}, input);
        QCOMPARE(result.code, code);
        verifyOneErrorLine(result, message);
        // Nothing was stored.
        QCOMPARE(user.run({u"shared"_s}).out, QString());
    }

    void listing() {
        User user;
        // The "=1234" behind the second path makes the loopback server ask for that PIN. This
        // server uses the file name as the id, so the name appears twice in each row below, as
        // first and as last field.
        Device device({user.file(u"open.txt"_s, "hello"), user.file(u"locked.bin"_s, "secret") + u"=1234"_s});
        QVERIFY(device.ready());
        Result result = user.run({u"ls"_s, device.target()});
        QCOMPARE(result.code, 0);
        QCOMPARE(lines(result.out),
                 (QStringList{u"open.txt\t5\topen\topen.txt"_s, u"locked.bin\t6\tprotected\tlocked.bin"_s}));
        result = user.run({u"ls"_s, device.target(), u"--json"_s});
        QCOMPARE(result.code, 0);
        QCOMPARE(jsonArray(result.out).size(), 2);
        QCOMPARE(jsonArray(result.out)[1][u"protected"_s].toBool(), true);

        // Nothing listens on port 1.
        result = user.run({u"ls"_s, u"127.0.0.1:1"_s});
        QCOMPARE(result.code, 1);
        verifyOneErrorLine(result, u"Cannot connect to peer server at 127.0.0.1:1"_s);
    }

    // Names and dates from another device reach the terminal escaped, one row per item; --json
    // keeps them exact.
    void hostileListings_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sharedAt");
        QTest::addColumn<QString>("shown"); // the name's field, or for a bad date a fragment of the error line
        const QString date = u"2026-12-15T10:00:00.000"_s;
        // Printed raw, the line break and the tabs would turn one item into two rows, the second a
        // complete and believable entry for forged.txt. Escaped as \x0a and \x09 they stay inside
        // the name field of a single row.
        QTest::newRow("forged row") << u"a\n\u2026\t1\topen\tforged.txt"_s << date
                                    << u"a\\x0a\u2026\\x091\\x09open\\x09forged.txt"_s;
        QTest::newRow("window title") << u"\u001b]0;pwned\u0007x.txt"_s << date << u"\\x1b]0;pwned\\x07x.txt"_s;
        QTest::newRow("hidden text") << u"ok\u001b[8msecret\u001b[0m"_s << date << u"ok\\x1b[8msecret\\x1b[0m"_s;
        // U+009B is the one-character form of ESC [, which some terminals obey, so escaping only
        // the characters below the space would let this name clear the screen.
        QTest::newRow("C1 control") << u"a\u009b2Jb"_s << date << u"a\\x9b2Jb"_s;
        // U+202E makes the text after it run from right to left, so the name would be displayed as
        // "invoiceexe.txt" although it ends in .exe.
        QTest::newRow("direction override") << u"invoice\u202etxt.exe"_s << date << u"invoice\\u202etxt.exe"_s;
        QTest::newRow("invalid date clears the screen")
            << u"x.txt"_s << u"\u001b[2J\u001b[Hyesterday"_s << u"\\x1b[2J\\x1b[Hyesterday"_s;
    }
    void hostileListings() {
        QFETCH(QString, name);
        QFETCH(QString, sharedAt);
        QFETCH(QString, shown);
        QJsonObject item{
            {u"id"_s, u"i1"_s}, {u"name"_s, name}, {u"size"_s, 3}, {u"sharedAt"_s, sharedAt}, {u"type"_s, u"file"_s}};
        const QByteArray listing =
            QJsonDocument(QJsonObject{{u"files"_s, QJsonArray{item}}}).toJson(QJsonDocument::Compact);
        // The scripted server runs in this process and gives the prepared listing for every path
        // except /healthz, so these commands have to go through runAlongside.
        qf::test::ScriptedHttpServer peer([&](const QByteArray &path, const QByteArray &) {
            return qf::test::ScriptedHttpServer::Answer{
                qf::test::ScriptedHttpServer::reply(200, path == "/healthz" ? "OK"_ba : listing)};
        });
        const QString target = u"127.0.0.1:"_s + QString::number(peer.port());
        User user;
        const Result text = user.runAlongside({u"ls"_s, target});
        const auto hasControls = [](const QString &output) {
            // Tab and line break are allowed because they separate fields and rows. All other
            // characters below the space fail, as do DEL and the C1 range from 0x7f to 0x9f and
            // the direction override.
            return std::any_of(output.begin(), output.end(), [](QChar c) {
                return (c < u' ' && c != u'\t' && c != u'\n') || (c >= QChar(0x7f) && c <= QChar(0x9f)) ||
                       c == QChar(0x202e);
            });
        };
        QVERIFY2(!hasControls(text.out) && !hasControls(text.err), qPrintable(text.out + text.err));
        // A date that cannot be read makes the whole listing fail with status 1. The message
        // quotes the bad date, so it has to be escaped on standard error just as names are on
        // standard output.
        if (!sharedAt.startsWith(u"2026-"_s)) {
            QCOMPARE(text.code, 1);
            verifyOneErrorLine(text, shown);
            return;
        }
        QCOMPARE(text.code, 0);
        // Comparing the complete list of rows proves that there is only one. It has the same four
        // fields as any listing, with the escaped name last.
        QCOMPARE(lines(text.out), QStringList{u"i1\t3\topen\t"_s + shown});

        const Result json = user.runAlongside({u"ls"_s, target, u"--json"_s});
        QCOMPARE(json.code, 0);
        QCOMPARE(jsonArray(json.out)[0][u"name"_s].toString(), name);
    }

    void downloads_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("pinInEnvironment");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message"); // on stderr when failing
        QTest::newRow("open file") << u"open.bin"_s << QStringList() << QString() << 0 << QString();
        QTest::newRow("PIN from the environment") << u"locked.bin"_s << QStringList() << u"1234"_s << 0 << QString();
        // The environment holds the wrong PIN 9 and the option the right one, so the row passes
        // only if the option takes precedence.
        QTest::newRow("PIN option") << u"locked.bin"_s << QStringList{u"--pin"_s, u"1234"_s} << u"9"_s << 0
                                    << QString();
        QTest::newRow("limited") << u"open.bin"_s << QStringList{u"--limit"_s, u"4194304"_s} << QString() << 0
                                 << QString();
        QTest::newRow("wrong PIN") << u"locked.bin"_s << QStringList() << u"0000"_s << 1 << u"Incorrect PIN"_s;
        QTest::newRow("no PIN") << u"locked.bin"_s << QStringList() << QString() << 1 << u"protected"_s;
        QTest::newRow("unknown item") << u"other.bin"_s << QStringList() << QString() << 1
                                      << u"shares no item with the id other.bin"_s;
    }
    void downloads() {
        QFETCH(QString, id);
        QFETCH(QStringList, options);
        QFETCH(QString, pinInEnvironment);
        QFETCH(int, code);
        QFETCH(QString, message);
        User user;
        // The 17 extra bytes leave a short remainder at the end, so a download that drops or pads
        // its last piece is noticed.
        const QByteArray bytes = randomBytes(3 * 1024 * 1024 + 17);
        Device device({user.file(u"open.bin"_s, bytes), user.file(u"locked.bin"_s, bytes) + u"=1234"_s});
        QVERIFY(device.ready());
        const QString folder = user.path(u"out"_s);
        const Result result =
            user.run(QStringList{u"get"_s, device.target(), id, u"--to"_s, folder} + options, pinInEnvironment);
        QCOMPARE(result.code, code);
        if (code != 0) {
            verifyOneErrorLine(result, message);
            // The final name must not appear for a failed download, since a user or a script would
            // take the file to be complete.
            QVERIFY(!QFile::exists(folder + u'/' + id));
            return;
        }
        // Not a terminal: no progress line, only the saved path, and nothing on standard error.
        QCOMPARE(result.out, folder + u'/' + id + u'\n');
        QVERIFY2(result.err.isEmpty(), qPrintable(result.err));
        QCOMPARE(readAll(folder + u'/' + id), bytes);
        // No .part file is left beside the finished one.
        QCOMPARE(sizeOfPart(folder), -1);
    }

    // On a terminal a progress line is redrawn in place, at most ten times a second.
    void progressOnATerminal() {
        User user;
        const QByteArray bytes = randomBytes(3 * 1024 * 1024);
        Device device({user.file(u"slow.bin"_s, bytes)});
        QVERIFY(device.ready());
        const QString folder = user.path(u"out"_s);
        QProcess terminal;
        terminal.setProcessEnvironment(user.environment());
        // Started before the program, so the measured time includes its start and the limit on
        // redraws below errs on the generous side. At 1 MiB per second the 3 MiB file takes about
        // three seconds, long enough for several redraws.
        QElapsedTimer clock;
        clock.start();
        // script gives the program a pseudo-terminal as its standard output.
        terminal.start(u"script"_s, {u"-q"_s, u"-e"_s, u"-c"_s,
                                     QStringLiteral(QF_HOST_EXECUTABLE) + u" get "_s + device.target() +
                                         u" slow.bin --to "_s + folder + u" --limit 1048576"_s,
                                     u"/dev/null"_s});
        QVERIFY(terminal.waitForFinished(60000));
        const qint64 elapsedMs = clock.elapsed();
        QCOMPARE(terminal.exitCode(), 0);
        const QString shown = QString::fromUtf8(terminal.readAllStandardOutput());
        // A redraw begins with a bare carriage return. The pseudo-terminal also turns every line
        // break into "\r\n", and those are subtracted, as they do not belong to the progress line.
        const qsizetype redraws = shown.count(u'\r') - shown.count(u"\r\n"_s);
        QVERIFY2(redraws >= 2, qPrintable(shown));
        // One redraw per 100 ms, and two more for the first and the last. A run of 3000 ms may
        // show at most 32.
        QVERIFY2(redraws <= elapsedMs / 100 + 2, qPrintable(u"%1 redraws in %2 ms"_s.arg(redraws).arg(elapsedMs)));
        QVERIFY2(shown.contains(u"%  "_s) && shown.contains(u"/s"_s) && shown.contains(u" left"_s), qPrintable(shown));
        QVERIFY2(!shown.contains(u"left left"_s), qPrintable(shown));
        // The saved path comes last, on a line of its own.
        QVERIFY2(shown.trimmed().endsWith(folder + u"/slow.bin"_s), qPrintable(shown.right(200)));
        QCOMPARE(readAll(folder + u"/slow.bin"_s), bytes);
    }

    void interruptedDownloadContinues_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("headless"); // continued by --headless instead of the same command
        QTest::newRow("killed") << int(SIGKILL) << false;
        QTest::newRow("terminated") << int(SIGTERM) << false;
        QTest::newRow("killed, then headless") << int(SIGKILL) << true;
    }
    void interruptedDownloadContinues() {
        QFETCH(int, signal);
        QFETCH(bool, headless);
        User user;
        const QByteArray bytes = randomBytes(8 * 1024 * 1024);
        Device device({user.file(u"big.bin"_s, bytes)});
        QVERIFY(device.ready());
        const QString folder = user.path(u"out"_s);
        const QStringList get{u"get"_s, device.target(), u"big.bin"_s, u"--to"_s, folder};

        QProcess slow;
        // Slow enough that the download's progress has been saved once before it is stopped.
        user.start(slow, get + QStringList{u"--limit"_s, u"524288"_s});
        // Half of the file has to be there before the signal. At 512 KiB per second this takes
        // about eight seconds and leaves as much time again in which the download is still
        // running.
        QTRY_VERIFY_WITH_TIMEOUT(sizeOfPart(folder) >= 4 * 1024 * 1024, 60000);
        ::kill(pid_t(slow.processId()), signal);
        QVERIFY(slow.waitForFinished(15000));
        // SIGTERM can be handled, so the program has to end normally with status 1 and say how to
        // go on. SIGKILL gives it no chance to write anything, so that row depends on the progress
        // saved earlier.
        if (signal == SIGTERM) {
            QCOMPARE(slow.exitStatus(), QProcess::NormalExit);
            QCOMPARE(slow.exitCode(), 1);
            QVERIFY(slow.readAllStandardError().contains("run the same command again"));
        }
        // If the download had finished before the signal arrived there would be nothing to
        // continue, so the size has to lie between half and the whole.
        const qint64 kept = sizeOfPart(folder);
        QVERIFY(kept >= 4 * 1024 * 1024 && kept < bytes.size());
        // 206 is the HTTP status for a partial answer. Its absence here shows that the first run
        // asked for the whole file, so the one found at the end comes from the continued download.
        QVERIFY(!device.log().contains(u"[206]"_s));

        if (headless) {
            // The saved download resumes at start and is kept finished.
            QProcess background;
            user.start(background, {u"--headless"_s});
            // The size of a missing file is 0, so this waits until the finished file has its final
            // name and full length.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(folder + u"/big.bin"_s).size() == bytes.size(), 60000);
            ::kill(pid_t(background.processId()), SIGTERM);
            QVERIFY(background.waitForFinished(15000));
            QCOMPARE(background.exitCode(), 0);
        } else {
            const Result again = user.run(get);
            QCOMPARE(again.code, 0);
            QCOMPARE(again.out, folder + u"/big.bin\n"_s);
        }
        QCOMPARE(readAll(folder + u"/big.bin"_s), bytes);
        QCOMPARE(sizeOfPart(folder), -1);
        // The second run asked only for the rest.
        QTRY_VERIFY2(device.log().contains(u"[206]"_s), qPrintable(device.log()));
    }

    void pushes_data() {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("text");
        QTest::addColumn<bool>("throughOwner"); // sent by the running --headless instance
        QTest::newRow("file") << false << false << false;
        QTest::newRow("text") << false << true << false;
        QTest::newRow("file refused") << true << false << false;
        QTest::newRow("text refused") << true << true << false;
        QTest::newRow("file, through the running instance") << false << false << true;
        QTest::newRow("text refused, through the running instance") << true << true << true;
    }
    void pushes() {
        QFETCH(bool, refused);
        QFETCH(bool, text);
        QFETCH(bool, throughOwner);
        User user;
        // Declared after the User so that the instance is stopped before its folders are removed.
        // The command and the expected results are the same with and without it: a send carried
        // out by the running instance must look no different to the caller.
        std::unique_ptr<Owner> owner;
        if (throughOwner) {
            owner = std::make_unique<Owner>(user, Owner::headless);
            QVERIFY2(!owner->waitForSocket().isEmpty(), qPrintable(owner->log()));
        }
        const QByteArray bytes = randomBytes(2 * 1024 * 1024 + 3);
        const QString file = user.file(u"photo.raw"_s, bytes);
        const QString received = user.path(u"received"_s);
        QStringList arguments{u"--received"_s, received};
        if (refused)
            arguments.append(u"--refuse"_s);
        Device device(arguments);
        QVERIFY(device.ready());
        const Result result = user.run(text ? QStringList{u"send"_s, device.target(), u"--text"_s, u"héllo there"_s}
                                            : QStringList{u"send"_s, device.target(), file});
        const QStringList arrived = QDir(received).entryList(QDir::Files);
        if (refused) {
            QCOMPARE(result.code, 1);
            verifyOneErrorLine(result, u"did not accept"_s);
            QVERIFY(arrived.isEmpty());
            return;
        }
        QVERIFY2(result.code == 0, qPrintable(result.err));
        QCOMPARE(arrived.size(), 1);
        // The accented letter takes two bytes in UTF-8, so the 11 characters of the text have to
        // arrive as exactly 12 bytes. A change of encoding on the way would show here.
        QCOMPARE(readAll(received + u'/' + arrived[0]), text ? u"héllo there"_s.toUtf8() : bytes);
    }

    void sendErrors() {
        User user;
        // Nothing listens on port 1 either, so the message about the file shows that the path is
        // checked before any connection is reported as failed.
        const Result result = user.run({u"send"_s, u"127.0.0.1:1"_s, user.path(u"files/missing.txt"_s)});
        QCOMPARE(result.code, 1);
        verifyOneErrorLine(result, u"File not found"_s);
        const Result unreachable = user.run({u"send"_s, u"127.0.0.1:1"_s, u"--text"_s, u"hi"_s});
        QCOMPARE(unreachable.code, 1);
        QVERIFY2(unreachable.err.startsWith(u"quillferry: "_s), qPrintable(unreachable.err));
    }

    // Two processes over one state folder: without an owner the second command waits for the
    // first; with one, both become downloads of its queue. Either way each file is whole and
    // each item is downloaded once.
    void twoProcesses_data() {
        QTest::addColumn<int>("owner"); // -1: none runs
        QTest::newRow("get beside get") << -1;
        QTest::newRow("get beside headless") << int(Owner::headless);
        QTest::newRow("get beside window") << int(Owner::window);
    }
    void twoProcesses() {
        QFETCH(int, owner);
        User user;
        const QByteArray a = randomBytes(3 * 1024 * 1024 + 11);
        const QByteArray b = randomBytes(2 * 1024 * 1024 + 5);
        Device device({user.file(u"a.bin"_s, a), user.file(u"b.bin"_s, b)});
        QVERIFY(device.ready());
        std::unique_ptr<Owner> running;
        if (owner >= 0) {
            running = std::make_unique<Owner>(user, Owner::Kind(owner));
            QVERIFY2(!running->waitForSocket().isEmpty(), qPrintable(running->log()));
            // Slow enough that the two downloads overlap; the owner applies it at once.
            QCOMPARE(user.run({u"config"_s, u"set"_s, u"bandwidth-limit"_s, u"1048576"_s}).code, 0);
        }
        const QString folder = user.path(u"out"_s);
        QProcess first;
        QProcess second;
        user.start(first, {u"get"_s, device.target(), u"a.bin"_s, u"--to"_s, folder, u"--limit"_s, u"1048576"_s});
        // The first command must have begun its download before the second starts. Only then is it
        // certain which of them waits when no owner runs.
        QTRY_VERIFY_WITH_TIMEOUT(sizeOfPart(folder) > 0, 30000);
        user.start(second, {u"get"_s, device.target(), u"b.bin"_s, u"--to"_s, folder});
        QVERIFY(first.waitForFinished(60000));
        QVERIFY(second.waitForFinished(60000));
        const QString firstErrors = QString::fromUtf8(first.readAllStandardError());
        const QString secondErrors = QString::fromUtf8(second.readAllStandardError());
        QVERIFY2(first.exitCode() == 0, qPrintable(firstErrors));
        QVERIFY2(second.exitCode() == 0, qPrintable(secondErrors));
        QCOMPARE(QString::fromUtf8(first.readAllStandardOutput()), folder + u"/a.bin\n"_s);
        QCOMPARE(QString::fromUtf8(second.readAllStandardOutput()), folder + u"/b.bin\n"_s);
        QCOMPARE(readAll(folder + u"/a.bin"_s), a);
        QCOMPARE(readAll(folder + u"/b.bin"_s), b);
        // The folder holds the two files and nothing else, so neither a .part file nor a second
        // copy under another name is left.
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), (QStringList{u"a.bin"_s, u"b.bin"_s}));
        if (owner < 0)
            QVERIFY2(secondErrors.contains(u"Waiting for another quillferry command"_s), qPrintable(secondErrors));
        const QMultiHash<QString, QJsonObject> queue = queueOf(user);
        for (const QString &id : {u"a.bin"_s, u"b.bin"_s}) {
            // At most one entry, not exactly one, because a finished download need not stay in the
            // list. Any entry that is there has to be completed.
            QVERIFY2(queue.count(id) <= 1, qPrintable(id));
            for (const QJsonObject &task : queue.values(id))
                QCOMPARE(task[u"status"_s].toString(), u"completed"_s);
        }
        if (running)
            QCOMPARE(running->stop(), 0);
    }

    // Without an owner a command runs only its own download: the saved ones wait, untouched
    // and still saved, for whoever continues them.
    void getRunsOnlyItsOwnDownload() {
        User user;
        const QByteArray a = randomBytes(6 * 1024 * 1024);
        const QByteArray b = randomBytes(1024 * 1024 + 3);
        Device device({user.file(u"a.bin"_s, a), user.file(u"b.bin"_s, b)});
        QVERIFY(device.ready());
        const QString folder = user.path(u"out"_s);
        QProcess slow;
        user.start(slow, {u"get"_s, device.target(), u"a.bin"_s, u"--to"_s, folder, u"--limit"_s, u"524288"_s});
        QTRY_VERIFY_WITH_TIMEOUT(sizeOfPart(folder) >= 1024 * 1024, 30000);
        ::kill(pid_t(slow.processId()), SIGTERM);
        QVERIFY(slow.waitForFinished(15000));
        // Taken after the process has ended, when nothing is writing to the file any more. It is
        // the reference for the check that the second command leaves this download alone.
        const qint64 kept = sizeOfPart(folder);

        const Result other = user.run({u"get"_s, device.target(), u"b.bin"_s, u"--to"_s, folder});
        QVERIFY2(other.code == 0, qPrintable(other.err));
        QCOMPARE(readAll(folder + u"/b.bin"_s), b);
        // The .part file of b.bin is gone by now, so this measures that of a.bin. A single byte
        // more would mean that the command for b.bin had also run the saved download.
        QCOMPARE(sizeOfPart(folder), kept);
        QVERIFY(!QFile::exists(folder + u"/a.bin"_s));
        const QMultiHash<QString, QJsonObject> queue = queueOf(user);
        QCOMPARE(queue.count(u"a.bin"_s), 1);

        const Result again = user.run({u"get"_s, device.target(), u"a.bin"_s, u"--to"_s, folder});
        QVERIFY2(again.code == 0, qPrintable(again.err));
        QCOMPARE(readAll(folder + u"/a.bin"_s), a);
    }

    // Ctrl-C on a command that the owner runs pauses the download there; the same command
    // continues it.
    void interruptingTheOwnersDownloadPausesIt() {
        User user;
        const QByteArray bytes = randomBytes(4 * 1024 * 1024);
        Device device({user.file(u"big.bin"_s, bytes)});
        QVERIFY(device.ready());
        Owner headless(user, Owner::headless);
        QVERIFY2(!headless.waitForSocket().isEmpty(), qPrintable(headless.log()));
        // The get below has no --limit, so the owner's own setting has to slow it down: 4 MiB at
        // 512 KiB per second take about eight seconds, and the interrupt falls well inside them.
        QCOMPARE(user.run({u"config"_s, u"set"_s, u"bandwidth-limit"_s, u"524288"_s}).code, 0);
        const QString folder = user.path(u"out"_s);
        const QStringList get{u"get"_s, device.target(), u"big.bin"_s, u"--to"_s, folder};
        QProcess client;
        user.start(client, get);
        QTRY_VERIFY_WITH_TIMEOUT(sizeOfPart(folder) >= 1024 * 1024, 30000);
        ::kill(pid_t(client.processId()), SIGINT);
        QVERIFY(client.waitForFinished(15000));
        QCOMPARE(client.exitCode(), 1);
        QVERIFY(client.readAllStandardError().contains("run the same command again"));
        // The owner pauses the download in its own process, perhaps a moment after the command has
        // ended, so the state is polled and not read once.
        QTRY_COMPARE_WITH_TIMEOUT(queueOf(user).value(u"big.bin"_s)[u"status"_s].toString(), u"paused"_s, 15000);

        // A limit of 0 means no limit, which lets the rest come in at full speed.
        QCOMPARE(user.run({u"config"_s, u"set"_s, u"bandwidth-limit"_s, u"0"_s}).code, 0);
        const Result again = user.run(get);
        QVERIFY2(again.code == 0, qPrintable(again.err));
        QCOMPARE(again.out, folder + u"/big.bin\n"_s);
        QCOMPARE(readAll(folder + u"/big.bin"_s), bytes);
        // The repeated command has taken up the paused entry and not added a second one for the
        // same item.
        QCOMPARE(queueOf(user).count(u"big.bin"_s), 1);
        QCOMPARE(headless.stop(), 0);
    }

    void oneOwnerPerStateFolder() {
        User user;
        QCOMPARE(user.run({u"share"_s, user.file(u"kept.txt"_s, "kept")}).code, 0);
        Owner headless(user, Owner::headless);
        QVERIFY2(!headless.waitForSocket().isEmpty(), qPrintable(headless.log()));
        const Result second = user.run({u"--headless"_s});
        QCOMPARE(second.code, 1);
        verifyOneErrorLine(second, u"already running"_s);

        // The window takes over from the headless instance.
        Owner window(user, Owner::window);
        // No signal is sent here: the headless instance has to quit by itself, with status 0,
        // because the window wants the state folder. The wait comes before the one for the
        // window's socket, as there can be one owner at a time.
        QVERIFY(headless.waitForEnd());
        QCOMPARE(headless.exitCode(), 0);
        QVERIFY2(!window.waitForSocket().isEmpty(), qPrintable(window.log()));
        // Opening it again raises the open one and ends there.
        Owner again(user, Owner::window);
        QVERIFY(again.waitForEnd());
        QCOMPARE(again.exitCode(), 0);
        // An instance that handed over to the open window never announces a socket of its own.
        QVERIFY(again.socket().isEmpty());
        QVERIFY(window.running());
        // The item was shared before the first owner started, so finding it here shows that the
        // shared list came through the handover to the window.
        const Result listed = user.run({u"shared"_s});
        QCOMPARE(listed.code, 0);
        QVERIFY2(listed.out.contains(u"kept.txt"_s), qPrintable(listed.out));
        QCOMPARE(window.stop(), 0);
    }

    void ownerIsReachedOnlyFromItsHome() {
        User user;
        User other;
        QCOMPARE(user.run({u"share"_s, user.file(u"mine.txt"_s, "mine")}).code, 0);
        Owner mine(user, Owner::headless);
        const QString socket = mine.waitForSocket();
        QVERIFY2(!socket.isEmpty(), qPrintable(mine.log()));
        struct stat folder {};
        QCOMPARE(::stat(QFile::encodeName(QFileInfo(socket).path()).constData(), &folder), 0);
        // Only the user may enter the folder that holds the socket. The mask drops the file type
        // bits and keeps the permissions along with the setuid, setgid and sticky bits, so those
        // have to be clear too.
        QCOMPARE(folder.st_mode & 07777, mode_t(0700));
        QCOMPARE(folder.st_uid, ::getuid());

        // The other home works on its own state, at once, beside the first one's owner.
        const Result theirs = other.run({u"shared"_s});
        // An empty list and nothing on standard error: the second home neither sees the first
        // one's share nor reports that it is waiting for another process.
        QCOMPARE(theirs.code, 0);
        QCOMPARE(theirs.out, QString());
        QVERIFY2(theirs.err.isEmpty(), qPrintable(theirs.err));
        Owner theirOwner(other, Owner::headless);
        const QString theirSocket = theirOwner.waitForSocket();
        QVERIFY2(!theirSocket.isEmpty(), qPrintable(theirOwner.log()));
        QVERIFY(theirSocket != socket);
        QCOMPARE(other.run({u"shared"_s}).out, QString());
        QVERIFY(user.run({u"shared"_s}).out.contains(u"mine.txt"_s));
    }

    void ownerRefusesMalformedRequests_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("message");
        QTest::newRow("not JSON") << QByteArray("shared\n") << u"Not a request"_s;
        QTest::newRow("unknown command") << QByteArray(R"({"command":"erase"})"
                                                       "\n")
                                         << u"Not a request"_s;
        // The command is known and the JSON is valid, but "trust" is a string where a yes or no
        // value belongs. The request is refused as a whole instead of being run without the
        // option.
        QTest::newRow("option of the wrong type") << QByteArray(R"({"command":"accept","id":"k3f9q2","trust":"yes"})"
                                                                "\n")
                                                  << u"Not a request"_s;
        // 16 bytes more than 1 MiB and no line break, so the owner has to give up on the length
        // alone. Waiting for the end of the line would let a client fill its memory.
        QTest::newRow("endless line") << QByteArray(1024 * 1024 + 16, 'x') << u"too long"_s;
    }
    void ownerRefusesMalformedRequests() {
        QFETCH(QByteArray, request);
        QFETCH(QString, message);
        User user;
        Owner headless(user, Owner::headless);
        const QString socket = headless.waitForSocket();
        QVERIFY2(!socket.isEmpty(), qPrintable(headless.log()));
        const QList<QJsonObject> answer = askOwner(socket, request);
        QVERIFY(!answer.isEmpty());
        QVERIFY2(answer.first()[u"err"_s].toString().contains(message),
                 qPrintable(answer.first()[u"err"_s].toString()));
        QCOMPARE(answer.last()[u"exit"_s].toInt(), 1);
        // It still answers the next one.
        const QList<QJsonObject> next = askOwner(socket, R"({"command":"config get","key":"theme"})"
                                                         "\n");
        // A new connection gets a normal answer, so the refusal ended that one request and not the
        // instance. A new user has set no theme, and "system" is the default.
        QVERIFY(!next.isEmpty());
        QCOMPARE(next.first()[u"out"_s].toString(), u"system\n"_s);
        QCOMPARE(next.last()[u"exit"_s].toInt(), 0);
    }

    void headlessServesAndQuits() {
        User user;
        QCOMPARE(user.run({u"share"_s, user.file(u"before.txt"_s, "shared before start")}).code, 0);
        QProcess headless;
        user.start(headless, {u"--headless"_s});
        QString log;
        int port = 0;
        // The comma expression runs anew at each attempt: it adds the latest log output, reads the
        // port from the whole log, and its last part decides. Text without the announcement
        // converts to 0 and the wait goes on.
        QTRY_VERIFY_WITH_TIMEOUT((log += QString::fromUtf8(headless.readAllStandardError()),
                                  port = log.section(u"HTTP server started on port "_s, 1).section(u'\n', 0, 0).toInt(),
                                  port > 0),
                                 30000);
        const QString target = u"127.0.0.1:"_s + QString::number(port);
        Result listed = user.run({u"ls"_s, target});
        QCOMPARE(listed.code, 0);
        QVERIFY2(listed.out.contains(u"before.txt"_s), qPrintable(listed.out));

        // A share made while it runs is offered at once.
        QCOMPARE(user.run({u"share"_s, user.file(u"later.txt"_s, "shared while running")}).code, 0);
        // This ls asks the server over HTTP, so it shows that the running instance took the new
        // share into what it offers and did not merely store it.
        listed = user.run({u"ls"_s, target});
        QVERIFY2(listed.out.contains(u"later.txt"_s), qPrintable(listed.out));

        ::kill(pid_t(headless.processId()), SIGTERM);
        QVERIFY(headless.waitForFinished(15000));
        QCOMPARE(headless.exitStatus(), QProcess::NormalExit);
        QCOMPARE(headless.exitCode(), 0);
        // All of its messages go to standard error, which leaves standard output empty for the
        // whole run.
        QVERIFY(headless.readAllStandardOutput().isEmpty());
    }
};

QTEST_GUILESS_MAIN(CommandLineToolTest)
#include "tst_command_line_tool.moc"
