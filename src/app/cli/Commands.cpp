/*
 * Turns one parsed Invocation into a RunningCommand and converts invocations to and from JSON.
 * startCommand picks the command: short ones do their work in a plain function and come back as an
 * already finished object, while long ones return an object that waits for signals or replies and
 * reports through CommandOutput::done. CommandPlace decides where the work happens: with an owner
 * the commands use the running application's controllers, without one several build their own over
 * the same stores. The long commands hang their connections on a guard object, so destroying a
 * command cuts them. done() may be called before startCommand has returned, so the caller must be
 * ready for that.
 */
#include "cli/Commands.h"

#include "cli/InfoCommand.h"
#include "cli/Terminal.h"
#include "features/discovery/application/DiscoveryController.h"
#include "features/discovery/application/DiscoveryDiagnostics.h"
#include "features/discovery/data/ManualPeersService.h"
#include "features/discovery/data/MdnsDiscoveryService.h"
#include "features/discovery/presentation/DiscoveryFindingTexts.h"
#include "features/downloads/application/DownloadManager.h"
#include "features/downloads/data/RemoteFilesService.h"
#include "features/pairing/application/PairingController.h"
#include "features/pairing/data/KeyStore.h"
#include "features/settings/application/SettingsController.h"
#include "features/settings/data/SettingsRepository.h"
#include "features/transfer/application/IncomingRequestsController.h"
#include "features/transfer/application/SharedFilesController.h"
#include "features/transfer/application/TransferController.h"
#include "features/transfer/data/SharedFilesRepository.h"
#include "l10n/Localization.h"
#include "main/AppContainer.h"
#include "main/Logger.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace qf::cli {

