#pragma once

#include "features/transfer/data/FileServerCallbacks.h"
#include "platform/Platform.h"

#include <memory>

namespace qf {

class AppContainer;

// Builds the container with every store and service, in a fixed order. A failure while creating
// the stores is followed by one clean-up of damaged state and one retry.
class Bootstrap {
public:
    static constexpr quint16 fallbackAdvertisedPort = 8081;

    explicit Bootstrap(Platform platform) : platform_(std::move(platform)) {}

    // Throws the second attempt's error when both attempts fail.
    std::unique_ptr<AppContainer> bootstrap();
    std::unique_ptr<AppContainer> bootstrapInternal();
    // Removes the preferences file, the stored device key and unreadable state files. Never throws.
    void clearCorruptedData();

    // The callbacks through which the file server sees this device; they read the container's
    // stores on every call.
    static FileServerCallbacks makeFileServerCallbacks(AppContainer &container);

private:
    static void startFileServer(AppContainer &container);
    static void startDiscovery(AppContainer &container);
    static void createDownloadManager(AppContainer &container);

    Platform platform_;
};

} // namespace qf
