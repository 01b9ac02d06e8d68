#pragma once

#include "main/router/RouteTable.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qf {

// Navigation state: the route table and the history of pages. QML mirrors the history in a
// StackView by following navigated().
class AppRouter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(qf::RouteMatch current READ current NOTIFY navigated)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY navigated)
    Q_PROPERTY(int depth READ depth NOTIFY navigated)

public:
    enum Navigation { Go, Push, Replace, Back };
    Q_ENUM(Navigation)

    explicit AppRouter(QList<RouteDefinition> routes, QObject *parent = nullptr);

    static AppRouter *create(QQmlEngine *engine, QJSEngine *);

    // Shows the location as the only page. Answers false, and changes nothing, when the route
    // refuses the attached object.
    Q_INVOKABLE bool go(const QString &location, const QVariant &attached = {});
    // Shows the location above the current page.
    Q_INVOKABLE bool push(const QString &location, const QVariant &attached = {});
    // Shows the location in place of the current page.
    Q_INVOKABLE bool replace(const QString &location, const QVariant &attached = {});
    // Returns to the page below; false when there is none.
    Q_INVOKABLE bool back();
    // Whether a page shown by the router offers a way out of it: every page but home does, so
    // that no screen is a dead end. A value that is not a page (a screen shown outside the
    // router) offers none.
    Q_INVOKABLE bool canLeave(const QVariant &page) const;
    // The way out of the current page: the page below when there is one, else home.
    Q_INVOKABLE bool leave();

    RouteMatch current() const { return history_.isEmpty() ? RouteMatch{} : history_.last(); }
    bool canGoBack() const { return history_.size() > 1; }
    int depth() const { return int(history_.size()); }
    const QList<RouteMatch> &history() const { return history_; }

Q_SIGNALS:
    void navigated(const qf::RouteMatch &page, qf::AppRouter::Navigation how);
    void navigationFailed(const QString &location, const QString &reason);

private:
    std::optional<RouteMatch> resolve(const QString &location, const QVariant &attached);

    QList<RouteDefinition> routes_;
    QList<RouteMatch> history_;
};

} // namespace qf