namespace {

// One row of the table that is read both ways: commandName goes from the enum to the text,
// invocationFromJson from the text to the enum.
struct CommandName {
    Command command;
    const char *name;
};

// These texts are also what the JSON form of an invocation carries, so changing one changes that
// format. Names of two words are compared as a whole, space included. A command without a row
// would get an empty name and could not be read back from JSON.
constexpr std::array commandNames{
    CommandName{Command::headless, "headless"},
    CommandName{Command::peers, "peers"},
    CommandName{Command::peersAdd, "peers add"},
    CommandName{Command::peersRemove, "peers remove"},
    CommandName{Command::ls, "ls"},
    CommandName{Command::get, "get"},
    CommandName{Command::send, "send"},
    CommandName{Command::share, "share"},
    CommandName{Command::shared, "shared"},
    CommandName{Command::unshare, "unshare"},
    CommandName{Command::trust, "trust"},
    CommandName{Command::untrust, "untrust"},
    CommandName{Command::configGet, "config get"},
    CommandName{Command::configSet, "config set"},
    CommandName{Command::downloads, "downloads"},
    CommandName{Command::pause, "pause"},
    CommandName{Command::resume, "resume"},
    CommandName{Command::cancel, "cancel"},
    CommandName{Command::incoming, "incoming"},
    CommandName{Command::accept, "accept"},
    CommandName{Command::decline, "decline"},
    CommandName{Command::info, "info"},
};

QString protectedText(bool isProtected) { return isProtected ? u"protected"_s : u"open"_s; }

// The columns are id, size as a plain number, protection and name. `ls`, `shared` and `share`
// print their rows through this, so a change of order shows in each of them.
QString itemLine(const QString &id, qint64 size, bool isProtected, const QString &name) {
    return rowText({id, QString::number(size), protectedText(isProtected), name});
}

// Carries the same four values as itemLine, with the protection as a boolean instead of a word.
Json itemJson(const QString &id, const QString &name, qint64 size, bool isProtected) {
    Json object = Json::object();
    object["id"] = json::string(id);
    object["name"] = json::string(name);
    object["size"] = size;
    object["protected"] = isProtected;
    return object;
}

// The newline ends the JSON value the way a line of text would end.
QString jsonLine(const Json &value) { return QString::fromUtf8(json::dump(value)) + u'\n'; }

// An empty list gives an empty array in JSON but no text at all otherwise.
QString sharedItemsText(const QList<SharedFile> &items, bool asJson) {
    if (asJson) {
        Json all = Json::array();
        for (const SharedFile &item : items)
            all.push_back(itemJson(item.id, item.name, item.size, item.isProtected()));
        return jsonLine(all);
    }
    QString text;
    for (const SharedFile &item : items)
        text += itemLine(item.id, item.size, item.isProtected(), item.name);
    return text;
}

// A command that ends as soon as it starts.
class Finished : public RunningCommand {};

// Calls done() before the caller holds the object. The exit code is usually the result of the
// function that does the work, for example finished(output, unshare(...)): the work runs while the
// argument is evaluated, so its messages come before done(), and if it throws, done() has not been
// called yet and startCommand can still report the failure.
std::unique_ptr<RunningCommand> finished(CommandOutput &output, int code) {
    output.done(code);
    return std::make_unique<Finished>();
}

// The message goes out before done(), because after done() the command counts as over.
std::unique_ptr<RunningCommand> failed(CommandOutput &output, const QString &message) {
    output.error(message);
    return finished(output, exitFailure);
}

// Shares either after every path passed the check or not at all: with a good path, a missing one
// and another good one, the constructor stops at the second and shareFiles is never reached.
class ShareCommand : public RunningCommand {
public:
    ShareCommand(const Invocation &invocation, CommandPlace place, CommandOutput &output) {
        QStringList paths;
        for (const QString &file : invocation.files) {
            const QFileInfo info(file);
            // isFile() is false for a folder as well as for a missing path, so both end here with
            // the same message.
            if (!info.isFile()) {
                output.error(u"File not found: "_s + file);
                output.done(exitFailure);
                return;
            }
            paths.append(info.absoluteFilePath());
        }
        // The reply may come after this command is destroyed, when `output` may be gone too. The
        // lambda therefore holds a QPointer, which becomes null with guard_, and checks it before
        // touching anything else.
        QPointer<QObject> alive(&guard_);
        place.container.sharedFilesControllerProvider().read().shareFiles(
            paths, invocation.pin,
            SharedFilesController::ShareDone([alive, &output](const ShareOutcome &outcome, std::exception_ptr failure) {
                if (!alive)
                    return;
                // A failure comes as an exception_ptr because it happened outside this call stack,
                // where the catch in startCommand cannot see it.
                if (failure) {
                    output.error(Logger::describe(failure));
                    return output.done(exitFailure);
                }
                output.out(sharedItemsText(outcome.shared, false));
                // A path that stopped being a file after the check above.
                for (const QString &path : outcome.skipped)
                    output.error(u"Not shared (not a file): "_s + path);
                // A partly successful share still counts as a failure: with two files shared and
                // one skipped, two rows are printed, one error is written and the status is
                // exitFailure.
                output.done(outcome.skipped.isEmpty() ? exitSuccess : exitFailure);
            }));
    }

private:
    QObject guard_; // answers that arrive after the command is gone are dropped
};

// Looks the id up in the controller's list first, so that an unknown id gets a message and
// exitFailure instead of a removal that does nothing visible.
int unshare(const Invocation &invocation, CommandPlace place, CommandOutput &output) {
    SharedFilesController &controller = place.container.sharedFilesControllerProvider().read();
    const auto &files = controller.state().files;
    if (std::none_of(files.begin(), files.end(), [&](const SharedFile &item) { return item.id == invocation.id; })) {
        output.error(u"No shared item has the id "_s + invocation.id);
        return exitFailure;
    }
    controller.removeSharedFile(invocation.id);
    return exitSuccess;
}

// The transfers other devices wait to send here (incoming), or an answer to one (accept,
// decline). They wait only in a running QuillFerry: a command run in process has none.
int answerIncoming(const Invocation &invocation, CommandPlace place, CommandOutput &output) {
    // Stays null without an owner. The waiting list is then empty, so `incoming` prints an empty
    // result and succeeds, while `accept` and `decline` fail with a message of their own.
    IncomingRequestsController *controller =
        place.owner ? &place.container.incomingRequestsControllerProvider().read() : nullptr;
    const QList<IncomingRequest> waiting = controller ? controller->pending() : QList<IncomingRequest>();
    if (invocation.command == Command::incoming) {
        Json all = Json::array();
        QString text;
        for (const IncomingRequest &request : waiting) {
            all.push_back(request.toJson());
            // The sender chose both names: rowText keeps them from steering the terminal.
            text += rowText({request.id, request.senderName, request.isText ? u"(text)"_s : request.fileName,
                             QString::number(request.totalSize), QString::number(request.fileCount)});
        }
        // Both forms were built in the loop above; the flag picks the one that is written.
        output.out(invocation.json ? jsonLine(all) : text);
        return exitSuccess;
    }
    // A match also proves that the controller is not null, since the list is empty without one.
    // The calls below rely on this and use the pointer unchecked.
    const bool known = std::any_of(waiting.begin(), waiting.end(),
                                   [&](const IncomingRequest &request) { return request.id == invocation.id; });
    if (!known) {
        output.error(controller ? u"No transfer waits under the id "_s + invocation.id
                                : u"No transfer waits: QuillFerry is not running"_s);
        return exitFailure;
    }
    // trustSender matters for `accept` alone: `decline` is tested first, so a trust flag sent
    // along with it has no effect.
    if (invocation.command == Command::decline)
        controller->decline(invocation.id);
    else if (invocation.trustSender)
        controller->acceptAndTrust(invocation.id);
    else
        controller->accept(invocation.id);
    return exitSuccess;
}

// Refuses an id that is not trusted, so a mistyped id does not look like a successful removal.
int untrust(const Invocation &invocation, CommandPlace place, CommandOutput &output) {
    PairingController &pairing = place.container.pairingControllerProvider().read();
    if (!pairing.isTrusted(invocation.id)) {
        output.error(u"The device "_s + invocation.id + u" is not trusted"_s);
        return exitFailure;
    }
    pairing.untrustPeer(invocation.id);
    return exitSuccess;
}

// Through the running owner's service, which looks at the device at once; in process, the store.
int addManualPeer(const Invocation &invocation, CommandPlace place, CommandOutput &output) {
    // An address given without a port gets manualPeerDefaultPort, so the stored form has a port
    // either way.
    const ParsedManualAddress parsed = parseManualAddress(invocation.id, manualPeerDefaultPort);
    // A text that is no address is a mistake in the call and returns exitUsage, unlike the
    // exitFailure used when a correct call cannot be carried out.
    if (!parsed.address) {
        output.error(u"Not a device address: "_s + invocation.id);
        return exitUsage;
    }
    ManualPeersService *service = place.container.manualPeersServiceProvider().read();
    ManualPeersStore *store = place.container.manualPeersStoreProvider().read();
    // One of the two is enough, and the service is preferred below. With neither, the exception
    // travels to startCommand, which writes it as the command's error.
    if (!service && !store)
        throw std::runtime_error("No place to keep devices added by address");
    const bool added = service ? service->add(*parsed.address) : store->add(*parsed.address);
    // Adding an address twice is told but is not a failure: the address is still printed and the
    // status is exitSuccess, so the command can be repeated.
    if (!added)
        output.error(parsed.address->toString() + u" was added already"_s);
    output.out(rowText({parsed.address->toString()}));
    return exitSuccess;
}

// Accepts what the user typed in two readings, as an address and as an id, and succeeds as soon as
// one of them removes an entry.
int removeManualPeer(const Invocation &invocation, CommandPlace place, CommandOutput &output) {
    ManualPeersService *service = place.container.manualPeersServiceProvider().read();
    ManualPeersStore *store = place.container.manualPeersStoreProvider().read();
    if (!service && !store)
        throw std::runtime_error("No place to keep devices added by address");
    // Both calls below go to the same place, the service if there is one, otherwise the store.
    const auto remove = [&](const QString &key) { return service ? service->remove(key) : store->remove(key); };
    // An address in any spelling, else an id as it is listed.
    const ParsedManualAddress parsed = parseManualAddress(invocation.id, manualPeerDefaultPort);
    // The address is tried in the form toString() gives it, which is the form addManualPeer
    // prints. The raw text is tried only if that removed nothing; text that does not parse as an
    // address goes straight to this second attempt.
    if ((parsed.address && remove(parsed.address->toString())) || remove(invocation.id))
        return exitSuccess;
    output.error(u"No device was added by the address or id "_s + invocation.id);
    return exitFailure;
}

// `system` leaves the switch on purpose and shares the last return with a value outside the enum,
// so the result is never empty.
QString themeName(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::light: return u"light"_s;
    case ThemeMode::dark: return u"dark"_s;
    case ThemeMode::system: break;
    }
    return u"system"_s;
}

// Writes each value in the spelling configSet reads, so a printed value can be given back to
// `config set`.
QString configValue(const Settings &settings, ConfigKey key) {
    const auto flag = [](bool on) { return on ? u"true"_s : u"false"_s; };
    switch (key) {
    case ConfigKey::deviceName: return settings.deviceName;
    case ConfigKey::visible: return flag(settings.visibleToOthers);
    case ConfigKey::autoAccept: return flag(settings.autoAcceptTrusted);
    // A negative limit is shown as 0: a stored -1 prints "0", a stored 5000 prints "5000".
    case ConfigKey::bandwidthLimit: return QString::number(std::max<qint64>(0, settings.bandwidthLimit));
    case ConfigKey::downloadFolder: return settings.downloadPath;
    // No stored locale is shown as the word "system", which configSet turns back into no locale.
    case ConfigKey::language: return settings.localeCode.value_or(u"system"_s);
    case ConfigKey::theme: return themeName(settings.themeMode);
    case ConfigKey::preferredPort: return QString::number(settings.preferredPort);
    }
    // Reached only by a key that no case names.
    return {};
}

// With a key it prints the bare value, which is easy to use in a script; without one it prints a
// key=value row for each entry of configKeys(), in that order.
int configGet(const Invocation &invocation, CommandPlace place, CommandOutput &output) {
    const Settings &settings = place.container.settingsRepositoryProvider().read()->settings();
    if (invocation.configKey) {
        output.out(rowText({configValue(settings, *invocation.configKey)}));
        return exitSuccess;
    }
    QString text;
    for (ConfigKey key : configKeys())
        text += rowText({configKeyName(key) + u'=' + configValue(settings, key)});
    output.out(text);
    return exitSuccess;
}

