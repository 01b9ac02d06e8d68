/*
 * Sends a feedback report to the service as JSON over https and turns whatever happens into one
 * FeedbackResponse. submitFeedback completes the report with version and system details, checks
 * the address, posts, and bounds the exchange in time and size. When the reply finishes, answerOf
 * sorts out timeouts, connection failures, statuses and the body. Every outcome passes through the
 * same queued callback, and failures are logged in detail while the caller gets only a short text.
 */
#include "features/feedback/data/FeedbackApi.h"

#include "common/utils/AppInfoService.h"
#include "main/Logger.h"
#include "platform/HostInfo.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

namespace qf {

using namespace Qt::StringLiterals;

namespace {

const QString networkErrorText = u"Network error. Please check your internet connection."_s;
const QString failedText = u"Failed to submit feedback. Please try again."_s;

constexpr int maxJsonDepth = 32;

// Failures of reaching the service at all, as opposed to what it answered.
bool isConnectionFailure(QNetworkReply::NetworkError error) {
    // A reply aborted by the timer or the size limit ends with OperationCanceledError, which is
    // not in this list, so it is not blamed on the user's connection.
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError: return true;
    default: return false;
    }
}

// The body as UTF-8, decoded by the charset of its content type (UTF-8 when none is named).
QByteArray bodyAsUtf8(const QByteArray &body, const QString &contentType) {
    QString charset;
    // The part before the first semicolon is the media type and is skipped. From
    // `application/json; charset="ISO-8859-1"` the eight characters of "charset=" and the quotes
    // are removed, leaving ISO-8859-1.
    for (const QString &parameter : contentType.split(u';').mid(1)) {
        const QString trimmed = parameter.trimmed();
        if (trimmed.startsWith(u"charset="_s, Qt::CaseInsensitive))
            charset = trimmed.mid(8).remove(u'"');
    }
    if (charset.isEmpty() || charset.compare(u"utf-8"_s, Qt::CaseInsensitive) == 0)
        return body;
    QStringDecoder decoder(charset.toLatin1().constData());
    if (!decoder.isValid())
        throw FormatError(u"unknown charset "_s + charset);
    const QString text = decoder.decode(body);
    return text.toUtf8();
}

// Gives callers one exception type for bad input by turning the parser's own errors into
// FormatError. The callback runs during parsing, so nesting that is too deep stops the work before
// the whole tree is built.
Json parseBounded(const QByteArray &utf8) {
    try {
        return Json::parse(utf8.constBegin(), utf8.constEnd(), [](int depth, Json::parse_event_t, Json &) {
            if (depth > maxJsonDepth)
                throw FormatError(u"the answer is nested too deeply"_s);
            return true;
        });
    } catch (const Json::exception &e) {
        throw FormatError(u"invalid JSON: "_s + QString::fromUtf8(e.what()));
    }
}

QString bodyForLog(const QByteArray &body) {
    // The cut is made in bytes before decoding, so a long answer does not flood the log; the
    // ellipsis marks that something was left out.
    constexpr qsizetype shown = 2000;
    return QString::fromUtf8(body.left(shown)) + (body.size() > shown ? u"…"_s : QString());
}

} // namespace

QUrl FeedbackApi::defaultServiceAddress() { return QUrl(QStringLiteral(QF_FEEDBACK_SERVICE_URL)); }

