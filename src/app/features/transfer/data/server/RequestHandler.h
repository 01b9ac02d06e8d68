#pragma once

#include "features/transfer/data/server/HttpMessage.h"

#include <memory>

class QTcpSocket;

namespace qf::http {

// Takes the body of one request as it arrives. Dropping it before finish() discards what it
// received.
class BodyReceiver {
public:
    virtual ~BodyReceiver() = default;
    virtual void append(QByteArrayView data) = 0;
    virtual Response finish() = 0;
};

// What a handler makes of a request head.
struct Dispatch {
    enum class Kind { respond, receiveBody, upgrade };
    Kind kind = Kind::respond;
    Response response;
    std::unique_ptr<BodyReceiver> receiver;

    static Dispatch reply(Response response) { return {Kind::respond, std::move(response), nullptr}; }
    static Dispatch receive(std::unique_ptr<BodyReceiver> receiver) {
        return {Kind::receiveBody, {}, std::move(receiver)};
    }
    static Dispatch upgradeConnection() { return {Kind::upgrade, {}, nullptr}; }
};

// The application side of the server: everything above bytes and connections.
class RequestHandler {
public:
    virtual ~RequestHandler() = default;
    virtual Dispatch dispatch(const Request &request) = 0;
    // Takes over a socket whose request head was answered by Dispatch::upgradeConnection; the
    // head is still unread in the socket.
    virtual void upgrade(QTcpSocket *socket) = 0;
};

} // namespace qf::http