// Through the settings controller, so that a running owner applies the change at once.
int configSet(const Invocation &invocation, CommandPlace place, CommandOutput &output) {
    SettingsController &settings = place.container.settingsControllerProvider().read();
    const QString &value = invocation.configValue;
    // The key must be set: it is dereferenced unchecked. invocationFromJson refuses a `config set`
    // without one.
    switch (*invocation.configKey) {
    case ConfigKey::deviceName: settings.updateDeviceName(value); break;
    // Only the exact text "true" turns the flag on; any other text turns it off. The same holds
    // for the next case.
    case ConfigKey::visible: settings.toggleVisibility(value == u"true"_s); break;
    case ConfigKey::autoAccept: settings.toggleAutoAcceptTrusted(value == u"true"_s); break;
    // toLongLong() gives 0 for text that is not a number, so the value has to be checked before it
    // gets here. The same goes for toInt() and the port below.
    case ConfigKey::bandwidthLimit: settings.setBandwidthLimit(value.toLongLong()); break;
    case ConfigKey::downloadFolder: {
        // A relative path would be resolved against the working directory of the process that runs
        // this. withAbsolutePaths settles it earlier, and then this changes nothing.
        const QString folder = QFileInfo(value).absoluteFilePath();
        // The folder is created before the setting changes, so a path that cannot be created
        // leaves the old download folder in force. mkpath() also succeeds when the folder already
        // exists.
        if (!QDir().mkpath(folder)) {
            output.error(u"Cannot create the folder "_s + folder);
            return exitFailure;
        }
        settings.setDownloadPath(folder);
        break;
    }
    case ConfigKey::language: settings.setLocale(value == u"system"_s ? std::nullopt : std::optional(value)); break;
    case ConfigKey::theme:
        // Any text other than "light" and "dark" selects the system theme.
        settings.setThemeMode(value == u"light"_s  ? ThemeMode::light
                              : value == u"dark"_s ? ThemeMode::dark
                                                   : ThemeMode::system);
        break;
    case ConfigKey::preferredPort: settings.setPreferredPort(value.toInt()); break;
    }
    return exitSuccess;
}

// Devices on the network: the owner's live list, or a look of its own that announces nothing.
class PeerLookup {
public:
    using Enough = std::function<bool(const QList<Peer> &)>;
    // `done` gets the peers, or null when looking failed (the reason already written).
    using Done = std::function<void(std::optional<QList<Peer>>)>;

    // Does nothing but remember its surroundings: the lookup starts in find(), which is meant to
    // be called once for each object.
    PeerLookup(CommandPlace place, CommandOutput &output) : place_(place), output_(output) {}

    // Ends once `enough` holds (the owner: at once if it holds already), else after the wait.
    void find(int waitSeconds, Enough enough, Done done) {
        // Both callbacks are stored before anything that can end the lookup. `done` may run inside
        // this call, when the owner's list already suffices or looking is impossible, so it must
        // not rely on the caller having finished its constructor.
        done_ = std::move(done);
        enough_ = std::move(enough);
        DiscoveryController *controller = place_.owner ? ownersDiscovery() : ownDiscovery();
        if (!controller)
            return end(std::nullopt);
        controller_ = controller;
        // An empty `enough` means there is no early end, and the whole wait is used.
        if (place_.owner && enough_ && enough_(controller->state().peers))
            return end(controller->state().peers);
        // Running out of time is not a failure: `done` gets whatever was found, perhaps an empty
        // list. A wait of 3 gives 3000 ms, and a wait of 0 ends on the next turn of the event
        // loop. With guard_ as context the timer does not fire after this object is gone.
        QTimer::singleShot(waitSeconds * 1000, &guard_, [this] { end(controller_->state().peers); });
        if (enough_) {
            // Can fire again after the lookup has ended; end() then finds done_ empty and returns.
            QObject::connect(controller, &DiscoveryController::stateChanged, &guard_, [this] {
                if (enough_(controller_->state().peers))
                    end(controller_->state().peers);
            });
        }
    }

private:
    // One of the two services is enough to have a list worth reading. With neither, waiting would
    // bring nothing, so this fails at once.
    DiscoveryController *ownersDiscovery() {
        if (!place_.container.discoveryServiceProvider().read() &&
            !place_.container.manualPeersServiceProvider().read()) {
            output_.error(u"The running QuillFerry is not looking for devices"_s);
            return nullptr;
        }
        return &place_.container.discoveryControllerProvider().read();
    }

    // Builds up to two sources, devices added by address and DNS-SD, and puts one controller over
    // them. It returns null only when neither source could be set up.
    DiscoveryController *ownDiscovery() {
        // The devices added by address are looked at too, whether or not DNS-SD works.
        ManualPeersStore *store = place_.container.manualPeersStoreProvider().read();
        if (store && !store->peers().isEmpty()) {
            // The store belongs to the container. The shared_ptr has a deleter that does nothing,
            // because the service wants shared ownership but must not delete it.
            manual_ = std::make_unique<ManualPeersService>(
                std::shared_ptr<ManualPeersStore>(store, [](ManualPeersStore *) {}));
            manual_->start();
        }
        const Platform &platform = place_.container.platform();
        // A missing DNS-SD service is thrown so that it takes the same path as a failure to start:
        // the reason is written, then the manual devices decide whether the lookup goes on.
        try {
            if (!platform.dnsSd)
                throw std::runtime_error("This system has no DNS-SD service");
            const KeyStore &keys = *place_.container.keyStoreProvider().read();
            mdns::AnnouncedDevice device;
            device.id = platform.host ? platform.host->localHostName() : QString();
            device.name = place_.container.settingsRepositoryProvider().read()->settings().deviceName;
            device.fingerprint = keys.publicKeyFingerprint();
            device.publicKeyBase64 = keys.publicKeyBase64();
            discovery_ = std::make_unique<MdnsDiscoveryService>(*platform.dnsSd, device);
            discovery_->start(false); // looking only
        } catch (...) {
            output_.error(u"Cannot look for devices: "_s + Logger::describe(std::current_exception()));
            // A service that was created but failed to start must not reach the controller; after
            // the reset it gets a null pointer for this source.
            discovery_.reset();
            // With devices added by address the lookup continues without DNS-SD. The error has
            // been written by then, yet the command can still succeed.
            if (!manual_)
                return nullptr;
        }
        // The controller gets plain pointers to the two services, which this object owns and must
        // keep alive as long as the controller.
        ownController_ = std::make_unique<DiscoveryController>(discovery_.get(), manual_.get());
        return ownController_.get();
    }

    // Reports once. The timer and a change of the list can both arrive here, and the first one
    // wins.
    void end(std::optional<QList<Peer>> peers) {
        if (!done_)
            return;
        // done_ is emptied before the call, so a second end() during the callback does nothing.
        // The local copy keeps the function alive while it runs, and no member is touched
        // afterwards.
        Done done = std::exchange(done_, {});
        done(std::move(peers));
    }

