/*
 * Pairs a discovery finding with its localized explanation and advice. The cause alone picks the
 * texts; the finding's numbers are read only for the causes that carry one.
 */
#include "features/discovery/presentation/DiscoveryFindingTexts.h"

namespace qf {

DiscoveryFindingText discoveryFindingText(const AppLocalizations &texts, const DiscoveryFinding &finding) {
    switch (finding.cause) {
    case DiscoveryCause::responderNotRunning:
        return {texts.diagnosticsResponderNotRunning(), texts.diagnosticsResponderNotRunningAdvice()};
    case DiscoveryCause::noNetwork: return {texts.diagnosticsNoNetwork(), texts.diagnosticsNoNetworkAdvice()};
    case DiscoveryCause::ownAnnouncementUnseen:
        return {texts.diagnosticsOwnAnnouncementUnseen(), texts.diagnosticsOwnAnnouncementUnseenAdvice()};
    case DiscoveryCause::otherDeviceNotVisible:
        return {texts.diagnosticsOtherDeviceNotVisible(), texts.diagnosticsOtherDeviceNotVisibleAdvice()};
    case DiscoveryCause::multicastBlocked:
        return {texts.diagnosticsMulticastBlocked(QString::number(finding.silentSeconds)),
                texts.diagnosticsMulticastBlockedAdvice()};
    case DiscoveryCause::preferredPortTaken: {
        // QString::number adds no digit grouping, so port 49152 does not read as 49,152. Both
        // texts name the port.
        const QString port = QString::number(finding.port);
        return {texts.diagnosticsPreferredPortTaken(port), texts.diagnosticsPreferredPortTakenAdvice(port)};
    }
    }
    // Both texts are empty for a value outside the enumeration.
    return {};
}

} // namespace qf
