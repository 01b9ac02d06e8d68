/*
 * Builds the console line of a request. Both public overloads only prepare the time text and meet
 * in logLine(), which masks the target, so no line is built with the PIN in it.
 */
#include "features/transfer/data/server/RequestLog.h"

#include "features/transfer/data/server/HttpMessage.h"

namespace qf::http {

QString maskedTarget(const QByteArray &target) {
    const qsizetype question = target.indexOf('?');
    if (question < 0)
        return QString::fromUtf8(target);
    // Masks exactly what the server would read as the PIN.
    QByteArrayList pairs;
    // "/a?x=1&pin=1234" becomes "/a?x=1&pin=****"; other pairs keep their raw form.
    for (const QueryPair &pair : splitQuery(target.mid(question + 1)))
        pairs.append(pair.decodedName() == QLatin1String("pin") ? pair.name + "=****" : pair.raw);
    return QString::fromUtf8(target.first(question + 1) + pairs.join('&'));
}

namespace {

QString logLine(const QString &time, qint64 durationMicroseconds, const QByteArray &method, int status,
                const QByteArray &target) {
    // The remainder is padded to six digits: 1005000 microseconds give "1.005000s", where without
    // padding it would read "1.5000s".
    const QString duration = QStringLiteral("%1.%2s")
                                 .arg(durationMicroseconds / 1000000)
                                 .arg(durationMicroseconds % 1000000, 6, 10, QLatin1Char('0'));
    return time + QLatin1Char(' ') + duration + QLatin1Char(' ') + QString::fromLatin1(method).leftJustified(7) +
           QStringLiteral(" [") + QString::number(status) + QStringLiteral("] ") + maskedTarget(target);
}

} // namespace

QString requestLogLine(const QDateTime &at, qint64 durationMicroseconds, const QByteArray &method, int status,
                       const QByteArray &target) {
    return logLine(at.toString(Qt::ISODateWithMs), durationMicroseconds, method, status, target);
}

QString requestLogLine(qint64 atMsecsSinceEpoch, qint64 durationMicroseconds, const QByteArray &method, int status,
                       const QByteArray &target) {
    // Kept per thread, so no lock is needed. The starting -1 matches no time from the epoch on,
    // which makes the first call fill the prefix.
    thread_local qint64 cachedSecond = -1;
    thread_local QString cachedPrefix; // the local date and time up to the second, with the dot
    const qint64 second = atMsecsSinceEpoch / 1000;
    if (second != cachedSecond) {
        const QString full = QDateTime::fromMSecsSinceEpoch(second * 1000).toString(Qt::ISODateWithMs);
        // Cuts the "000" of the whole second; the caller's own milliseconds, padded to three
        // digits, take its place.
        cachedPrefix = full.left(full.size() - 3); // "yyyy-MM-ddTHH:mm:ss."
        cachedSecond = second;
    }
    return logLine(cachedPrefix + QStringLiteral("%1").arg(atMsecsSinceEpoch % 1000, 3, 10, QLatin1Char('0')),
                   durationMicroseconds, method, status, target);
}

} // namespace qf::http
