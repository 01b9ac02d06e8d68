/*
 * Asks a device over plain HTTP for "/device" and turns whatever comes back into a ProbeAnswer.
 * Every call to `probe` has its own reply, body buffer and too-large flag, shared by that reply's
 * handlers. The size checks and the deadline end a reply by aborting it, and an abort raises
 * `finished` too, so that one handler judges the outcome and calls `done`. A 200 body goes through
 * `readDescription`, whose exceptions become the problem text.
 */
#include "features/discovery/data/DeviceProbe.h"

#include "common/utils/Json.h"
#include "main/Logger.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

namespace qf {

using namespace Qt::StringLiterals;

DeviceProbe::DeviceProbe(QObject *parent) : QObject(parent), network_(new QNetworkAccessManager(this)) {
    network_->setProxy(QNetworkProxy::NoProxy);
}

DeviceProbe::~DeviceProbe() {
    // Unfinished probes end silently, before their replies go with the network.
    const QList<QNetworkReply *> replies = findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies) {
        // abort() emits finished at once; still connected, it would call `done` in the middle of
        // this destructor.
        reply->disconnect(this);
        reply->abort();
    }
}

TxtAttributes DeviceProbe::readDescription(const QByteArray &body) {
    if (body.size() > maxBytes)
        throw FormatError(u"the description is too large"_s);
    const Json object = json::parse(body, 2);
    if (!object.is_object())
        throw FormatError(u"the description is not an object"_s);
    if (object.size() > maxAttributes)
        throw FormatError(u"the description has too many attributes"_s);
    TxtAttributes attributes;
    for (const auto &[key, value] : object.items()) {
        if (!value.is_string())
            throw FormatError(u"the attribute \"%1\" is not a text"_s.arg(json::toQString(key)));
        const std::string &text = value.get_ref<const std::string &>();
        // Counts UTF-8 bytes plus one for the "=" that joins a DNS-SD pair: key "id" with 252
        // bytes of text makes 2 + 1 + 252 = 255 and passes, 253 bytes fail.
        if (key.empty() || key.size() + 1 + text.size() > maxAttributeBytes)
            throw FormatError(u"an attribute is empty or longer than a DNS-SD attribute"_s);
        attributes.append({json::toQString(key), json::toQString(text)});
    }
    return attributes;
}

void DeviceProbe::probe(const QString &address, int port, std::function<void(ProbeAnswer)> done) {
    QUrl url;
    url.setScheme(u"http"_s);
    url.setHost(address);
    url.setPort(port);
    url.setPath(u"/device"_s);
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = network_->get(request);
    reply->setParent(this);
    // Silence is bounded by the transfer time-out; a trickle by this.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(2 * timeoutMs);
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, tooLarge] {
        // Without a Content-Length this reads as 0 and passes, leaving the limit to the byte count
        // in readyRead. The flag is set before abort(), because finished runs inside that call.
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, body, tooLarge] {
        *body += reply->read(maxBytes + 1 - body->size());
        // The read takes at most one byte beyond the limit, enough to tell "full" from "too
        // large": with 16000 bytes held it asks for 385, and 16385 exceeds 16384.
        if (body->size() > maxBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [reply, body, tooLarge, done = std::move(done)] {
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        ProbeAnswer answer;
        // Checked before the status, since a reply aborted for its size may already carry a 200.
        if (*tooLarge) {
            answer.problem = u"the description is too large"_s;
        } else if (!status.isValid()) {
            answer.problem = reply->errorString();
        } else if (status.toInt() == 404) {
            answer.kind = ProbeAnswer::Kind::oldProtocol;
        } else if (status.toInt() != 200 || reply->error() != QNetworkReply::NoError) {
            answer.problem = u"HTTP %1"_s.arg(status.toInt());
        } else {
            // A reply cut off after its 200 header has an error set and was sorted out above, so a
            // partial body is not parsed.
            try {
                *body += reply->read(maxBytes + 1 - body->size());
                answer.attributes = readDescription(*body);
                answer.kind = ProbeAnswer::Kind::described;
            } catch (const std::exception &e) {
                answer.problem = QString::fromUtf8(e.what());
            }
        }
        done(std::move(answer));
    });
}

} // namespace qf