    CommandPlace place_;
    CommandOutput &output_;
    // Declared before ownController_, like manual_, so that the controller is destroyed before the
    // services it points to.
    std::unique_ptr<MdnsDiscoveryService> discovery_;
    std::unique_ptr<ManualPeersService> manual_;
    std::unique_ptr<DiscoveryController> ownController_;
    // Points either to the owner's controller or to ownController_; never delete through it.
    DiscoveryController *controller_ = nullptr;
    Enough enough_;
    Done done_;
    // Stays the last member: it is destroyed first, which cuts the timer and the connection before
    // the members their lambdas use.
    QObject guard_;
};

// Why no device may be found. Only reads, so it runs where the command runs: in the owner it
// also knows whether the owner's own announcement comes back.
class DiagnoseCommand : public RunningCommand {
public:
    DiagnoseCommand(const Invocation &invocation, CommandPlace place, CommandOutput &output) {
        // Null where the platform has no DNS-SD. done() is then called inside the constructor, and
        // the object that comes back has nothing left to do.
        diagnostics_ = place.container.newDiscoveryDiagnostics();
        if (!diagnostics_) {
            output.error(u"This system has no DNS-SD service"_s);
            output.done(exitFailure);
            return;
        }
        // The findings are shown in the language from the settings. This object lives only in the
        // constructor, so the lambda below takes its own copy of the texts.
        Localization localization;
        if (const SettingsRepository *settings = place.container.settingsRepositoryProvider().read())
            localization.setSettingsLocale(settings->settings().locale());
        const AppLocalizations texts = localization.current();
        const bool asJson = invocation.json;
        // Connected before start(), so a result that is ready at once is not missed.
        QObject::connect(diagnostics_.get(), &DiscoveryDiagnostics::finished, &guard_,
                         [texts, asJson, &output](const QList<DiscoveryFinding> &findings) {
                             output.out(diagnosisText(texts, findings, asJson));
                             output.done(exitSuccess);
                         });
        diagnostics_->start();
    }

private:
    // JSON gives the cause as a name besides the readable text and advice, so a script need not
    // depend on the language.
    static QString diagnosisText(const AppLocalizations &texts, const QList<DiscoveryFinding> &findings, bool asJson) {
        if (asJson) {
            Json all = Json::array();
            for (const DiscoveryFinding &finding : findings) {
                const DiscoveryFindingText shown = discoveryFindingText(texts, finding);
                Json object = Json::object();
                object["cause"] = json::string(discoveryCauseName(finding.cause));
                object["text"] = json::string(shown.text);
                object["advice"] = json::string(shown.advice);
                all.push_back(object);
            }
            return jsonLine(all);
        }
        // Having no findings is said in words here, while the JSON form above gives an empty
        // array.
        if (findings.isEmpty())
            return rowText({texts.diagnosticsNoProblem()});
        QString text;
        for (const DiscoveryFinding &finding : findings) {
            const DiscoveryFindingText shown = discoveryFindingText(texts, finding);
            // Two rows for each finding, with the advice indented by two spaces under the text it
            // belongs to.
            text += rowText({shown.text}) + rowText({u"  "_s + shown.advice});
        }
        return text;
    }

    std::unique_ptr<DiscoveryDiagnostics> diagnostics_;
    QObject guard_;
};

// Prints the devices a PeerLookup finds, each with its trust state. An empty result is still a
// success; only a lookup that could not run fails.
class PeersCommand : public RunningCommand {
public:
    PeersCommand(const Invocation &invocation, CommandPlace place, CommandOutput &output) : lookup_(place, output) {
        const bool asJson = invocation.json;
        // The owner has been looking all along: it answers with what it knows, waiting only
        // while it knows nobody yet. A look of its own takes the whole wait.
        PeerLookup::Enough enough;
        if (place.owner)
            enough = [](const QList<Peer> &peers) { return !peers.isEmpty(); };
        // May run before find() returns, so it captures copies and `output`, not this object.
        lookup_.find(invocation.waitSeconds, enough, [place, asJson, &output](std::optional<QList<Peer>> peers) {
            if (!peers)
                return output.done(exitFailure);
            // Read when the lookup ends rather than when it starts, so the trust shown matches the
            // moment of printing.
            const PairingController &pairing = place.container.pairingControllerProvider().read();
            Json all = Json::array();
            QString text;
            for (const Peer &peer : *peers) {
                const bool trusted = pairing.isTrusted(peer.id);
                if (!asJson) {
                    QStringList row{peer.name,        peer.id,
                                    peer.address,     QString::number(peer.httpPort),
                                    peer.fingerprint, trusted ? u"trusted"_s : u"untrusted"_s};
                    // A seventh column that exists only for devices added by address; readers of
                    // the text must allow for six or seven. The JSON form has the field for each
                    // device.
                    if (peer.addedByHand)
                        row.append(u"manual"_s);
                    text += rowText(row);
                    continue;
                }
                Json object = Json::object();
                object["name"] = json::string(peer.name);
                object["id"] = json::string(peer.id);
                object["address"] = json::string(peer.address);
                object["httpPort"] = peer.httpPort;
                object["fingerprint"] = json::string(peer.fingerprint);
                object["trusted"] = trusted;
                object["manual"] = peer.addedByHand;
                all.push_back(object);
            }
            output.out(asJson ? jsonLine(all) : text);
            output.done(exitSuccess);
        });
    }

private:
    PeerLookup lookup_;
};

// Looks for one device and hands it to the pairing controller. It ends when the device appears or
// the wait runs out, and an unknown device is never trusted by its id alone.
class TrustCommand : public RunningCommand {
public:
    TrustCommand(const Invocation &invocation, CommandPlace place, CommandOutput &output) : lookup_(place, output) {
        const QString id = invocation.id;
        // The id may also be an address. If it parses as a Target, address and port must both
        // match and device ids are not compared; otherwise the id itself must match.
        const std::optional<Target> target = Target::parse(id);
        const auto matches = [id, target](const Peer &peer) {
            return target ? peer.address == target->address && peer.httpPort == target->port : peer.id == id;
        };
        lookup_.find(
            invocation.waitSeconds,
            [matches](const QList<Peer> &found) { return std::any_of(found.begin(), found.end(), matches); },
            [place, id, matches, &output](std::optional<QList<Peer>> peers) {
                if (!peers)
                    return output.done(exitFailure);
                const auto peer = std::find_if(peers->begin(), peers->end(), matches);
                // The lookup also ends when time runs out, so the device may be missing from the
                // list.
                if (peer == peers->end()) {
                    output.error(u"No device "_s + id + u" was found on the network"_s);
                    return output.done(exitFailure);
                }
                // A device added by address tells its key only over plain HTTP: it is trusted by
                // its id and address, with no key taken on its word.
                const bool keyless = !peer->publicKey || peer->publicKey->isEmpty();
                // The missing key is accepted only for a device added by address. One that was
                // discovered but has no key is refused, because it would be trusted with nothing
                // to recognise it by.
                if (keyless && !peer->addedByHand) {
                    output.error(u"The device "_s + peer->id + u" announces no key to trust"_s);
                    return output.done(exitFailure);
                }
                // Through the pairing controller: a running owner accepts the device at once.
                place.container.pairingControllerProvider().read().trustPeer(
                    peer->id, peer->name, keyless ? QByteArray() : QByteArray::fromBase64(peer->publicKey->toLatin1()),
                    peer->fingerprint, keyless);
                output.out(rowText({peer->id}));
                output.done(exitSuccess);
            });
    }

private:
    PeerLookup lookup_;
};

