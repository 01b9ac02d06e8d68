/*
 * Turns a location into a history entry. The query is split off first, then the path is cut into
 * segments and compared with the patterns in table order; the first fit fills the entry. The
 * checks on attached objects are only built into the table here, and matching does not run them.
 */
#include "main/router/RouteTable.h"

#include <QUrl>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace qf {

QList<RouteDefinition> appRoutes(std::function<bool(const QVariant &)> isPeer) {
    AttachedCheck needsPeer = [isPeer = std::move(isPeer)](const QVariant &attached) -> std::optional<QString> {
        // An invalid variant has no type name for the second message, so absence is answered
        // first.
        if (!attached.isValid() || attached.isNull())
            return u"\"/peer-files\" needs the Peer to show attached to the navigation"_s;
        if (!isPeer(attached))
            return u"\"/peer-files\" needs a Peer attached, not a "_s + QString::fromLatin1(attached.typeName());
        return std::nullopt;
    };
    return {
        {u"/splash"_s, u"splash"_s, u"SplashScreen"_s, {}},
        {u"/"_s, u"home"_s, u"HomeScreen"_s, {}},
        {u"/peers"_s, u"peers"_s, u"PeersScreen"_s, {}},
        {u"/settings"_s, u"settings"_s, u"ModernSettingsScreen"_s, {}},
        {u"/feedback"_s, u"feedback"_s, u"FeedbackScreen"_s, {}},
        {u"/transfer/:id"_s, u"transfer-details"_s, u"TransferDetailsScreen"_s, {}},
        {u"/peer-files"_s, u"peer-files"_s, u"PeerFilesScreen"_s, needsPeer},
        {u"/downloads"_s, u"downloads"_s, u"DownloadsScreen"_s, {}},
        {u"/download-history"_s, u"download-history"_s, u"DownloadHistoryScreen"_s, {}},
    };
}

QString initialLocation(const QString &platformLocation) {
    // Both forms of "no particular place" open the splash page; "/peers" passes unchanged.
    if (platformLocation.isEmpty() || platformLocation == u"/"_s)
        return u"/splash"_s;
    return platformLocation;
}

namespace {

// "/transfer//42/" gives the same two segments as "/transfer/42", and "/" gives none, which fits
// only the home pattern.
QStringList segmentsOf(const QString &path) { return path.split(u'/', Qt::SkipEmptyParts); }

// Fills params and answers true when the path's segments fit the pattern's.
bool matchSegments(const QStringList &pattern, const QStringList &segments, QVariantMap &params) {
    if (pattern.size() != segments.size())
        return false;
    // Collected apart, so that a mismatch in a later segment leaves the caller's params untouched.
    QVariantMap captured;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        // Decoding comes after the split, so for "/transfer/:id" the location "/transfer/a%2Fb"
        // captures id "a/b" as one segment. Literal segments are compared undecoded.
        if (pattern[i].startsWith(u':'))
            captured.insert(pattern[i].mid(1), QUrl::fromPercentEncoding(segments[i].toUtf8()));
        else if (pattern[i] != segments[i])
            return false;
    }
    params = captured;
    return true;
}

} // namespace

RouteMatch matchLocation(const QList<RouteDefinition> &routes, const QString &location) {
    RouteMatch match;
    match.location = location;
    const qsizetype queryStart = location.indexOf(u'?');
    const QString path = queryStart < 0 ? location : location.left(queryStart);
    if (queryStart >= 0) {
        const QUrlQuery query(location.mid(queryStart + 1));
        // A repeated key keeps its last value: "?tab=a&tab=b" gives "b". A location that matches
        // no route keeps its query too.
        for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded))
            match.query.insert(key, value);
    }
    // Only absolute paths name routes; empty segments ("//", a trailing "/") are not significant.
    if (!path.startsWith(u'/'))
        return match;
    const QStringList segments = segmentsOf(path);
    for (const RouteDefinition &route : routes) {
        QVariantMap params;
        if (!matchSegments(segmentsOf(route.path), segments, params))
            continue;
        match.path = route.path;
        match.name = route.name;
        match.screen = route.screen;
        match.params = params;
        match.found = true;
        return match;
    }
    return match;
}

} // namespace qf
