/*
 * Keeps the history of visited pages and announces each move through navigated. A location is
 * first matched against the route table and its attached value checked; only then is the history
 * changed and the signal sent, so receivers see the new history and a refused move leaves the old
 * one intact.
 */
#include "main/router/AppRouter.h"

#include "main/Logger.h"
#include "main/QmlInstances.h"
#include "main/router/PeerCheck.h"

using namespace Qt::StringLiterals;

namespace qf {

namespace {
const QString homeLocation = u"/"_s;
}

AppRouter::AppRouter(QList<RouteDefinition> routes, QObject *parent) : QObject(parent), routes_(std::move(routes)) {}

AppRouter *AppRouter::create(QQmlEngine *engine, QJSEngine *) {
    return singletonFor<AppRouter>(engine, [](QQmlEngine *owner) { return new AppRouter(appRoutes(isPeer), owner); });
}

// Empty only when the route's check refuses the attached value. An unknown location still yields a
// match, with found false, so it is navigated to like any other page.
std::optional<RouteMatch> AppRouter::resolve(const QString &location, const QVariant &attached) {
    RouteMatch match = matchLocation(routes_, location);
    if (match.found) {
        const auto route = std::find_if(routes_.cbegin(), routes_.cend(),
                                        [&](const RouteDefinition &r) { return r.name == match.name; });
        if (route->attachedCheck) {
            if (const std::optional<QString> refusal = route->attachedCheck(attached)) {
                logger(lcApp()).error(u"❌ Navigation to "_s + location + u" refused: "_s + *refusal);
                Q_EMIT navigationFailed(location, *refusal);
                return std::nullopt;
            }
        }
    }
    match.extra = attached;
    return match;
}

bool AppRouter::go(const QString &location, const QVariant &attached) {
    std::optional<RouteMatch> page = resolve(location, attached);
    if (!page)
        return false;
    // Drops the pages visited before, whereas push adds on top and replace swaps only the last
    // entry.
    history_ = {*page};
    Q_EMIT navigated(*page, Go);
    return true;
}

bool AppRouter::push(const QString &location, const QVariant &attached) {
    std::optional<RouteMatch> page = resolve(location, attached);
    if (!page)
        return false;
    history_.append(*page);
    Q_EMIT navigated(*page, Push);
    return true;
}

bool AppRouter::replace(const QString &location, const QVariant &attached) {
    std::optional<RouteMatch> page = resolve(location, attached);
    if (!page)
        return false;
    if (history_.isEmpty())
        history_.append(*page);
    else
        history_.last() = *page;
    Q_EMIT navigated(*page, Replace);
    return true;
}

bool AppRouter::back() {
    if (!canGoBack())
        return false;
    // Relies on canGoBack() to ensure two entries, since last() is read after one is removed.
    history_.removeLast();
    Q_EMIT navigated(history_.last(), Back);
    return true;
}

// A value that holds no RouteMatch cannot be left, nor can the matched home page; an unmatched
// location can.
bool AppRouter::canLeave(const QVariant &page) const {
    if (page.metaType() != QMetaType::fromType<RouteMatch>())
        return false;
    const auto match = page.value<RouteMatch>();
    return !(match.found && match.path == homeLocation);
}

bool AppRouter::leave() {
    if (history_.isEmpty() || !canLeave(QVariant::fromValue(current())))
        return false;
    if (canGoBack())
        return back();
    // With no earlier page, as when "/x" is the sole entry, leaving leads home, so the history
    // becomes just "/".
    return go(homeLocation);
}

} // namespace qf
