#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <optional>

namespace qf::http {

// One name=value pair of a query string, still encoded as sent.
struct QueryPair {
    QByteArray raw;   // the whole pair
    QByteArray name;  // before the first "="
    QByteArray value; // after it; empty when there is no "="
    // The name decoded: "+" is a space, then percent-decoding, then UTF-8. Names compare with
    // their case ("pin" is not "PIN"), as peers send them.
    QString decodedName() const;
    QString decodedValue() const;
};
// The pairs of a raw query (without "?") in order; none for an empty query.
QList<QueryPair> splitQuery(const QByteArray &query);

// One parsed request head. Header names compare case-insensitively.
struct Request {
    QByteArray method; // as sent, e.g. "GET"
    QByteArray target; // path and query as sent
    QByteArray path;   // as sent, without the query
    QByteArray query;  // raw query, without "?"
    int version = 11;  // 10 or 11
    QList<QPair<QByteArray, QByteArray>> headers;
    QString remoteAddress; // dotted IPv4 when the peer is IPv4
    bool keepAlive = true;

    bool isHead() const { return method == "HEAD"; }
    std::optional<QByteArray> header(const QByteArray &name) const;
    // The first query parameter with this decoded name; present but empty gives an empty string.
    std::optional<QString> queryParameter(const QString &name) const;
};

// The part of a file sent as a response body.
struct FileBody {
    std::shared_ptr<QFile> file; // open for reading
    qint64 offset = 0;
    qint64 length = 0;
    qint64 bandwidthLimit = 0; // bytes per second; 0 or less is unlimited
};

struct Response {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::optional<FileBody> file; // replaces `body` when set
    bool closeAfter = false;      // the connection ends after this response

    static Response text(int status, const QString &text);
    static Response json(int status, const QByteArray &compactJson);
    static Response error(int status, const QString &message, const QString &code = {});
    void setHeader(const QByteArray &name, const QByteArray &value);
    qint64 contentLength() const { return file ? file->length : body.size(); }
};

QByteArray reasonPhrase(int status);
// Status line and headers, with Content-Length and Connection filled in.
QByteArray serializeHead(const Response &response, bool keepAlive);

} // namespace qf::http
