#pragma once

#include "main/router/RouteMatch.h"

#include <QList>
#include <functional>
#include <optional>

namespace qf {

// Says whether an object attached to a navigation is acceptable for a route; the message is
// the reason when it is not.
using AttachedCheck = std::function<std::optional<QString>(const QVariant &attached)>;

struct RouteDefinition {
    QString path; // segments; a segment ":name" captures one segment of the location
    QString name;
    QString screen;
    AttachedCheck attachedCheck; // empty: any attached object (or none) is fine
};

// The application's screens by path. isPeer tells whether an attached object is a Peer.
QList<RouteDefinition> appRoutes(std::function<bool(const QVariant &)> isPeer);

// The location the interface opens at, given the one the platform asks for.
QString initialLocation(const QString &platformLocation = QStringLiteral("/"));

// Matches a location against the table, in table order. A location no route matches gives an
// entry with found == false. Throws nothing; the attached object is not checked here.
RouteMatch matchLocation(const QList<RouteDefinition> &routes, const QString &location);

} // namespace qf
