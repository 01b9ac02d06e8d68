#pragma once

#include "features/discovery/domain/ServiceDefaults.h"
#include "features/pairing/data/KeyStore.h"
#include "features/transfer/data/FileServerCallbacks.h"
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

// Builds the container with every store and service, in a fixed order. A failure while creating
// the stores is followed by one clean-up of damaged state and one retry.
class Bootstrap {
public:
    static constexpr quint16 fallbackAdvertisedPort = mdns::defaultHttpPort;

    using FileServerStarter = std::function<std::shared_ptr<HttpFileServer>(FileServerCallbacks)>;

    using Services = StartedServices;

    // The starter opens the file server; tests replace it to see start-up without one.
    explicit Bootstrap(Platform platform, FileServerStarter startServer = {}, Services services = {});

    // Throws the second attempt's error when both attempts fail.
    std::unique_ptr<AppContainer> bootstrap();
    std::unique_ptr<AppContainer> bootstrapInternal();
    // Moves a damaged preferences file aside, removes a damaged stored device key, and moves
    // state files that are not JSON aside ("<name>.damaged-<timestamp>"). Never throws.
    void clearCorruptedData(const FoundDamage &found = {});

    // The callbacks through which the file server sees this device; they read the container's
    // stores on every call.
    static FileServerCallbacks makeFileServerCallbacks(AppContainer &container);

private:
    void startFileServer(AppContainer &container) const;
    static void startDiscovery(AppContainer &container);

    Platform platform_;
    FileServerStarter startServer_;
    Services services_;
};

} // namespace qf
