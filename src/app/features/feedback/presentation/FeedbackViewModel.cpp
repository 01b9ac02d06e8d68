/*
 * Holds the feedback form's state and takes it through one submission at a time. The setters store
 * a value and emit changed, the one signal behind all the changing properties. submit checks the
 * fields, sets running_ and hands the trimmed texts to FeedbackApi; onAnswer then emits succeeded
 * or failed. Neither signal ends the submission: running_ stays set until the view calls
 * finishSubmission, and until then submit returns at once.
 */
#include "features/feedback/presentation/FeedbackViewModel.h"

#include "features/feedback/data/FeedbackApi.h"
#include "l10n/Localization.h"
#include "main/Logger.h"
#include "main/ScreenServices.h"

namespace qf {

using namespace Qt::StringLiterals;

namespace {

// Looked up again on each call, so texts follow the current locale.
const AppLocalizations &texts(const QObject *object) { return ScreenServices::localizationOf(object).current(); }

} // namespace

FeedbackViewModel::FeedbackViewModel(QObject *parent) : QObject(parent) {}

// The lookups start from this object, so they wait until QML has finished creating it. A locale
// change emits changed so that bindings read the translated choices and hint again.
void FeedbackViewModel::componentComplete() {
    attach(ScreenServices::of(this));
    connect(&ScreenServices::localizationOf(this), &Localization::localeChanged, this, &FeedbackViewModel::changed);
}

void FeedbackViewModel::attach(ScreenServices &services) { services_ = &services; }

void FeedbackViewModel::selectType(int type) {
    // QML passes a plain int; the range check keeps the cast below within the three enum values.
    if (type < 0 || type > 2 || type == int(type_))
        return;
    type_ = FeedbackType(type);
    Q_EMIT changed();
}

QStringList FeedbackViewModel::typeChoices() const {
    const AppLocalizations &l10n = texts(this);
    // The order must follow FeedbackType, because descriptionHint picks an entry by int(type_) and
    // a chosen index comes back through selectType.
    return {l10n.bugReport(), l10n.featureRequest(), l10n.other()};
}

void FeedbackViewModel::setDescription(const QString &text) {
    // For a pair at units 999 and 1000, left() keeps only its first half, at index 999; dropping
    // that leaves 999 units.
    QString limited = text.left(descriptionLimit);
    // Never keep half of a character that needs two UTF-16 units.
    if (limited.size() == descriptionLimit && limited.back().isHighSurrogate())
        limited.chop(1);
    if (limited == description_)
        return;
    description_ = limited;
    Q_EMIT changed();
}

void FeedbackViewModel::setEmail(const QString &text) {
    if (text == email_)
        return;
    email_ = text;
    Q_EMIT changed();
}

QString FeedbackViewModel::descriptionHint() const {
    return texts(this).describeInDetail(typeChoices().value(int(type_)).toLower());
}

QString FeedbackViewModel::counter() const {
    // Counts the text as typed, in UTF-16 units: " hi " shows 4/1000, though validation sees only
    // 2.
    return QString::number(description_.size()) + u'/' + QString::number(descriptionLimit);
}

void FeedbackViewModel::checkFields() {
    // Both fields apply every rule, so a wrong address shows under the description too.
    const QString problem = validateFeedback(description_, email_).value_or(QString());
    descriptionError_ = problem;
    emailError_ = email_.isEmpty() ? QString() : problem;
    Q_EMIT changed();
}

void FeedbackViewModel::submit() {
    if (running_)
        return;
    checkFields();
    if (!descriptionError_.isEmpty() || !emailError_.isEmpty())
        return;
    FeedbackApi *api = services_ ? services_->feedback : nullptr;
    // Set before either path below, so that a second press cannot start another request while the
    // answer or its dialog is pending.
    running_ = true;
    Q_EMIT changed();
    if (!api) {
        // A missing service takes the same path as a failed request, so the view ends both with
        // finishSubmission.
        onAnswer(FeedbackResponse::error(texts(this).failedToSubmit()));
        return;
    }
    const QString email = email_.trimmed();
    // The answer comes later and the screen may be closed by then; the guarded pointer turns null
    // instead of dangling.
    QPointer<FeedbackViewModel> self(this);
    api->submitFeedback(type_, description_.trimmed(), email.isEmpty() ? std::nullopt : std::optional(email),
                        [self](const FeedbackResponse &response) {
                            if (self)
                                self->onAnswer(response);
                        });
}

void FeedbackViewModel::onAnswer(const FeedbackResponse &response) {
    if (response.success) {
        Q_EMIT succeeded(texts(this).feedbackSubmitted());
        return;
    }
    // The most specific text wins: the first field error, then the service's message, then the
    // translated fallback.
    QString message = response.message.value_or(texts(this).failedToSubmit());
    if (const std::optional<QString> fieldError = response.firstFieldError(); fieldError && !fieldError->isEmpty())
        message = *fieldError;
    Q_EMIT failed(message);
}

void FeedbackViewModel::finishSubmission(bool succeeded) {
    // After a failure the fields stay as typed, ready for another try.
    if (succeeded) {
        description_.clear();
        email_.clear();
        descriptionError_.clear();
        emailError_.clear();
        type_ = FeedbackType::bug;
    }
    running_ = false;
    Q_EMIT changed();
}

QString FeedbackViewModel::reportText() const {
    // Used as it stands when there is no service to fill in the version and system; both lines
    // then read "Unknown".
    FeedbackSubmission submission{type_, description_.trimmed(), email_.trimmed(), {}, {}, {}};
    if (services_ && services_->feedback)
        submission = services_->feedback->completeSubmission(type_, description_.trimmed(), email_.trimmed());
    // Field names in English, like the service's own, so the maker can read any copy.
    QString report = u"QuillFerry feedback\nType: "_s + feedbackTypeName(submission.type);
    if (submission.email && !submission.email->isEmpty())
        report += u"\nEmail: "_s + *submission.email;
    report += u"\nVersion: "_s + submission.appVersion.value_or(u"Unknown"_s);
    report += u"\nSystem: "_s + submission.deviceInfo.value_or(u"Unknown"_s);
    report += u"\n\n"_s + submission.description + u'\n';
    return report;
}

QString FeedbackViewModel::copyReport() {
    // An empty result tells the caller that nothing was copied.
    if (!services_ || !services_->copyToClipboard)
        return {};
    services_->copyToClipboard(reportText());
    logger(lcFeedback()).info(u"Copied the feedback report to the clipboard"_s);
    return texts(this).reportCopied();
}

} // namespace qf
