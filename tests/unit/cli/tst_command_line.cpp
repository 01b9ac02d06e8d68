// Reading the command line: which front end runs, what each command takes, and the usage
// errors that end with status 2 before any work starts.
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "features/discovery/domain/ManualPeer.h"

#include <QDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace qf::cli;

namespace {

// Puts the program name first, as in a real argument list, and splits at spaces. Empty pieces are
// dropped, so an empty line gives the program name alone. Arguments that are empty or contain
// spaces cannot be written this way, and rows that need them spell out the list.
QStringList args(const QString &line) { return QStringList{u"quillferry"_s} + line.split(u' ', Qt::SkipEmptyParts); }

// A null pin leaves the variable unset, while an empty one sets it to nothing; the parser has to
// tell these apart. The environment starts out empty, so a PIN set on the machine that runs the
// tests has no influence.
QProcessEnvironment environment(const QString &pin = {}) {
    QProcessEnvironment env;
    if (!pin.isNull())
        env.insert(QLatin1String(pinVariable), pin);
    return env;
}

} // namespace

// Qt Test runs each slot once per row of the _data slot with the same name. Values are streamed
// into a row in the order its columns were added, so a new column needs a value at the same place
// in every row of that table.
class CommandLineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Decides just between the window (false) and the command line (true). Whether the command
    // line is valid is a matter for the tables further down.
    void frontEnd_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("commandLine");
        QTest::newRow("no arguments: the window") << args(u""_s) << false;
        // The word after -platform is that option's value and must not be taken for a mistyped
        // command, unlike the bare word "download" below.
        QTest::newRow("toolkit options: the window") << args(u"-platform offscreen"_s) << false;
        QTest::newRow("toolkit option, double dash: the window") << args(u"--style=Basic"_s) << false;
        // A mistyped command must end in a usage error, not open the window.
        QTest::newRow("unknown word") << args(u"download"_s) << true;
        // Not a toolkit option, so it goes to the command line, where usageErrors() expects a hint
        // at --version.
        QTest::newRow("unknown option") << args(u"-v"_s) << true;
        QTest::newRow("headless") << args(u"--headless"_s) << true;
        QTest::newRow("a command") << args(u"get 10.0.0.1:8081 x"_s) << true;
        QTest::newRow("help") << args(u"--help"_s) << true;
        QTest::newRow("version") << args(u"--version"_s) << true;
    }
    void frontEnd() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, commandLine);
        QCOMPARE(wantsCommandLine(arguments), commandLine);
    }

    // A null address marks a text that must be refused; the port in such a row is not looked at,
    // because targets() returns before comparing it.
    void targets_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::newRow("IPv4") << u"192.168.1.20:8081"_s << u"192.168.1.20"_s << 8081;
        QTest::newRow("host name") << u"nas.local:1"_s << u"nas.local"_s << 1;
        // The largest valid port; the row above has the smallest. The rows for 0 and 65536 lie
        // just outside on either side.
        QTest::newRow("IPv6 in brackets") << u"[fe80::1]:65535"_s << u"fe80::1"_s << 65535;
        QTest::newRow("no port") << u"192.168.1.20"_s << QString() << 0;
        QTest::newRow("port 0") << u"127.0.0.1:0"_s << QString() << 0;
        QTest::newRow("port too large") << u"127.0.0.1:65536"_s << QString() << 0;
        QTest::newRow("port not a number") << u"127.0.0.1:http"_s << QString() << 0;
        // Refused because it is ambiguous: the whole text is itself a valid IPv6 address, so 8081
        // could be its last group or a port.
        QTest::newRow("IPv6 without brackets") << u"fe80::1:8081"_s << QString() << 0;
        QTest::newRow("empty address") << u":8081"_s << QString() << 0;
    }
    void targets() {
        QFETCH(QString, text);
        QFETCH(QString, address);
        QFETCH(int, port);
        const auto target = Target::parse(text);
        // Comparing the two conditions covers both directions: a good text must parse and a bad
        // one must not.
        QCOMPARE(target.has_value(), !address.isNull());
        if (!target)
            return;
        QCOMPARE(target->address, address);
        QCOMPARE(target->port, port);
        // Printing and reading again must give the same address. For fe80::1 that means toString()
        // has to restore the brackets, or the second parse would refuse the text like the row
        // without brackets.
        QCOMPARE(Target::parse(target->toString())->address, address);
    }

    // One row per command form, with the full result expected from it. carriedToTheOwner() runs
    // over the same rows, so a command added here is also checked for its way through JSON.
    void commands_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("pinInEnvironment");
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("pin"); // null: none
        QTest::addColumn<bool>("askPin");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<int>("wait");
        QTest::addColumn<bool>("json");
        // A null string stands for "not given". For the PIN this matters beyond the text, because
        // commands() uses it to decide whether a PIN may be present at all.
        const QString none;
        // The enum is stored as an int, so Qt Test can fetch and print it without a registered
        // type.
        const auto c = [](Command command) { return int(command); };
        // Shows the defaults that most rows repeat: no PIN question, a limit of -1 when none is
        // given, a wait of 3 seconds and no JSON.
        QTest::newRow("headless") << args(u"--headless"_s) << none << c(Command::headless) << none << QStringList()
                                  << none << none << false << qint64(-1) << 3 << false;
        QTest::newRow("peers, defaults") << args(u"peers"_s) << none << c(Command::peers) << none << QStringList()
                                         << none << none << false << qint64(-1) << 3 << false;
        QTest::newRow("peers --wait --json") << args(u"peers --wait 10 --json"_s) << none << c(Command::peers) << none
                                             << QStringList() << none << none << false << qint64(-1) << 10 << true;
        // There is no column for --diagnose. This row supplies a case for carriedToTheOwner(), and
        // diagnoseOnlyWhereAsked() checks the parsed flag.
        QTest::newRow("peers --diagnose --json")
            << args(u"peers --diagnose --json"_s) << none << c(Command::peers) << none << QStringList() << none << none
            << false << qint64(-1) << 3 << true;
        // The host name becomes lower case and the default port is filled in. The device ends up
        // in the id, not in the target. The port comes from the constant, so the row follows if
        // the default changes.
        QTest::newRow("peers add, default port")
            << args(u"peers add NAS.local"_s) << none << c(Command::peersAdd) << none << QStringList()
            << u"nas.local:"_s + QString::number(qf::manualPeerDefaultPort) << none << false << qint64(-1) << 3
            << false;
        // The address is brought to its short form, fe80:0::1 to fe80::1, and keeps its brackets
        // because a port follows.
        QTest::newRow("peers add, IPv6 with a port")
            << args(u"peers add [fe80:0::1]:41633"_s) << none << c(Command::peersAdd) << none << QStringList()
            << u"[fe80::1]:41633"_s << none << false << qint64(-1) << 3 << false;
        // An id is accepted in place of an address and passes through unchanged, prefix included.
        QTest::newRow("peers remove by id")
            << args(u"peers remove manual:10.0.0.2:8081"_s) << none << c(Command::peersRemove) << none << QStringList()
            << u"manual:10.0.0.2:8081"_s << none << false << qint64(-1) << 3 << false;
        QTest::newRow("ls --json after the target")
            << args(u"ls 10.0.0.2:8081 --json"_s) << none << c(Command::ls) << u"10.0.0.2:8081"_s << QStringList()
            << none << none << false << qint64(-1) << 3 << true;
        // For get, a PIN in the environment counts without any option; share is different, as its
        // rows below show.
        QTest::newRow("get, PIN from the environment")
            << args(u"get 10.0.0.2:8081 abc"_s) << u"1234"_s << c(Command::get) << u"10.0.0.2:8081"_s << QStringList()
            << u"abc"_s << u"1234"_s << false << qint64(-1) << 3 << false;
        // Also shows that options may stand before and after the plain arguments: 9999 is the
        // value of --pin, and the target and the id are still found behind it.
        QTest::newRow("get, --pin wins over the environment")
            << args(u"get --pin 9999 10.0.0.2:8081 abc --limit 1048576"_s) << u"1234"_s << c(Command::get)
            << u"10.0.0.2:8081"_s << QStringList() << u"abc"_s << u"9999"_s << false << qint64(1048576) << 3 << false;
        // An explicit 0 stays 0 and does not turn into -1, so "no limit" can be told from "nothing
        // said".
        QTest::newRow("get --limit 0 is no limit")
            << args(u"get 10.0.0.2:8081 abc --limit 0"_s) << none << c(Command::get) << u"10.0.0.2:8081"_s
            << QStringList() << u"abc"_s << none << false << qint64(0) << 3 << false;
        QTest::newRow("send files") << args(u"send 10.0.0.2:8081 a.txt b.bin"_s) << none << c(Command::send)
                                    << u"10.0.0.2:8081"_s << QStringList{u"a.txt"_s, u"b.bin"_s} << none << none
                                    << false << qint64(-1) << 3 << false;
        // For share, --pin is a bare switch. With no PIN in the environment the parser does not
        // fail but sets askPin and leaves the PIN absent.
        QTest::newRow("share --pin asks for it")
            << args(u"share a.txt --pin"_s) << none << c(Command::share) << none << QStringList{u"a.txt"_s} << none
            << none << true << qint64(-1) << 3 << false;
        // The word after --pin is a file here, not the PIN as it would be for get. The environment
        // supplies the PIN, so there is nothing left to ask.
        QTest::newRow("share --pin from the environment")
            << args(u"share --pin a.txt"_s) << u"4321"_s << c(Command::share) << none << QStringList{u"a.txt"_s} << none
            << u"4321"_s << false << qint64(-1) << 3 << false;
        // The variable alone must not protect a share: without the switch the result has no PIN
        // and no question.
        QTest::newRow("share without --pin ignores the environment")
            << args(u"share a.txt"_s) << u"4321"_s << c(Command::share) << none << QStringList{u"a.txt"_s} << none
            << none << false << qint64(-1) << 3 << false;
        QTest::newRow("shared --json") << args(u"shared --json"_s) << none << c(Command::shared) << none
                                       << QStringList() << none << none << false << qint64(-1) << 3 << true;
        QTest::newRow("trust by id, longer wait")
            << args(u"trust nas-box --wait 9"_s) << none << c(Command::trust) << none << QStringList() << u"nas-box"_s
            << none << false << qint64(-1) << 9 << false;
        // Trust takes an address in the same place as an id. The parser keeps it as text in the id
        // and leaves the target empty.
        QTest::newRow("trust by address")
            << args(u"trust 10.0.0.2:8081"_s) << none << c(Command::trust) << none << QStringList()
            << u"10.0.0.2:8081"_s << none << false << qint64(-1) << 3 << false;
        QTest::newRow("untrust") << args(u"untrust nas-box"_s) << none << c(Command::untrust) << none << QStringList()
                                 << u"nas-box"_s << none << false << qint64(-1) << 3 << false;
        QTest::newRow("unshare") << args(u"unshare 1f2e"_s) << none << c(Command::unshare) << none << QStringList()
                                 << u"1f2e"_s << none << false << qint64(-1) << 3 << false;
        QTest::newRow("downloads --json") << args(u"downloads --json"_s) << none << c(Command::downloads) << none
                                          << QStringList() << none << none << false << qint64(-1) << 3 << true;
        QTest::newRow("pause") << args(u"pause 1765"_s) << none << c(Command::pause) << none << QStringList()
                               << u"1765"_s << none << false << qint64(-1) << 3 << false;
        QTest::newRow("resume") << args(u"resume 1765"_s) << none << c(Command::resume) << none << QStringList()
                                << u"1765"_s << none << false << qint64(-1) << 3 << false;
        QTest::newRow("cancel") << args(u"cancel 1765"_s) << none << c(Command::cancel) << none << QStringList()
                                << u"1765"_s << none << false << qint64(-1) << 3 << false;
        QTest::newRow("incoming --json") << args(u"incoming --json"_s) << none << c(Command::incoming) << none
                                         << QStringList() << none << none << false << qint64(-1) << 3 << true;
        QTest::newRow("accept") << args(u"accept k3f9q2"_s) << none << c(Command::accept) << none << QStringList()
                                << u"k3f9q2"_s << none << false << qint64(-1) << 3 << false;
        QTest::newRow("decline") << args(u"decline k3f9q2"_s) << none << c(Command::decline) << none << QStringList()
                                 << u"k3f9q2"_s << none << false << qint64(-1) << 3 << false;
        QTest::newRow("info --json") << args(u"info --json"_s) << none << c(Command::info) << none << QStringList()
                                     << none << none << false << qint64(-1) << 3 << true;
    }

    // "accept --trust" also trusts the sender, here and in the running owner.
    void acceptAndTrust_data() {
        // A table of its own, because commands_data() has no column for the trust flag.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("trust");
        QTest::newRow("accept once") << args(u"accept k3f9q2"_s) << false;
        QTest::newRow("accept and trust") << args(u"accept k3f9q2 --trust"_s) << true;
        QTest::newRow("option first") << args(u"accept --trust k3f9q2"_s) << true;
    }
    void acceptAndTrust() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, trust);
        const Invocation parsed = parseCommandLine(arguments, environment(QString()));
        // The message is shown if parsing fails, so a broken row explains itself in the test log.
        QVERIFY2(!parsed.error, qPrintable(parsed.error.value_or(QString())));
        QCOMPARE(parsed.trustSender, trust);
        QCOMPARE(parsed.id, u"k3f9q2"_s);
        // Goes through JSON text and not just the JSON object, so writing and reading the text are
        // covered as well. If the flag were lost on the way, accept would still succeed but the
        // sender would not be trusted.
        const std::optional<Invocation> carried =
            invocationFromJson(qf::json::parse(qf::json::dump(invocationToJson(parsed))));
        QVERIFY(carried);
        QCOMPARE(carried->trustSender, trust);
    }
    // What the running owner receives is what was parsed here.
    void carriedToTheOwner_data() { commands_data(); }
    void carriedToTheOwner() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, pinInEnvironment);
        const Invocation parsed = parseCommandLine(arguments, environment(pinInEnvironment));
        // The receiving side refuses this command, as the row "a second engine" in
        // refusedByTheOwner_data() shows, so there is no round trip to compare.
        if (parsed.command == Command::headless)
            QSKIP("--headless is never sent to an owner");
        const std::optional<Invocation> carried =
            invocationFromJson(qf::json::parse(qf::json::dump(invocationToJson(parsed))));
        QVERIFY(carried);
        QCOMPARE(int(carried->command), int(parsed.command));
        // Targets are optional and are compared as text, with an empty string for none. This
        // covers address and port together.
        QCOMPARE(carried->target ? carried->target->toString() : QString(),
                 parsed.target ? parsed.target->toString() : QString());
        QCOMPARE(carried->files, parsed.files);
        QCOMPARE(carried->id, parsed.id);
        // Compares the optionals themselves, so a PIN that is absent must stay absent and not come
        // back as an empty one.
        QCOMPARE(carried->pin, parsed.pin);
        QCOMPARE(carried->limit, parsed.limit);
        QCOMPARE(carried->waitSeconds, parsed.waitSeconds);
        QCOMPARE(carried->json, parsed.json);
        QCOMPARE(carried->diagnose, parsed.diagnose);
    }

    // The flag belongs to peers: it is set when asked for, stays off otherwise, and is a usage
    // error with trust.
    void diagnoseOnlyWhereAsked() {
        QVERIFY(parseCommandLine(args(u"peers --diagnose --json"_s), environment({})).diagnose);
        QVERIFY(!parseCommandLine(args(u"peers --json"_s), environment({})).diagnose);
        QVERIFY(parseCommandLine(args(u"trust x --diagnose"_s), environment({})).error);
    }

    // Whatever reaches the owner's socket is checked like the command line itself.
    void refusedByTheOwner_data() {
        QTest::addColumn<QByteArray>("request");
        // Valid JSON of the wrong shape: the request has to be an object, not a list of words.
        QTest::newRow("not an object") << QByteArray(R"(["shared"])");
        QTest::newRow("no command") << QByteArray(R"({"json":true})");
        QTest::newRow("unknown command") << QByteArray(R"({"command":"format-disk"})");
        // The command line accepts this command, but a request may not use it.
        QTest::newRow("a second engine") << QByteArray(R"({"command":"headless"})");
        // Having an id does not help: the arguments a command requires are checked here as they
        // are on the command line.
        QTest::newRow("get without a target") << QByteArray(R"({"command":"get","id":"x"})");
        // An address without a port is refused, by the same rule as in targets_data().
        QTest::newRow("bad target") << QByteArray(R"({"command":"ls","target":"10.0.0.1"})");
        QTest::newRow("files not texts") << QByteArray(R"({"command":"share","files":[1,2]})");
        // A two-word command travels as one string with a space in it, and the setting's name is
        // checked against the known ones.
        QTest::newRow("unknown setting") << QByteArray(R"({"command":"config set","key":"colour","value":"x"})");
        QTest::newRow("peers add without an address") << QByteArray(R"({"command":"peers add"})");
        QTest::newRow("config set without key") << QByteArray(R"({"command":"config set","value":"x"})");
        // Types are strict: the text "yes" does not pass for true.
        QTest::newRow("wrong type") << QByteArray(R"({"command":"shared","json":"yes"})");
    }
    void refusedByTheOwner() {
        QFETCH(QByteArray, request);
        // The refusal is an empty result; unlike a parsed command line, it carries no message.
        QVERIFY(!invocationFromJson(qf::json::parse(request)));
    }

    // Parsing leaves paths as typed; withAbsolutePaths() is a separate step that resolves them
    // against the current directory of this process.
    void relativePathsBecomeAbsolute() {
        Invocation invocation = parseCommandLine(args(u"share notes.txt ../up.bin"_s), environment());
        invocation = withAbsolutePaths(invocation);
        // Parent steps are folded as well: in /home/a, "../up.bin" becomes /home/up.bin.
        QCOMPARE(invocation.files, (QStringList{QDir::current().absoluteFilePath(u"notes.txt"_s),
                                                QDir::cleanPath(QDir::current().absoluteFilePath(u"../up.bin"_s))}));
        // The value of download-folder is a path too and gets the same treatment, although it is
        // stored as a setting and not in the file list.
        invocation = withAbsolutePaths(parseCommandLine(args(u"config set download-folder inbox"_s), environment()));
        QCOMPARE(invocation.configValue, QDir::current().absoluteFilePath(u"inbox"_s));
    }

    void commands() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, pinInEnvironment);
        QFETCH(int, command);
        QFETCH(QString, target);
        QFETCH(QStringList, files);
        QFETCH(QString, id);
        QFETCH(QString, pin);
        QFETCH(bool, askPin);
        QFETCH(qint64, limit);
        QFETCH(int, wait);
        QFETCH(bool, json);
        const Invocation invocation = parseCommandLine(arguments, environment(pinInEnvironment));
        QVERIFY2(!invocation.error, qPrintable(invocation.error.value_or(QString())));
        // An output means text to print instead of a command to run, as help() expects; a real
        // command must not have one.
        QVERIFY(!invocation.output);
        QCOMPARE(invocation.exitCode(), int(exitSuccess));
        QCOMPARE(int(invocation.command), command);
        QCOMPARE(invocation.target ? invocation.target->toString() : QString(), target);
        QCOMPARE(invocation.files, files);
        QCOMPARE(invocation.id, id);
        // Two checks are needed: the first compares the text and would take an absent PIN for an
        // empty one, and the second catches exactly that difference.
        QCOMPARE(invocation.pin.value_or(QString()), pin);
        QCOMPARE(invocation.pin.has_value(), !pin.isNull());
        QCOMPARE(invocation.askPin, askPin);
        QCOMPARE(invocation.limit, limit);
        QCOMPARE(invocation.waitSeconds, wait);
        QCOMPARE(invocation.json, json);
    }

    // The value column holds what the parser makes of the input, which can differ from what was
    // typed: trimmed, canonical or without leading zeros.
    void configuration_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("key");   // empty: every setting
        QTest::addColumn<QString>("value"); // as it is stored
        const auto c = [](Command command) { return int(command); };
        // Without a key, configKey stays unset and configuration() compares it as an empty name.
        QTest::newRow("get all") << args(u"config get"_s) << c(Command::configGet) << QString() << QString();
        QTest::newRow("get one") << args(u"config get theme"_s) << c(Command::configGet) << u"theme"_s << QString();
        // Written as a list because args() would split the name at its space and drop the spaces
        // around it. The outer spaces go, the inner one stays.
        QTest::newRow("name is trimmed") << QStringList{u"quillferry"_s, u"config"_s, u"set"_s, u"name"_s,
                                                        u"  Den PC "_s}
                                         << c(Command::configSet) << u"name"_s << u"Den PC"_s;
        QTest::newRow("visible") << args(u"config set visible false"_s) << c(Command::configSet) << u"visible"_s
                                 << u"false"_s;
        QTest::newRow("auto-accept") << args(u"config set auto-accept true"_s) << c(Command::configSet)
                                     << u"auto-accept"_s << u"true"_s;
        QTest::newRow("limit 0 is none") << args(u"config set bandwidth-limit 0"_s) << c(Command::configSet)
                                         << u"bandwidth-limit"_s << u"0"_s;
        // The hyphen becomes an underscore, so zh-Hant ends up as zh_Hant.
        QTest::newRow("language, canonical")
            << args(u"config set language zh-Hant"_s) << c(Command::configSet) << u"language"_s << u"zh_Hant"_s;
        QTest::newRow("language follows the system")
            << args(u"config set language system"_s) << c(Command::configSet) << u"language"_s << u"system"_s;
        QTest::newRow("theme") << args(u"config set theme dark"_s) << c(Command::configSet) << u"theme"_s << u"dark"_s;
        // The leading zero is dropped and the digits are read as decimal, giving 47400.
        QTest::newRow("port") << args(u"config set port 047400"_s) << c(Command::configSet) << u"port"_s << u"47400"_s;
    }
    void configuration() {
        QFETCH(QStringList, arguments);
        QFETCH(int, command);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const Invocation invocation = parseCommandLine(arguments, environment());
        QVERIFY2(!invocation.error, qPrintable(invocation.error.value_or(QString())));
        QCOMPARE(int(invocation.command), command);
        QCOMPARE(invocation.configKey ? configKeyName(*invocation.configKey) : QString(), key);
        QCOMPARE(invocation.configValue, value);
    }

    // The text is one argument with a space in it, so the list is spelled out. A text takes the
    // place of files, which is why send accepts an empty file list here.
    void sendText() {
        const Invocation invocation = parseCommandLine(
            {u"quillferry"_s, u"send"_s, u"10.0.0.2:8081"_s, u"--text"_s, u"hello there"_s}, environment());
        QVERIFY(!invocation.error);
        QCOMPARE(invocation.text.value_or(QString()), u"hello there"_s);
        QVERIFY(invocation.files.isEmpty());
    }

    // The message column is a fragment that the error must contain, so the wording around it may
    // change without breaking the row.
    void usageErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown option") << args(u"ls 10.0.0.2:8081 --all"_s) << u"Unknown option 'all'"_s;
        QTest::newRow("option of another command") << args(u"shared --pin 1"_s) << u"Unknown option 'pin'"_s;
        QTest::newRow("ls without a target") << args(u"ls"_s) << u"missing ADDRESS:PORT"_s;
        QTest::newRow("ls with a bad target") << args(u"ls 10.0.0.2"_s) << u"Not a device address"_s;
        QTest::newRow("ls with two targets") << args(u"ls 10.0.0.2:1 10.0.0.3:1"_s) << u"unexpected argument"_s;
        QTest::newRow("get without an id") << args(u"get 10.0.0.2:8081"_s) << u"missing the ID"_s;
        // The option stands last and has nothing to take as its value. With share the same
        // spelling is valid, because there it is a switch.
        QTest::newRow("get --pin without a value") << args(u"get 10.0.0.2:8081 x --pin"_s) << u"Missing value"_s;
        // The -5 is taken as the value of --limit and refused as a number; compare the negative
        // bandwidth-limit below.
        QTest::newRow("get --limit negative") << args(u"get 10.0.0.2:8081 x --limit -5"_s) << u"--limit"_s;
        QTest::newRow("get --limit not a number") << args(u"get 10.0.0.2:8081 x --limit fast"_s) << u"--limit"_s;
        // Spelled out because args() drops empty pieces, and the empty folder name is the point of
        // this row.
        QTest::newRow("get --to empty") << QStringList{u"quillferry"_s, u"get"_s,  u"10.0.0.2:8081"_s,
                                                       u"x"_s,          u"--to"_s, QString()}
                                        << u"--to needs a folder"_s;
        // One second past the longest wait of 3600 seconds.
        QTest::newRow("peers --wait beyond an hour") << args(u"peers --wait 3601"_s) << u"--wait"_s;
        QTest::newRow("peers --wait fraction") << args(u"peers --wait 1.5"_s) << u"--wait"_s;
        QTest::newRow("peers add nothing") << args(u"peers add"_s) << u"missing HOST[:PORT]"_s;
        // Without brackets the end of an IPv6 address cannot be told from a port, so the message
        // asks for them.
        QTest::newRow("peers add bare IPv6") << args(u"peers add fe80::1"_s) << u"in brackets"_s;
        QTest::newRow("peers add port 0") << args(u"peers add 10.0.0.2:0"_s) << u"Not a port"_s;
        QTest::newRow("peers add two") << args(u"peers add a b"_s) << u"unexpected argument"_s;
        QTest::newRow("peers remove nothing") << args(u"peers remove"_s) << u"missing HOST[:PORT] or ID"_s;
        QTest::newRow("send with nothing") << args(u"send 10.0.0.2:8081"_s) << u"name the files"_s;
        // The switch does not count as a file, so there is still nothing to share.
        QTest::newRow("share with nothing") << args(u"share --pin"_s) << u"name the files"_s;
        QTest::newRow("unshare without an id") << args(u"unshare"_s) << u"missing the ID"_s;
        QTest::newRow("trust nothing") << args(u"trust"_s) << u"name the device"_s;
        QTest::newRow("config without action") << args(u"config"_s) << u"say get or set"_s;
        QTest::newRow("config unknown key") << args(u"config get colour"_s) << u"Unknown setting: colour"_s;
        QTest::newRow("config set without value") << args(u"config set theme"_s) << u"give a KEY and a VALUE"_s;
        QTest::newRow("config blank name") << QStringList{u"quillferry"_s, u"config"_s, u"set"_s, u"name"_s, u"   "_s}
                                           << u"The device name cannot be empty"_s;
        QTest::newRow("config yes is not a flag") << args(u"config set visible yes"_s) << u"true or false"_s;
        QTest::newRow("config limit in words") << args(u"config set bandwidth-limit fast"_s) << u"bandwidth-limit"_s;
        // A word that starts with a dash is read as an option, so the error is about an unknown
        // option and not about the limit.
        QTest::newRow("config negative limit") << args(u"config set bandwidth-limit -1"_s) << u"Unknown option"_s;
        QTest::newRow("config unknown language") << args(u"config set language xx"_s) << u"No interface language"_s;
        QTest::newRow("config unknown theme") << args(u"config set theme blue"_s) << u"system, light or dark"_s;
        QTest::newRow("config privileged port") << args(u"config set port 80"_s) << u"from 1024 to 65535"_s;
        // One past the upper end of the range; the row above tests a port below its lower end of
        // 1024.
        QTest::newRow("config port past the range") << args(u"config set port 65536"_s) << u"from 1024 to 65535"_s;
        QTest::newRow("config get two keys") << args(u"config get theme name"_s) << u"unexpected argument"_s;
        QTest::newRow("headless with extra words") << args(u"--headless now"_s) << u"unexpected argument"_s;
        QTest::newRow("pause without an id") << args(u"pause"_s) << u"missing the ID of the download"_s;
        QTest::newRow("cancel two ids") << args(u"cancel 1 2"_s) << u"unexpected argument"_s;
        QTest::newRow("accept without an id") << args(u"accept"_s) << u"missing the ID of the request"_s;
        // Trusting is part of accept alone, so the option is unknown to decline rather than
        // ignored.
        QTest::newRow("decline --trust") << args(u"decline k3f9q2 --trust"_s) << u"Unknown option 'trust'"_s;
        QTest::newRow("incoming with an id") << args(u"incoming k3f9q2"_s) << u"unexpected argument"_s;
        QTest::newRow("info of another device") << args(u"info 10.0.0.2:8081"_s) << u"unexpected argument"_s;
        // Swapped neighbouring letters are close enough for a suggestion. The rows that follow
        // cover a missing letter, a short option and a longer command, and "xyzzy" shows that a
        // word close to nothing gets a pointer to the help instead.
        QTest::newRow("swapped letters") << args(u"sahre a.txt"_s)
                                         << u"Unknown command 'sahre'. Did you mean 'share'?"_s;
        QTest::newRow("option cut short") << args(u"--headles"_s) << u"Did you mean '--headless'?"_s;
        QTest::newRow("short option") << args(u"-v"_s) << u"Unknown option '-v'. Did you mean '--version'?"_s;
        QTest::newRow("one letter off") << args(u"unsahre x"_s) << u"Did you mean 'unshare'?"_s;
        QTest::newRow("nothing close") << args(u"xyzzy"_s) << u"Unknown command 'xyzzy'. Run \"quillferry --help\""_s;
        // Depends on the environment that usageErrors() passes in: the variable is set but holds
        // nothing, so share --pin fails instead of asking or sharing openly.
        QTest::newRow("empty PIN in the environment") << args(u"share --pin a.txt"_s) << u"No PIN given"_s;
    }
    void usageErrors() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        // Set but empty: no PIN, which must not pass for "no protection wanted".
        const Invocation invocation = parseCommandLine(arguments, environment(u""_s));
        QVERIFY(invocation.error);
        QVERIFY2(invocation.error->contains(message), qPrintable(*invocation.error));
        // The message must fit on a single line.
        QVERIFY(!invocation.error->contains(u'\n'));
        // A usage error has its own exit status, which a script can tell from success.
        QCOMPARE(invocation.exitCode(), int(exitUsage));
    }

    // Help is a result and not an error: the text arrives in output, and the exit status is that
    // of success.
    void help_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("overview") << args(u"--help"_s) << u"quillferry get ADDRESS:PORT ID"_s;
        QTest::newRow("get") << args(u"get --help"_s) << u"--limit BYTES_PER_SECOND"_s;
        // The same command without --help is a usage error for its missing target and files, so
        // help has to be handled before the arguments are checked.
        QTest::newRow("help wins over missing arguments") << args(u"send --help"_s) << u"--text TEXT"_s;
        QTest::newRow("share") << args(u"share --help"_s) << u"QUILLFERRY_PIN"_s;
    }
    void help() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        const Invocation invocation = parseCommandLine(arguments, environment());
        QVERIFY(!invocation.error);
        // Must be checked before the next line reads the optional's content.
        QVERIFY(invocation.output);
        QVERIFY2(invocation.output->contains(expected), qPrintable(*invocation.output));
        QCOMPARE(invocation.exitCode(), int(exitSuccess));
    }
};

// The guiless main creates a QCoreApplication, so these tests run without a display.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_command_line.moc"
