#pragma once

#include "features/discovery/domain/ServiceDefaults.h"
#include "features/pairing/data/KeyStore.h"
#include "features/transfer/data/FileServerCallbacks.h"
#include "features/transfer/data/FileServerSnapshot.h"
#include "platform/Platform.h"

#include <functional>
#include <memory>
#include <optional>

namespace qf {

class AppContainer;
class HttpFileServer;

// The preferences store's file was read and is damaged (as opposed to unreadable).
class DamagedPreferencesError : public FormatError {
public:
    using FormatError::FormatError;
};

// What a failed start-up attempt read and found damaged. The clean-up touches nothing else: a
// store that cannot be reached (a locked keyring, a refused folder) is not damaged.
struct FoundDamage {
    bool preferencesFile = false;
    std::optional<DamagedDeviceKeyError::Place> deviceKey;

    static FoundDamage of(const std::exception_ptr &failure);
};

// What start-up runs besides the stores; a one-shot command needs only some of it.
struct StartedServices {
    bool fileServer = true;
    bool discovery = true;
    bool downloads = true;
};

// Builds the container with every store and service, one step after the other: preferences,
// settings, key store (the keyring answers through the event loop), state files, shared items,
// then the file server, discovery and downloads. A failure while creating the stores is followed
// by one clean-up of damaged state and one retry. Nothing waits: the thread keeps running its
// event loop (the window, a termination signal) while the keyring takes its time.
class Bootstrap {
public:
    static constexpr quint16 fallbackAdvertisedPort = mdns::defaultHttpPort;

    using FileServerStarter =
        std::function<std::shared_ptr<HttpFileServer>(FileServerSnapshotPtr, FileServerCallbacks)>;

    using Services = StartedServices;

    // With the container, or without it and with the second attempt's error.
    using Done = std::function<void(std::unique_ptr<AppContainer> container, std::exception_ptr failure)>;

    // The starter opens the file server; tests replace it to see start-up without one. Without
    // one, the server listens on every interface at the preferred port of the settings.
    explicit Bootstrap(Platform platform, FileServerStarter startServer = {}, Services services = {});

    // Starts up on `context`'s thread. `done` runs there once start-up has ended, never before
    // this call returns. Destroying `context` abandons start-up: `done` then never runs.
    void start(QObject *context, Done done) const;
    // Moves a damaged preferences file aside, removes a damaged stored device key, and moves
    // state files that are not JSON aside ("<name>.damaged-<timestamp>"). Never fails; `done`
    // runs on `context`'s thread once finished, never before this call returns.
    void clearCorruptedData(const FoundDamage &found, QObject *context, std::function<void()> done) const;

    // The acceptance rule and the report of received transfers, which stores and lists them.
    static FileServerCallbacks makeFileServerCallbacks(AppContainer &container);
    // What the file server reads, as the container's stores and state holders hold it now.
    static FileServerSnapshotPtr fileServerSnapshot(AppContainer &container);
    // Publishes a new snapshot to the running file server whenever the shared items, the
    // settings, the trusted peers or the discovered peers change. Creates those state holders.
    static void followFileServerInputs(AppContainer &container);

private:
    class Run;

    void startFileServer(AppContainer &container) const;
    static void startDiscovery(AppContainer &container);
    static void startManualPeers(AppContainer &container);

    Platform platform_;
    FileServerStarter startServer_;
    Services services_;
};

} // namespace qf
