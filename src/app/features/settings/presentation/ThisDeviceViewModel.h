#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace qf {

class ScreenServices;
class SettingsController;

// The "This device" card: the name, every address another device or a browser reaches this one
// at, and the page's address the QR code carries. Addresses are read again now and then, as
// networks come and go.
class ThisDeviceViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY changed)
    Q_PROPERTY(QStringList addresses READ addresses NOTIFY changed)
    Q_PROPERTY(QString pageAddress READ pageAddress NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)

public:
    explicit ThisDeviceViewModel(QObject *parent = nullptr);

    // For tests outside QML; QML gets them from the engine's ScreenServices.
    void attach(ScreenServices &services);

    QString deviceName() const;
    // "http://ADDR:PORT/" each; empty without a file server.
    QStringList addresses() const { return addresses_; }
    // The first IPv4 address, else the first IPv6 one; empty when there is none.
    QString pageAddress() const { return pageAddress_; }
    // Why there is no address, or that the preferred port was taken; empty when all is well.
    QString statusText() const;

    Q_INVOKABLE void refresh();

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void changed();

private:
    QPointer<ScreenServices> services_;
    QPointer<SettingsController> settings_;
    QStringList addresses_;
    QString pageAddress_;
    QTimer refreshTimer_;
};

} // namespace qf