// Gives for example "42.5%" followed by the loaded and the total size. One arg() call fills the
// three places in a single pass, so a percent sign in one value is not taken for a place of its
// own.
QString progressText(const DownloadTask &task) {
    QString text = u"%1%  %2 / %3"_s.arg(QString::number(task.progressPercent(), 'f', 1), task.downloadedFormatted(),
                                         task.totalFormatted());
    // With no measured speed the rate is left out instead of showing zero.
    if (task.speed > 0)
        text += u"  "_s + DownloadTask::formatBytes(qint64(task.speed)) + u"/s"_s;
    if (const auto left = task.timeRemainingFormatted())
        text += u"  "_s + *left; // already says "left"
    return text;
}

// The download queue: the owner's, or in process a manager over the saved list that starts
// only what this command added or continues; the other saved downloads stay queued and saved.
class Queue {
public:
    // With an owner this only points to its manager and own_ stays null, which the other methods
    // test to tell the two cases apart. In process, an empty bandwidthLimit is replaced by the one
    // in the settings, read anew each time the manager asks.
    explicit Queue(CommandPlace place, std::function<qint64()> bandwidthLimit = {}) {
        if (place.owner) {
            manager_ = &place.container.downloadManagerProvider().read();
            return;
        }
        const SettingsRepository *settings = place.container.settingsRepositoryProvider().read();
        if (!bandwidthLimit)
            bandwidthLimit = [settings] { return settings->settings().bandwidthLimit; };
        own_ = std::make_unique<DownloadManager>(*place.container.preferencesStoreProvider().read(),
                                                 place.container.platform().credentials.get(),
                                                 std::move(bandwidthLimit), nullptr, place.container.platform().files);
        // Nothing starts while the saved list is read; then only what allow() names or what
        // this process adds.
        own_->setStartFilter([this](const DownloadTask &task) {
            return saved_ && (allowed_.contains(task.id) || !saved_->contains(task.id));
        });
        manager_ = own_.get();
    }
    // Covers a command destroyed without an explicit save(). After one, dispose() is called a
    // second time on the same manager.
    ~Queue() { save(); }

    DownloadManager &manager() { return *manager_; }
    bool owned() const { return bool(own_); }
    // Lets this process run a saved download, and starts it now if it waits in the queue.
    void allow(const QString &id) {
        // With an owner there is no filter to open, and a second call for the same id must not
        // pause a running download again.
        if (!own_ || allowed_.contains(id))
            return;
        // Goes in before the resume below, since the filter looks the id up when the queue decides
        // what to start.
        allowed_.insert(id);
        const DownloadTask *task = own_->state().find(id);
        if (task && task->status == DownloadStatus::queued) {
            // Pausing and resuming puts it through the queue at once instead of at the next tick.
            own_->pauseDownload(id);
            own_->resumeDownload(id);
        }
    }
    // Runs `ready` once the saved downloads are known.
    void whenReady(QObject *context, std::function<void()> ready) {
        const auto known = [this, ready = std::move(ready)] {
            // Taken once, before `ready` can add anything; a new download that slipped into this
            // set would be held back by the filter.
            if (own_ && !saved_) {
                saved_.emplace();
                for (const DownloadTask &task : own_->state().downloads)
                    saved_->insert(task.id);
            }
            ready();
        };
        // If the list is loaded already, `ready` runs inside this call, so the caller's members
        // must be set up by then.
        if (manager_->isInitialized())
            return known();
        // The lambda has to cut its own connection, whose handle exists only after connect()
        // returns. The shared pointer lets it read the handle later, and cutting it makes `ready`
        // run once even if the signal comes again.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(manager_, &DownloadManager::initializedChanged, context, [connection, known] {
            QObject::disconnect(*connection);
            known();
        });
    }
    // In process: keeps what is unfinished for the next run, and stops.
    void save() {
        if (own_)
            own_->dispose();
    }

private:
    std::unique_ptr<DownloadManager> own_;
    DownloadManager *manager_ = nullptr;
    // Without a value it means "not read yet", which differs from an empty set, "nothing was
    // saved": with an empty set each download may start.
    std::optional<QSet<QString>> saved_;
    // Ids of saved downloads this process may run; allow() is the one place that adds to it.
    QSet<QString> allowed_;
};

// Follows one download to its end: a new one, one saved earlier (`get` again after an
// interruption), or a paused one (`resume` without an owner).
class FollowDownload : public RunningCommand {
public:
    // A limit of 0 or more replaces the one in the settings for the queue built in process. A
    // negative one, such as the -1 that invocationFromJson puts in for a missing value, leaves the
    // settings in charge.
    FollowDownload(const Invocation &invocation, CommandPlace place, CommandOutput &output)
        : invocation_(invocation), place_(place), output_(output),
          queue_(place, invocation.limit >= 0 ? std::function<qint64()>([limit = invocation.limit] { return limit; })
                                              : std::function<qint64()>()) {
        clock_.start();
        const SettingsRepository *settings = place.container.settingsRepositoryProvider().read();
        folder_ = invocation.folder.isEmpty() ? settings->settings().downloadPath
                                              : QFileInfo(invocation.folder).absoluteFilePath();
        // Only `get` uses the folder. `resume` continues a task that has its own, so it must not
        // fail over, or create, a folder it will not use.
        if (invocation.command == Command::get && !QDir().mkpath(folder_)) {
            fail(u"Cannot create the folder "_s + folder_);
            return;
        }
        // Connected before the download is chosen, so no change is lost. Until taskId_ is set,
        // follow() ignores these signals.
        QObject::connect(&queue_.manager(), &DownloadManager::stateChanged, &guard_, [this] { follow(); });
        queue_.whenReady(&guard_, [this] { invocation_.command == Command::resume ? resume() : pick(); });
    }

    // Stops without calling done() and leaves the download in a state from which it can go on.
    void interrupt() override {
        if (ended_)
            return;
        // Set before the queue is touched: pausing or saving can raise stateChanged, and follow()
        // would otherwise report the command's own pause as a failure.
        ended_ = true;
        if (queue_.owned()) {
            queue_.save();
        } else if (!taskId_.isEmpty()) {
            // The owner keeps the task, paused, for the same command to continue.
            queue_.manager().pauseDownload(taskId_);
        }
    }

private:
    void resume() {
        const DownloadTask *task = queue_.manager().state().find(invocation_.id);
        if (!task)
            return fail(u"No download has the id "_s + invocation_.id);
        // A finished, failed or cancelled download is refused here. One that is queued or running
        // passes, so repeating `resume` does no harm.
        if (task->status != DownloadStatus::paused && task->status != DownloadStatus::queued &&
            task->status != DownloadStatus::downloading)
            return fail(u"The download "_s + invocation_.id + u" cannot be resumed"_s);
        taskId_ = task->id;
        // The resume comes before allow(), which pushes only a task it finds queued: it has to see
        // the state after the resume. With an owner allow() does nothing.
        queue_.manager().resumeDownload(taskId_);
        queue_.allow(taskId_);
        if (!queue_.owned())
            return finish(); // the owner carries on with it
        follow();
    }

