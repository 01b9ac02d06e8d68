#pragma once

#include "features/discovery/domain/DiscoveryFinding.h"
#include "l10n/AppLocalizations.h"

namespace qf {

// A finding as the user reads it: what is wrong, and what to do about it.
struct DiscoveryFindingText {
    QString text;
    QString advice;
};

DiscoveryFindingText discoveryFindingText(const AppLocalizations &texts, const DiscoveryFinding &finding);

} // namespace qf
