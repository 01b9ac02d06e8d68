#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace qf::http {

// The request target as it may be logged: the value of every "pin" query parameter (the name
// decoded and compared as the server reads it) is masked.
QString maskedTarget(const QByteArray &target);

// One console line per request: time, duration, method, status and the masked target.
QString requestLogLine(const QDateTime &at, qint64 durationMicroseconds, const QByteArray &method, int status,
                       const QByteArray &target);
// The same with the time given in milliseconds since the epoch: the local date and time are
// worked out once a second, not for every request.
QString requestLogLine(qint64 atMsecsSinceEpoch, qint64 durationMicroseconds, const QByteArray &method, int status,
                       const QByteArray &target);

} // namespace qf::http
