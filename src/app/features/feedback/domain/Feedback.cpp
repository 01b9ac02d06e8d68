/*
 * Turns the user's feedback into the JSON body the service takes and reads the service's answer
 * back into plain fields. validateFeedback is meant to run on the raw texts first, since toJson
 * writes what it is given without checking lengths or the address. On the way back, fromJson
 * checks the shape of the answer, and firstFieldError then digs one showable message out of the
 * errors it kept.
 */
#include "features/feedback/domain/Feedback.h"

#include <QRegularExpression>

namespace qf {

using namespace Qt::StringLiterals;

QString feedbackTypeName(FeedbackType type) {
    switch (type) {
    case FeedbackType::bug: return u"bug"_s;
    case FeedbackType::feature: return u"feature"_s;
    case FeedbackType::other: break;
    }
    // Standing after the switch, this also covers a value outside the enum, so the function has a
    // result for every input.
    return u"other"_s;
}

Json FeedbackSubmission::toJson() const {
    Json body = Json::object();
    body["type"] = json::string(feedbackTypeName(type));
    body["description"] = json::string(description);
    if (email && !email->isEmpty())
        body["email"] = json::string(*email);
    if (deviceInfo)
        body["device_info"] = json::string(*deviceInfo);
    if (appVersion)
        body["app_version"] = json::string(*appVersion);
    if (platform)
        body["platform"] = json::string(*platform);
    return body;
}

FeedbackResponse FeedbackResponse::fromJson(const Json &body) {
    json::requireObject(body, "response");
    FeedbackResponse response;
    response.success = json::optionalBool(body, "success").value_or(false);
    response.message = json::optionalString(body, "message");
    // Null passes like a missing member. "data" is checked for its shape only; its content is not
    // kept.
    for (const char *key : {"data", "errors"}) {
        const auto it = body.find(key);
        if (it != body.end() && !it->is_null() && !it->is_object())
            throw FormatError(u"member \"%1\" must be an object"_s.arg(QLatin1String(key)));
    }
    if (const auto it = body.find("errors"); it != body.end() && it->is_object())
        response.errors = *it;
    return response;
}

std::optional<QString> FeedbackResponse::firstFieldError() const {
    if (!errors || errors->empty())
        return std::nullopt;
    // With {"email": ["Invalid", "Too long"]} the result is "Invalid"; with {"email": "Invalid"}
    // there is none, because the value is not a list.
    const Json &first = errors->begin().value();
    if (!first.is_array() || first.empty())
        return std::nullopt;
    const Json &text = first.front();
    // A message that is not a string is still shown, as its JSON text.
    return text.is_string() ? json::toQString(text.get<std::string>()) : QString::fromUtf8(json::dump(text));
}

std::optional<QString> validateFeedback(const QString &description, const QString &email) {
    // QString lengths count UTF-16 code units.
    const QString trimmed = description.trimmed();
    if (trimmed.isEmpty())
        return u"Please provide a description"_s;
    // Lengths are taken after trimming, so "  too short  " counts 9 and is refused.
    if (trimmed.size() < 10)
        return u"Description must be at least 10 characters"_s;
    if (trimmed.size() > 5000)
        return u"Description cannot exceed 5000 characters"_s;
    // \w only in its ASCII sense, and the whole text must match.
    static const QRegularExpression pattern(uR"(\A[\w\-\.]+@([\w\-]+\.)+[\w\-]{2,4}\z)"_s);
    if (!email.isEmpty() && !pattern.match(email).hasMatch())
        return u"Please enter a valid email address"_s;
    return std::nullopt;
}

} // namespace qf
