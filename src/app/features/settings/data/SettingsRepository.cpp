/*
 * Loads the settings once from the preferences store and writes them back whole on each update.
 * initialize first secures a default download folder, then parses the stored text, and builds
 * defaults when there is no text or it is malformed. The store is held by reference and has to
 * outlive the repository.
 */
#include "features/settings/data/SettingsRepository.h"

#include "common/utils/DamagedCopy.h"
#include "main/Logger.h"
#include "platform/HostInfo.h"
#include "platform/PlatformError.h"
#include "platform/PreferencesStore.h"
#include "platform/StandardDirectories.h"

#include <QDir>
#include <filesystem>
#include <system_error>

namespace qf {

namespace {

// Creates a folder and its parents; returns the error of the failing step, if any.
std::error_code createFolder(const QString &path) {
    std::error_code error;
    const std::filesystem::path folder(path.toStdString());
    // An existing folder counts as success without a test of whether it can be written to. The
    // error left here for a missing folder is replaced by create_directories.
    if (std::filesystem::is_directory(folder, error))
        return {};
    std::filesystem::create_directories(folder, error);
    return error;
}

QString defaultDownloadFolder(const StandardDirectories &directories) {
    QString base = directories.downloadDirectory();
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/Downloads");
    return base + QStringLiteral("/QuillFerry");
}

} // namespace

SettingsRepository::SettingsRepository(PreferencesStore &store, Settings settings)
    : store_(store), settings_(std::move(settings)) {}

QString SettingsRepository::ensureCreatablePath(const QString &path, const StandardDirectories &directories) {
    const std::error_code error = createFolder(path);
    if (!error)
        return path;
    // A refusal leads to the fallback for every path; other errors do so only when the path
    // contains "/Downloads". A full disk at "/data/files" therefore throws, while a denied
    // permission there falls back.
    const bool refused = error.value() == EPERM || error.value() == EACCES || error.value() == EROFS;
    if (!refused && !path.contains(QStringLiteral("/Downloads")))
        throw PlatformError(QStringLiteral("Cannot create ") + path + QStringLiteral(": ") +
                            QString::fromStdString(error.message()));

    const QString fallback = directories.applicationSupportDirectory() + QStringLiteral("/QuillFerry/Downloads");
    if (const std::error_code fallbackError = createFolder(fallback))
        throw PlatformError(QStringLiteral("Cannot create ") + fallback + QStringLiteral(": ") +
                            QString::fromStdString(fallbackError.message()));
    logger(lcSettings())
        .warning(QStringLiteral("⚠️ Download folder %1 is not writable, using %2").arg(path, fallback));
    return fallback;
}

std::unique_ptr<SettingsRepository>
SettingsRepository::initialize(PreferencesStore &store, const StandardDirectories &directories, const HostInfo &host) {
    // Runs before the store is read, so a failure here throws even when the stored settings name
    // another folder. A stored folder is not created here.
    const QString defaultFolder = ensureCreatablePath(defaultDownloadFolder(directories), directories);

    const auto stored = store.getString(QLatin1String(storageKey));
    if (stored && !stored->isEmpty()) {
        try {
            Settings settings = Settings::fromJson(json::parseObject(stored->toUtf8()));
            // fromJson gives an empty path for a missing member, so this covers both cases.
            if (settings.downloadPath.isEmpty())
                settings.downloadPath = defaultFolder;
            return std::unique_ptr<SettingsRepository>(new SettingsRepository(store, std::move(settings)));
        } catch (const FormatError &e) {
            Logger::console(QStringLiteral("Failed to parse settings JSON, using defaults: ") +
                            QString::fromUtf8(e.what()));
            // The user's settings are kept under "settings_damaged" before they are dropped.
            try {
                // The copy is made before the removal: if keeping it throws, the original text
                // stays under its key until the next updateSettings writes over it. Either way the
                // start goes on with defaults.
                keepDamagedValue(store, QLatin1String(storageKey), *stored);
                store.remove(QLatin1String(storageKey));
            } catch (...) {
                logger(lcSettings())
                    .warning(QStringLiteral("⚠️ Could not keep the damaged settings"), std::current_exception());
            }
        }
    }

    // The defaults live only in memory until the first updateSettings, so a start after no change
    // asks the host for the device name again.
    Settings defaults;
    defaults.deviceName = host.defaultDeviceName();
    defaults.downloadPath = defaultFolder;
    return std::unique_ptr<SettingsRepository>(new SettingsRepository(store, std::move(defaults)));
}

void SettingsRepository::updateSettings(const Settings &settings) {
    settings_ = settings;
    store_.setString(QLatin1String(storageKey), QString::fromUtf8(json::dump(settings_.toJson())));
}

} // namespace qf
