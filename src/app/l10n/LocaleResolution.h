#pragma once

#include "l10n/LocaleId.h"

#include <QList>
#include <optional>

namespace qf {

// The interface languages in the order the catalogue declares them; Traditional Chinese is
// "zh" with the script "Hant".
const QList<LocaleId> &supportedLocales();

// Picks the supported locale for the requested one (the user's choice, else the system's):
// same language, script and country; else same language and script; else same language with no
// script; else English. Codes are compared in canonical form.
LocaleId resolveLocale(const std::optional<LocaleId> &requested, const QList<LocaleId> &supported);

// Right-to-left scripts among the supported languages.
bool isRightToLeft(const LocaleId &locale);

} // namespace qf
