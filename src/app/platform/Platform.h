#pragma once

#include "platform/ConfinedDirectory.h"
#include "platform/CredentialStore.h"
#include "platform/DesktopNotifications.h"
#include "platform/DnsSdService.h"
#include "platform/HostInfo.h"
#include "platform/InstanceBusName.h"
#include "platform/NetworkAddresses.h"
#include "platform/PreferencesStore.h"
#include "platform/ServerSystemCalls.h"
#include "platform/StandardDirectories.h"

#include <functional>
#include <memory>

namespace qf {

// The platform services the host hands to App. Each platform library fills one of these;
// tests fill it with in-memory fakes.
struct Platform {
    // Opens the preferences store; throws FormatError when its file is damaged, PlatformError
    // when it cannot be read.
    std::function<std::shared_ptr<PreferencesStore>()> openPreferences;
    std::shared_ptr<CredentialStore> credentials; // null when the system has none
    std::shared_ptr<StandardDirectories> directories;
    std::shared_ptr<HostInfo> host;
    std::shared_ptr<DnsSdService> dnsSd;
    std::shared_ptr<DesktopNotifications> notifications; // null: only the log reports downloads
    std::shared_ptr<ServerSystemCalls> serverCalls;      // null: no file server
    std::shared_ptr<ConfinedFileSystem> files;           // where downloads are written
    std::shared_ptr<InstanceBusName> busName;            // null: no session bus name
    std::shared_ptr<NetworkAddresses> networkAddresses;  // null: this device's addresses are unknown
};

} // namespace qf
