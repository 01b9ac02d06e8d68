/*
 * Turns the program's arguments into an Invocation and carries nothing out: the result holds a
 * command with checked values, a text to print, or an error. wantsCommandLine() decides whether
 * the arguments belong here at all. parseCommandLine() then finds the first word in a constant
 * table, gives Qt's parser the options of that command alone, and checks the remaining words in
 * one switch. The same table feeds the overview, each command's help and the guess for a mistyped
 * word; a second table does the same for setting names. Callers must look at the error first,
 * because other fields may already be filled.
 */
#include "cli/CommandLine.h"

#include "features/discovery/domain/ManualPeer.h"
#include "features/transfer/domain/ServerAddressInfo.h"
#include "l10n/LocaleResolution.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <limits>

using namespace Qt::StringLiterals;

namespace qf::cli {

namespace {

// One row per word that can come first on the command line. The synopsis is a usage line without
// its heading, and the summary may hold line breaks that are printed as they stand.
struct CommandInfo {
    Command command;
    const char *name;
    const char *synopsis;
    const char *summary;
};

// The order here is the order in the overview, and it also decides ties in closestCommand().
// peersAdd, peersRemove and configSet have no row: they are chosen from the second word, after
// "peers" or "config" was found here.
constexpr std::array commands{
    CommandInfo{Command::headless, "--headless", "quillferry --headless",
                "Run everything but the window: file server, discovery, downloads, received pushes."},
    CommandInfo{
        Command::peers, "peers",
        "quillferry peers [--wait SECONDS] [--json] [--diagnose] | peers add HOST[:PORT] | peers remove HOST[:PORT]|ID",
        "List the devices discovered within the wait (default 3 seconds) and those added by address, or say why\n"
        "none may be found (--diagnose).\n"
        "add remembers a device by its address (IPv6 in brackets; without a port, the usual one), so it is listed\n"
        "and reachable where discovery does not reach it; remove forgets it."},
    CommandInfo{Command::ls, "ls", "quillferry ls ADDRESS:PORT [--json]", "List the items a device shares."},
    CommandInfo{Command::get, "get",
                "quillferry get ADDRESS:PORT ID [--pin PIN] [--to FOLDER] [--limit BYTES_PER_SECOND]",
                "Download one shared item; run it again after an interruption to continue where it stopped.\n"
                "The PIN may also come from the environment variable QUILLFERRY_PIN."},
    CommandInfo{Command::send, "send", "quillferry send ADDRESS:PORT FILE... | --text TEXT",
                "Send files or a text to a device."},
    CommandInfo{Command::share, "share", "quillferry share FILE... [--pin]",
                "Share files from this device. With --pin the PIN is read from the terminal\n"
                "(or from QUILLFERRY_PIN)."},
    CommandInfo{Command::shared, "shared", "quillferry shared [--json]", "List the items this device shares."},
    CommandInfo{Command::unshare, "unshare", "quillferry unshare ID", "Stop sharing an item."},
    CommandInfo{Command::trust, "trust", "quillferry trust PEER-ID|ADDRESS:PORT [--wait SECONDS]",
                "Trust a device found on the network within the wait (default 3 seconds)."},
    CommandInfo{Command::untrust, "untrust", "quillferry untrust PEER-ID", "Stop trusting a device."},
    CommandInfo{Command::configGet, "config", "quillferry config get [KEY] | config set KEY VALUE",
                "Read or change a setting. Keys: name, visible (true|false), auto-accept (true|false),\n"
                "bandwidth-limit (bytes per second, 0 for none), download-folder, language (a language\n"
                "code or \"system\"), theme (system|light|dark), port (the file server's preferred port,\n"
                "1024..65535, used from the next start)."},
    CommandInfo{Command::downloads, "downloads", "quillferry downloads [--json]",
                "List the downloads in the queue: ID, status, bytes received, size, name."},
    CommandInfo{Command::pause, "pause", "quillferry pause ID", "Pause a download of the queue."},
    CommandInfo{Command::resume, "resume", "quillferry resume ID",
                "Continue a paused download. Without a running QuillFerry it runs here until done."},
    CommandInfo{Command::cancel, "cancel", "quillferry cancel ID", "Cancel a download and delete its partial file."},
    CommandInfo{Command::incoming, "incoming", "quillferry incoming [--json]",
                "List the transfers other devices are waiting to send here: ID, sender, name, size, files.\n"
                "Each one is declined unless it is accepted in time."},
    CommandInfo{Command::accept, "accept", "quillferry accept ID [--trust]",
                "Accept a waiting transfer. With --trust the sending device is trusted as well."},
    CommandInfo{Command::decline, "decline", "quillferry decline ID", "Decline a waiting transfer."},
    CommandInfo{Command::info, "info", "quillferry info [--json]",
                "Show this device: name, id, fingerprint, the port in use, every address other devices\n"
                "reach it at, and the address of its page for browsers. Without a running QuillFerry it\n"
                "shows the preferred port."},
};

// Matches the exact spelling, including case. The pointer leads into the constant table and stays
// valid for the life of the program; null means that the word is no command.
const CommandInfo *findCommand(const QString &name) {
    for (const CommandInfo &info : commands)
        if (name == QLatin1String(info.name))
            return &info;
    return nullptr;
}

// Requests for the general help. They are checked only after the command lookup has failed, so a
// command named "help" would take precedence.
const QStringList overviewRequests{u"--help"_s, u"-h"_s, u"help"_s};

// Options the window's toolkit reads itself (QGuiApplication), in either spelling.
bool isToolkitOption(const QString &argument) {
    static const QStringList options{
        u"platform"_s,        u"platformpluginpath"_s, u"platformtheme"_s, u"plugin"_s,     u"qmljsdebugger"_s,
        u"qwindowgeometry"_s, u"qwindowicon"_s,        u"qwindowtitle"_s,  u"reverse"_s,    u"session"_s,
        u"display"_s,         u"geometry"_s,           u"style"_s,         u"stylesheet"_s, u"nograb"_s,
        u"dograb"_s};
    if (!argument.startsWith(u'-'))
        return false;
    // Strips one or two dashes and then a value after "=", so "-platform", "--platform" and
    // "--platform=x" all give "platform". With the value left on, the last form would not be found
    // in the list.
    QString name = argument.mid(argument.startsWith(u"--"_s) ? 2 : 1);
    name = name.section(u'=', 0, 0);
    return options.contains(name);
}

// Edits (insertions, deletions, changes, swaps of neighbours) that turn `a` into `b`.
qsizetype editDistance(QStringView a, QStringView b) {
    // d[i][j] is the cost of turning the first i characters of `a` into the first j of `b`. The
    // extra row and column stand for the empty prefix, whose cost is the length of the other side.
    QList<QList<qsizetype>> d(a.size() + 1, QList<qsizetype>(b.size() + 1, 0));
    for (qsizetype i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (qsizetype j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Counts two swapped neighbours as one edit instead of two. For "hsare" and "share",
            // d[2][2] becomes d[0][0] + 1 = 1, and the equal rest keeps the total at 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The command or option a mistyped first argument most likely meant; empty when none is close.
QString closestCommand(const QString &typed) {
    QStringList names{u"--help"_s, u"--version"_s};
    for (const CommandInfo &info : commands)
        names.append(QString::fromLatin1(info.name));
    // Compares without dashes and case, so "--Peers" is recognised as the command "peers" and
    // "version" as the option "--version".
    const auto bare = [](const QString &name) {
        qsizetype dashes = 0;
        while (dashes < name.size() && name[dashes] == u'-')
            ++dashes;
        return name.mid(dashes).toLower();
    };
    const QString word = bare(typed);
    // An empty word has to stop here. For "--" each name would count as starting with it, and the
    // first one, "--help", would be suggested.
    if (word.isEmpty())
        return {};
    QString best;
    // One more than the largest distance allowed, since the comparison below is strict. A word of
    // 5 letters may be 2 edits away, as 5 / 3 is below the minimum of 2; one of 12 letters may be
    // 4 away.
    qsizetype bestDistance = std::max<qsizetype>(2, word.size() / 3) + 1;
    for (const QString &name : std::as_const(names)) {
        // "-v" for "--version": a short form of an option.
        const qsizetype distance =
            typed.startsWith(u'-') && bare(name).startsWith(word) ? 0 : editDistance(word, bare(name));
        // Strictly less, so the earlier name wins a tie: the two options first, then the commands
        // in table order.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = name;
        }
    }
    return best;
}

// Calls the word an option or a command by its leading dash, and quotes it as typed. The
// suggestion is left out when nothing is close enough.
QString unknownCommand(const QString &typed) {
    const QString kind = typed.startsWith(u'-') ? u"option"_s : u"command"_s;
    QString message = u"Unknown "_s + kind + u" '"_s + typed + u"'."_s;
    const QString closest = closestCommand(typed);
    if (!closest.isEmpty())
        message += u" Did you mean '"_s + closest + u"'?"_s;
    return message + u" Run \"quillferry --help\" for the commands"_s;
}

QString overview() {
    QString text = u"Usage: quillferry [COMMAND] [OPTIONS]\n\n"
                   u"Without a command, quillferry opens its window.\n\nCommands:\n"_s;
    for (const CommandInfo &info : commands)
        text += u"  "_s + QString::fromLatin1(info.synopsis) + u"\n"_s;
    text += u"\nRun \"quillferry COMMAND --help\" for the options of a command.\n"
            u"Exit status: 0 on success, 1 when the work fails, 2 on bad usage.\n"_s;
    return text;
}

// Lists the options that the parser was given for this command. The caller passes them without
// --help, which therefore does not appear in the list.
QString commandHelp(const CommandInfo &info, const QList<QCommandLineOption> &options) {
    QString text =
        u"Usage: "_s + QString::fromLatin1(info.synopsis) + u"\n\n"_s + QString::fromUtf8(info.summary) + u"\n"_s;
    if (!options.isEmpty()) {
        text += u"\nOptions:\n"_s;
        for (const QCommandLineOption &option : options) {
            // Puts "--" before each of an option's names: the first by hand, the others through
            // the separator of join().
            QString names = u"--"_s + option.names().join(u", --"_s);
            if (!option.valueName().isEmpty())
                names += u" "_s + option.valueName();
            // Pads the names to 26 columns to align the descriptions. "--limit BYTES_PER_SECOND"
            // has 24 characters and fits; a longer one would not be cut but would push its
            // description to the right.
            text += u"  "_s + names.leftJustified(26) + u" "_s + option.description() + u"\n"_s;
        }
    }
    return text;
}

QString manualAddressProblem(ManualAddressError error, const QString &typed) {
    // Without a default branch, a compiler can warn when an error kind is added and not handled
    // here. badHost and none share the general text after the switch.
    switch (error) {
    case ManualAddressError::empty: return u"quillferry peers add: missing HOST[:PORT]"_s;
    case ManualAddressError::bareIpv6: return u"Write an IPv6 address in brackets, as [ADDRESS]:PORT: "_s + typed;
    case ManualAddressError::badPort: return u"Not a port (1 to 65535): "_s + typed;
    case ManualAddressError::badHost:
    case ManualAddressError::none: break;
    }
    return u"Not a host name or an IP address: "_s + typed;
}

// Used for refusals before a command is settled. It fills in the error alone and leaves the other
// fields at their defaults.
Invocation failed(QString message) {
    Invocation invocation;
    invocation.error = std::move(message);
    return invocation;
}

// A whole number in [min, max], or null.
std::optional<qint64> wholeNumber(const QString &text, qint64 min, qint64 max) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // `ok` is false for text that is not entirely a number, such as "5k" or "2.5", and for values
    // beyond 64 bits, so these are refused rather than cut short or wrapped.
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

struct ConfigKeyInfo {
    ConfigKey key;
    const char *name;
};

// The one place that ties a setting to its name. findConfigKey(), configKeyName() and configKeys()
// all read it, so a setting without a row here could not be named on the command line.
constexpr std::array configKeyNames{
    ConfigKeyInfo{ConfigKey::deviceName, "name"},
    ConfigKeyInfo{ConfigKey::visible, "visible"},
    ConfigKeyInfo{ConfigKey::autoAccept, "auto-accept"},
    ConfigKeyInfo{ConfigKey::bandwidthLimit, "bandwidth-limit"},
    ConfigKeyInfo{ConfigKey::downloadFolder, "download-folder"},
    ConfigKeyInfo{ConfigKey::language, "language"},
    ConfigKeyInfo{ConfigKey::theme, "theme"},
    ConfigKeyInfo{ConfigKey::preferredPort, "port"},
};

std::optional<ConfigKey> findConfigKey(const QString &name) {
    for (const ConfigKeyInfo &info : configKeyNames)
        if (name == QLatin1String(info.name))
            return info.key;
    return std::nullopt;
}

// The value in its stored form, or the reason it is refused.
struct CheckedValue {
    // Meaningful only while `error` is empty; the caller tests the error and not this field.
    QString value;
    QString error;
};

CheckedValue checkConfigValue(ConfigKey key, const QString &text) {
    // The name goes into the message shared by the two true/false settings, so each refusal names
    // the setting that was typed.
    const QString name = configKeyName(key);
    switch (key) {
    case ConfigKey::deviceName: {
        // Blanks around the name are dropped before the check, so a name of blanks alone is
        // refused as empty.
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty())
            return {{}, u"The device name cannot be empty"_s};
        return {trimmed, {}};
    }
    case ConfigKey::visible:
    case ConfigKey::autoAccept:
        if (text != u"true"_s && text != u"false"_s)
            return {{}, name + u" takes true or false"_s};
        return {text, {}};
    case ConfigKey::bandwidthLimit: {
        const std::optional<qint64> bytes = wholeNumber(text, 0, std::numeric_limits<qint64>::max());
        if (!bytes)
            return {{}, u"bandwidth-limit takes a whole number of bytes per second (0 for none)"_s};
        // Stores the parsed number rather than the typed text, so "007" is kept as "7".
        return {QString::number(*bytes), {}};
    }
    case ConfigKey::preferredPort: {
        // The bounds are named constants, but the message below spells out 1024 and 65535, as does
        // the help in the command table. All three have to change together.
        const std::optional<qint64> port = wholeNumber(text, lowestPreferredPort, highestPreferredPort);
        if (!port)
            return {{}, u"port takes a whole number from 1024 to 65535 (used from the next start)"_s};
        return {QString::number(*port), {}};
    }
    // Only an empty value is refused at this point; whether the folder exists is not looked at.
    case ConfigKey::downloadFolder:
        if (text.isEmpty())
            return {{}, u"download-folder needs a folder"_s};
        return {text, {}};
    case ConfigKey::language: {
        // "system" is no language code, so it has to be let through before the text is parsed as
        // one.
        if (text == u"system"_s)
            return {text, {}};
        // Compares and returns the name of the parsed locale instead of the typed text, so the
        // stored code is exactly that of a supported language.
        const QString code = LocaleId::parse(text).name();
        for (const LocaleId &supported : supportedLocales())
            if (supported.name() == code)
                return {code, {}};
        return {{}, u"No interface language has the code "_s + text};
    }
    case ConfigKey::theme:
        if (text != u"system"_s && text != u"light"_s && text != u"dark"_s)
            return {{}, u"theme takes system, light or dark"_s};
        return {text, {}};
    }
    return {{}, u"Unknown setting"_s};
}

} // namespace

QString configKeyName(ConfigKey key) {
    for (const ConfigKeyInfo &info : configKeyNames)
        if (info.key == key)
            return QString::fromLatin1(info.name);
    return {};
}

const QList<ConfigKey> &configKeys() {
    // Built once, on the first call, in table order. Later calls return the same list, so the
    // reference stays valid until the program ends.
    static const QList<ConfigKey> keys = [] {
        QList<ConfigKey> all;
        for (const ConfigKeyInfo &info : configKeyNames)
            all.append(info.key);
        return all;
    }();
    return keys;
}

QString Target::toString() const {
    // A colon in the host means IPv6. It needs brackets, since the colon before the port could not
    // be told from the address's own otherwise. parse() reads both forms back.
    const QString host = address.contains(u':') ? u"["_s + address + u"]"_s : address;
    return host + u":"_s + QString::number(port);
}

std::optional<Target> Target::parse(const QString &text) {
    // Either an address in brackets or a host without colons, blanks and brackets, and in both
    // cases a port, which is required. "desk:8080" gives "desk" in group 2 and "8080" in group 3;
    // "desk" alone does not match. An IPv6 address without brackets fails too, as its colons fit
    // neither form.
    static const QRegularExpression pattern(uR"(^(?:\[([0-9A-Fa-f:.]+)\]|([^:\s\[\]]+)):([0-9]{1,5})$)"_s);
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // The pattern allows up to five digits, so "desk:0" and "desk:70000" get this far and are
    // refused by the range.
    const std::optional<qint64> port = wholeNumber(match.captured(3), 1, 65535);
    if (!port)
        return std::nullopt;
    Target target;
    // Only one of the two host groups takes part in a match; the other one is empty.
    target.address = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    target.port = int(*port);
    return target;
}

// The first element is the program's name, so a list of one means that no argument was given and
// the window opens. The size is tested first to keep arguments[1] in range.
bool wantsCommandLine(const QStringList &arguments) {
    // Everything but the toolkit's own options is the command line's, a mistyped command
    // included: that must be a usage error, not a window.
    return arguments.size() >= 2 && !isToolkitOption(arguments[1]);
}

Invocation parseCommandLine(const QStringList &arguments, const QProcessEnvironment &environment) {
    // Covers a caller that did not ask wantsCommandLine() first: it gets an error instead of an
    // index out of range.
    if (arguments.size() < 2 || !wantsCommandLine(arguments))
        return failed(u"No command given; run \"quillferry --help\" for the commands"_s);
    const QString &first = arguments[1];
    // Recognised only as the first argument, and whatever follows it is ignored. The text goes
    // into `output` and no command is set.
    if (first == u"--version"_s) {
        Invocation invocation;
        invocation.output = u"quillferry 1.0\n"_s;
        return invocation;
    }
    const CommandInfo *info = findCommand(first);
    if (!info) {
        if (!overviewRequests.contains(first))
            return failed(unknownCommand(first));
        Invocation invocation;
        invocation.output = overview();
        return invocation;
    }

    const QCommandLineOption help(u"help"_s, u"Show this help."_s);
    const QCommandLineOption json(u"json"_s, u"Print JSON instead of text."_s);
    const QCommandLineOption wait(u"wait"_s, u"Seconds to look for devices (default 3)."_s, u"SECONDS"_s);
    // Two options are named "pin": this one takes a value, for get, and the next is a plain flag,
    // for share. They must never be given to the parser together, as their names would collide.
    const QCommandLineOption pinValue(u"pin"_s, u"The PIN of a protected item."_s, u"PIN"_s);
    const QCommandLineOption pinFlag(u"pin"_s, u"Protect the items with a PIN."_s);
    const QCommandLineOption to(u"to"_s, u"The folder to save into (default: the download folder)."_s, u"FOLDER"_s);
    const QCommandLineOption limit(u"limit"_s, u"Bandwidth limit, 0 for none (default: the setting)."_s,
                                   u"BYTES_PER_SECOND"_s);
    const QCommandLineOption text(u"text"_s, u"Send this text."_s, u"TEXT"_s);
    const QCommandLineOption trustSender(u"trust"_s, u"Trust the sending device as well."_s);
    const QCommandLineOption diagnose(u"diagnose"_s, u"Check why devices may not be found, and what to do."_s);

    QList<QCommandLineOption> options;
    // Decides which options a command knows. Any other option makes the parser fail, and the help
    // shows this same list, so a new option has to be added here to work at all. The cases without
    // a row in the command table are listed to cover the whole enum.
    switch (info->command) {
    case Command::headless: break;
    case Command::peers: options = {wait, json, diagnose}; break;
    case Command::peersAdd:
    case Command::peersRemove: options = {wait, json}; break;
    case Command::ls: options = {json}; break;
    case Command::get: options = {pinValue, to, limit}; break;
    case Command::send: options = {text}; break;
    case Command::share: options = {pinFlag}; break;
    case Command::shared: options = {json}; break;
    case Command::unshare: break;
    case Command::trust: options = {wait}; break;
    case Command::untrust: break;
    case Command::configGet:
    case Command::configSet: break;
    case Command::downloads: options = {json}; break;
    case Command::pause:
    case Command::resume:
    case Command::cancel: break;
    case Command::incoming: options = {json}; break;
    case Command::accept: options = {trustSender}; break;
    case Command::decline: break;
    case Command::info: options = {json}; break;
    }
    QCommandLineParser parser;
    // Makes "-json" mean the same as "--json". Qt's default would read it as the four short
    // options j, s, o and n.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Options may stand after the other arguments, as in "ls desk:8080 --json". A bare "--" still
    // ends them, so a file whose name starts with a dash can be given after it.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    parser.addOptions(options);
    parser.addOption(help);
    QStringList rest = arguments.mid(2);
    // parse() takes the first element for the program's name and skips it. The command word was
    // cut off with the old name, so the name has to go back in front; otherwise the first real
    // argument, such as the address, would be lost.
    rest.prepend(arguments[0]);
    // parse() hands errors back, whereas process() would print them and end the program itself.
    if (!parser.parse(rest))
        return failed(parser.errorText());
    // Tested before any argument is checked, so "get --help" works without an address. An unknown
    // option has already failed above.
    if (parser.isSet(help)) {
        Invocation invocation;
        invocation.output = commandHelp(*info, options);
        return invocation;
    }

    Invocation invocation;
    invocation.command = info->command;
    // Looks through the options found instead of calling isSet(), which makes Qt print a warning
    // for an option that was not added, and many commands do not add this one.
    invocation.json = parser.optionNames().contains(u"json"_s);
    QStringList positional = parser.positionalArguments();
    const QString name = QString::fromLatin1(info->name);
    // Takes the first remaining word as the device address. On false the error is already set, and
    // the caller has to stop so that a later check does not replace it.
    auto takeTarget = [&]() -> bool {
        if (positional.isEmpty()) {
            invocation.error = u"quillferry "_s + name + u": missing ADDRESS:PORT"_s;
            return false;
        }
        const QString raw = positional.takeFirst();
        invocation.target = Target::parse(raw);
        if (!invocation.target) {
            invocation.error = u"Not a device address (ADDRESS:PORT): "_s + raw;
            return false;
        }
        return true;
    };
    // Refuses leftover words and names the first one. Where nothing follows the call its result
    // can be ignored, because the error is already in the invocation.
    auto noMore = [&]() -> bool {
        if (positional.isEmpty())
            return true;
        invocation.error = u"quillferry "_s + name + u": unexpected argument: "_s + positional.first();
        return false;
    };
    // Keeps an unset variable (null) apart from one set to an empty text; share depends on this
    // difference.
    auto envPin = [&]() -> std::optional<QString> {
        if (!environment.contains(QLatin1String(pinVariable)))
            return std::nullopt;
        return environment.value(QLatin1String(pinVariable));
    };

    switch (info->command) {
    case Command::headless:
    case Command::shared:
    case Command::info: noMore(); break;
    case Command::peersAdd:
    case Command::peersRemove: break; // reached through "peers add|remove" only
    case Command::peers:
        // Only these two words start a subcommand. Any other word after "peers" falls through to
        // the listing, where noMore() refuses it.
        if (!positional.isEmpty() && (positional.first() == u"add"_s || positional.first() == u"remove"_s)) {
            const bool add = positional.takeFirst() == u"add"_s;
            invocation.command = add ? Command::peersAdd : Command::peersRemove;
            if (positional.isEmpty()) {
                invocation.error = add ? u"quillferry peers add: missing HOST[:PORT]"_s
                                       : u"quillferry peers remove: missing HOST[:PORT] or ID"_s;
                break;
            }
            const QString typed = positional.takeFirst().trimmed();
            const ParsedManualAddress parsed = parseManualAddress(typed, manualPeerDefaultPort);
            // Only add insists on a valid address. The word after remove may also be an ID, so a
            // failed parse is no error there.
            if (add && !parsed.address) {
                invocation.error = manualAddressProblem(parsed.error, typed);
                break;
            }
            // add passes on the address in its parsed form, with the default port handed to the
            // parser for input without one. remove passes the word as typed, since it cannot tell
            // here whether it is an address or an ID.
            invocation.id = add ? parsed.address->toString() : typed;
            noMore();
            break;
        }
        // Listing devices and trusting one both search the network for a while, so they share the
        // handling of --wait. What differs is decided by info->command below.
        [[fallthrough]];
    case Command::trust:
        if (parser.isSet(wait)) {
            // 0 is allowed. Without --wait the field keeps its default.
            const std::optional<qint64> seconds = wholeNumber(parser.value(wait), 0, maxWaitSeconds);
            if (!seconds) {
                invocation.error = u"--wait takes a whole number of seconds from 0 to %1"_s.arg(maxWaitSeconds);
                break;
            }
            invocation.waitSeconds = int(*seconds);
        }
        if (info->command == Command::trust) {
            if (positional.isEmpty()) {
                invocation.error = u"quillferry trust: name the device (PEER-ID or ADDRESS:PORT)"_s;
                break;
            }
            invocation.id = positional.takeFirst();
        }
        // The command is compared first because trust does not add --diagnose to the parser, and
        // asking for an option that was not added makes Qt print a warning.
        invocation.diagnose = info->command == Command::peers && parser.isSet(diagnose);
        noMore();
        break;
    case Command::untrust:
        if (positional.isEmpty()) {
            invocation.error = u"quillferry untrust: missing the PEER-ID"_s;
            break;
        }
        invocation.id = positional.takeFirst();
        noMore();
        break;
    // The table has a single row for "config", stored as configGet, so this block is reached for
    // set as well and puts in the real command once the action is known.
    case Command::configGet:
    case Command::configSet: {
        const QString action = positional.isEmpty() ? QString() : positional.takeFirst();
        if (action != u"get"_s && action != u"set"_s) {
            invocation.error = u"quillferry config: say get or set"_s;
            break;
        }
        invocation.command = action == u"get"_s ? Command::configGet : Command::configSet;
        // A missing key leaves configKey unset, which get allows and set refuses below.
        if (!positional.isEmpty()) {
            const QString key = positional.takeFirst();
            invocation.configKey = findConfigKey(key);
            if (!invocation.configKey) {
                invocation.error = u"Unknown setting: "_s + key;
                break;
            }
        }
        if (invocation.command == Command::configGet) {
            noMore();
            break;
        }
        if (!invocation.configKey || positional.isEmpty()) {
            invocation.error = u"quillferry config set: give a KEY and a VALUE"_s;
            break;
        }
        // The value is one argument. For "config set name My Desk" it is "My", and noMore() then
        // refuses "Desk", so a value with blanks has to be quoted in the shell.
        const CheckedValue checked = checkConfigValue(*invocation.configKey, positional.takeFirst());
        if (!checked.error.isEmpty()) {
            invocation.error = checked.error;
            break;
        }
        invocation.configValue = checked.value;
        noMore();
        break;
    }
    case Command::ls:
        // Leftover words are checked only after a good address, so the message about the address
        // is not replaced.
        if (takeTarget())
            noMore();
        break;
    case Command::get:
        if (!takeTarget())
            break;
        if (positional.isEmpty()) {
            invocation.error = u"quillferry get: missing the ID of the item"_s;
            break;
        }
        invocation.id = positional.takeFirst();
        // The result matters here, unlike at most other calls: the checks below could overwrite
        // the error about a leftover word.
        if (!noMore())
            break;
        // --pin on the command line takes precedence; the environment variable is read only when
        // the option is missing.
        invocation.pin = parser.isSet(pinValue) ? std::optional(parser.value(pinValue)) : envPin();
        invocation.folder = parser.value(to);
        // An empty folder stands for the default one, so an explicit --to "" has to be told apart
        // through isSet() and refused.
        if (parser.isSet(to) && invocation.folder.isEmpty()) {
            invocation.error = u"--to needs a folder"_s;
            break;
        }
        // Without the option the field is left untouched, so that an explicit 0, meaning no limit,
        // differs from falling back to the setting.
        if (parser.isSet(limit)) {
            const std::optional<qint64> bytes = wholeNumber(parser.value(limit), 0, std::numeric_limits<qint64>::max());
            if (!bytes) {
                invocation.error = u"--limit takes a whole number of bytes per second (0 for none)"_s;
                break;
            }
            invocation.limit = *bytes;
        }
        break;
    case Command::send:
        if (!takeTarget())
            break;
        // All words after the address are files, so there is no check for leftovers. Whether the
        // files exist is not tested here.
        invocation.files = positional;
        if (parser.isSet(text)) {
            invocation.text = parser.value(text);
            // An empty text would still count as given in the check below, so it is refused
            // separately.
            if (invocation.text->isEmpty()) {
                invocation.error = u"--text needs a text to send"_s;
                break;
            }
        }
        if (invocation.files.isEmpty() && !invocation.text)
            invocation.error = u"quillferry send: name the files to send, or --text TEXT"_s;
        break;
    case Command::share:
        invocation.files = positional;
        if (invocation.files.isEmpty()) {
            invocation.error = u"quillferry share: name the files to share"_s;
            break;
        }
        if (parser.isSet(pinFlag)) {
            invocation.pin = envPin();
            // With the variable unset, `pin` is null and askPin becomes true, so the PIN has to be
            // asked for. With "1234" in it, `pin` holds that value and askPin is false.
            invocation.askPin = !invocation.pin;
            // Set but empty is no PIN, refused as at the prompt rather than sharing unprotected.
            if (invocation.pin && invocation.pin->isEmpty())
                invocation.error = u"No PIN given: "_s + QLatin1String(pinVariable) + u" is empty"_s;
        }
        break;
    case Command::unshare:
        if (positional.isEmpty()) {
            invocation.error = u"quillferry unshare: missing the ID of the item"_s;
            break;
        }
        invocation.id = positional.takeFirst();
        noMore();
        break;
    case Command::downloads: noMore(); break;
    // The three commands differ only in info->command, already stored above. `name` puts the word
    // that was typed into the message.
    case Command::pause:
    case Command::resume:
    case Command::cancel:
        if (positional.isEmpty()) {
            invocation.error = u"quillferry "_s + name + u": missing the ID of the download"_s;
            break;
        }
        invocation.id = positional.takeFirst();
        noMore();
        break;
    case Command::incoming: noMore(); break;
    case Command::accept:
    case Command::decline:
        if (positional.isEmpty()) {
            invocation.error = u"quillferry "_s + name + u": missing the ID of the request"_s;
            break;
        }
        invocation.id = positional.takeFirst();
        // False for decline: its parser does not know --trust, so the option would have ended in
        // an error earlier.
        invocation.trustSender = parser.isSet(trustSender);
        noMore();
        break;
    }
    // Reached by the refusals in the switch as well. The command and some values may then be set
    // next to a non-empty error, which takes precedence.
    return invocation;
}

} // namespace qf::cli
