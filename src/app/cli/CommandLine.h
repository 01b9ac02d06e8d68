#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

namespace qf::cli {

// The process's exit status: the work failed, or the command line itself was wrong.
enum ExitCode { exitSuccess = 0, exitFailure = 1, exitUsage = 2 };

enum class Command {
    headless,
    peers,
    peersAdd,
    peersRemove,
    ls,
    get,
    send,
    share,
    shared,
    unshare,
    trust,
    untrust,
    configGet,
    configSet,
    downloads,
    pause,
    resume,
    cancel,
    incoming,
    accept,
    decline,
    info,
};

// The settings that `config` reads and changes, by their command-line names.
enum class ConfigKey {
    deviceName,
    visible,
    autoAccept,
    bandwidthLimit,
    downloadFolder,
    language,
    theme,
    preferredPort
};

// Another device's file server as "ADDRESS:PORT" ("[ADDRESS]:PORT" for IPv6).
struct Target {
    QString address;
    int port = 0;

    QString toString() const;
    // Null for anything but an address, a colon and a port in 1..65535.
    static std::optional<Target> parse(const QString &text);
};

// What the user asked for. `output` (help, printed on stdout with status 0) or `error` (one line
// on stderr with status 2) is set instead when nothing is to be run.
struct Invocation {
    Command command = Command::headless;
    std::optional<Target> target;
    QStringList files;
    std::optional<QString> text;
    QString id; // an item id; for trust and untrust a peer id or ADDRESS:PORT; a download's or a request's id;
                // for peers add HOST:PORT, for peers remove HOST[:PORT] or a peer id
    std::optional<ConfigKey> configKey; // config get without a key: every setting
    QString configValue;                // config set: checked like the settings screen, and normalised
    std::optional<QString> pin;
    bool askPin = false; // share --pin without QUILLFERRY_PIN: read it from the terminal
    QString folder;      // get --to; empty: the download folder of the settings
    qint64 limit = -1;   // get --limit in bytes per second; -1: the bandwidth limit of the settings
    int waitSeconds = 3;
    bool json = false;
    bool trustSender = false; // accept --trust
    bool diagnose = false;    // peers --diagnose

    std::optional<QString> output;
    std::optional<QString> error;

    int exitCode() const { return error ? exitUsage : exitSuccess; }
};

QString configKeyName(ConfigKey key);
const QList<ConfigKey> &configKeys();

inline constexpr const char *pinVariable = "QUILLFERRY_PIN";
inline constexpr int maxWaitSeconds = 3600;

// Whether these arguments (the program name first) ask for the command line rather than the
// window: a command name, --headless, or a request for help or the version.
bool wantsCommandLine(const QStringList &arguments);

Invocation parseCommandLine(const QStringList &arguments,
                            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

} // namespace qf::cli
