/*
 * Converts between microsecond counts, ISO 8601 text and a local QDateTime, with the part below
 * the millisecond held apart. Both now() and parse() split their time into whole milliseconds and
 * a rest of 0..999, and the constructor turns the zone it is given into local time.
 * microsecondsSinceEpoch() joins the two parts again.
 */
#include "common/utils/LocalDateTime.h"

#include "common/utils/Json.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <chrono>

namespace qf {

LocalDateTime::LocalDateTime(const QDateTime &dateTime, int extraMicroseconds)
    : dateTime_(dateTime.toLocalTime()), extraMicroseconds_(extraMicroseconds) {}

LocalDateTime LocalDateTime::now() {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return fromMicrosecondsSinceEpoch(micros);
}

LocalDateTime LocalDateTime::fromMicrosecondsSinceEpoch(qint64 micros) {
    // Rounds down, also before 1970, so that the rest stays within 0..999: -1500 gives millis -2
    // and a rest of 500, where plain division would give -1 and -500.
    const qint64 millis = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    return LocalDateTime(QDateTime::fromMSecsSinceEpoch(millis), int(micros - millis * 1000));
}

qint64 LocalDateTime::microsecondsSinceEpoch() const {
    return dateTime_.toMSecsSinceEpoch() * 1000 + extraMicroseconds_;
}

QString LocalDateTime::toString() const {
    QString text = dateTime_.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Padded to three digits, so that 7 is written "007" and reads back as the last digits of a
    // six-digit fraction.
    if (extraMicroseconds_ != 0)
        text += QStringLiteral("%1").arg(extraMicroseconds_, 3, 10, QLatin1Char('0'));
    return text;
}

LocalDateTime LocalDateTime::parse(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([+-]?\d{4,6})-(\d\d)-(\d\d)(?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)?\s*(Z|z|[+-]\d\d(?::?\d\d)?)?$)"));
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        throw FormatError(QStringLiteral("invalid date-time: ") + text);

    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // Pads or cuts the fraction to six digits: "5" becomes 500000, and "1234567" becomes 123456,
    // without rounding.
    const QString fraction = (match.captured(7) + QStringLiteral("000000")).left(6);
    const int micros = fraction.toInt();
    // Groups absent from the text are empty and toInt() makes them 0, so a date alone reads as
    // midnight.
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), micros / 1000);
    // The pattern only counts digits; a 30 February or an hour of 25 is caught here.
    if (!date.isValid() || !time.isValid())
        throw FormatError(QStringLiteral("invalid date-time: ") + text);

    const QString zone = match.captured(8);
    QDateTime dateTime;
    if (zone.isEmpty()) {
        dateTime = QDateTime(date, time, Qt::LocalTime);
    } else if (zone == QLatin1String("Z") || zone == QLatin1String("z")) {
        dateTime = QDateTime(date, time, Qt::UTC);
    } else {
        // "+05:30" becomes "0530" and then 19800 seconds; "-08" has no minutes and gives -28800.
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        dateTime = QDateTime(date, time, QTimeZone(sign * (hours * 3600 + minutes * 60)));
    }
    if (!dateTime.isValid())
        throw FormatError(QStringLiteral("invalid date-time: ") + text);
    return LocalDateTime(dateTime, micros % 1000);
}

} // namespace qf
