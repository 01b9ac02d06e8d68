#pragma once

#include "features/transfer/data/server/HttpMessage.h"

#include <QByteArrayView>
#include <memory>
#include <stdexcept>

namespace qf::http {

// A request that cannot be parsed; the connection answers `status` and closes.
class ParseError : public std::runtime_error {
public:
    ParseError(int status, const std::string &what) : std::runtime_error(what), status(status) {}
    int status;
};

// Incremental parsing of one request at a time, fed with whatever bytes have arrived.
class RequestParser {
public:
    explicit RequestParser(qint64 headerLimit);
    ~RequestParser();

    struct Progress {
        qint64 consumed = 0; // bytes of the input that belong to this request
        QByteArrayView body; // body bytes decoded from them (valid until the next feed)
    };
    // Stops after the head, so that the caller can look at it before the body is read.
    Progress feed(QByteArrayView input); // throws ParseError

    bool headDone() const;
    bool done() const;
    // The head once headDone(); the remote address is left for the caller.
    Request request() const;
    // The request line of a request whose head failed, for the error reply.
    QByteArray partialMethod() const;
    QByteArray partialTarget() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace qf::http
