/*
 * Keeps the interface language and its texts in step with the settings and the system. The setters
 * store their input and end in update(), which resolves the locale and swaps in the catalogue. A
 * QML engine holds a pointer to the object in a dynamic property, through which items find their
 * texts.
 */
#include "l10n/Localization.h"

#include "l10n/LocaleResolution.h"
#include "l10n/LocalizationLookup.h"

#include <QPointer>
#include <QQmlEngine>

namespace qf {
namespace {

constexpr const char *kEngineProperty = "_qf_localization";

const LocaleId kEnglish{QStringLiteral("en"), {}, {}};

} // namespace

// English fills locale_ and current_ first, so that update() has a state to compare with. A system
// that resolves to English returns early there, with the right texts already in place.
Localization::Localization(QObject *parent)
    : QObject(parent), system_(LocaleId::system()), locale_(kEnglish), current_(lookupAppLocalizations(kEnglish)) {
    update();
}

void Localization::setRequestedLocale(const std::optional<LocaleId> &requested) {
    requested_ = requested;
    update();
}

void Localization::setSettingsLocale(const std::optional<SettingsLocale> &locale) {
    if (!locale)
        setRequestedLocale(std::nullopt);
    else
        setRequestedLocale(LocaleId{locale->languageCode, locale->scriptCode, {}});
}

void Localization::setSystemLocale(const LocaleId &system) {
    system_ = system;
    update();
}

bool Localization::isRightToLeft() const { return qf::isRightToLeft(locale_); }

const QList<LocaleId> &Localization::supportedLocales() { return qf::supportedLocales(); }

void Localization::update() {
    const LocaleId resolved = resolveLocale(requested_ ? requested_ : std::optional(system_), supportedLocales());
    if (resolved == locale_)
        return;
    // The lookup can throw, so it runs before locale_ changes and the old pair stays matched. Both
    // are set before the signal, so slots that read them see the new language.
    current_ = lookupAppLocalizations(resolved);
    locale_ = resolved;
    Q_EMIT localeChanged();
}

void Localization::install(QQmlEngine &engine) {
    // The QPointer becomes null when this object is destroyed, so installedIn() then gives null
    // instead of a dangling pointer.
    engine.setProperty(kEngineProperty, QVariant::fromValue(QPointer<QObject>(this)));
}

Localization *Localization::installedIn(const QQmlEngine &engine) {
    return qobject_cast<Localization *>(engine.property(kEngineProperty).value<QPointer<QObject>>());
}

Localization &Localization::ensureInstalled(QQmlEngine &engine) {
    if (Localization *installed = installedIn(engine))
        return *installed;
    auto *localization = new Localization(&engine);
    localization->install(engine);
    return *localization;
}

Localization *Localization::of(const QObject *item) {
    const QQmlEngine *engine = item ? qmlEngine(item) : nullptr;
    return engine ? installedIn(*engine) : nullptr;
}

std::function<AppLocalizations()> Localization::textsOf(const Localization *localization) {
    // Captures the bare pointer, so the Localization must outlive the function. With null, each
    // call builds a temporary one and copies its texts out.
    return [localization] { return localization ? localization->current() : Localization().current(); };
}

AppLocalizations AppLocalizations::of(const QObject *item) {
    const Localization *localization = Localization::of(item);
    if (!localization)
        throw std::logic_error("AppLocalizations.of: no localization is installed for this item");
    return localization->current();
}

} // namespace qf
