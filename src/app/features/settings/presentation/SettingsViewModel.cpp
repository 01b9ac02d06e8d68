/*
 * Serves the settings screen: getters turn the controller's state into texts and indexes, and the
 * change methods check the input and pass it on through apply. A stored change comes back as the
 * controller's stateChanged, which is sent on as changed. Exceptions from a change end here as
 * texts to show. attach has to run first; until then the getters give neutral values and a
 * settings change returns an error text.
 */
#include "features/settings/presentation/SettingsViewModel.h"

#include "common/utils/AppInfoService.h"
#include "features/pairing/data/KeyStore.h"
#include "features/settings/application/SettingsController.h"
#include "features/transfer/application/SharedFilesController.h"
#include "features/transfer/presentation/FailureTexts.h"
#include "l10n/Localization.h"
#include "main/Logger.h"
#include "main/ScreenServices.h"

#include <limits>

namespace qf {

using namespace Qt::StringLiterals;

namespace {

// Looked up on each call and not kept, so a text read after a language change is in the new
// language.
const AppLocalizations &texts(const QObject *object) { return ScreenServices::localizationOf(object).current(); }

// With accepted false the input was turned down or there was nothing to do, and an error text may
// say why. With accepted true the action was tried, and a non-empty error means that it failed.
QVariantMap answer(bool accepted, const QString &message = {}, const QString &error = {}) {
    return {{u"accepted"_s, accepted}, {u"message"_s, message}, {u"error"_s, error}};
}

} // namespace

SettingsViewModel::SettingsViewModel(QObject *parent) : QObject(parent) {}

// The services come from the QML engine, which the object does not know yet in its constructor.
// The language connection is made only here, so an object set up through attach alone does not
// announce language changes.
void SettingsViewModel::componentComplete() {
    attach(ScreenServices::of(this));
    connect(&ScreenServices::localizationOf(this), &Localization::localeChanged, this, &SettingsViewModel::changed);
}

// Each service may be absent. A call adds connections and removes none, so one object should be
// attached once.
void SettingsViewModel::attach(ScreenServices &services) {
    services_ = &services;
    settings_ = services.settings;
    if (settings_)
        connect(settings_, &SettingsController::stateChanged, this, &SettingsViewModel::changed);
    if (services.sharedFiles)
        connect(services.sharedFiles, &SharedFilesController::stateChanged, this, [this] {
            // Read before the signal, so that whoever reads sharedFilesText in response gets the
            // new count.
            readSharedCount();
            Q_EMIT changed();
        });
    readSharedCount();
    Q_EMIT changed();
}

void SettingsViewModel::readSharedCount() {
    sharedCount_ = services_ && services_->sharedFiles ? int(services_->sharedFiles->state().files.size()) : 0;
}

// Guards the getters that dereference the state: both the controller and its settings must be
// there.
bool SettingsViewModel::ready() const { return settings_ && settings_->state().has_value(); }

void SettingsViewModel::setCategory(int category) {
    // There are four categories, 0 to 3. An index outside them or equal to the current one is
    // dropped without a signal.
    if (category < 0 || category > 3 || category == category_)
        return;
    category_ = category;
    Q_EMIT categoryChanged();
}

QString SettingsViewModel::deviceName() const { return ready() ? settings_->state()->deviceName : QString(); }

bool SettingsViewModel::hasFingerprint() const { return services_ && services_->keyStore; }

QString SettingsViewModel::fingerprint() const {
    return hasFingerprint() ? services_->keyStore->publicKeyFingerprint() : QString();
}

bool SettingsViewModel::visibleToOthers() const { return ready() && settings_->state()->visibleToOthers; }

QString SettingsViewModel::downloadPath() const { return ready() ? settings_->state()->downloadPath : QString(); }

// An empty path gives an empty URL.
QUrl SettingsViewModel::downloadFolder() const { return QUrl::fromLocalFile(downloadPath()); }

bool SettingsViewModel::autoAcceptTrusted() const { return ready() && settings_->state()->autoAcceptTrusted; }

// The limit is stored in bytes per second and shown in units of 1024, so 524288 reads as 512. The
// division drops a remainder, but bandwidthFromField yields only whole multiples of 1024.
QString SettingsViewModel::bandwidthText() const {
    const qint64 limit = ready() ? settings_->state()->bandwidthLimit : 0;
    if (limit == 0)
        return texts(this).unlimited();
    return texts(this).kbPerSecond(limit / 1024);
}

// Unlimited shows as an empty field, which bandwidthFromField reads back as 0.
QString SettingsViewModel::bandwidthField() const {
    const qint64 limit = ready() ? settings_->state()->bandwidthLimit : 0;
    return limit == 0 ? QString() : QString::number(limit / 1024);
}

// Turns the typed number into bytes per second: " 512 " gives 524288. Blank text, "12.5" and a
// number too long for a qint64 fail to parse and give 0, which means unlimited.
qint64 SettingsViewModel::bandwidthFromField(const QString &text) {
    bool whole = false;
    const qint64 kilobytes = text.trimmed().toLongLong(&whole);
    // A negative limit or one past what the counter holds would be no limit at all in disguise.
    if (!whole || kilobytes < 0 || kilobytes > std::numeric_limits<qint64>::max() / 1024)
        return 0;
    return kilobytes * 1024;
}

QString SettingsViewModel::preferredPortField() const {
    return QString::number(ready() ? settings_->state()->preferredPort : defaultPreferredPort);
}

QString SettingsViewModel::preferredPortText() const { return texts(this).preferredPortValue(preferredPortField()); }

QString SettingsViewModel::sharedFilesText() const {
    return sharedCount_ == 0 ? texts(this).noSharedFiles() : texts(this).filesSharedCount(sharedCount_);
}

int SettingsViewModel::themeIndex() const { return ready() ? int(settings_->state()->themeMode) : 0; }

QStringList SettingsViewModel::themeChoices() const {
    const AppLocalizations &l10n = texts(this);
    // The order must follow the ThemeMode values, since themeIndex and chooseTheme cast between
    // position and enum.
    return {l10n.themeSystem(), l10n.themeLight(), l10n.themeDark()};
}

QString SettingsViewModel::themeText() const { return themeChoices().value(themeIndex()); }

// The position in this list is the index the screen works with, so it must match languageChoices
// entry by entry: 3 is "zh_Hant" in one and Chinese Traditional in the other. The empty code at 0
// stands for the system language.
const QStringList &SettingsViewModel::languageCodes() {
    static const QStringList codes = {QString(), u"ar"_s, u"zh"_s, u"zh_Hant"_s, u"en"_s, u"fr"_s, u"de"_s,
                                      u"hi"_s,   u"id"_s, u"it"_s, u"ja"_s,      u"ko"_s, u"fa"_s, u"pl"_s,
                                      u"pt"_s,   u"ru"_s, u"es"_s, u"th"_s,      u"tr"_s, u"ur"_s, u"vi"_s};
    return codes;
}

int SettingsViewModel::languageIndex() const {
    const std::optional<QString> code = ready() ? settings_->state()->localeCode : std::nullopt;
    if (!code)
        return 0;
    return int(languageCodes().indexOf(*code)); // -1 for a code no choice has
}

// Same order and length as languageCodes. A new language needs an entry in both lists, and one in
// languageName for its short name.
QStringList SettingsViewModel::languageChoices() const {
    return {texts(this).systemDefault(),
            u"العربية (Arabic)"_s,
            u"中文 简体 (Chinese Simplified)"_s,
            u"中文 繁體 (Chinese Traditional)"_s,
            u"English"_s,
            u"Français (French)"_s,
            u"Deutsch (German)"_s,
            u"हिन्दी (Hindi)"_s,
            u"Bahasa Indonesia (Indonesian)"_s,
            u"Italiano (Italian)"_s,
            u"日本語 (Japanese)"_s,
            u"한국어 (Korean)"_s,
            u"فارسی (Persian)"_s,
            u"Polski (Polish)"_s,
            u"Português Brasil (Portuguese)"_s,
            u"Русский (Russian)"_s,
            u"Español (Spanish)"_s,
            u"ไทย (Thai)"_s,
            u"Türkçe (Turkish)"_s,
            u"اردو (Urdu)"_s,
            u"Tiếng Việt (Vietnamese)"_s};
}

QString SettingsViewModel::languageName(const std::optional<QString> &code, const QString &systemDefault) {
    if (!code)
        return systemDefault;
    static const QHash<QString, QString> names = {{u"en"_s, u"English"_s},
                                                  {u"es"_s, u"Español"_s},
                                                  {u"fr"_s, u"Français"_s},
                                                  {u"de"_s, u"Deutsch"_s},
                                                  {u"ja"_s, u"日本語"_s},
                                                  {u"ko"_s, u"한국어"_s},
                                                  {u"ar"_s, u"العربية"_s},
                                                  {u"ur"_s, u"اردو"_s},
                                                  {u"zh"_s, u"中文 (简体)"_s},
                                                  {u"zh_Hant"_s, u"中文 (繁體)"_s},
                                                  {u"pt"_s, u"Português (Brasil)"_s},
                                                  {u"fa"_s, u"فارسی"_s},
                                                  {u"it"_s, u"Italiano"_s},
                                                  {u"ru"_s, u"Русский"_s},
                                                  {u"hi"_s, u"हिन्दी"_s},
                                                  {u"id"_s, u"Bahasa Indonesia"_s},
                                                  {u"tr"_s, u"Türkçe"_s},
                                                  {u"pl"_s, u"Polski"_s},
                                                  {u"vi"_s, u"Tiếng Việt"_s},
                                                  {u"th"_s, u"ไทย"_s}};
    // A code without an entry is shown as it is, so "nl" reads "nl".
    return names.value(*code, *code);
}

QString SettingsViewModel::languageText() const {
    return languageName(ready() ? settings_->state()->localeCode : std::nullopt, texts(this).systemDefault());
}

QString SettingsViewModel::versionText() const {
    return texts(this).versionNumber(AppInfoService::instance().packageInfo().version);
}

// Runs one change on the controller and returns an empty text on success, which the callers test
// for. The words in what go only into the log; the user gets the text made from the exception.
template <typename Change>
QString SettingsViewModel::apply(const char *what, Change change) {
    if (!settings_)
        return texts(this).error();
    try {
        change(*settings_);
        return {};
    } catch (...) {
        logger(lcSettings()).error(u"❌ Could not change "_s + QLatin1String(what), std::current_exception());
        return display::operationErrorText(texts(this), std::current_exception());
    }
}

QVariantMap SettingsViewModel::saveDeviceName(const QString &text) {
    // "  Desk " is saved as "Desk", and a name of spaces alone is refused without a text.
    const QString name = text.trimmed();
    if (name.isEmpty())
        return answer(false);
    // The controller only logs a discovery failure, so success here means that the name was
    // stored, not that it was announced.
    const QString error = apply("the device name", [&](SettingsController &c) { c.updateDeviceName(name); });
    if (!error.isEmpty())
        return answer(true, {}, error);
    return answer(true, texts(this).deviceNameUpdated(name));
}

QVariantMap SettingsViewModel::setDownloadFolder(const QUrl &folder) {
    // A URL with a scheme other than file is kept as its full text.
    const QString path = folder.isLocalFile() ? folder.toLocalFile() : folder.toString();
    if (path.isEmpty())
        return answer(false);
    const QString error = apply("the download folder", [&](SettingsController &c) { c.setDownloadPath(path); });
    if (!error.isEmpty())
        return answer(true, {}, texts(this).failedToChangeLocation(error));
    return answer(true, texts(this).downloadLocationUpdated());
}

QVariantMap SettingsViewModel::saveBandwidth(const QString &text) {
    // Input that is not a usable number is not refused: it saves 0 and so lifts the limit.
    const qint64 limit = bandwidthFromField(text);
    const QString error = apply("the bandwidth limit", [&](SettingsController &c) { c.setBandwidthLimit(limit); });
    return answer(true, {}, error);
}

QVariantMap SettingsViewModel::savePreferredPort(const QString &text) {
    bool whole = false;
    const int port = text.trimmed().toInt(&whole);
    // Checked here as well as in the controller, so the user gets the specific text and not the
    // one made from the exception. Text that is no number leaves port at 0, and whole catches it.
    if (!whole || !Settings::isValidPreferredPort(port))
        return answer(false, {}, texts(this).preferredPortInvalid());
    const QString error = apply("the preferred port", [&](SettingsController &c) { c.setPreferredPort(port); });
    if (!error.isEmpty())
        return answer(true, {}, error);
    // Shows the parsed number and not the typed text, so "08080" is confirmed as 8080.
    return answer(true, texts(this).preferredPortSaved(QString::number(port)));
}

QVariantMap SettingsViewModel::clearSharedFiles() {
    // With nothing to clear, the answer carries no text at all.
    if (sharedCount_ == 0 || !services_ || !services_->sharedFiles)
        return answer(false);
    try {
        // sharedCount_ is not reset here; it follows when the controller emits stateChanged.
        services_->sharedFiles->clearAllSharedFiles(); // logs its own failure
    } catch (...) {
        return answer(true, {}, display::operationErrorText(texts(this), std::current_exception()));
    }
    return answer(true, texts(this).sharedFilesCleared());
}

QString SettingsViewModel::setVisibleToOthers(bool visible) {
    return apply("the visibility", [&](SettingsController &c) { c.toggleVisibility(visible); });
}

QString SettingsViewModel::setAutoAcceptTrusted(bool enabled) {
    return apply("auto-accept", [&](SettingsController &c) { c.toggleAutoAcceptTrusted(enabled); });
}

QString SettingsViewModel::chooseTheme(int index) {
    // Keeps other numbers, such as -1 for no selection, out of the enum cast. The empty return
    // looks like success to the caller, but nothing is stored.
    if (index < 0 || index > 2)
        return {};
    return apply("the theme", [&](SettingsController &c) { c.setThemeMode(ThemeMode(index)); });
}

QString SettingsViewModel::chooseLanguage(int index) {
    if (index < 0 || index >= languageCodes().size())
        return {};
    const QString code = languageCodes().at(index);
    return apply("the language", [&](SettingsController &c) {
        // Position 0 holds the empty code and becomes nullopt, which makes setLocale clear the
        // stored code; position 4 passes "en".
        c.setLocale(code.isEmpty() ? std::nullopt : std::optional<QString>(code));
    });
}

void SettingsViewModel::openDonationPage() {
    if (!services_)
        return;
    const QUrl address = services_->donationAddress;
    // openUrl may be unset, which counts as not opened. The user is told nothing; only a debug
    // entry is written.
    const bool opened = services_->openUrl && services_->openUrl(address);
    if (!opened)
        logger(lcSettings()).debug(u"Could not launch "_s + address.toString() + u": the desktop opened nothing"_s);
}

} // namespace qf
