/*
 * Wraps the JSON library so that damaged input surfaces as FormatError and text crosses between
 * QString and UTF-8 std::string. The member readers go through member(), which folds a missing
 * member and a null one into a null pointer. The optional readers then check the type, and each
 * require reader calls its optional twin and fails on an empty result, so both twins report a
 * wrong type with the same message.
 */
#include "common/utils/Json.h"

namespace qf::json {

namespace {

// The result points into `object` and is valid only while that object lives unchanged. find()
// gives end() on a value that is not an object, so such a value reads as having no members.
const Json *member(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

[[noreturn]] void wrongType(const char *key, const char *expected) {
    throw FormatError(QStringLiteral("member \"%1\" must be %2").arg(QLatin1String(key), QLatin1String(expected)));
}

[[noreturn]] void missing(const char *key) {
    throw FormatError(QStringLiteral("member \"%1\" is missing").arg(QLatin1String(key)));
}

} // namespace

Json parse(const QByteArray &utf8) {
    try {
        return Json::parse(utf8.constBegin(), utf8.constEnd());
    } catch (const Json::exception &e) {
        throw FormatError(QStringLiteral("invalid JSON: ") + QString::fromUtf8(e.what()));
    }
}

Json parse(const QByteArray &utf8, int maxDepth) {
    // The parser itself is not recursive; the callback sees how many containers enclose each
    // new one and stops the parse before the value grows deeper than allowed.
    const Json::parser_callback_t limitDepth = [maxDepth](int depth, Json::parse_event_t event, Json &) {
        // The outermost container arrives with depth 0. With maxDepth 2, [[1]] has depths 0 and 1
        // and passes, while [[[1]]] reaches depth 2 and throws.
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= maxDepth)
            throw FormatError(QStringLiteral("invalid JSON: nested deeper than %1 levels").arg(maxDepth));
        // True keeps the parsed value; false would silently drop it from the result.
        return true;
    };
    try {
        // A FormatError from the callback is not a Json::exception, so it passes the handler below
        // with its own message.
        return Json::parse(utf8.constBegin(), utf8.constEnd(), limitDepth);
    } catch (const Json::exception &e) {
        throw FormatError(QStringLiteral("invalid JSON: ") + QString::fromUtf8(e.what()));
    }
}

Json parseObject(const QByteArray &utf8) {
    Json value = parse(utf8);
    requireObject(value, "document");
    return value;
}

QByteArray dump(const Json &value) {
    // Invalid UTF-8 can only come from outside input; replace it rather than fail the write.
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

Json string(const QString &text) { return Json(text.toStdString()); }

Json stringOrNull(const std::optional<QString> &text) { return text ? string(*text) : Json(nullptr); }

// The length is passed along, so text with an embedded NUL is kept whole.
QString toQString(const std::string &utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

std::optional<QString> optionalString(const Json &object, const char *key) {
    const Json *value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongType(key, "a string");
    return toQString(value->get_ref<const std::string &>());
}

QString requireString(const Json &object, const char *key) {
    auto value = optionalString(object, key);
    if (!value)
        missing(key);
    return *value;
}

std::optional<qint64> optionalInt(const Json &object, const char *key) {
    const Json *value = member(object, key);
    if (!value)
        return std::nullopt;
    // Parsed non-negative integers are stored as unsigned, and is_number_integer() is true for
    // those too, so this branch must come first. 9223372036854775808 is refused here, where a
    // plain conversion to qint64 would turn negative.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<qint64>::max()))
            wrongType(key, "a 64-bit integer");
        return qint64(number);
    }
    // Floating-point numbers fail here, even whole ones such as 1.0.
    if (!value->is_number_integer())
        wrongType(key, "an integer");
    return value->get<qint64>();
}

qint64 requireInt(const Json &object, const char *key) {
    auto value = optionalInt(object, key);
    if (!value)
        missing(key);
    return *value;
}

std::optional<bool> optionalBool(const Json &object, const char *key) {
    const Json *value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        wrongType(key, "a boolean");
    return value->get<bool>();
}

bool requireBool(const Json &object, const char *key) {
    auto value = optionalBool(object, key);
    if (!value)
        missing(key);
    return *value;
}

const Json *optionalArray(const Json &object, const char *key) {
    const Json *value = member(object, key);
    if (value && !value->is_array())
        wrongType(key, "an array");
    return value;
}

// The reference points into `object`, which must outlive it.
const Json &requireArray(const Json &object, const char *key) {
    const Json *value = optionalArray(object, key);
    if (!value)
        missing(key);
    return *value;
}

// Takes the value itself, not a member of it, so null fails here like any other type. `what` only
// names the value in the message.
void requireObject(const Json &value, const char *what) {
    if (!value.is_object())
        throw FormatError(QStringLiteral("%1 must be a JSON object").arg(QLatin1String(what)));
}

} // namespace qf::json
