#include "features/transfer/data/server/RequestLog.h"

#include "features/transfer/data/server/HttpMessage.h"

namespace qf::http {

QString maskedTarget(const QByteArray &target) {
    const qsizetype question = target.indexOf('?');
    if (question < 0)
        return QString::fromUtf8(target);
    // Masks exactly what the server would read as the PIN.
    QByteArrayList pairs;
    for (const QueryPair &pair : splitQuery(target.mid(question + 1)))
        pairs.append(pair.decodedName() == QLatin1String("pin") ? pair.name + "=****" : pair.raw);
    return QString::fromUtf8(target.first(question + 1) + pairs.join('&'));
}

QString requestLogLine(const QDateTime &at, qint64 durationMicroseconds, const QByteArray &method, int status,
                       const QByteArray &target) {
    const QString duration = QStringLiteral("%1.%2s")
                                 .arg(durationMicroseconds / 1000000)
                                 .arg(durationMicroseconds % 1000000, 6, 10, QLatin1Char('0'));
    return at.toString(Qt::ISODateWithMs) + QLatin1Char(' ') + duration + QLatin1Char(' ') +
           QString::fromLatin1(method).leftJustified(7) + QStringLiteral(" [") + QString::number(status) +
           QStringLiteral("] ") + maskedTarget(target);
}

} // namespace qf::http
