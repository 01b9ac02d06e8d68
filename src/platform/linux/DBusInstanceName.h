#pragma once

#include "platform/InstanceBusName.h"

#include <QDBusConnection>
#include <QObject>

namespace qf {

// The instance's name on the session bus, with one object ("/app/quillferry/QuillFerry") whose
// "Activate" method brings the instance forward. The name is asked for with DO_NOT_QUEUE: a
// second instance of the same state folder is refused instead of waiting in line.
class DBusInstanceName : public QObject, public InstanceBusName {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.quillferry.QuillFerry")
public:
    static constexpr const char *objectPath = "/app/quillferry/QuillFerry";

    explicit DBusInstanceName(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~DBusInstanceName() override;

    void claim(const QString &name, std::function<void()> activate,
               std::function<void(std::optional<QString> refused)> done) override;

public Q_SLOTS:
    Q_SCRIPTABLE void Activate();

private:
    QDBusConnection bus_;
    QString name_;
    std::function<void()> activate_;
    bool registered_ = false;
};

} // namespace qf