FeedbackApi::FeedbackApi(const HostInfo *host, Options options, QObject *parent)
    : QObject(parent), host_(host), options_(std::move(options)), network_(new QNetworkAccessManager(this)) {
    // A redirect could carry the report somewhere else, or downgrade it: answers are taken as they come.
    network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

FeedbackApi::~FeedbackApi() = default;

FeedbackSubmission FeedbackApi::completeSubmission(FeedbackType type, const QString &description,
                                                   const std::optional<QString> &email) const {
    const PackageInfo &package = AppInfoService::instance().packageInfo();
    QString appVersion = u"1.0.0"_s;
    if (package.version.isEmpty())
        logger(lcFeedback()).warning(u"Failed to get package info: the version is not known"_s);
    else
        appVersion = package.version + u'+' + package.buildNumber;

    QString system = u"Unknown"_s;
    QString platform = u"linux"_s;
    if (!host_) {
        logger(lcFeedback()).warning(u"Failed to get platform info: no host information"_s);
    } else {
        // The platform name is kept even if the version turns out to be empty; only the combined
        // system text then stays "Unknown".
        platform = host_->operatingSystemName();
        const QString version = host_->operatingSystemVersion();
        if (version.isEmpty())
            logger(lcFeedback()).warning(u"Failed to get platform info: the system's version is not known"_s);
        else
            system = platform + u' ' + version;
    }
    return {type, description, email, system, appVersion, platform};
}

void FeedbackApi::submitFeedback(FeedbackType type, const QString &description, const std::optional<QString> &email,
                                 Done done) {
    const FeedbackSubmission submission = completeSubmission(type, description, email);
    logger(lcFeedback())
        .info(u"Submitting feedback: %1, %2 characters"_s.arg(feedbackTypeName(type)).arg(description.size()));

    // The queued call is bound to this object, so if the object is destroyed before the event loop
    // gets to it, `done` does not run.
    auto finish = [this, done = std::move(done)](const FeedbackResponse &response) {
        // Always later, so a caller never sees its callback run inside its own call.
        QMetaObject::invokeMethod(
            this, [done, response] { done(response); }, Qt::QueuedConnection);
    };

    QUrl url = options_.serviceAddress;
    // Checked before anything is posted, because the report may hold an email address and must not
    // travel unencrypted.
    if (url.scheme() != u"https"_s || url.host().isEmpty()) {
        logger(lcFeedback())
            .error(u"❌ Error submitting feedback: the service address is not an https address: "_s + url.toString());
        finish(FeedbackResponse::error(failedText));
        return;
    }
    // Trailing slashes are dropped so that the join has exactly one: "/base//" becomes
    // "/base/api/feedback", and an empty path "/api/feedback".
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + u"/api/feedback"_s);

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    request.setRawHeader("Accept", "application/json");
    // This replaces the default authorities rather than adding to them, so only the given
    // certificates can vouch for the service.
    if (options_.trustedCertificates) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(*options_.trustedCertificates);
        request.setSslConfiguration(tls);
    }

    QNetworkReply *reply = network_->post(request, json::dump(submission.toJson()));
    // Aborting for time and aborting for size leave the same error on the reply; this flag tells
    // them apart. It is set before abort(), which can emit finished at once and so read the flag.
    auto timedOut = std::make_shared<bool>(false);
    // As a child of the reply the timer goes away with it. It is not restarted by incoming data,
    // so it limits the whole exchange and not just silence.
    auto *limit = new QTimer(reply);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    limit->start(options_.timeLimit);
    // Stop reading once the answer is longer than anything the service sends.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maxResponseBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, timedOut, finish] {
        // The reply is still emitting its signal and is read on the next line, so it may only be
        // deleted later.
        reply->deleteLater();
        finish(answerOf(reply, *timedOut));
    });
}

FeedbackResponse FeedbackApi::answerOf(QNetworkReply *reply, bool timedOut) const {
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    try {
        // Tested first, since a status may already have arrived before the time ran out.
        if (timedOut)
            throw FormatError(u"no answer within %1 ms"_s.arg(options_.timeLimit.count()));
        // No status means no HTTP answer was received, so only the network error can explain the
        // failure.
        if (!statusValue.isValid()) {
            if (isConnectionFailure(reply->error())) {
                logger(lcFeedback()).error(u"❌ Network error: "_s + reply->errorString());
                return FeedbackResponse::error(networkErrorText);
            }
            throw FormatError(reply->errorString());
        }
        const int status = statusValue.toInt();
        logger(lcFeedback()).info(u"📥 Response status: "_s + QString::number(status));
        // The one extra byte distinguishes a body of exactly the permitted length from one that
        // exceeds it.
        const QByteArray body = reply->read(maxResponseBytes + 1);
        // 422 goes on to the parser like a success, so that the service's own explanation of the
        // refusal reaches the caller.
        if (status != 200 && status != 201 && status != 422) {
            logger(lcFeedback()).error(u"❌ Server error %1: %2"_s.arg(status).arg(bodyForLog(body)));
            return FeedbackResponse::error(u"Server error (%1). Please try again later."_s.arg(status));
        }
        // Timeouts have already been handled, so a cancelled reply here was stopped by the size
        // limit.
        if (body.size() > maxResponseBytes || reply->error() == QNetworkReply::OperationCanceledError)
            throw FormatError(u"the answer is longer than %1 bytes"_s.arg(maxResponseBytes));
        // Qt numbers errors of the connection and proxy below ContentAccessDenied and those
        // derived from an HTTP status from there on. A connection lost halfway through the body is
        // thus rejected, while the error that accompanies a 422 is let through.
        if (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied)
            throw FormatError(reply->errorString());
        if (status == 422)
            logger(lcFeedback()).warning(u"⚠️ The service refused the feedback: "_s + bodyForLog(body));
        const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
        return FeedbackResponse::fromJson(parseBounded(bodyAsUtf8(body, contentType)));
    } catch (...) {
        // Catching everything here ensures that a bad answer still ends in a response and the
        // caller's callback is run.
        logger(lcFeedback()).error(u"❌ Error submitting feedback: "_s, std::current_exception());
        return FeedbackResponse::error(failedText);
    }
}

} // namespace qf
