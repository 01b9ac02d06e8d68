/*
 * Puts together the Linux implementations behind the platform interfaces. The services are created
 * at once and shared through pointers, except for preferences, which are opened on request.
 */
#include "LinuxPlatform.h"

#include "AvahiDnsSdService.h"
#include "DBusDesktopNotifications.h"
#include "DBusInstanceName.h"
#include "KeychainCredentialStore.h"
#include "LinuxConfinedFileSystem.h"
#include "LinuxHostInfo.h"
#include "LinuxServerSystemCalls.h"
#include "LinuxStandardDirectories.h"
#include "QSettingsPreferencesStore.h"
#include "QtNetworkAddresses.h"

namespace qf {

Platform makeLinuxPlatform() {
    Platform platform;
    // Each call opens a new store, so an unreadable or damaged file throws at the caller of
    // openPreferences, not while the platform is built.
    platform.openPreferences = [] { return std::make_shared<QSettingsPreferencesStore>(); };
    platform.credentials = std::make_shared<KeychainCredentialStore>();
    platform.directories = std::make_shared<LinuxStandardDirectories>();
    platform.host = std::make_shared<LinuxHostInfo>();
    platform.dnsSd = std::make_shared<AvahiDnsSdService>();
    platform.notifications = std::make_shared<DBusDesktopNotifications>();
    platform.files = std::make_shared<LinuxConfinedFileSystem>();
    // Needs `files` set above, so that both share one file system object; given null, it would
    // create its own.
    platform.serverCalls = std::make_shared<LinuxServerSystemCalls>(platform.files);
    platform.busName = std::make_shared<DBusInstanceName>();
    platform.networkAddresses = std::make_shared<QtNetworkAddresses>();
    return platform;
}

} // namespace qf