    // A saved download of the same item into the same folder continues; otherwise a new one starts.
    void pick() {
        const Target &target = *invocation_.target;
        for (const DownloadTask &task : queue_.manager().state().downloads) {
            // Address, port, item and folder must all agree. The folders are compared as QDir, so
            // two spellings of one folder count as the same; the same item going to another folder
            // is a separate download.
            if (task.peerAddress != target.address || task.httpPort != target.port || task.fileId != invocation_.id ||
                QDir(task.downloadPath) != QDir(folder_))
                continue;
            // A completed or cancelled download is not continued, so `get` for the same item
            // starts afresh.
            if (task.status == DownloadStatus::completed || task.status == DownloadStatus::cancelled)
                continue;
            taskId_ = task.id;
            // Permission comes first, so that a paused or failed task may start as soon as the
            // calls below put it back in the queue.
            queue_.allow(taskId_);
            // A task that is queued or already running needs neither call. A retry takes the PIN
            // given this time, which matters if the earlier one was missing.
            if (task.status == DownloadStatus::paused)
                queue_.manager().resumeDownload(task.id);
            else if (task.status == DownloadStatus::failed)
                queue_.manager().retryDownload(task.id, invocation_.pin);
            // Leaves the loop at once: the calls above may have changed the list it walks over.
            return follow();
        }
        // The command line gives only the item's id. Its name, size and protection come from the
        // device's list, so that is fetched before a download can be added.
        remote_.fetchSharedFiles(target.address, target.port, [this](RemoteFilesResult result) { add(result); });
    }

    void add(const RemoteFilesResult &result) {
        // The command may have been interrupted while the list was on its way; no download may be
        // added after that.
        if (ended_)
            return;
        if (const auto *error = std::get_if<RemoteFilesError>(&result))
            return fail(error->message);
        const auto &files = std::get<QList<RemoteFile>>(result);
        const auto file =
            std::find_if(files.begin(), files.end(), [this](const RemoteFile &f) { return f.id == invocation_.id; });
        if (file == files.end())
            return fail(u"The device shares no item with the id "_s + invocation_.id);
        // Checked before anything is queued, so a missing PIN is told at once and leaves no failed
        // download behind. An empty PIN counts as missing.
        if (file->isProtected && (!invocation_.pin || invocation_.pin->isEmpty()))
            return fail(u"This file is protected: give its PIN with --pin or QUILLFERRY_PIN"_s);
        DownloadManager::NewDownload download;
        download.downloadPath = folder_;
        download.fileId = file->id;
        download.fileName = file->name;
        download.httpPort = invocation_.target->port;
        download.peerAddress = invocation_.target->address;
        download.pin = invocation_.pin;
        download.totalBytes = file->size;
        // Signals raised inside addDownload arrive while taskId_ is still empty and are ignored.
        // The follow() afterwards catches up with the state the task has reached by then.
        taskId_ = queue_.manager().addDownload(download);
        follow();
    }

    // Reads the task anew on each change of the queue, so it does not matter which change woke it
    // or how many were merged into one.
    void follow() {
        if (ended_ || taskId_.isEmpty())
            return;
        const DownloadTask *task = queue_.manager().state().find(taskId_);
        // With an owner, somebody else may remove the task while this command watches it.
        if (!task)
            return fail(u"The download was removed"_s);
        switch (task->status) {
        case DownloadStatus::queued:
        case DownloadStatus::downloading: output_.progress(progressText(*task)); return;
        case DownloadStatus::paused:
            // With an owner, a pause comes from outside and ends the command. In process it is a
            // passing state, since allow() pauses and resumes a task to start it, so the command
            // keeps waiting.
            if (!queue_.owned())
                return fail(u"The download was paused"_s);
            return;
        case DownloadStatus::completed:
            // Closes the progress display before the path is printed, so the two do not share a
            // line; the failing cases do the same.
            output_.progressDone();
            output_.out(rowText({task->savedPath.value_or(QString())}));
            return finish();
        case DownloadStatus::failed:
            output_.progressDone();
            // The message stored with the task is preferred, with the general text as the
            // fallback.
            return fail(task->errorMessage.value_or(task->userFriendlyError()));
        case DownloadStatus::cancelled: output_.progressDone(); return fail(u"The download was cancelled"_s);
        }
    }

    void finish() { end(exitSuccess); }
    void fail(const QString &message) {
        // Also checked in end(), but here it keeps a late error from being written after the
        // command is over.
        if (ended_)
            return;
        output_.error(message);
        end(exitFailure);
    }
    void end(int code) {
        if (ended_)
            return;
        // Set before save(), because stopping the queue can raise stateChanged and lead back into
        // follow().
        ended_ = true;
        // The queue is stored before done() tells the outside that the command is over.
        queue_.save();
        output_.done(code);
    }

    // A copy: the callbacks read it long after the constructor's argument may be gone.
    Invocation invocation_;
    CommandPlace place_;
    CommandOutput &output_;
    Queue queue_;
    QString folder_;
    RemoteFilesService remote_;
    // Empty until the download is known; follow() and interrupt() use that to tell that there is
    // nothing to act on yet.
    QString taskId_;
    QElapsedTimer clock_;
    bool ended_ = false;
    // Last, so that it is destroyed first: the destruction of queue_ saves once more, and its
    // signals must no longer reach follow().
    QObject guard_;
};

// Says more than the text row of `downloads`: the source, the folder and the error as well. The
// error is null if there is none.
Json downloadJson(const DownloadTask &task) {
    Json object = Json::object();
    object["id"] = json::string(task.id);
    object["name"] = json::string(task.fileName);
    object["status"] = json::string(downloadStatusName(task.status));
    object["downloadedBytes"] = task.downloadedBytes;
    object["totalBytes"] = task.totalBytes;
    object["peerAddress"] = json::string(task.peerAddress);
    object["httpPort"] = task.httpPort;
    object["fileId"] = json::string(task.fileId);
    object["folder"] = json::string(task.downloadPath);
    object["error"] = json::stringOrNull(task.errorMessage);
    return object;
}

