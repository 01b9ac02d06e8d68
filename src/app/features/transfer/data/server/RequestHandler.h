#pragma once

#include "features/transfer/data/server/HttpMessage.h"

#include <functional>
#include <memory>

class QTcpSocket;

namespace qf::http {

// Delivers the answer to a deferred request; callable from any thread, at most once.
using Completion = std::function<void(Response)>;
// Starts the work of a deferred request; it ends by calling the completion it is given.
using DeferredWork = std::function<void(Completion)>;

// Takes the body of one request as it arrives. Dropping it before finish() discards what it
// received.
class BodyReceiver {
public:
    virtual ~BodyReceiver() = default;
    virtual void append(QByteArrayView data) = 0;
    virtual Response finish() = 0;
    // Asked first, once the body is complete: work whose answer comes later (a PIN check off the
    // serving thread) instead of finish(). None by default.
    virtual DeferredWork finishLater() { return {}; }
};

struct Dispatch;
// Settles a request decided later, on the connection's thread: read its body or answer it
// without reading it (a reply or another decision later is not a settlement).
using Settlement = std::function<Dispatch()>;
// Delivers the settlement of a request decided later; callable from any thread. Only the first
// call counts, and none once the decision's time ran out or the connection ended.
using Decision = std::function<void(Settlement)>;

// A request whose head is decided elsewhere, for example by the person at the window. The
// connection reads nothing meanwhile: the body waits in the system.
struct PendingDecision {
    std::function<void(Decision)> ask; // starts the question
    int timeoutMs = 0;                 // then `onTimeout` settles it
    Settlement onTimeout;
    // Tells the client at once, with an interim "102 Processing", that the answer takes a while;
    // only for clients that said they understand it (others would not expect it).
    bool announceWaiting = false;
    // Kept by the connection while undecided; released once decided or when the connection ends,
    // so its owner learns that nobody waits any more.
    std::shared_ptr<void> hold;
};

// What a handler makes of a request head.
struct Dispatch {
    enum class Kind { respond, receiveBody, upgrade, deferred, decideLater };
    Kind kind = Kind::respond;
    Response response;
    std::unique_ptr<BodyReceiver> receiver;
    DeferredWork work;
    PendingDecision decision;

    static Dispatch reply(Response response) { return {Kind::respond, std::move(response), nullptr}; }
    static Dispatch receive(std::unique_ptr<BodyReceiver> receiver) {
        return {Kind::receiveBody, {}, std::move(receiver)};
    }
    static Dispatch upgradeConnection() { return {Kind::upgrade, {}, nullptr}; }
    // The answer comes later, for example from another thread; the connection reads nothing
    // further meanwhile.
    static Dispatch defer(DeferredWork work) { return {Kind::deferred, {}, nullptr, std::move(work)}; }
    static Dispatch decideLater(PendingDecision decision) {
        return {Kind::decideLater, {}, nullptr, {}, std::move(decision)};
    }
};

// The application side of the server: everything above bytes and connections.
class RequestHandler {
public:
    virtual ~RequestHandler() = default;
    virtual Dispatch dispatch(const Request &request) = 0;
    // The answer to a request whose head could not be parsed: `request` holds only its method,
    // target and path; `status` is the parser's (400, 411 for an unusable length, 431).
    virtual Response refuseMalformed(const Request & /*request*/, int status) {
        if (status == 431)
            return Response::text(431, QStringLiteral("Request header too large"));
        return Response::text(400, QStringLiteral("Bad request"));
    }
    // Takes over a socket whose request head was answered by Dispatch::upgradeConnection; the
    // head is still unread in the socket.
    virtual void upgrade(QTcpSocket *socket) = 0;
};

} // namespace qf::http
