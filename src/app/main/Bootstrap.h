#pragma once

#include "features/transfer/data/FileServerCallbacks.h"
#include "platform/Platform.h"

#include <functional>
#include <memory>

namespace qf {

class AppContainer;
class HttpFileServer;

// Builds the container with every store and service, in a fixed order. A failure while creating
// the stores is followed by one clean-up of damaged state and one retry.
class Bootstrap {
public:
    static constexpr quint16 fallbackAdvertisedPort = 8081;

    using FileServerStarter = std::function<std::shared_ptr<HttpFileServer>(FileServerCallbacks)>;

    // The starter opens the file server; tests replace it to see start-up without one.
    explicit Bootstrap(Platform platform, FileServerStarter startServer = {});

    // Throws the second attempt's error when both attempts fail.
    std::unique_ptr<AppContainer> bootstrap();
    std::unique_ptr<AppContainer> bootstrapInternal();
    // Removes the preferences file, the stored device key and unreadable state files. Never throws.
    void clearCorruptedData();

    // The callbacks through which the file server sees this device; they read the container's
    // stores on every call.
    static FileServerCallbacks makeFileServerCallbacks(AppContainer &container);

private:
    void startFileServer(AppContainer &container) const;
    static void startDiscovery(AppContainer &container);

    Platform platform_;
    FileServerStarter startServer_;
};

} // namespace qf
