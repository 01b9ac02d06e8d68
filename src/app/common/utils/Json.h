#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

namespace qf {

// Persisted and wire formats fix the order of members, so every JSON object keeps insertion order.
using Json = nlohmann::ordered_json;

// Damaged or malformed data met while reading a stored or received document.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

namespace json {

Json parse(const QByteArray &utf8); // throws FormatError on invalid JSON
// ... and on arrays and objects nested more than maxDepth levels deep. Received documents go
// through this one: a deep value would overflow the stack in recursive code such as dump().
Json parse(const QByteArray &utf8, int maxDepth);
Json parseObject(const QByteArray &utf8); // ... and when the document is not an object
QByteArray dump(const Json &value);       // compact UTF-8

Json string(const QString &text);
Json stringOrNull(const std::optional<QString> &text);
QString toQString(const std::string &utf8);

// Readers of one member of an object. "require" fails on a missing, null or mistyped member;
// "optional" accepts missing and null and fails only on a wrong type.
QString requireString(const Json &object, const char *key);
std::optional<QString> optionalString(const Json &object, const char *key);
qint64 requireInt(const Json &object, const char *key);
std::optional<qint64> optionalInt(const Json &object, const char *key);
bool requireBool(const Json &object, const char *key);
std::optional<bool> optionalBool(const Json &object, const char *key);
const Json &requireArray(const Json &object, const char *key);
const Json *optionalArray(const Json &object, const char *key);
void requireObject(const Json &value, const char *what);

} // namespace json
} // namespace qf
