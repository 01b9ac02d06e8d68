#pragma once

#include <QObject>
#include <QString>

namespace qf {

// Announces this device over DNS-SD and keeps the list of the others.
class MdnsDiscoveryService : public QObject {
    Q_OBJECT
public:
    MdnsDiscoveryService(QString deviceName, QString fingerprint, quint16 port, QString publicKeyBase64);

    // Browses for peers and, when `broadcast` is set, announces this device. Throws on failure.
    void start(bool broadcast);

    quint16 port() const { return port_; }

private:
    QString deviceName_;
    QString fingerprint_;
    quint16 port_;
    QString publicKeyBase64_;
};

} // namespace qf
