/*
 * Provides the data side of an HTTP exchange: looking up values in a parsed request, building a
 * response, and turning its status and headers into bytes. Query text stays encoded until it is
 * asked for, since queryParameter splits the raw query on each call and decodes pair by pair.
 * Response's static builders fill in status, type and body; serializeHead then writes the head
 * alone and leaves sending the body or file to its caller.
 */
#include "features/transfer/data/server/HttpMessage.h"

#include "common/utils/Json.h"

#include <QUrl>

namespace qf::http {

std::optional<QByteArray> Request::header(const QByteArray &name) const {
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

namespace {

QString decodeQueryComponent(QByteArray component) {
    // Plus signs are replaced before percent-decoding, because a literal plus arrives as %2B and
    // must not become a space: "a%2Bb+c" turns into "a%2Bb c" and then "a+b c".
    return QString::fromUtf8(QByteArray::fromPercentEncoding(component.replace('+', ' ')));
}

} // namespace

QString QueryPair::decodedName() const { return decodeQueryComponent(name); }

QString QueryPair::decodedValue() const { return decodeQueryComponent(value); }

QList<QueryPair> splitQuery(const QByteArray &query) {
    QList<QueryPair> pairs;
    // Splitting an empty array gives one empty piece, which would come back as a pair with an
    // empty name.
    if (query.isEmpty())
        return pairs;
    for (const QByteArray &raw : query.split('&')) {
        const qsizetype equals = raw.indexOf('=');
        // Cut at the first "=" only: "a=b=c" gives the name "a" and the value "b=c", while "flag"
        // gives the name "flag" and an empty value.
        pairs.append({raw, equals < 0 ? raw : raw.first(equals), equals < 0 ? QByteArray() : raw.mid(equals + 1)});
    }
    return pairs;
}

std::optional<QString> Request::queryParameter(const QString &name) const {
    for (const QueryPair &pair : splitQuery(query)) {
        if (pair.decodedName() == name)
            return pair.decodedValue();
    }
    return std::nullopt;
}

Response Response::text(int status, const QString &text) {
    Response response;
    response.status = status;
    response.setHeader("Content-Type", "text/plain; charset=utf-8");
    response.body = text.toUtf8();
    return response;
}

Response Response::json(int status, const QByteArray &compactJson) {
    Response response;
    response.status = status;
    response.setHeader("Content-Type", "application/json");
    response.body = compactJson;
    return response;
}

Response Response::error(int status, const QString &message, const QString &code) {
    Json object = Json::object();
    object["status"] = "error";
    object["message"] = json::string(message);
    if (!code.isEmpty())
        object["code"] = json::string(code);
    // The call json(...) finds the member function, while json:: finds the namespace, since lookup
    // before "::" ignores functions.
    return json(status, json::dump(object));
}

void Response::setHeader(const QByteArray &name, const QByteArray &value) {
    for (auto &[key, existing] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            // Replaced in place with the name's first spelling kept, so a header set twice is sent
            // once, with the later value.
            existing = value;
            return;
        }
    }
    headers.append({name, value});
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 206: return "Partial Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 507: return "Insufficient Storage";
    default: return "Unknown";
    }
}

QByteArray serializeHead(const Response &response, bool keepAlive) {
    QByteArray head;
    head.reserve(256);
    head += "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers) {
        // Both follow from the response itself.
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0 ||
            name.compare("Connection", Qt::CaseInsensitive) == 0)
            continue;
        head += name + ": " + value + "\r\n";
    }
    // A 304 has no body, and a length there would describe the file it stands for.
    if (response.status != 304)
        head += "Content-Length: " + QByteArray::number(response.contentLength()) + "\r\n";
    // HTTP/1.1 connections stay open by default, so only closing has to be announced.
    if (!keepAlive)
        head += "Connection: close\r\n";
    head += "\r\n";
    return head;
}

} // namespace qf::http
