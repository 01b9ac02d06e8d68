#pragma once

#include "common/utils/TxtAttributes.h"

#include <QObject>
#include <functional>

class QNetworkAccessManager;

namespace qf {

// What one look at a device's file server found.
struct ProbeAnswer {
    enum class Kind {
        described,   // "/device" answered with the device's attributes
        oldProtocol, // a server answered, but has no "/device"
        unreachable, // nothing usable answered in time
    };
    Kind kind = Kind::unreachable;
    TxtAttributes attributes; // for `described`, in the order sent
    QString problem;          // for the log
};

// Asks a device's file server who it is (GET "/device"). Every answer is bounded in time, size
// and shape: at most maxBytes, one flat object of at most maxAttributes texts, each pair within
// a DNS-SD attribute's 255 bytes. Peers are reached directly, never through a proxy.
class DeviceProbe : public QObject {
    Q_OBJECT
public:
    static constexpr int timeoutMs = 5000;
    static constexpr qint64 maxBytes = 16 * 1024;
    static constexpr int maxAttributes = 32;
    static constexpr int maxAttributeBytes = 255;

    explicit DeviceProbe(QObject *parent = nullptr);
    ~DeviceProbe() override;

    // `address` is an IP address; `done` runs once, later, on this object's thread, unless this
    // object is destroyed first.
    void probe(const QString &address, int port, std::function<void(ProbeAnswer)> done);

    // The body of a 200 answer; throws FormatError when it is not a device description.
    static TxtAttributes readDescription(const QByteArray &body);

private:
    QNetworkAccessManager *network_;
};

} // namespace qf
