/*
 * Wraps Boost.Beast's incremental parser: feed() takes raw bytes, reports how many it used and
 * hands out the body bytes decoded in that call. The caller feeds again with what was not
 * consumed, reads request() once headDone() is true, and stops at done(). Malformed input leaves
 * feed() as a ParseError carrying the HTTP status to answer with.
 */
#include "features/transfer/data/server/RequestParser.h"

#include <array>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <limits>

namespace qf::http {

namespace beast = boost::beast;

struct RequestParser::Impl {
    beast::http::request_parser<beast::http::buffer_body> parser;
    std::array<char, 64 * 1024> scratch;
};

// Not make_unique: that would zero the 64 KiB scratch space for every request.
RequestParser::RequestParser(qint64 headerLimit) : impl_(new Impl) {
    impl_->parser.header_limit(std::uint32_t(headerLimit));
    // Bodies are streamed to their destination, so their size is not limited here. (Boost
    // 1.74 compares lengths against an empty limit as if it were below every value.)
    impl_->parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    // Makes put() return after each element, such as the head, even with input left. The head can
    // thus be judged before any body is decoded.
    impl_->parser.eager(false);
}

RequestParser::~RequestParser() = default;

namespace {

// A request framed by Transfer-Encoding must name exactly "chunked" in one field and carry no
// Content-Length; anything else may be read differently by another hop, so it is refused.
bool hasAmbiguousFraming(const beast::http::request_parser<beast::http::buffer_body>::value_type &message) {
    const auto codings = message.count(beast::http::field::transfer_encoding);
    if (codings == 0)
        return false;
    // Two codings fields, or one beside Content-Length, give two ways to find the end of the body.
    // A single "gzip, chunked" fails the comparison below.
    if (codings > 1 || message.count(beast::http::field::content_length) > 0)
        return true;
    const auto value = message[beast::http::field::transfer_encoding];
    const QByteArray coding = QByteArray(value.data(), qsizetype(value.size())).trimmed();
    return coding.compare("chunked", Qt::CaseInsensitive) != 0;
}

} // namespace

RequestParser::Progress RequestParser::feed(QByteArrayView input) {
    auto &parser = impl_->parser;
    Progress progress;
    if (parser.is_done())
        return progress;
    const bool headWasDone = parser.is_header_done();
    auto &body = parser.get().body();
    // Set anew for every call, because the parser moves this pointer and lowers the size as it
    // writes.
    body.data = impl_->scratch.data();
    body.size = impl_->scratch.size();
    body.more = true;
    beast::error_code error;
    progress.consumed = qint64(parser.put(boost::asio::const_buffer(input.data(), std::size_t(input.size())), error));
    // These two are normal stops: the input ended inside an element, or the scratch space is full.
    // Progress still tells the caller where to go on.
    if (error && error != beast::http::error::need_more && error != beast::http::error::need_buffer) {
        if (error == beast::http::error::header_limit)
            throw ParseError(431, error.message());
        if (error == beast::http::error::bad_content_length)
            throw ParseError(411, error.message());
        throw ParseError(400, error.message());
    }
    // Tested only in the call that completes the head, since the fields do not change later.
    if (!headWasDone && parser.is_header_done() && hasAmbiguousFraming(parser.get()))
        throw ParseError(400, "ambiguous message framing");
    // The size now holds the space left: 65536 less 65436 means 100 bytes were decoded. The view
    // points into scratch, so it must be used before the next feed() overwrites it.
    const std::size_t decoded = impl_->scratch.size() - body.size;
    progress.body = QByteArrayView(impl_->scratch.data(), qsizetype(decoded));
    return progress;
}

bool RequestParser::headDone() const { return impl_->parser.is_header_done(); }
bool RequestParser::done() const { return impl_->parser.is_done(); }

// Needs a finished head, as keep_alive() has no defined result before that. Everything is copied,
// so the Request may outlive the parser. "/a?b=1" splits into path "/a" and query "b=1".
Request RequestParser::request() const {
    const auto &message = impl_->parser.get();
    Request request;
    const auto method = message.method_string();
    request.method = QByteArray(method.data(), qsizetype(method.size()));
    const auto target = message.target();
    request.target = QByteArray(target.data(), qsizetype(target.size()));
    const qsizetype question = request.target.indexOf('?');
    request.path = question < 0 ? request.target : request.target.left(question);
    request.query = question < 0 ? QByteArray() : request.target.mid(question + 1);
    request.version = int(message.version());
    for (const auto &field : message) {
        const auto name = field.name_string();
        const auto value = field.value();
        request.headers.append(
            {QByteArray(name.data(), qsizetype(name.size())), QByteArray(value.data(), qsizetype(value.size()))});
    }
    request.keepAlive = impl_->parser.keep_alive();
    return request;
}

// Usable when the head failed to parse: empty if the request line was never read.
QByteArray RequestParser::partialMethod() const {
    const auto method = impl_->parser.get().method_string();
    return QByteArray(method.data(), qsizetype(method.size()));
}

QByteArray RequestParser::partialTarget() const {
    const auto target = impl_->parser.get().target();
    return QByteArray(target.data(), qsizetype(target.size()));
}

} // namespace qf::http
