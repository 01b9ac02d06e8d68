#include "features/transfer/data/HttpFileServer.h"

#include <stdexcept>

namespace qf {

std::shared_ptr<HttpFileServer> HttpFileServer::start(FileServerCallbacks callbacks) {
    Q_UNUSED(callbacks)
    throw std::runtime_error("The file server is not part of this build yet");
}

} // namespace qf