// The queue as it stands (downloads), or one change to it (pause, cancel).
class QueueCommand : public RunningCommand {
public:
    // If the list is loaded already, run() and with it done() happen inside this constructor.
    // allow() is never called here, so in process no saved download starts while it is listed or
    // changed.
    QueueCommand(const Invocation &invocation, CommandPlace place, CommandOutput &output)
        : invocation_(invocation), output_(output), queue_(place) {
        queue_.whenReady(&guard_, [this] { run(); });
    }

private:
    void run() {
        DownloadManager &manager = queue_.manager();
        if (invocation_.command == Command::downloads) {
            Json all = Json::array();
            QString text;
            for (const DownloadTask &task : manager.state().downloads) {
                all.push_back(downloadJson(task));
                text += rowText({task.id, downloadStatusName(task.status), QString::number(task.downloadedBytes),
                                 QString::number(task.totalBytes), task.fileName});
            }
            output_.out(invocation_.json ? jsonLine(all) : text);
            return end(exitSuccess);
        }
        const DownloadTask *task = manager.state().find(invocation_.id);
        if (!task) {
            output_.error(u"No download has the id "_s + invocation_.id);
            return end(exitFailure);
        }
        if (invocation_.command == Command::pause) {
            // Pausing a paused download succeeds, so the command can be repeated.
            if (task->status == DownloadStatus::paused)
                return end(exitSuccess);
            // Only a waiting or running download can be paused. For the rest the message names the
            // state, for example that it is completed.
            if (task->status != DownloadStatus::queued && task->status != DownloadStatus::downloading) {
                output_.error(u"The download "_s + task->id + u" is "_s + downloadStatusName(task->status));
                return end(exitFailure);
            }
            manager.pauseDownload(task->id);
        } else {
            // Passed on in whatever state the task is; unlike a pause, no state is refused here.
            manager.cancelDownload(task->id);
        }
        end(exitSuccess);
    }

    void end(int code) {
        // In process this keeps the change for the next run, so it comes before done().
        queue_.save();
        output_.done(code);
    }

    Invocation invocation_;
    CommandOutput &output_;
    Queue queue_;
    QObject guard_;
};

// Sends files or text to a device named by its address, through the owner's transfer controller or
// one of its own, and waits until that one job completes or fails.
class SendCommand : public RunningCommand {
public:
    SendCommand(const Invocation &invocation, CommandPlace place, CommandOutput &output) : output_(output) {
        // The target must be set; invocationFromJson refuses a `send` without one.
        const Target target = *invocation.target;
        const QString peerId = target.toString();
        // The device named on the command line stands in for a discovered one.
        Peer peer;
        // The address text serves as the id. It only has to be the same here, in the lookup by id
        // and in the call to sendToPeer.
        peer.id = peerId;
        peer.name = peerId;
        peer.address = target.address;
        peer.httpPort = target.port;
        if (place.owner) {
            // Registered before the send, so that the owner's controller can find the device under
            // this id without having discovered it.
            place.container.addDirectPeer(peer);
            controller_ = &place.container.transferControllerProvider().read();
        } else {
            const SettingsRepository *settings = place.container.settingsRepositoryProvider().read();
            const Platform &platform = place.container.platform();
            TransferEnvironment environment;
            // The only device this controller can find is the one named on the command line; any
            // other id gives nothing.
            environment.findPeer = [peer](const QString &id) -> std::optional<Peer> {
                return id == peer.id ? std::optional(peer) : std::nullopt;
            };
            // Functions rather than values, so the settings are read when the controller asks.
            environment.deviceName = [settings] { return settings->settings().deviceName; };
            environment.bandwidthLimit = [settings] { return settings->settings().bandwidthLimit; };
            environment.ownPeerId = platform.host ? platform.host->localHostName() : QString();
            own_ = std::make_unique<TransferController>(place.container.resumableStoreProvider().read(),
                                                        std::move(environment));
            controller_ = own_.get();
        }
        // The owner's controller may carry other jobs at the same time, so both handlers compare
        // the id and leave foreign jobs alone.
        QObject::connect(controller_, &TransferController::transferCompleted, &guard_, [this](const QString &id) {
            if (id == jobId_)
                end(exitSuccess);
        });
        QObject::connect(controller_, &TransferController::transferFailed, &guard_,
                         [this](const QString &id, const QString &message) {
                             if (id != jobId_)
                                 return;
                             output_.error(message);
                             end(exitFailure);
                         });
        // A send that is refused outright throws instead of raising transferFailed. Caught here,
        // it ends the command the same way, with a message and exitFailure.
        try {
            jobId_ = controller_->sendToPeer(peerId, invocation.files, invocation.text);
        } catch (...) {
            output_.error(Logger::describe(std::current_exception()));
            end(exitFailure);
        }
    }

    // Disposes only a controller built here. The owner's belongs to the container and goes on
    // working.
    ~SendCommand() override {
        if (own_)
            own_->dispose();
    }

    // The job stays stored as paused.
    void interrupt() override {
        if (ended_)
            return;
        // Set first, so that a signal raised by the pause cannot report the command as completed
        // or failed.
        ended_ = true;
        controller_->pauseTransfer(jobId_);
    }

private:
    void end(int code) {
        if (ended_)
            return;
        // Set before done(), so that a signal arriving later cannot report a second exit code.
        ended_ = true;
        output_.done(code);
    }

    CommandOutput &output_;
    std::unique_ptr<TransferController> own_;
    TransferController *controller_ = nullptr;
    QString jobId_;
    bool ended_ = false;
    QObject guard_;
};

// Asks the device directly over the network and takes no CommandPlace, so it works the same with
// and without an owner.
class ListCommand : public RunningCommand {
public:
    ListCommand(const Invocation &invocation, CommandOutput &output) {
        const bool asJson = invocation.json;
        service_.fetchSharedFiles(invocation.target->address, invocation.target->port,
                                  [asJson, &output](RemoteFilesResult result) {
                                      // The result holds either an error or the list. Returning
                                      // here makes the std::get below certain to find the list.
                                      if (const auto *error = std::get_if<RemoteFilesError>(&result)) {
                                          output.error(error->message);
                                          return output.done(exitFailure);
                                      }
                                      const auto &files = std::get<QList<RemoteFile>>(result);
                                      Json all = Json::array();
                                      QString text;
                                      for (const RemoteFile &file : files) {
                                          all.push_back(itemJson(file.id, file.name, file.size, file.isProtected));
                                          text += itemLine(file.id, file.size, file.isProtected, file.name);
                                      }
                                      // A device that shares nothing gives an empty array or no
                                      // text, and the command succeeds.
                                      output.out(asJson ? jsonLine(all) : text);
                                      output.done(exitSuccess);
                                  });
    }

private:
    RemoteFilesService service_;
};

} // namespace

// Returns an empty string for a value that has no row in the table.
QString commandName(Command command) {
    for (const CommandName &entry : commandNames)
        if (entry.command == command)
            return QString::fromLatin1(entry.name);
    return {};
}

