#pragma once

#include "common/utils/Json.h"

#include <QDateTime>
#include <QString>

namespace qf {

// A push another device wants to make, waiting for this device's answer. Every text in it comes
// from the network except `id`, `fingerprint` and `expiresAt`.
struct IncomingRequest {
    QString id;          // short, unique while pending, typed on the command line (e.g. "k3f9q2")
    QString senderName;  // as sent ("x-sender-name"), raw: display code escapes it
    QString senderId;    // as sent ("x-sender-id")
    QString fingerprint; // of the key discovery announces for senderId; empty when none
    QString remoteAddress;
    QString fileName; // as sent, raw
    qint64 size = 0;  // this upload's Content-Length
    bool isText = false;
    QString textPreview;  // at most 80 characters, only when the sender sent one
    int fileCount = 1;    // of the whole transfer, when the sender announced it
    qint64 totalSize = 0; // of the whole transfer (size when not announced)
    QDateTime expiresAt;  // when it is declined without an answer

    Json toJson() const; // members in this order
};

} // namespace qf
