#pragma once

#include "features/transfer/data/FileServerCallbacks.h"

#include <QObject>
#include <memory>

namespace qf {

// The HTTP server through which other devices list, download and push items.
class HttpFileServer : public QObject {
    Q_OBJECT
public:
    // Starts listening on all IPv4 interfaces on a port the system picks; throws on failure.
    static std::shared_ptr<HttpFileServer> start(FileServerCallbacks callbacks);

    quint16 port() const { return port_; }

private:
    quint16 port_ = 0;
};

} // namespace qf
