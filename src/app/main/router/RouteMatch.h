#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace qf {

// One entry of the navigation history: the location asked for and the route it matched.
// An entry with found == false is the "page not found" page for that location.
struct RouteMatch {
    Q_GADGET
    QML_VALUE_TYPE(routeMatch)
    Q_PROPERTY(QString location MEMBER location)
    Q_PROPERTY(QString path MEMBER path)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString screen MEMBER screen)
    Q_PROPERTY(QVariantMap params MEMBER params)
    Q_PROPERTY(QVariantMap query MEMBER query)
    Q_PROPERTY(QVariant extra MEMBER extra)
    Q_PROPERTY(bool found MEMBER found)

public:
    QString location; // as asked for, e.g. "/transfer/42?tab=items"
    QString path;     // the route's pattern, e.g. "/transfer/:id"
    QString name;     // e.g. "transfer-details"
    QString screen;   // the QML type that shows the route
    QVariantMap params;
    QVariantMap query;
    QVariant extra; // the object attached to the navigation
    bool found = false;
};

} // namespace qf
