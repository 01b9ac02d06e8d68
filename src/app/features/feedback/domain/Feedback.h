#pragma once

#include "common/utils/Json.h"

#include <QString>
#include <optional>

namespace qf {

enum class FeedbackType { bug, feature, other };

QString feedbackTypeName(FeedbackType type);

struct FeedbackSubmission {
    FeedbackType type = FeedbackType::bug;
    QString description;
    std::optional<QString> email;
    std::optional<QString> deviceInfo;
    std::optional<QString> appVersion;
    std::optional<QString> platform;

    // Members in the order the service expects; an empty e-mail is left out.
    Json toJson() const;
};

struct FeedbackResponse {
    bool success = false;
    std::optional<QString> message;
    // Validation errors by field, in the order the service sent them; an object when present.
    std::optional<Json> errors;

    static FeedbackResponse error(const QString &message) { return {false, message, std::nullopt}; }

    // Reads the service's answer. Throws FormatError when the body is not an object or a member
    // has the wrong type; a missing or null "success" counts as false.
    static FeedbackResponse fromJson(const Json &body);

    // The text of the first element of the first error, when that error is a non-empty list.
    std::optional<QString> firstFieldError() const;
};

// The first rule the input breaks, as the message to show; nothing when it passes.
std::optional<QString> validateFeedback(const QString &description, const QString &email);

} // namespace qf