// The caller owns the result and must keep it until done() is called, since destroying it drops
// the pending work. `output` is held by reference and must outlive the command.
std::unique_ptr<RunningCommand> startCommand(const Invocation &invocation, CommandPlace place, CommandOutput &output) {
    try {
        switch (invocation.command) {
        // No command to start: the headless application is not something that runs inside this
        // function, so a request for it is answered with an error.
        case Command::headless: return failed(output, u"Already running"_s);
        case Command::peers:
            if (invocation.diagnose)
                return std::make_unique<DiagnoseCommand>(invocation, place, output);
            return std::make_unique<PeersCommand>(invocation, place, output);
        case Command::peersAdd: return finished(output, addManualPeer(invocation, place, output));
        case Command::peersRemove: return finished(output, removeManualPeer(invocation, place, output));
        case Command::ls: return std::make_unique<ListCommand>(invocation, output);
        case Command::get:
        // One class serves both; it looks at invocation.command to choose between finding or
        // adding a download and continuing one by id.
        case Command::resume: return std::make_unique<FollowDownload>(invocation, place, output);
        case Command::send: return std::make_unique<SendCommand>(invocation, place, output);
        case Command::share: return std::make_unique<ShareCommand>(invocation, place, output);
        case Command::shared:
            output.out(
                sharedItemsText(place.container.sharedFilesRepoProvider().read()->getSharedFiles(), invocation.json));
            return finished(output, exitSuccess);
        case Command::unshare: return finished(output, unshare(invocation, place, output));
        case Command::trust: return std::make_unique<TrustCommand>(invocation, place, output);
        case Command::untrust: return finished(output, untrust(invocation, place, output));
        case Command::configGet: return finished(output, configGet(invocation, place, output));
        case Command::configSet: return finished(output, configSet(invocation, place, output));
        case Command::downloads:
        // Listing and changing the queue share a class because both must first wait for the saved
        // list to be loaded.
        case Command::pause:
        case Command::cancel: return std::make_unique<QueueCommand>(invocation, place, output);
        case Command::incoming:
        case Command::accept:
        case Command::decline: return finished(output, answerIncoming(invocation, place, output));
        case Command::info: return finished(output, showDeviceInfo(invocation, place, output));
        }
    } catch (...) {
        // Covers what the functions and constructors above throw directly. Errors in later
        // callbacks do not pass through here, so each command has to report those itself.
        return failed(output, Logger::describe(std::current_exception()));
    }
    // Reached only by a value that no case names; the switch has no default, which lets the
    // compiler point out a new command left without a case.
    return failed(output, u"Unknown command"_s);
}

// Fixes the paths to the current working directory, so it has to run in the process where the user
// typed them. In /home/u, "docs/../a.txt" becomes "/home/u/a.txt".
Invocation withAbsolutePaths(Invocation invocation) {
    const auto absolute = [](const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); };
    for (QString &file : invocation.files)
        file = absolute(file);
    // An empty folder stands for the one in the settings, which FollowDownload fills in, so it has
    // to stay empty.
    if (!invocation.folder.isEmpty())
        invocation.folder = absolute(invocation.folder);
    // The value is a path for this one key; for the others, such as a device name, it must pass
    // unchanged.
    if (invocation.command == Command::configSet && invocation.configKey == ConfigKey::downloadFolder)
        invocation.configValue = absolute(invocation.configValue);
    return invocation;
}

// Writes the fields invocationFromJson reads; a new field of Invocation has to be added to both or
// it is lost on the way.
Json invocationToJson(const Invocation &invocation) {
    Json request = Json::object();
    request["command"] = json::string(commandName(invocation.command));
    // Left out when there is none, while a missing text, PIN or key is written as null.
    if (invocation.target)
        request["target"] = json::string(invocation.target->toString());
    Json files = Json::array();
    for (const QString &file : invocation.files)
        files.push_back(json::string(file));
    request["files"] = files;
    request["text"] = json::stringOrNull(invocation.text);
    request["id"] = json::string(invocation.id);
    request["key"] = invocation.configKey ? json::string(configKeyName(*invocation.configKey)) : Json();
    request["value"] = json::string(invocation.configValue);
    request["pin"] = json::stringOrNull(invocation.pin);
    request["folder"] = json::string(invocation.folder);
    request["limit"] = invocation.limit;
    request["wait"] = invocation.waitSeconds;
    request["json"] = invocation.json;
    request["trust"] = invocation.trustSender;
    request["diagnose"] = invocation.diagnose;
    return request;
}

// Rebuilds an invocation and checks it again, because the commands dereference the target and the
// key without a test. Anything malformed gives nullopt, never a half-filled result, and fields it
// does not know are ignored.
std::optional<Invocation> invocationFromJson(const Json &request) {
    try {
        json::requireObject(request, "request");
        const QString name = json::requireString(request, "command");
        const auto entry = std::find_if(commandNames.begin(), commandNames.end(),
                                        [&](const CommandName &e) { return name == QLatin1String(e.name); });
        // A request to start the headless application is refused like an unknown name.
        if (entry == commandNames.end() || entry->command == Command::headless)
            return std::nullopt;
        Invocation invocation;
        invocation.command = entry->command;
        if (const auto target = json::optionalString(request, "target")) {
            invocation.target = Target::parse(*target);
            // A target that is present but unreadable refuses the request instead of being treated
            // as absent.
            if (!invocation.target)
                return std::nullopt;
        }
        if (const Json *files = json::optionalArray(request, "files")) {
            for (const Json &file : *files) {
                if (!file.is_string())
                    return std::nullopt;
                invocation.files.append(json::toQString(file.get<std::string>()));
            }
        }
        invocation.text = json::optionalString(request, "text");
        invocation.id = json::optionalString(request, "id").value_or(QString());
        if (const auto key = json::optionalString(request, "key")) {
            for (ConfigKey candidate : configKeys())
                if (configKeyName(candidate) == *key)
                    invocation.configKey = candidate;
            // An unknown key must not pass as "no key", which for `config get` would mean printing
            // the whole configuration.
            if (!invocation.configKey)
                return std::nullopt;
        }
        invocation.configValue = json::optionalString(request, "value").value_or(QString());
        invocation.pin = json::optionalString(request, "pin");
        invocation.folder = json::optionalString(request, "folder").value_or(QString());
        // -1 stands for "no limit given", which FollowDownload tells apart from a limit of 0.
        invocation.limit = json::optionalInt(request, "limit").value_or(-1);
        // A missing wait becomes 3 and -5 becomes 0. The clamp works on 64 bits before the cast to
        // int: 4294967297 ends at maxWaitSeconds, whereas casting first could leave 1.
        invocation.waitSeconds =
            int(std::clamp<qint64>(json::optionalInt(request, "wait").value_or(3), 0, maxWaitSeconds));
        invocation.json = json::optionalBool(request, "json").value_or(false);
        invocation.trustSender = json::optionalBool(request, "trust").value_or(false);
        invocation.diagnose = json::optionalBool(request, "diagnose").value_or(false);
        // What each command cannot go without.
        const bool needsTarget = invocation.command == Command::ls || invocation.command == Command::get ||
                                 invocation.command == Command::send;
        if (needsTarget && !invocation.target)
            return std::nullopt;
        // Only `config set` needs a key; `config get` without one prints them all.
        if (invocation.command == Command::configSet && !invocation.configKey)
            return std::nullopt;
        if ((invocation.command == Command::peersAdd || invocation.command == Command::peersRemove) &&
            invocation.id.isEmpty())
            return std::nullopt;
        return invocation;
    } catch (...) {
        // Exceptions thrown while reading, for instance by a failed requireObject, end in the same
        // answer as the explicit checks above.
        return std::nullopt;
    }
}

} // namespace qf::cli
